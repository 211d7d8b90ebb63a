// Every way out of the running program leaves every motor off: the real
// program on a private X server, clicked like a user would with xdotool,
// against bautrix-sim, ended by a signal, by losing its display or by a
// crash. The simulator's log tells what reached each line last.

#include "tests/support/anteil.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/xserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Connects to the control socket again and again, each time asking to
// connect port 2 and to start motor 1, and prints each reply's outcome
// ("connect busy", "motor ok" …), until the panel has gone.
const char *const wiederverbinder = R"(
import json, socket, sys, time
gesehen = False
while True:
    try:
        s = socket.socket(socket.AF_UNIX)
        s.settimeout(5)
        s.connect(sys.argv[1])
    except OSError:
        if gesehen:
            break
        time.sleep(0.05)
        continue
    gesehen = True
    try:
        f = s.makefile('rwb')
        f.readline()
        for anfrage in ({"cmd": "connect", "port": 2}, {"cmd": "motor", "nr": 1, "dir": "r"}):
            f.write((json.dumps(anfrage) + "\n").encode())
            f.flush()
            while True:
                zeile = f.readline()
                if not zeile:
                    raise OSError
                antwort = json.loads(zeile)
                if "event" not in antwort:
                    break
            print(anfrage["cmd"], "ok" if antwort.get("ok") else antwort.get("error"), flush=True)
    except (OSError, ValueError):
        pass
    s.close()
    time.sleep(0.02)
)";

} // namespace

class TestProgrammende : public QObject {
    Q_OBJECT
private slots:
    void wayOut_data();
    void wayOut();
};

void TestProgrammende::wayOut_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("zwei");
    QTest::addColumn<int>("signal");   // the signal the program ends by; 0: it exits
    QTest::addColumn<int>("exitCode"); // with signal 0

    Anteil anteil;
    auto zeile = [&anteil](const char *name, const QString &way, bool zwei, int signal, int exitCode) {
        if (QTestData *z = anteil.zeile(name))
            *z << way << zwei << signal << exitCode;
    };

    zeile("SIGTERM", QStringLiteral("SIGTERM"), false, SIGTERM, 0);
    zeile("SIGINT", QStringLiteral("SIGINT"), false, SIGINT, 0);
    zeile("SIGINT twice", QStringLiteral("SIGINT twice"), false, SIGINT, 0);
    zeile("SIGHUP", QStringLiteral("SIGHUP"), false, SIGHUP, 0);
    zeile("SIGQUIT", QStringLiteral("SIGQUIT"), false, SIGQUIT, 0);
    zeile("display lost (exit)", QStringLiteral("display lost"), false, 0, 1);
    zeile("SIGSEGV", QStringLiteral("SIGSEGV"), false, SIGSEGV, 0);
    zeile("SIGABRT", QStringLiteral("SIGABRT"), false, SIGABRT, 0);
    zeile("SIGTERM, two interfaces", QStringLiteral("SIGTERM"), true, SIGTERM, 0);
    zeile("SIGSEGV, two interfaces", QStringLiteral("SIGSEGV"), true, SIGSEGV, 0);
    // Ended while the loss's box waits for the user, which must not hold
    // the program up.
    zeile("interface lost, 2-byte replies", QStringLiteral("lost"), false, SIGTERM, 0);
    // The window's thread stops answering once a motor runs: a signal still
    // switches everything off and ends the program, and without one the
    // session stops the motors by itself.
    zeile("SIGTERM, window stuck", QStringLiteral("stuck SIGTERM"), false, SIGTERM, 0);
    zeile("SIGINT, window stuck, two interfaces", QStringLiteral("stuck SIGINT"), true, SIGINT, 0);
    zeile("window stuck, then SIGTERM", QStringLiteral("stuck"), false, SIGTERM, 0);
    // A script that keeps connecting and starting motor 1 through the
    // control socket while the signal's offs go out and the stuck window
    // holds the end up: from the signal on nothing connects or starts.
    zeile("SIGTERM, window stuck, a script reconnects", QStringLiteral("stuck reconnect"), false, SIGTERM, 0);
    // Recording into a FIFO whose reader takes nothing: the writes stall,
    // the clicks and the signal still work.
    zeile("recording stalled, SIGTERM", QStringLiteral("fifo"), false, SIGTERM, 0);
}

void TestProgrammende::wayOut()
{
    QFETCH(QString, way);
    QFETCH(bool, zwei);
    QFETCH(int, signal);
    QFETCH(int, exitCode);

    auto s = startSim({QStringLiteral("--ports"), zwei ? QStringLiteral("2,3") : QStringLiteral("2")});
    QVERIFY(s);
    XServer x;
    QVERIFY2(!x.display.isEmpty(), "no X server");

    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A folder of its own for the control socket: the shares run side by
    // side, and a panel whose socket another one holds ends another way.
    QTemporaryDir laufzeit;
    QVERIFY(laufzeit.isValid());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), laufzeit.path());
    // A crash is expected in some rows; no core file, no sanitizer report
    // standing in for the signal.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("handle_segv=0:handle_abort=0:detect_leaks=0"));
    const bool stuck = way.startsWith(QLatin1String("stuck"));
    if (stuck)
        env.insert(QStringLiteral("BAUTRIX_TEST_FENSTER_HAENGT"), QStringLiteral("60000"));
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList panelArgs;
    QTemporaryDir fifoDir;
    int fifoLesen = -1, fifoSchreiben = -1;
    if (way == QLatin1String("fifo")) {
        const QByteArray fifo = QFile::encodeName(fifoDir.filePath(QStringLiteral("aufzeichnung.csv")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // A reader that never reads, and a pipe already full.
        fifoLesen = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
        fifoSchreiben = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
        QVERIFY(fifoLesen >= 0 && fifoSchreiben >= 0);
        ::fcntl(fifoSchreiben, F_SETPIPE_SZ, 4096);
        const QByteArray voll(4096, 'x');
        while (::write(fifoSchreiben, voll.constData(), std::size_t(voll.size())) > 0) { }
        panelArgs << QStringLiteral("--record") << QFile::decodeName(fifo) << QStringLiteral("--force");
    }
    QTemporaryDir steuerDir;
    if (way == QLatin1String("stuck reconnect"))
        panelArgs << QStringLiteral("--control") << steuerDir.filePath(QStringLiteral("control"));
    const auto fifoZu = qScopeGuard([&] {
        if (fifoLesen >= 0)
            ::close(fifoLesen);
        if (fifoSchreiben >= 0)
            ::close(fifoSchreiben);
    });
    panel.start(stuck ? QStringLiteral(BXUSB_HAENGT_PATH) : QStringLiteral(BXUSB_PATH), panelArgs);
    QVERIFY(panel.waitForStarted(5000));
    QVERIFY(x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                       QStringLiteral("^Bautrix USB$")}));
    QTest::qWait(300);
    if (zwei) {
        QVERIFY(x.click(exFeld.x(), exFeld.y()));
        QVERIFY(x.xdotool({QStringLiteral("type"), QStringLiteral("Z")}));
        QTest::qWait(200);
        QVERIFY(x.click(zweiInterfaces.x(), zweiInterfaces.y()));
        QTest::qWait(200);
    }
    QVERIFY(x.click(oeffnen.x(), oeffnen.y()));
    QStringList log;
    QVERIFY2(waitForLine(*s, log, QStringLiteral("COM2 EY")), qPrintable(log.join(QLatin1Char(','))));
    // A stuck window stops answering after the first click's cycle: there
    // only the second interface's motor runs.
    const bool nur_zweites = zwei && stuck;
    if (nur_zweites) {
        QVERIFY(x.click(rechts(5).x(), rechts(5).y()));
        QVERIFY(waitForLine(*s, log, QStringLiteral("COM3 M1r")));
    } else {
        QVERIFY(x.click(rechts(1).x(), rechts(1).y()));
        QVERIFY2(waitForLine(*s, log, QStringLiteral("COM2 M1r")), qPrintable(log.join(QLatin1Char(','))));
    }
    if (zwei && !stuck) {
        QVERIFY(x.click(rechts(5).x(), rechts(5).y()));
        QVERIFY(waitForLine(*s, log, QStringLiteral("COM3 M1r")));
    }

    const auto pid = pid_t(panel.processId());
    QElapsedTimer seit_signal;
    QProcess skript;
    qsizetype ab_signal = -1;
    if (way == QLatin1String("stuck reconnect")) {
        skript.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromUtf8(wiederverbinder), steuerDir.filePath(QStringLiteral("control"))});
        QVERIFY(skript.waitForStarted(5000));
        // The script drives the panel before the signal comes.
        QByteArray ausgabe;
        const QDeadlineTimer frist(10000);
        while (!ausgabe.contains("motor ok") && !frist.hasExpired()
               && skript.waitForReadyRead(int(frist.remainingTime())))
            ausgabe += skript.readAllStandardOutput();
        QVERIFY2(ausgabe.contains("motor ok"), ausgabe.constData());
        log += s->takeLog();
        ab_signal = log.size();
        seit_signal.start();
        ::kill(pid, signal);
    } else if (way == QLatin1String("stuck")) {
        const int start = int(log.size());
        QElapsedTimer t;
        t.start();
        while (log.indexOf(QStringLiteral("COM2 M1a"), start) < 0 && t.elapsed() < 10000) {
            QTest::qWait(20);
            log += s->takeLog();
        }
        QVERIFY2(log.indexOf(QStringLiteral("COM2 M1a"), start) >= 0,
                 qPrintable(log.mid(start).join(QLatin1Char(','))));
        QCOMPARE(panel.state(), QProcess::Running);
        ::kill(pid, SIGTERM);
    } else if (stuck) {
        seit_signal.start();
        ::kill(pid, signal);
    } else if (way == QLatin1String("SIGINT twice")) {
        ::kill(pid, SIGINT);
        QTest::qWait(5);
        ::kill(pid, SIGINT);
    } else if (way == QLatin1String("display lost")) {
        x.stop();
    } else if (way == QLatin1String("lost")) {
        // Queries now get a byte too few while the device stays there: the
        // panel gives the interface up, and switches its motors off all the same.
        QVERIFY(s->control(QStringLiteral("fault 2 short")));
        QTest::qWait(6000);
        QCOMPARE(panel.state(), QProcess::Running);
        ::kill(pid, SIGTERM);
    } else {
        // The row's own signal; a recording into a FIFO that takes nothing
        // holds up neither the click above nor it.
        ::kill(pid, signal);
    }
    QVERIFY(panel.waitForFinished(15000));
    // A stuck window cannot hold the end up past its grace after the offs.
    if (seit_signal.isValid())
        QVERIFY2(seit_signal.elapsed() < 6000, qPrintable(QString::number(seit_signal.elapsed())));
    if (signal) {
        QCOMPARE(panel.exitStatus(), QProcess::CrashExit);
        QCOMPARE(panel.exitCode(), signal);
    } else {
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), exitCode);
    }

    // The simulator logs what it got a moment after the program has gone:
    // wait for the offs to show, within a bound, instead of for a time.
    const QStringList aus {QStringLiteral("M1a"), QStringLiteral("M2a"), QStringLiteral("M3a"), QStringLiteral("M4a")};
    const QList<int> ports = zwei ? QList<int> {2, 3} : QList<int> {2};
    auto alle_aus = [&] {
        log += s->takeLog();
        return std::all_of(ports.begin(), ports.end(), [&](int port) {
            const QStringList m = motors(log, port);
            return m.mid(m.size() - 4) == aus;
        });
    };
    // A fault shows in the checks below, with what did come.
    (void)QTest::qWaitFor(alle_aus, 5000);
    if (ab_signal >= 0) {
        QVERIFY(skript.state() == QProcess::NotRunning || skript.waitForFinished(10000));
        const QString ausgabe = QString::fromUtf8(skript.readAllStandardOutput());
        // It kept trying after the signal, and was turned away.
        QVERIFY2(ausgabe.contains(QLatin1String("connect busy")), qPrintable(ausgabe));
        QVERIFY2(!ausgabe.contains(QLatin1String("connect ok")), qPrintable(ausgabe));
        // From the first off after the signal, motor 1 never runs again.
        const QStringList m = motors(log.mid(ab_signal), 2);
        const qsizetype aus = m.indexOf(QStringLiteral("M1a"));
        QVERIFY2(aus >= 0 && !m.mid(aus).contains(QStringLiteral("M1r")), qPrintable(m.join(QLatin1Char(','))));
    }
    for (int port : ports) {
        const QStringList m = motors(log, port);
        if (!(nur_zweites && port == 2))
            QVERIFY2(m.contains(QStringLiteral("M1r")), qPrintable(m.join(QLatin1Char(','))));
        QVERIFY2(m.mid(m.size() - 4) == aus, qPrintable(m.mid(m.size() - 12).join(QLatin1Char(','))));
    }
}

QTEST_GUILESS_MAIN(TestProgrammende)
#include "tst_programmende.moc"

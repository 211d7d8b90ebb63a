// bautrix-ctl, the real program, against the window-less panel on the
// simulator, against no panel and against one that never answers; its
// watch output against the panel's own recording, and a watch whose reader
// has gone.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QStringList woerter(const QString &zeile)
{
    return zeile.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QList<QByteArray> zeilen(const QByteArray &text)
{
    QList<QByteArray> z = text.split('\n');
    if (!z.isEmpty() && z.constLast().isEmpty())
        z.removeLast();
    return z;
}

// A pipe of the test's own as bautrix-ctl's standard output: the test is
// its reader and goes away when it likes, as `head -1` does.
class Rohr {
public:
    Rohr()
    {
        // Close-on-exec, so that no other child keeps a reader open.
        if (::pipe2(m_fd, O_CLOEXEC) != 0)
            m_fd[0] = m_fd[1] = -1;
    }
    ~Rohr()
    {
        zu(m_fd[0]);
        zu(m_fd[1]);
    }
    Rohr(const Rohr &) = delete;
    Rohr &operator=(const Rohr &) = delete;

    bool starten(QProcess &p, const QStringList &args)
    {
        if (m_fd[1] < 0)
            return false;
        const int schreiben = m_fd[1];
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setChildProcessModifier([schreiben] { ::dup2(schreiben, STDOUT_FILENO); });
        p.start(QStringLiteral(BXCTL_PATH), args);
        const bool gestartet = p.waitForStarted();
        // Only the child writes: its end is the last writer.
        zu(m_fd[1]);
        return gestartet;
    }
    // The first line, without its end, read within `ms`; empty if none
    // came whole.
    QByteArray erste_zeile(int ms = sim::geduld_ms)
    {
        QByteArray gelesen;
        const QDeadlineTimer frist(ms);
        while (!gelesen.contains('\n') && !frist.hasExpired()) {
            pollfd pfd {m_fd[0], POLLIN, 0};
            if (::poll(&pfd, 1, int(frist.remainingTime())) <= 0)
                continue;
            char puffer[4096];
            const ssize_t n = ::read(m_fd[0], puffer, sizeof puffer);
            if (n <= 0)
                break;
            gelesen.append(puffer, n);
        }
        const qsizetype ende = gelesen.indexOf('\n');
        return ende < 0 ? QByteArray() : gelesen.left(ende);
    }
    void leser_weg() { zu(m_fd[0]); }

private:
    static void zu(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

    int m_fd[2];
};

// How many sockets the process `pid` holds open: the panel's listening
// one and one per program connected.
int sockets(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    int n = 0;
    for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
        char ziel[64];
        const ssize_t l = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), ziel, sizeof ziel);
        n += l > 0 && QByteArray(ziel, l).startsWith("socket:");
    }
    return n;
}

} // namespace

class TestCtlPult : public QObject {
    Q_OBJECT

    std::unique_ptr<sim::SimProcess> m_sim;
    std::unique_ptr<Pultprozess> m_pult;

    Ctl_ergebnis ctl(const QString &zeile)
    {
        return ctl_ausfuehren(QStringList {QStringLiteral("--control"), m_pult->adresse()} + woerter(zeile));
    }

private slots:
    void init()
    {
        m_sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(m_sim);
        QVERIFY(m_sim->control(QStringLiteral("analog 2 X 77")));
        QVERIFY(m_sim->control(QStringLiteral("input 2 3 1")));
        m_pult = std::make_unique<Pultprozess>(QStringList {QStringLiteral("--port"), QStringLiteral("2")});
        m_pult->starten();
        QVERIFY(m_pult->warte_auf(QStringLiteral("verbunden mit 1 Interface an COM2")));
        // A first complete cycle, so read has something to give.
        m_sim->takeLog();
        QVERIFY(m_sim->waitForLog(2 * 14));
    }
    void cleanup()
    {
        m_pult.reset();
        m_sim.reset();
    }

    void befehle_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out"); // the whole of standard output
        QTest::addColumn<QByteArray>("err"); // how standard error begins; empty: nothing there

        QTest::newRow("status") << "status" << 0
                                << QByteArray("verbunden: ja\nInterfaces: 1\nPorts: COM2\nMotor 1: aus\nMotor 2: aus\n"
                                              "Motor 3: aus\nMotor 4: aus\n")
                                << QByteArray();
        QTest::newRow("status --json")
            << "--json status" << 0
            << QByteArray(R"({"connected":true,"id":1,"interfaces":1,"motors":"aaaa","ok":true,"ports":[2]})"
                          "\n")
            << QByteArray();
        QTest::newRow("motor") << "motor 1 rechts" << 0 << QByteArray("Motor 1: rechts\n") << QByteArray();
        QTest::newRow("motor 5 of 4") << "motor 5 r" << 1 << QByteArray() << QByteArray("bautrix-ctl: bad_value: ");
        QTest::newRow("motors") << "motors rl-a" << 0 << QByteArray("Motoren: rl-a\n") << QByteArray();
        QTest::newRow("motors too long") << "motors rrrrr" << 1 << QByteArray()
                                         << QByteArray("bautrix-ctl: bad_value: ");
        QTest::newRow("read EX") << "read EX" << 0 << QByteArray("77\n") << QByteArray();
        QTest::newRow("read E3 closed") << "read E3" << 0 << QByteArray("1\n") << QByteArray();
        QTest::newRow("read E4 open") << "read E4" << 0 << QByteArray("0\n") << QByteArray();
        QTest::newRow("read E9 of one") << "read E9" << 1 << QByteArray() << QByteArray("bautrix-ctl: E9 ");
        // A script's "connect --port 2 || exit" goes on against a panel
        // that serves that port already; another port is refused.
        QTest::newRow("connect again") << "connect --port 2" << 0
                                       << QByteArray("schon verbunden mit 1 Interface an COM2\n") << QByteArray();
        QTest::newRow("connect another port")
            << "connect --port 3" << 1 << QByteArray() << QByteArray("bautrix-ctl: already_connected: ");
        QTest::newRow("bad usage") << "motor 1" << 2 << QByteArray() << QByteArray("bautrix-ctl: motor ");
        QTest::newRow("unknown command") << "fly" << 2 << QByteArray() << QByteArray("bautrix-ctl: unbekannter Befehl");
    }
    void befehle()
    {
        QFETCH(QString, zeile);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Ctl_ergebnis e = ctl(zeile);
        QCOMPARE(e.exit_code, exit_code);
        QCOMPARE(e.out, out);
        if (err.isEmpty()) {
            QCOMPARE(e.err, QByteArray());
        } else {
            QVERIFY2(e.err.startsWith(err), e.err.constData());
            // One line, or for bad usage one line and the usage.
            QCOMPARE(e.err.count('\n'), exit_code == 2 ? 2 : 1);
        }
    }

    // Every exit status with a real panel, one row for each way to it.
    void exit_status_data()
    {
        QTest::addColumn<QString>("vorher"); // "disconnect", "kill", or a line for the simulator; "": nothing
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("err"); // how standard error begins; "@" is the address; "": nothing

        auto zeile
            = [](const char *name, const char *vorher, const char *z, int code, const char *out, const char *err) {
                  QTest::newRow(name) << QString::fromLatin1(vorher) << QString::fromLatin1(z) << code
                                      << QByteArray(out) << QString::fromUtf8(err);
              };
        zeile("0 read", "", "read E3", 0, "1\n", "");
        zeile("1 read, not connected", "disconnect", "read E1", 1, "", "bautrix-ctl: not_connected: ");
        zeile("1 motor, not connected", "disconnect", "motor 1 r", 1, "", "bautrix-ctl: not_connected: ");
        zeile("2 bad usage", "", "read E0", 2, "", "bautrix-ctl: unbekannter Eingang");
        zeile("3 panel killed", "kill", "read E1", 3, "", "bautrix-ctl: kein Pult unter @");
        // The interface answers each command with the reply meant for the
        // one before: E1 gets a motor's reply, which fails its check.
        zeile("4 read, not valid", "fault 2 lag", "read E1", 4, "", "");
    }
    void exit_status()
    {
        QFETCH(QString, vorher);
        QFETCH(QString, zeile);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QString, err);
        if (vorher == QLatin1String("disconnect")) {
            QCOMPARE(ctl(vorher).exit_code, 0);
        } else if (vorher == QLatin1String("kill")) {
            QCOMPARE(::kill(pid_t(m_pult->pid()), SIGKILL), 0);
            QVERIFY(m_pult->ende_abwarten());
        } else if (!vorher.isEmpty()) {
            QVERIFY(m_sim->control(vorher));
            m_sim->takeLog();
            QVERIFY(m_sim->waitForLog(2 * 14));
        }
        const Ctl_ergebnis e = ctl(zeile);
        QCOMPARE(e.out, out);
        if (err.isEmpty())
            QCOMPARE(e.err, QByteArray());
        else
            QVERIFY2(QString::fromLocal8Bit(e.err).startsWith(err.replace(QLatin1Char('@'), m_pult->adresse())),
                     e.err.constData());
        QCOMPARE(e.exit_code, exit_code);
    }

    // watch ends by itself when the panel disconnects (1) or ends (3),
    // killed or by a signal, after which it disconnects first.
    void watch_endet_data()
    {
        QTest::addColumn<int>("signal"); // 0: a disconnect
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("err");
        QTest::newRow("panel disconnects") << 0 << 1 << "bautrix-ctl: das Pult unter @ ist nicht mehr verbunden\n";
        QTest::newRow("panel killed") << int(SIGKILL) << 3
                                      << "bautrix-ctl: das Pult unter @ hat die Verbindung beendet\n";
        for (int i = 1; i <= 6; ++i)
            QTest::addRow("panel ends by SIGTERM, %d of 6", i)
                << int(SIGTERM) << 3 << "bautrix-ctl: das Pult unter @ hat die Verbindung beendet\n";
        QTest::newRow("panel ends by SIGINT")
            << int(SIGINT) << 3 << "bautrix-ctl: das Pult unter @ hat die Verbindung beendet\n";
    }
    void watch_endet()
    {
        QFETCH(int, signal);
        QFETCH(int, exit_code);
        QFETCH(QString, err);
        QProcess p;
        p.start(QStringLiteral(BXCTL_PATH), {QStringLiteral("--control"), m_pult->adresse(), QStringLiteral("watch")});
        QByteArray out;
        // The header and a row: it watches.
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).count('\n') >= 2, sim::geduld_ms);
        if (signal) {
            QCOMPARE(::kill(pid_t(m_pult->pid()), signal), 0);
            QVERIFY(m_pult->ende_abwarten());
        } else {
            QCOMPARE(ctl(QStringLiteral("disconnect")).exit_code, 0);
        }
        QVERIFY(p.waitForFinished(sim::geduld_ms) || p.state() == QProcess::NotRunning);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()), err.replace(QLatin1Char('@'), m_pult->adresse()));
        QCOMPARE(p.exitCode(), exit_code);
        out += p.readAllStandardOutput();
        QVERIFY(out.startsWith("zeit_s,E1,"));
    }

    void motor_auf_der_leitung()
    {
        m_sim->takeLog();
        QCOMPARE(ctl(QStringLiteral("motors -lr")).exit_code, 0);
        QStringList log;
        // Both letters, each as a command of its own, one exchange apart.
        QTRY_VERIFY_WITH_TIMEOUT((log += m_sim->takeLog()).contains(QStringLiteral("COM2 M2l"))
                                     && log.contains(QStringLiteral("COM2 M3r")),
                                 sim::geduld_ms);
        // The command has returned; no watchdog stops the motors.
        QVERIFY(m_sim->waitForLog(3 * 14, sim::geduld_ms));
        log = m_sim->takeLog();
        QVERIFY(log.contains(QStringLiteral("COM2 M2l")));
        QVERIFY(!log.contains(QStringLiteral("COM2 M2a")));
    }

    void stop_auf_der_leitung()
    {
        QCOMPARE(ctl(QStringLiteral("motor 1 rechts")).exit_code, 0);
        QStringList log;
        QTRY_VERIFY_WITH_TIMEOUT((log += m_sim->takeLog()).contains(QStringLiteral("COM2 M1r")), sim::geduld_ms);
        m_sim->takeLog();
        const Ctl_ergebnis e = ctl(QStringLiteral("stop"));
        QCOMPARE(e.exit_code, 0);
        QCOMPARE(e.out, QByteArray("alle Motoren aus\n"));
        log.clear();
        QTRY_VERIFY_WITH_TIMEOUT((log += m_sim->takeLog()).contains(QStringLiteral("COM2 M1a")), sim::geduld_ms);
        QCOMPARE(ctl(QStringLiteral("status")).out.contains("Motor 1: aus\n"), true);
    }

    void trennen_und_verbinden()
    {
        struct Schritt {
            const char *zeile;
            int exit_code;
            QByteArray out;
            QByteArray err;
            // Lines on standard error after the first: a refused connect
            // says below its headline what was found, as the box does.
            QByteArray danach = {};
        };
        const Schritt schritte[] = {
            {"disconnect", 0, "getrennt\n", {}},
            {"status", 0, "verbunden: nein\n", {}},
            {"disconnect", 1, {}, "bautrix-ctl: not_connected: "},
            {"read E1", 1, {}, "bautrix-ctl: not_connected: "},
            {"motor 1 r", 1, {}, "bautrix-ctl: not_connected: "},
            {"connect --port 8",
             1,
             {},
             "bautrix-ctl: wrong_port: Fehler beim Verbindungsaufbau, falsche Portnummer?\n",
             "COM8: kein Gerät gefunden"},
            {"connect --port 2", 0, "verbunden mit 1 Interface\n", {}},
            {"status",
             0,
             "verbunden: ja\nInterfaces: 1\nPorts: COM2\nMotor 1: aus\nMotor 2: aus\nMotor 3: aus\nMotor 4: aus\n",
             {}},
        };
        for (const Schritt &s : schritte) {
            const Ctl_ergebnis e = ctl(QLatin1String(s.zeile));
            QVERIFY2(e.exit_code == s.exit_code, s.zeile);
            QVERIFY2(e.out == s.out,
                     qPrintable(QLatin1String(s.zeile) + QLatin1String(": ") + QString::fromUtf8(e.out)));
            const bool err_passt = s.danach.isEmpty()
                ? e.err.startsWith(s.err) && (s.err.isEmpty() ? e.err.isEmpty() : e.err.count('\n') == 1)
                : e.err.startsWith(s.err + s.danach) && e.err.count('\n') >= 2;
            QVERIFY2(err_passt, qPrintable(QLatin1String(s.zeile) + QLatin1String(": ") + QString::fromUtf8(e.err)));
        }
        // A disconnect a program asked for is told, and not made good.
        QVERIFY(m_pult->warte_auf(QStringLiteral("bautrix-usb: getrennt")));
        QCOMPARE(m_pult->zeilen().filter(QStringLiteral("neuer Verbindungsversuch")).size(), 0);
    }

    // As `printf … | socat` does: the requests, then the sending side
    // closed; the replies of the two that wait for the interfaces come
    // all the same, then the panel closes.
    void halb_geschlossen()
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un sa {};
        sa.sun_family = AF_UNIX;
        const QByteArray pfad = QFile::encodeName(m_pult->adresse());
        std::memcpy(sa.sun_path, pfad.constData(), std::size_t(pfad.size()));
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        const QByteArray anfragen = R"({"cmd":"disconnect","id":1})"
                                    "\n"
                                    R"({"cmd":"connect","port":2,"id":2})"
                                    "\n";
        QCOMPARE(::send(fd, anfragen.constData(), std::size_t(anfragen.size()), MSG_NOSIGNAL), anfragen.size());
        QCOMPARE(::shutdown(fd, SHUT_WR), 0);
        QByteArray gelesen;
        QElapsedTimer t;
        t.start();
        for (;;) {
            pollfd p {fd, POLLIN, 0};
            QVERIFY2(::poll(&p, 1, sim::geduld_ms - int(t.elapsed())) == 1, gelesen.constData());
            char puffer[4096];
            const ssize_t n = ::read(fd, puffer, sizeof puffer);
            QVERIFY(n >= 0);
            if (n == 0)
                break;
            gelesen.append(puffer, n);
        }
        ::close(fd);
        const QList<QByteArray> z = zeilen(gelesen);
        QCOMPARE(z.size(), 3);
        QVERIFY2(z.at(0).startsWith(R"({"event":"hello")"), z.at(0).constData());
        QCOMPARE(z.at(1), QByteArray(R"({"id":1,"lost":[],"ok":true})"));
        QCOMPARE(z.at(2), QByteArray(R"({"id":2,"interfaces":1,"ok":true})"));
        QCOMPARE(ctl(QStringLiteral("status")).out.left(14), QByteArray("verbunden: ja\n"));
    }

    void watch_wie_aufzeichnung()
    {
        // A panel of its own, recording, and watch beside it: each cycle
        // watch prints is a line of the recording, header and all.
        m_pult.reset();
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("werte.csv"));
        m_pult = std::make_unique<Pultprozess>(
            QStringList {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--record"), datei});
        m_pult->starten();
        QVERIFY(m_pult->warte_auf(QStringLiteral("verbunden mit 1 Interface an COM2")));
        const Ctl_ergebnis e = ctl(QStringLiteral("watch --count 5"));
        QCOMPARE(e.exit_code, 0);
        QCOMPARE(e.err, QByteArray());
        const QList<QByteArray> watch = zeilen(e.out);
        QCOMPARE(watch.size(), 6);
        ::kill(pid_t(m_pult->pid()), SIGTERM);
        QVERIFY(m_pult->ende_abwarten());
        QFile f(datei);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> aufgezeichnet = zeilen(f.readAll());
        QCOMPARE(watch.constFirst(), aufgezeichnet.constFirst());
        // The same fields after the time, which counts from the connection
        // in watch and from the recording's start in the file.
        const auto ohne_zeit = [](const QByteArray &z) { return z.mid(z.indexOf(',')); };
        QList<QByteArray> felder;
        for (const QByteArray &z : aufgezeichnet.mid(1))
            felder << ohne_zeit(z);
        for (const QByteArray &z : watch.mid(1))
            QVERIFY2(felder.contains(ohne_zeit(z)), z.constData());
        // The readings the simulator gives: E3 closed, EX 77; every motor off.
        QCOMPARE(watch.at(1).split(',').at(3), QByteArray("1"));
        QCOMPARE(watch.at(1).split(',').at(9), QByteArray("77"));
        QCOMPARE(watch.at(1).split(',').mid(11), (QList<QByteArray> {"a", "a", "a", "a"}));
    }

    // A program's disconnect on the socket ends the window-less mode's
    // recording as "Port schließen" ends the window's: after a reconnect
    // and cycles seen on the socket, the file has not grown.
    void disconnect_beendet_aufzeichnung()
    {
        m_pult.reset();
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("werte.csv"));
        m_pult = std::make_unique<Pultprozess>(
            QStringList {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--record"), datei});
        m_pult->starten();
        QVERIFY(m_pult->warte_auf(QStringLiteral("verbunden mit 1 Interface an COM2")));
        QCOMPARE(ctl(QStringLiteral("watch --count 3")).exit_code, 0);
        QCOMPARE(ctl(QStringLiteral("disconnect")).exit_code, 0);
        // Written within the flush interval once ended; then never again.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(datei).size() > 0, 10000);
        QCOMPARE(ctl(QStringLiteral("connect --port 2")).exit_code, 0);
        QCOMPARE(ctl(QStringLiteral("watch --count 3")).exit_code, 0);
        const qint64 nach_dem_trennen = QFileInfo(datei).size();
        QCOMPARE(ctl(QStringLiteral("watch --count 12")).exit_code, 0);
        // More than Aufzeichnung::flush_ms of cycles later.
        QCOMPARE(QFileInfo(datei).size(), nach_dem_trennen);
        ::kill(pid_t(m_pult->pid()), SIGTERM);
        QVERIFY(m_pult->ende_abwarten());
        QCOMPARE(QFileInfo(datei).size(), nach_dem_trennen);
        QFile f(datei);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> z = zeilen(f.readAll());
        // The header and the rows up to the disconnect: at least the three
        // watched, at most a few more.
        QVERIFY2(z.size() >= 4 && z.size() < 20, QByteArray::number(z.size()).constData());
    }

    // watch --excel: the rows as a spreadsheet set to German opens them,
    // the mark first, and the motors as they went out.
    void watch_excel()
    {
        QVERIFY(ctl(QStringLiteral("motor 2 l")).exit_code == 0);
        const Ctl_ergebnis e = ctl(QStringLiteral("watch --count 3 --excel"));
        QCOMPARE(e.exit_code, 0);
        QCOMPARE(e.err, QByteArray());
        const QList<QByteArray> z = zeilen(e.out);
        QCOMPARE(z.size(), 4);
        QCOMPARE(z.at(0), QByteArray("\xEF\xBB\xBFzeit_s;E1;E2;E3;E4;E5;E6;E7;E8;EX;EY;M1;M2;M3;M4"));
        for (const QByteArray &l : z.mid(1)) {
            const QList<QByteArray> f = l.split(';');
            QCOMPARE(f.size(), 15);
            // A decimal comma: seconds with three decimals.
            QVERIFY2(f.at(0).count(',') == 1 && f.at(0).indexOf(',') == f.at(0).size() - 4, l.constData());
            QCOMPARE(f.at(9), QByteArray("77"));
            QCOMPARE(f.mid(11), (QList<QByteArray> {"a", "l", "a", "a"}));
        }
        QVERIFY(m_sim->takeLog().contains(QStringLiteral("COM2 M2l")));
        QVERIFY(ctl(QStringLiteral("motor 2 a")).exit_code == 0);
    }

    void watch_json()
    {
        const Ctl_ergebnis e = ctl(QStringLiteral("watch --count 3 --json"));
        QCOMPARE(e.exit_code, 0);
        const QList<QByteArray> z = zeilen(e.out);
        QCOMPARE(z.size(), 3);
        for (const QByteArray &l : z)
            QVERIFY2(l.startsWith("{") && l.contains(R"("event":"cycle")") && l.contains(R"("EX":77)")
                         && l.contains(R"("motors":"aaaa")"),
                     l.constData());
    }

    void leser_weg_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QByteArray>("erste"); // how the first line begins
        QTest::addColumn<bool>("ohne_zyklen"); // the panel is halted before the reader goes
        QTest::newRow("watch | head -1") << "watch" << QByteArray("zeit_s,E1,") << false;
        QTest::newRow("watch --json | head -1") << "--json watch" << QByteArray(R"({"E1":)") << false;
        // No cycle comes after the first line, so no write fails: the
        // reader's going alone must end it.
        QTest::newRow("no cycle after") << "watch" << QByteArray("zeit_s,E1,") << true;
    }
    void leser_weg()
    {
        QFETCH(QString, zeile);
        QFETCH(QByteArray, erste);
        QFETCH(bool, ohne_zyklen);
        Rohr rohr;
        QProcess p;
        QVERIFY(rohr.starten(p, QStringList {QStringLiteral("--control"), m_pult->adresse()} + woerter(zeile)));
        const QByteArray z = rohr.erste_zeile();
        QVERIFY2(z.startsWith(erste), z.constData());
        // Halted, the panel sends nothing more, not even its end (a
        // disconnect would end the watch by itself).
        if (ohne_zyklen)
            QCOMPARE(::kill(pid_t(m_pult->pid()), SIGSTOP), 0);
        rohr.leser_weg();
        QElapsedTimer t;
        t.start();
        const bool beendet = p.waitForFinished(sim::geduld_ms);
        if (ohne_zyklen)
            QCOMPARE(::kill(pid_t(m_pult->pid()), SIGCONT), 0);
        QVERIFY(beendet);
        QVERIFY2(t.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(t.elapsed())));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(p.readAllStandardError(), QByteArray());
    }

    void sechzehn_ohne_leser()
    {
        // Counted before any program has connected: one that has just
        // ended may not be gone from the panel yet.
        const int allein = sockets(m_pult->pid());
        QVERIFY(allein > 0);
        QCOMPARE(ctl(QStringLiteral("motor 1 rechts")).exit_code, 0);
        // As many watches as the panel takes programs (16), each piped
        // into a `head -1`.
        std::array<Rohr, 16> rohre;
        std::array<QProcess, rohre.size()> watches;
        for (std::size_t i = 0; i < rohre.size(); ++i)
            QVERIFY(rohre[i].starten(watches[i],
                                     {QStringLiteral("--control"), m_pult->adresse(), QStringLiteral("watch")}));
        for (Rohr &r : rohre)
            QVERIFY(!r.erste_zeile().isEmpty());
        // They hold every place. The panel keeps a second descriptor of each
        // connection, for the replies after a program closed its sending side.
        QTRY_COMPARE_WITH_TIMEOUT(sockets(m_pult->pid()), allein + 2 * int(rohre.size()), sim::geduld_ms);
        const Ctl_ergebnis voll = ctl(QStringLiteral("motor 1 aus"));
        QCOMPARE(voll.exit_code, 1);
        QVERIFY2(voll.err.contains("too_many_clients"), voll.err.constData());
        for (Rohr &r : rohre)
            r.leser_weg();
        for (QProcess &p : watches) {
            QVERIFY(p.waitForFinished(sim::geduld_ms));
            QCOMPARE(p.exitCode(), 0);
        }
        // Gone from the panel as well, not only ended here.
        QTRY_COMPARE_WITH_TIMEOUT(sockets(m_pult->pid()), allein, sim::geduld_ms);
        m_sim->takeLog();
        const Ctl_ergebnis e = ctl(QStringLiteral("motor 1 aus"));
        QCOMPARE(e.exit_code, 0);
        QCOMPARE(e.out, QByteArray("Motor 1: aus\n"));
        QStringList log;
        QVERIFY(waitForLine(*m_sim, log, QStringLiteral("COM2 M1a")));
    }
};

// Without the panel: no socket at all, and one that takes the connection
// but never greets.
class TestCtlOhnePult : public QObject {
    Q_OBJECT
private slots:
    void kein_pult_data()
    {
        QTest::addColumn<QString>("befehl");
        for (const char *b : {"status", "motor 1 r", "read E1", "watch --count 1", "disconnect"})
            QTest::newRow(b) << QString::fromLatin1(b);
    }
    void kein_pult()
    {
        QFETCH(QString, befehl);
        QTemporaryDir ordner;
        const QString adresse = ordner.filePath(QStringLiteral("control"));
        const Ctl_ergebnis e = ctl_ausfuehren(QStringList {QStringLiteral("--control"), adresse} + woerter(befehl));
        QCOMPARE(e.exit_code, 3);
        QCOMPARE(e.out, QByteArray());
        QCOMPARE(e.err, QStringLiteral("bautrix-ctl: kein Pult unter %1\n").arg(adresse).toLocal8Bit());
    }

    void stummes_pult()
    {
        QTemporaryDir ordner;
        QLocalServer stumm;
        const QString adresse = ordner.filePath(QStringLiteral("control"));
        QVERIFY(stumm.listen(adresse));
        QProcess p;
        p.start(QStringLiteral(BXCTL_PATH), {QStringLiteral("--control"), adresse, QStringLiteral("status")});
        QVERIFY(p.waitForStarted());
        // The system takes the connection for the listening socket; nobody
        // ever greets. The ctl gives up by itself.
        QVERIFY(p.waitForFinished(sim::geduld_ms));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 3);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("antwortet nicht") && err.contains(adresse.toLocal8Bit()), err.constData());
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    TestCtlPult pult;
    TestCtlOhnePult ohne;
    return QTest::qExec(&pult, argc, argv) | QTest::qExec(&ohne, argc, argv);
}

#include "tst_ctl_pult.moc"

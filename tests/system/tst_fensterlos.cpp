// The window-less mode as the real program against the simulator: it
// connects at once and polls, ends with the box's text where a connect
// fails, tries again after a loss and starts again with every motor off,
// and every signal switches the motors off; all of it also without its
// standard channels.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The lines the window-less mode prints for its events.
const QString verbunden1 = QStringLiteral("bautrix-usb: verbunden mit 1 Interface an COM2; alle Motoren aus");

bool enthaelt_zyklus(const QStringList &log, const QString &port)
{
    QStringList fehlt;
    for (const char *c : {"M1", "M2", "M3", "M4", "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "EX", "EY"}) {
        const QString was = QStringLiteral("COM%1 %2").arg(port, QLatin1String(c));
        if (std::none_of(log.begin(), log.end(), [&](const QString &z) { return z.startsWith(was); }))
            fehlt << was;
    }
    return fehlt.isEmpty();
}

// A motor set through the socket, and seen on the wire.
bool motor_laeuft(Pultprozess &pult, sim::SimProcess &s, const char *nr, const char *dir)
{
    const Ctl_ergebnis e = ctl_ausfuehren(
        {QStringLiteral("--control"), pult.adresse(), QStringLiteral("motor"), QLatin1String(nr), QLatin1String(dir)});
    if (e.exit_code != 0) {
        qWarning("bautrix-ctl: %d %s", e.exit_code, e.err.constData());
        return false;
    }
    const QString auf_der_leitung = QStringLiteral("COM2 M%1%2").arg(QLatin1String(nr), QLatin1String(dir));
    QDeadlineTimer frist(5000);
    while (!frist.hasExpired()) {
        if (s.takeLog().contains(auf_der_leitung))
            return true;
        s.waitForLog(1, 200);
    }
    return false;
}

// What the recording shows: each connection starts it anew with a header,
// and every cycle after that adds a row.
struct Aufzeichnungsstand {
    int verbindungen = 0;
    int zeilen_seit = 0; // rows since the last header
};

Aufzeichnungsstand aufzeichnung_lesen(const QString &datei)
{
    Aufzeichnungsstand a;
    QFile f(datei);
    if (!f.open(QIODevice::ReadOnly))
        return a;
    QList<QByteArray> z = f.readAll().split('\n');
    // After the last newline: nothing, or a row still being written.
    z.removeLast();
    for (const QByteArray &zeile : std::as_const(z)) {
        if (zeile.startsWith("zeit_s,")) {
            ++a.verbindungen;
            a.zeilen_seit = 0;
        } else {
            ++a.zeilen_seit;
        }
    }
    return a;
}

// A probe of a new connection: the lone "E2" that opens it. Within a cycle
// "E2" always comes right after "E1".
bool probe_ab(const QStringList &log, qsizetype ab)
{
    for (qsizetype i = std::max<qsizetype>(ab, 1); i < log.size(); ++i)
        if (log.at(i) == QLatin1String("COM2 E2") && log.at(i - 1) != QLatin1String("COM2 E1"))
            return true;
    return false;
}

// Standard error as a pipe of the test's own, whose reader can go away as
// `2>&1 | head -1` does.
class Fehlerpipe {
public:
    Fehlerpipe()
    {
        if (::pipe2(m_fd, O_CLOEXEC) != 0)
            m_fd[0] = m_fd[1] = -1;
    }
    ~Fehlerpipe()
    {
        for (int &fd : m_fd)
            schliessen(fd);
    }
    Fehlerpipe(const Fehlerpipe &) = delete;
    Fehlerpipe &operator=(const Fehlerpipe &) = delete;

    bool offen() const { return m_fd[0] >= 0; }
    int schreibende() const { return m_fd[1]; }
    // Once the child has its copy: only the child writes.
    void schreibende_schliessen() { schliessen(m_fd[1]); }
    // The first line, without its newline; empty when none comes in time.
    QByteArray erste_zeile(int ms = 10000)
    {
        QByteArray zeile;
        QDeadlineTimer frist(ms);
        char c = 0;
        while (!frist.hasExpired()) {
            pollfd p {m_fd[0], POLLIN, 0};
            if (::poll(&p, 1, int(std::min<qint64>(frist.remainingTime(), 100))) <= 0)
                continue;
            if (::read(m_fd[0], &c, 1) != 1)
                break;
            if (c == '\n')
                return zeile;
            zeile += c;
        }
        return {};
    }
    void leser_geht() { schliessen(m_fd[0]); }

private:
    static void schliessen(int &fd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    int m_fd[2];
};

// How the program's standard channels are set when it starts.
enum class Kanaele { leser_weg, zu_1_2, zu_0_2 };

} // namespace

Q_DECLARE_METATYPE(Kanaele)

class TestFensterlos : public QObject {
    Q_OBJECT
private slots:
    void ohne_port()
    {
        QProcess p;
        p.start(QStringLiteral(BXUSB_PATH), {QStringLiteral("--headless")});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QCOMPARE(err.count('\n'), 1);
        QVERIFY2(err.contains("--headless braucht --port"), err.constData());
    }

    void fehlschlag_data()
    {
        QTest::addColumn<QStringList>("sim");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("text");
        const QString falsch
            = QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer? COM8: kein Gerät gefunden");
        QTest::newRow("no device") << QStringList {"--ports", "2"} << QStringList {"--port", "8"} << falsch;
        QTest::newRow("silent") << QStringList {"--ports", "2", "--fault", "2:silent"} << QStringList {"--port", "2"}
                                << QStringLiteral("Interface reagiert nicht! Stromversorgung ok?");
        QTest::newRow("same ports") << QStringList {"--ports", "2"} << QStringList {"--port", "2", "--port2", "2"}
                                    << QStringLiteral("Zwei gleiche Portnummern sind nicht möglich!");
        QTest::newRow("second refused")
            << QStringList {"--ports", "2"} << QStringList {"--port", "2", "--port2", "8"}
            << QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer? COM8: kein Gerät gefunden");
        QTest::newRow("second silent") << QStringList {"--ports", "2,3", "--fault", "3:silent"}
                                       << QStringList {"--port", "2", "--port2", "3"}
                                       << QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?");
    }
    void fehlschlag()
    {
        QFETCH(QStringList, sim);
        QFETCH(QStringList, args);
        QFETCH(QString, text);
        auto s = startSim(sim);
        QVERIFY(s);
        Pultprozess pult(args);
        pult.starten();
        QVERIFY(pult.ende_abwarten(20000));
        QCOMPARE(pult.prozess().exitStatus(), QProcess::NormalExit);
        QCOMPARE(pult.prozess().exitCode(), 1);
        const QStringList z = pult.zeilen();
        QVERIFY2(!z.isEmpty() && z.constLast().startsWith(QStringLiteral("bautrix-usb: ") + text),
                 qPrintable(z.join(QLatin1Char('\n'))));
    }

    void abfrage()
    {
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2")});
        pult.starten();
        QVERIFY2(pult.warte_auf(verbunden1), qPrintable(pult.zeilen().join(QLatin1Char('\n'))));
        s->takeLog();
        // Two cycles' worth of commands: it polls on its own, nobody asks.
        QVERIFY(s->waitForLog(28, 5000));
        QVERIFY(enthaelt_zyklus(s->takeLog(), QStringLiteral("2")));
    }

    void zwei_interfaces()
    {
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
        QVERIFY(s);
        Pultprozess pult(
            {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--port2"), QStringLiteral("3")});
        pult.starten();
        QVERIFY2(pult.warte_auf(
                     QStringLiteral("bautrix-usb: verbunden mit 2 Interfaces an COM2 und COM3; alle Motoren aus")),
                 qPrintable(pult.zeilen().join(QLatin1Char('\n'))));
        s->takeLog();
        QVERIFY(s->waitForLog(56, 5000));
        const QStringList log = s->takeLog();
        QVERIFY(enthaelt_zyklus(log, QStringLiteral("2")));
        QVERIFY(enthaelt_zyklus(log, QStringLiteral("3")));
    }

    void aufzeichnung()
    {
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("werte.csv"));
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        QVERIFY(s->control(QStringLiteral("analog 2 X 77")));
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--record"), datei});
        pult.starten();
        QVERIFY(pult.warte_auf(verbunden1));
        s->takeLog();
        QVERIFY(s->waitForLog(3 * 14, 5000));
        ::kill(pid_t(pult.pid()), SIGTERM);
        QVERIFY(pult.ende_abwarten());
        QFile f(datei);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> z = f.readAll().split('\n');
        QVERIFY(z.size() >= 4);
        QCOMPARE(z.at(0), QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY"));
        QCOMPARE(z.at(1).split(',').size(), 11);
        QCOMPARE(z.at(1).split(',').at(9), QByteArray("77"));
    }

    void wiederverbinden_data()
    {
        QTest::addColumn<QString>("fehler");
        QTest::addColumn<QString>("grund");
        QTest::newRow("silent") << "silent"
                                << "antwortet nicht mehr";
        QTest::newRow("garbage") << "garbage"
                                 << "antwortet Unsinn";
    }
    void wiederverbinden()
    {
        QFETCH(QString, fehler);
        QFETCH(QString, grund);
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2")});
        pult.starten();
        QVERIFY(pult.warte_auf(verbunden1));
        QVERIFY(motor_laeuft(pult, *s, "1", "r"));
        QVERIFY(motor_laeuft(pult, *s, "4", "l"));
        QVERIFY(s->control(QStringLiteral("fault 2 %1").arg(fehler)));
        QVERIFY2(pult.warte_auf(QStringLiteral("bautrix-usb: Verbindung verloren: 1. Interface, COM2 = ")),
                 qPrintable(pult.zeilen().join(QLatin1Char('\n'))));
        const QStringList verloren = pult.zeilen().filter(QStringLiteral("Verbindung verloren"));
        QCOMPARE(verloren.size(), 1);
        QVERIFY2(verloren.constFirst().contains(grund), qPrintable(verloren.constFirst()));
        QVERIFY(pult.warte_auf(QStringLiteral("bautrix-usb: neuer Verbindungsversuch alle 2 s")));
        // Evidence of a retry that found the interface still away: its
        // probe reached the simulator after the loss was told.
        s->takeLog();
        QVERIFY(s->waitForLog(1, 5000));
        QVERIFY(s->waitForLog(2, 5000));
        QVERIFY(s->control(QStringLiteral("fault 2 none")));
        QVERIFY2(
            pult.warte_auf(QStringLiteral("bautrix-usb: wieder verbunden mit 1 Interface an COM2; alle Motoren aus")),
            qPrintable(pult.zeilen().join(QLatin1Char('\n'))));
        s->takeLog();
        QVERIFY(s->waitForLog(14, 5000));
        const QStringList log = s->takeLog();
        // Whatever ran before the loss, the new connection starts with every
        // motor off, on the wire and as the socket reports it.
        for (const char *m : {"COM2 M1a", "COM2 M2a", "COM2 M3a", "COM2 M4a"})
            QVERIFY2(log.contains(QLatin1String(m)), m);
        QVERIFY(log.filter(QRegularExpression(QStringLiteral("COM2 M[1-4][rl]"))).isEmpty());
        const Ctl_ergebnis status = ctl_ausfuehren(
            {QStringLiteral("--control"), pult.adresse(), QStringLiteral("--json"), QStringLiteral("status")});
        QCOMPARE(status.exit_code, 0);
        QVERIFY2(status.out.contains(R"("motors":"aaaa")"), status.out.constData());
        // Said once, however many attempts it took.
        QCOMPARE(pult.zeilen().filter(QStringLiteral("neuer Verbindungsversuch")).size(), 1);
    }

    // Without its standard channels, as `2>&1 | head -1`, `>&- 2>&-` and
    // service managers start it, it still connects, makes good a loss and
    // ends by a signal with the motors off. Nothing here can ask its
    // standard error: the recording tells each connection, the simulator
    // the probes.
    void standardkanaele_data()
    {
        QTest::addColumn<Kanaele>("kanaele");
        QTest::addColumn<bool>("steuerung");
        QTest::newRow("reader gone, no socket") << Kanaele::leser_weg << false;
        QTest::newRow("reader gone, socket without client") << Kanaele::leser_weg << true;
        QTest::newRow("1 and 2 closed") << Kanaele::zu_1_2 << true;
        QTest::newRow("0 and 2 closed") << Kanaele::zu_0_2 << true;
    }
    void standardkanaele()
    {
        QFETCH(Kanaele, kanaele);
        QFETCH(bool, steuerung);
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("werte.csv"));
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        QStringList args {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--record"), datei};
        if (!steuerung)
            args << QStringLiteral("--no-control");
        Pultprozess pult(args);
        Fehlerpipe pipe;
        QVERIFY(pipe.offen());
        switch (kanaele) {
        case Kanaele::leser_weg:
            pult.im_kind([fd = pipe.schreibende()] { ::dup2(fd, STDERR_FILENO); });
            break;
        case Kanaele::zu_1_2:
            pult.im_kind([] {
                ::close(STDOUT_FILENO);
                ::close(STDERR_FILENO);
            });
            break;
        case Kanaele::zu_0_2:
            pult.im_kind([] {
                ::close(STDIN_FILENO);
                ::close(STDERR_FILENO);
            });
            break;
        }
        pult.starten(steuerung);
        QVERIFY(pult.prozess().waitForStarted());
        pipe.schreibende_schliessen();
        if (kanaele == Kanaele::leser_weg) {
            QCOMPARE(QString::fromLocal8Bit(pipe.erste_zeile()), verbunden1);
            pipe.leser_geht();
        }
        // The n-th connection stands, and cycles run on it.
        const auto zeilen_nach = [&datei](int verbindungen) {
            return [&datei, verbindungen] {
                const Aufzeichnungsstand a = aufzeichnung_lesen(datei);
                return a.verbindungen == verbindungen && a.zeilen_seit >= 3;
            };
        };
        QVERIFY2(pult.warte_bis(zeilen_nach(1)), qPrintable(pult.zustand()));

        // The loss is told on standard error before the next attempt starts:
        // a probe after it says the program got past that line.
        QStringList log = s->takeLog();
        const qsizetype ab = log.size();
        QVERIFY(s->control(QStringLiteral("fault 2 silent")));
        QVERIFY2(pult.warte_bis([&] { return probe_ab(log += s->takeLog(), ab); }, 20000), qPrintable(pult.zustand()));
        QVERIFY(s->control(QStringLiteral("fault 2 none")));
        QVERIFY2(pult.warte_bis(zeilen_nach(2)), qPrintable(pult.zustand()));
        QCOMPARE(pult.zustand(), QStringLiteral("läuft"));

        if (steuerung)
            QVERIFY(motor_laeuft(pult, *s, "2", "r"));
        s->takeLog();
        ::kill(pid_t(pult.pid()), SIGTERM);
        QVERIFY(pult.ende_abwarten());
        QCOMPARE(pult.prozess().exitStatus(), QProcess::CrashExit);
        QCOMPARE(pult.prozess().exitCode(), int(SIGTERM));
        QVERIFY(s->waitForLog(1, 3000));
        log = s->takeLog();
        QVERIFY2(log.contains(QStringLiteral("COM2 M2a")), qPrintable(log.join(QLatin1Char(' '))));
        QCOMPARE(log.lastIndexOf(QRegularExpression(QStringLiteral("COM2 M2."))),
                 log.lastIndexOf(QStringLiteral("COM2 M2a")));
    }

    void signale_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("name");
        QTest::newRow("SIGTERM") << int(SIGTERM) << "SIGTERM";
        QTest::newRow("SIGINT") << int(SIGINT) << "SIGINT";
        QTest::newRow("SIGHUP") << int(SIGHUP) << "SIGHUP";
        QTest::newRow("SIGQUIT") << int(SIGQUIT) << "SIGQUIT";
    }
    void signale()
    {
        QFETCH(int, signal);
        QFETCH(QString, name);
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2")});
        pult.starten();
        QVERIFY(pult.warte_auf(verbunden1));
        QVERIFY(motor_laeuft(pult, *s, "2", "r"));
        s->takeLog();
        ::kill(pid_t(pult.pid()), signal);
        QVERIFY(pult.ende_abwarten());
        // It ends as the signal would have ended it, after the motors' off.
        QCOMPARE(pult.prozess().exitStatus(), QProcess::CrashExit);
        QCOMPARE(pult.prozess().exitCode(), signal);
        QVERIFY2(pult.zeilen().contains(QStringLiteral("bautrix-usb: beendet durch %1; alle Motoren aus").arg(name)),
                 qPrintable(pult.zeilen().join(QLatin1Char('\n'))));
        QVERIFY(s->waitForLog(1, 3000));
        const QStringList log = s->takeLog();
        QVERIFY2(log.contains(QStringLiteral("COM2 M2a")), qPrintable(log.join(QLatin1Char(' '))));
        // And the off was the last word on the wire for that motor.
        QCOMPARE(log.lastIndexOf(QRegularExpression(QStringLiteral("COM2 M2."))),
                 log.lastIndexOf(QStringLiteral("COM2 M2a")));
    }
};

QTEST_GUILESS_MAIN(TestFensterlos)
#include "tst_fensterlos.moc"

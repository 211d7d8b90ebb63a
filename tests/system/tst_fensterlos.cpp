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

// What the recording shows: one header, then a row for every cycle, the
// time running on across connections. A connection after a loss begins
// with the first valid reading after the lost ones (empty fields) or after
// a pause of the retry's 2 s.
struct Aufzeichnungsstand {
    int koepfe = 0;
    int verbindungen = 0;
    int zeilen_seit = 0; // rows since the last pause
    // Every row's time and fields, and whether each came after the one
    // before it in time.
    QList<QList<QByteArray>> zeilen;
    bool zeit_steigt = true;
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
    double vorher = -1;
    bool vorher_gueltig = false;
    for (const QByteArray &zeile : std::as_const(z)) {
        if (zeile.startsWith("zeit_s,")) {
            ++a.koepfe;
            continue;
        }
        const QList<QByteArray> felder = zeile.split(',');
        const double t = felder.at(0).toDouble();
        const bool gueltig = felder.size() > 1 && !felder.at(1).isEmpty();
        if (gueltig && (!vorher_gueltig || t - vorher > 1.5)) {
            ++a.verbindungen;
            a.zeilen_seit = 0;
        }
        a.zeit_steigt = a.zeit_steigt && t > vorher;
        vorher = t;
        vorher_gueltig = gueltig;
        if (gueltig)
            ++a.zeilen_seit;
        a.zeilen << felder;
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
        QCOMPARE(z.at(0), QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4"));
        QCOMPARE(z.at(1).split(',').size(), 15);
        QCOMPARE(z.at(1).split(',').at(9), QByteArray("77"));
        // From the recording's start: the program began it before it
        // connected, so the first row comes within moments.
        QVERIFY2(z.at(1).split(',').at(0).toDouble() < 1.0, z.at(1).constData());
    }

    // Across a lost interface and the reconnect: the same file, one header,
    // the time running on over the pause, and the motors' letters as the
    // simulator saw them go out.
    void aufzeichnung_ueber_verlust()
    {
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("werte.csv"));
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--record"), datei});
        pult.starten();
        QVERIFY(pult.warte_auf(verbunden1));
        QVERIFY(motor_laeuft(pult, *s, "1", "r"));
        QVERIFY(motor_laeuft(pult, *s, "4", "l"));
        // What went out is in the rows: r for M1, l for M4.
        const auto mit_motoren = [&datei] {
            const Aufzeichnungsstand a = aufzeichnung_lesen(datei);
            return !a.zeilen.isEmpty() && a.zeilen.constLast().mid(11) == QList<QByteArray> {"r", "a", "a", "l"};
        };
        QVERIFY(pult.warte_bis(mit_motoren));

        QVERIFY(s->control(QStringLiteral("fault 2 silent")));
        QVERIFY(pult.warte_auf(QStringLiteral("bautrix-usb: Verbindung verloren: 1. Interface, COM2 = ")));
        QVERIFY(pult.warte_auf(QStringLiteral("bautrix-usb: neuer Verbindungsversuch alle 2 s")));
        QVERIFY(s->control(QStringLiteral("fault 2 none")));
        QVERIFY(pult.warte_auf(QStringLiteral("bautrix-usb: wieder verbunden mit 1 Interface an COM2")));
        s->takeLog();
        const auto text = [&datei] {
            QFile f(datei);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        QVERIFY2(pult.warte_bis([&datei] {
            const Aufzeichnungsstand a = aufzeichnung_lesen(datei);
            return a.verbindungen == 2 && a.zeilen_seit >= 3;
        }),
                 text().constData());
        const QStringList log = s->takeLog();
        ::kill(pid_t(pult.pid()), SIGTERM);
        QVERIFY(pult.ende_abwarten());

        const Aufzeichnungsstand a = aufzeichnung_lesen(datei);
        QCOMPARE(a.koepfe, 1);
        QFile f(datei);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readLine().startsWith("zeit_s,"));
        QVERIFY(a.zeit_steigt);
        QCOMPARE(a.verbindungen, 2);
        QVERIFY(a.zeilen.constFirst().at(0).toDouble() < 1.0);
        // Before the loss the rows show what the socket set, as the wire
        // had it; after the reconnect every motor is off, on the wire too.
        bool vorher_gesehen = false;
        bool verlust = false;
        bool nach_dem_verlust = false;
        for (const QList<QByteArray> &z : a.zeilen) {
            QCOMPARE(z.size(), 15);
            // The lost line's cycles read nothing valid; the first valid
            // reading after them is the new connection's.
            if (z.at(1).isEmpty())
                verlust = true;
            else if (verlust)
                nach_dem_verlust = true;
            const QList<QByteArray> motoren = z.mid(11);
            if (nach_dem_verlust)
                QCOMPARE(motoren, (QList<QByteArray> {"a", "a", "a", "a"}));
            vorher_gesehen = vorher_gesehen || motoren == QList<QByteArray> {"r", "a", "a", "l"};
            // M1 only ever went out as a or r, M4 as a or l.
            QVERIFY2(z.at(11) != "l" && z.at(14) != "r", qPrintable(z.join(',')));
        }
        QVERIFY(vorher_gesehen && nach_dem_verlust);
        for (const char *m : {"COM2 M1a", "COM2 M2a", "COM2 M3a", "COM2 M4a"})
            QVERIFY2(log.contains(QLatin1String(m)), m);
        QVERIFY(log.filter(QRegularExpression(QStringLiteral("COM2 M[1-4][rl]"))).isEmpty());
    }

    // A service that records restarts: --append continues its file where
    // the header is this recording's, and refuses any other with a clear
    // word; without it an existing file stays refused.
    void aufzeichnung_fortsetzen_data()
    {
        QTest::addColumn<QStringList>("erster");  // the first run's options after --record; none: the file below
        QTest::addColumn<QByteArray>("vorher");   // the file when there is no first run
        QTest::addColumn<QStringList>("zweiter"); // the second run's options after --record
        QTest::addColumn<QString>("fehler");      // what the second run says when it refuses; empty: it records
        const QStringList excel {QStringLiteral("--record-format"), QStringLiteral("excel")};
        QTest::newRow("passend") << QStringList {} << QByteArray() << QStringList {QStringLiteral("--append")}
                                 << QString();
        QTest::newRow("Excel, passend") << excel << QByteArray() << excel + QStringList {QStringLiteral("--append")}
                                        << QString();
        QTest::newRow("ohne --append") << QStringList {} << QByteArray() << QStringList {}
                                       << QStringLiteral("bautrix-usb: die Datei \"%1\" gibt es schon; --force "
                                                         "überschreibt sie, --append setzt sie fort (bautrix-usb "
                                                         "--help zeigt die Optionen)");
        QTest::newRow("anderes Format") << QStringList {} << QByteArray()
                                        << excel + QStringList {QStringLiteral("--append")}
                                        << QStringLiteral("bautrix-usb: --record: %1 ist eine Aufzeichnung mit 1 "
                                                          "Interface im Standardformat, diese hier wäre eine mit 1 "
                                                          "Interface im Format für Excel. Fortsetzen lässt sich nur "
                                                          "eine Datei mit denselben Spalten im selben Format; für "
                                                          "diese Aufzeichnung bitte eine neue Datei wählen.");
        QTest::newRow("alte Kopfzeile") << QStringList {QStringLiteral("-")}
                                        << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY\n0.000,0,0,1,0,0,0,0,"
                                                      "0,77,0\n")
                                        << QStringList {QStringLiteral("--append")}
                                        << QStringLiteral("bautrix-usb: --record: Die erste Zeile von %1 ist nicht die "
                                                          "Kopfzeile einer Aufzeichnung mit 1 Interface im "
                                                          "Standardformat. Fortsetzen lässt sich nur eine Datei mit "
                                                          "denselben Spalten im selben Format; für diese Aufzeichnung "
                                                          "bitte eine neue Datei wählen.");
    }

    void aufzeichnung_fortsetzen()
    {
        QFETCH(QStringList, erster);
        QFETCH(QByteArray, vorher);
        QFETCH(QStringList, zweiter);
        QFETCH(QString, fehler);
        QTemporaryDir ordner;
        const QString datei = ordner.filePath(QStringLiteral("werte.csv"));
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        QVERIFY(s->control(QStringLiteral("analog 2 X 77")));
        const QStringList args {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--record"), datei};
        const bool excel = zweiter.contains(QStringLiteral("excel")) && erster.contains(QStringLiteral("excel"));
        const QByteArray bom = excel ? "\xEF\xBB\xBF" : "";
        const char trenner = excel ? ';' : ',';
        if (erster == QStringList {QStringLiteral("-")}) {
            QFile f(datei);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(vorher);
        } else {
            Pultprozess pult(args + erster);
            pult.starten();
            QVERIFY(pult.warte_auf(verbunden1));
            QVERIFY(pult.warte_bis([&] {
                QFile f(datei);
                return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 4;
            }));
            ::kill(pid_t(pult.pid()), SIGTERM);
            QVERIFY(pult.ende_abwarten());
            QFile f(datei);
            QVERIFY(f.open(QIODevice::ReadOnly));
            vorher = f.readAll();
        }

        Pultprozess pult(args + zweiter);
        pult.starten();
        if (!fehler.isEmpty()) {
            QVERIFY(pult.ende_abwarten());
            QCOMPARE(pult.prozess().exitCode(), 2);
            QCOMPARE(pult.zeilen(), QStringList {fehler.arg(datei)});
            QFile f(datei);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), vorher);
            return;
        }
        QVERIFY(pult.warte_auf(verbunden1));
        QVERIFY(pult.warte_bis([&] {
            QFile f(datei);
            return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= vorher.count('\n') + 3;
        }));
        ::kill(pid_t(pult.pid()), SIGTERM);
        QVERIFY(pult.ende_abwarten());
        QFile f(datei);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The first run's rows as they were, then the second's: one header,
        // one mark, the time on from where it was.
        QVERIFY(text.startsWith(vorher));
        QVERIFY(text.startsWith(bom + "zeit_s" + trenner + "E1"));
        QCOMPARE(text.count("zeit_s"), 1);
        QCOMPARE(text.count("\xEF\xBB\xBF"), excel ? 1 : 0);
        QList<QByteArray> zeilen = text.split('\n');
        zeilen.removeFirst();
        zeilen.removeLast();
        double zuvor = -1;
        for (const QByteArray &z : std::as_const(zeilen)) {
            const QList<QByteArray> felder = z.split(trenner);
            QCOMPARE(felder.size(), 15);
            QCOMPARE(felder.at(9), QByteArray("77"));
            // A decimal comma in the spreadsheets' format, a point in the other.
            QByteArray zeit = felder.at(0);
            QCOMPARE(zeit.count(excel ? ',' : '.'), 1);
            // Quoted there, as every field with a decimal comma.
            if (excel && zeit.startsWith('"') && zeit.endsWith('"'))
                zeit = zeit.mid(1, zeit.size() - 2);
            const double t = zeit.replace(',', '.').toDouble();
            QVERIFY2(t > zuvor, z.constData());
            zuvor = t;
        }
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
        // probe reached the simulator after the loss was told. A retry is
        // 2 s apart plus the probe's 2.5 s: each wait has room for two.
        s->takeLog();
        QVERIFY(s->waitForLog(1, 10000));
        QVERIFY(s->waitForLog(2, 10000));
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
                return a.koepfe == 1 && a.zeit_steigt && a.verbindungen == verbindungen && a.zeilen_seit >= 3;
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

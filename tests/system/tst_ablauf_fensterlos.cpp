// --sequence with --headless, and bautrix-ctl run against the window-less
// panel, the real programs against the simulator. The panel
// connects, runs the sequence once through and exits 0 with every motor
// off; exits 1 naming the line when the run ended otherwise (a bound that
// ran out, a stop, a lost interface), and 2 for a file it refuses, which
// sends nothing.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <utility>

namespace {

// Every motor command on port 2 from the first time after `ab` that every
// motor got an off (the run's end, or a stop) on is an off: nothing ran
// again after it. A last step that switches some motors off goes out in a
// cycle of its own, with the others still running.
bool aus_zuletzt(const QStringList &log, qsizetype ab = 0)
{
    const QStringList m = motors(log.mid(ab), 2);
    qsizetype alle_aus = -1;
    for (qsizetype i = m.indexOf(QStringLiteral("M1a"), m.indexOf(QStringLiteral("M1r"))); i >= 0 && i + 4 <= m.size();
         i = m.indexOf(QStringLiteral("M1a"), i + 1)) {
        if (std::all_of(m.begin() + i, m.begin() + i + 4,
                        [](const QString &z) { return z.endsWith(QLatin1Char('a')); })) {
            alle_aus = i;
            break;
        }
    }
    if (alle_aus < 0)
        return false;
    for (qsizetype i = alle_aus; i < m.size(); ++i)
        if (!m.at(i).endsWith(QLatin1Char('a')))
            return false;
    return true;
}

} // namespace

class TstAblaufFensterlos : public QObject {
    Q_OBJECT
private slots:
    // The model that --model keeps goes to a folder of the test's own.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_einstellungen.path())); }
    void ende_data();
    void ende();
    void abgelehnte_datei();
    void ctl_run_data();
    void ctl_run();
    void ctl_run_abgebrochen();
    void aufzug_data();
    void aufzug();

private:
    QTemporaryDir m_einstellungen;
};

void TstAblaufFensterlos::ende_data()
{
    QTest::addColumn<QByteArray>("ablauf");
    QTest::addColumn<QString>("eingriff");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("zeile");

    QTest::newRow("runs through") << QByteArray(
        "motoren r---\nwarte 0.3\nmotoren -l--\nwarte bis E3 = 1\nmotoren a---\n")
                                  << "input 2 3 1" << 0 << "bautrix-usb: Ablauf fertig; alle Motoren aus";
    QTest::newRow("a bound runs out")
        << QByteArray("motoren r---\nwarte bis E3 = 1 höchstens 0.5\nmotoren a---\n") << "" << 1
        << "bautrix-usb: Ablauf beendet in Zeile 2: Wartezeit abgelaufen; alle Motoren aus";
    QTest::newRow("the socket's stop") << QByteArray("# lang\nmotoren r---\nwarte 60\n") << "stop" << 1
                                       << "bautrix-usb: Ablauf beendet in Zeile 3: Stopp von einem Programm; alle "
                                          "Motoren aus";
    QTest::newRow("a lost interface") << QByteArray("motoren r---\nwarte 60\n") << "fault 2 silent 1" << 1
                                      << "bautrix-usb: Ablauf beendet in Zeile 2: Interface verloren; alle Motoren aus";
    QTest::newRow("a signal") << QByteArray("motoren r---\nwarte 60\n") << "SIGTERM" << -int(SIGTERM)
                              << "bautrix-usb: Ablauf beendet in Zeile 2: Signal zum Beenden; alle Motoren aus";
}

void TstAblaufFensterlos::ende()
{
    QFETCH(QByteArray, ablauf);
    QFETCH(QString, eingriff);
    QFETCH(int, status);
    QFETCH(QString, zeile);
    auto sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(sim);
    QTemporaryDir ordner;
    const QString datei = ordner.filePath(QStringLiteral("aufzug.txt"));
    {
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ablauf);
    }
    Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--sequence"), datei});
    pult.starten();
    QStringList log;
    QVERIFY2(waitForLine(*sim, log, QStringLiteral("COM2 M1r")), qPrintable(pult.zeilen().join('\n')));
    if (eingriff == QLatin1String("stop")) {
        // The socket is served once the event loop runs, which says the step.
        QVERIFY(pult.warte_auf(QStringLiteral("Ablauf: Zeile 3")));
        const auto e = ctl_ausfuehren({QStringLiteral("--control"), pult.adresse(), QStringLiteral("stop")});
        QVERIFY2(e.exit_code == 0,
                 qPrintable(QString::fromUtf8(e.err) + QLatin1String(" | ") + pult.zeilen().join(QLatin1Char('|'))));
    } else if (eingriff == QLatin1String("SIGTERM")) {
        QVERIFY(pult.warte_auf(QStringLiteral("Ablauf: Zeile 2")));
        ::kill(pid_t(pult.pid()), SIGTERM);
    } else if (!eingriff.isEmpty()) {
        QVERIFY(sim->control(eingriff));
    }
    QVERIFY(pult.ende_abwarten(15000));
    QVERIFY2(pult.zeilen().contains(zeile), qPrintable(pult.zeilen().join('\n')));
    if (status < 0) {
        QCOMPARE(pult.prozess().exitStatus(), QProcess::CrashExit);
        QCOMPARE(pult.prozess().exitCode(), -status);
    } else {
        QCOMPARE(pult.prozess().exitStatus(), QProcess::NormalExit);
        QCOMPARE(pult.prozess().exitCode(), status);
    }
    sim->waitForLog(1, 300);
    log += sim->takeLog();
    QVERIFY2(aus_zuletzt(log), qPrintable(motors(log, 2).join(' ')));
}

void TstAblaufFensterlos::abgelehnte_datei()
{
    auto sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(sim);
    QTemporaryDir ordner;
    const QString datei = ordner.filePath(QStringLiteral("falsch.txt"));
    {
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("motoren r---\nwarte bis oben = 1\n");
    }
    Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--sequence"), datei});
    pult.starten();
    QVERIFY(pult.ende_abwarten(15000));
    QCOMPARE(pult.prozess().exitCode(), 2);
    QVERIFY2(pult.zeilen().contains(
                 QStringLiteral("bautrix-usb: --sequence %1: Zeile 2: unbekannter Eingang „oben“").arg(datei)),
             qPrintable(pult.zeilen().join('\n')));
    // Nothing went out: it never even connected.
    sim->waitForLog(1, 300);
    QVERIFY(sim->takeLog().isEmpty());
    // A file that is not there, and --sequence without --headless.
    Pultprozess fehlt({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--sequence"),
                       ordner.filePath(QStringLiteral("nicht-da.txt"))});
    fehlt.starten();
    QVERIFY(fehlt.ende_abwarten(15000));
    QCOMPARE(fehlt.prozess().exitCode(), 2);
    const Prozessergebnis ohne = ausfuehren(QStringLiteral(BXUSB_PATH), {QStringLiteral("--sequence"), datei}, 15000);
    QCOMPARE(ohne.exit_code, 2);
    QVERIFY(ohne.err.contains("--sequence gilt nur mit --headless"));
}

void TstAblaufFensterlos::ctl_run_data()
{
    QTest::addColumn<QByteArray>("ablauf");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("aus");
    QTest::addColumn<QString>("fehler");
    QTest::newRow("to its end") << QByteArray("motoren r---\nwarte 0.2\nmotoren a---\n") << 0
                                << QStringList {"Zeile 1", "Zeile 2", "Zeile 3", "Ablauf fertig; alle Motoren aus"}
                                << "";
    // Its one step on the wire before the end's offs.
    QTest::newRow("one step alone") << QByteArray("motoren r---\n") << 0
                                    << QStringList {"Zeile 1", "Ablauf fertig; alle Motoren aus"} << "";
    QTest::newRow("a bound runs out") << QByteArray("motoren r---\nwarte bis E3 = 1 höchstens 0.3\n") << 1
                                      << QStringList {"Zeile 1", "Zeile 2"}
                                      << "Ablauf beendet in Zeile 2: Wartezeit abgelaufen; alle Motoren aus\n";
    QTest::newRow("refused") << QByteArray("motoren r---\nwarte\n") << 1 << QStringList {}
                             << "bautrix-ctl: bad_value: Zeile 2: „warte“ erwartet Sekunden von 0.1 bis 3600 oder "
                                "„bis“\n";
}

void TstAblaufFensterlos::ctl_run()
{
    QFETCH(QByteArray, ablauf);
    QFETCH(int, status);
    QFETCH(QStringList, aus);
    QFETCH(QString, fehler);
    auto sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(sim);
    Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2")});
    pult.starten();
    QVERIFY(pult.warte_auf(QStringLiteral("verbunden mit 1 Interface")));
    QTemporaryDir ordner;
    const QString datei = ordner.filePath(QStringLiteral("ablauf.txt"));
    {
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ablauf);
    }
    const Ctl_ergebnis e = ctl_ausfuehren({QStringLiteral("--control"), pult.adresse(), QStringLiteral("run"), datei});
    QCOMPARE(e.exit_code, status);
    QCOMPARE(QString::fromLocal8Bit(e.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), aus);
    QCOMPARE(QString::fromLocal8Bit(e.err), fehler);
    QStringList log;
    if (status == 0 || !aus.isEmpty()) {
        QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 M1r")));
        QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 M1a"), int(log.indexOf(QStringLiteral("COM2 M1r")))));
        QVERIFY(aus_zuletzt(log));
    }
}

void TstAblaufFensterlos::ctl_run_abgebrochen()
{
    // Ctrl+C on bautrix-ctl run: the sequence was its own, and ends.
    auto sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(sim);
    Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2")});
    pult.starten();
    QVERIFY(pult.warte_auf(QStringLiteral("verbunden mit 1 Interface")));
    QTemporaryDir ordner;
    const QString datei = ordner.filePath(QStringLiteral("lang.txt"));
    {
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("motoren r---\nwarte 60\n");
    }
    QProcess ctl;
    ctl.start(QStringLiteral(BXCTL_PATH), {QStringLiteral("--control"), pult.adresse(), QStringLiteral("run"), datei});
    QStringList log;
    QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 M1r")));
    ::kill(pid_t(ctl.processId()), SIGINT);
    QVERIFY(ctl.waitForFinished(5000));
    QVERIFY(pult.warte_auf(QStringLiteral("Motor 1 aus: Wachhund eines Programms")));
    QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 M1a"), int(log.indexOf(QStringLiteral("COM2 M1r")))));
    sim->waitForLog(1, 300);
    log += sim->takeLog();
    QVERIFY(aus_zuletzt(log));
}

void TstAblaufFensterlos::aufzug_data()
{
    QTest::addColumn<bool>("ctl");
    QTest::newRow("--headless --sequence") << false;
    QTest::newRow("bautrix-ctl run") << true;
}

// The lift of the sequences' page with the model of the examples, to its
// end: the cabin (this test, through the simulator's inputs) arrives at
// each end, the model's guard stops it there, and the run goes on with
// the "warte bis" that waited for it.
void TstAblaufFensterlos::aufzug()
{
    QFETCH(bool, ctl);
    QFile seite(QStringLiteral(BEISPIELE_DIR "/../docs/ablauf.md"));
    QVERIFY(seite.open(QIODevice::ReadOnly));
    // The page's first block: the lift, each line indented by four.
    QStringList block;
    for (const QString &z : QString::fromUtf8(seite.readAll()).split(QLatin1Char('\n'))) {
        if (z.startsWith(QLatin1String("    ")))
            block << z.mid(4);
        else if (!block.isEmpty())
            break;
    }
    QVERIFY2(block.contains(QStringLiteral("wiederhole 3")), qPrintable(block.join('\n')));
    QTemporaryDir ordner;
    const QString datei = ordner.filePath(QStringLiteral("aufzug.txt"));
    {
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(block.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    auto sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(sim);
    // The cabin below: "unten" (E2) closed, "oben" (E1) open.
    QVERIFY(sim->control(QStringLiteral("input 2 1 0")));
    QVERIFY(sim->control(QStringLiteral("input 2 2 1")));
    QStringList args {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--model"),
                      QStringLiteral(BEISPIELE_DIR "/aufzug.json")};
    if (!ctl)
        args << QStringLiteral("--sequence") << datei;
    Pultprozess pult(args);
    pult.starten();
    QProcess lauf;
    if (ctl) {
        QVERIFY(pult.warte_auf(QStringLiteral("verbunden mit 1 Interface")));
        lauf.start(QStringLiteral(BXCTL_PATH),
                   {QStringLiteral("--control"), pult.adresse(), QStringLiteral("run"), datei});
    }
    QProcess &ende = ctl ? lauf : pult.prozess();
    // Up on "r" to "oben", down on "l" to "unten", three rounds.
    QStringList log;
    int fahrten = 0;
    QString zuletzt = QStringLiteral("COM2 M1a");
    QElapsedTimer frist;
    frist.start();
    while (ende.state() != QProcess::NotRunning && frist.elapsed() < 60000) {
        sim->waitForLog(1, 50);
        const QStringList neu = sim->takeLog();
        log += neu;
        for (const QString &z : neu) {
            if (!z.startsWith(QLatin1String("COM2 M1")) || z == std::exchange(zuletzt, z))
                continue;
            if (z == QLatin1String("COM2 M1r")) {
                QVERIFY(sim->control(QStringLiteral("input 2 2 0")));
                QVERIFY(sim->control(QStringLiteral("input 2 1 1")));
                ++fahrten;
            } else if (z == QLatin1String("COM2 M1l")) {
                QVERIFY(sim->control(QStringLiteral("input 2 1 0")));
                QVERIFY(sim->control(QStringLiteral("input 2 2 1")));
                ++fahrten;
            }
        }
        ende.waitForFinished(0);
    }
    QVERIFY2(ende.state() == QProcess::NotRunning || ende.waitForFinished(15000), qPrintable(pult.zeilen().join('\n')));
    QCOMPARE(ende.exitStatus(), QProcess::NormalExit);
    const QByteArray ausgabe = ende.readAllStandardOutput();
    QVERIFY2(ende.exitCode() == 0, qPrintable(pult.zeilen().join('\n') + QLatin1Char('\n') + ausgabe));
    if (ctl)
        QVERIFY2(ausgabe.contains("Ablauf fertig; alle Motoren aus"), ausgabe.constData());
    else
        QVERIFY2(pult.zeilen().contains(QStringLiteral("bautrix-usb: Ablauf fertig; alle Motoren aus")),
                 qPrintable(pult.zeilen().join('\n')));
    QCOMPARE(fahrten, 6);
    // Off at the end, after the last way down.
    QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 M1a"), int(log.lastIndexOf(QStringLiteral("COM2 M1l")))));
    const QStringList m = motors(log, 2);
    QVERIFY(m.lastIndexOf(QStringLiteral("M1a")) > m.lastIndexOf(QStringLiteral("M1l")));
}

QTEST_GUILESS_MAIN(TstAblaufFensterlos)
#include "tst_ablauf_fensterlos.moc"

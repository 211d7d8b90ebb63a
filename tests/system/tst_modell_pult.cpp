// A model end to end: the window-less program with --model against the
// simulator, driven by bautrix-ctl with the model's names; the end switch
// set through the simulator's control lines, the longest run in real time,
// the model kept for the next start, and a broken file refused.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray aufzug = R"({"name": "Aufzug",
    "motors": {"1": {"name": "Kabine", "r": "auf", "l": "ab", "stop_r": "E1", "max_s": 1}},
    "inputs": {"1": "oben", "3": "Lichtschranke"}})";

QString schreiben(const QTemporaryDir &dir, const QByteArray &inhalt)
{
    QString pfad = dir.filePath(QStringLiteral("modell.json"));
    QFile f(pfad);
    if (!f.open(QIODevice::WriteOnly) || f.write(inhalt) != inhalt.size())
        return {};
    return pfad;
}

// Waits until the simulator's log has `zeile` (as "COM2 M1r").
bool auf_der_leitung(sim::SimProcess &s, const QString &zeile)
{
    QStringList log;
    return waitForLine(s, log, zeile);
}

// Two cycles' ends from now: the first whole cycle has been read and
// reported by the time the second ends.
bool zwei_zyklen(sim::SimProcess &s)
{
    s.takeLog();
    QStringList log;
    return waitForLine(s, log, QStringLiteral("COM2 EY"))
        && waitForLine(s, log, QStringLiteral("COM2 EY"), int(log.indexOf(QStringLiteral("COM2 EY"))) + 1);
}

} // namespace

class TestModellPult : public QObject {
    Q_OBJECT
    QTemporaryDir m_einstellungen;

    Ctl_ergebnis ctl(Pultprozess &pult, const QStringList &woerter)
    {
        return ctl_ausfuehren(QStringList {QStringLiteral("--control"), pult.adresse()} + woerter);
    }

private slots:
    // The model the program keeps for its next start stays in the test's
    // own folder, not in the real settings.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_einstellungen.path())); }

    void kaputte_datei()
    {
        QTemporaryDir dir;
        const QString pfad = schreiben(dir, R"({"motors": {"1": {"max_s": 0}}})");
        QVERIFY(!pfad.isEmpty());
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--model"), pfad});
        pult.starten();
        QVERIFY(pult.ende_abwarten(10000));
        QCOMPARE(pult.prozess().exitCode(), 2);
        const QStringList z = pult.zeilen();
        QVERIFY2(!z.isEmpty()
                     && z.constFirst().startsWith(QStringLiteral("bautrix-usb: --model: Modell %1, motors.1.max_s: "
                                                                 "muss eine Zahl von 0.1 bis 3600 (Sekunden) sein")
                                                      .arg(pfad)),
                 qPrintable(z.join(QLatin1Char('\n'))));
    }

    void aufzug_fahren()
    {
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--log")});
        QVERIFY(s);
        QTemporaryDir dir;
        const QString pfad = schreiben(dir, aufzug);
        QVERIFY(!pfad.isEmpty());
        {
            Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--model"), pfad});
            pult.starten();
            QVERIFY(pult.warte_auf(QStringLiteral("Modell \"Aufzug\"")));
            QVERIFY(pult.warte_auf(QStringLiteral("verbunden mit 1 Interface an COM2")));
            QVERIFY(zwei_zyklen(*s));

            const Ctl_ergebnis status = ctl(pult, {QStringLiteral("status")});
            QCOMPARE(status.exit_code, 0);
            QVERIFY2(status.out.contains("Modell: Aufzug\n") && status.out.contains("Kabine: aus\n")
                         && status.out.contains("Motor 2: aus\n"),
                     status.out.constData());

            // Up, until the switch at the top closes.
            QCOMPARE(ctl(pult, {QStringLiteral("motor"), QStringLiteral("Kabine"), QStringLiteral("auf")}).exit_code,
                     0);
            QVERIFY(auf_der_leitung(*s, QStringLiteral("COM2 M1r")));
            QVERIFY(s->control(QStringLiteral("input 2 1 1")));
            QVERIFY(pult.warte_auf(QStringLiteral("bautrix-usb: Kabine aus: Endschalter oben")));
            QVERIFY(auf_der_leitung(*s, QStringLiteral("COM2 M1a")));
            const Ctl_ergebnis oben = ctl(pult, {QStringLiteral("read"), QStringLiteral("oben")});
            QCOMPARE(oben.exit_code, 0);
            QCOMPARE(oben.out, QByteArray("1\n"));
            // Up again is refused, down is not.
            const Ctl_ergebnis nein
                = ctl(pult, {QStringLiteral("motor"), QStringLiteral("Kabine"), QStringLiteral("auf")});
            QCOMPARE(nein.exit_code, 1);
            QVERIFY2(nein.err.contains("interlock: Kabine aus: Endschalter oben"), nein.err.constData());
            QVERIFY(s->control(QStringLiteral("input 2 1 0")));
            QCOMPARE(ctl(pult, {QStringLiteral("motor"), QStringLiteral("1"), QStringLiteral("ab")}).exit_code, 0);
            QVERIFY(auf_der_leitung(*s, QStringLiteral("COM2 M1l")));
            // One second without a pause is the longest it may run.
            QVERIFY(pult.warte_auf(QStringLiteral("bautrix-usb: Kabine aus: Laufzeit 1 s überschritten"), 5000));
            QVERIFY(auf_der_leitung(*s, QStringLiteral("COM2 M1a")));
            // A name the model does not have is still a usage error.
            QCOMPARE(ctl(pult, {QStringLiteral("read"), QStringLiteral("Keller")}).exit_code, 2);
        }
        // The next start without --model has the model kept.
        Pultprozess wieder({QStringLiteral("--port"), QStringLiteral("2")});
        wieder.starten();
        QVERIFY(wieder.warte_auf(QStringLiteral("Modell \"Aufzug\"")));
        QVERIFY(wieder.warte_auf(QStringLiteral("verbunden mit 1 Interface an COM2")));
        // A whole cycle of this connection, so that read has something.
        QVERIFY(zwei_zyklen(*s));
        const Ctl_ergebnis licht = ctl(wieder, {QStringLiteral("read"), QStringLiteral("Lichtschranke")});
        QCOMPARE(licht.exit_code, 0);
        QCOMPARE(licht.out, QByteArray("0\n"));
    }

    // The second interface's switch guards a motor of the second: both
    // lines run side by side in the real program.
    void zweites_interface()
    {
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3"), QStringLiteral("--log")});
        QVERIFY(s);
        QTemporaryDir dir;
        const QString pfad = schreiben(dir, R"({"motors": {"5": {"stop_l": "E9"}}, "inputs": {"9": "Tor"}})");
        QVERIFY(!pfad.isEmpty());
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--port2"), QStringLiteral("3"),
                          QStringLiteral("--model"), pfad});
        pult.starten();
        QVERIFY(pult.warte_auf(QStringLiteral("Modell ohne Namen")));
        QVERIFY(pult.warte_auf(QStringLiteral("verbunden mit 2 Interfaces")));
        QVERIFY(zwei_zyklen(*s));
        QCOMPARE(ctl(pult, {QStringLiteral("motor"), QStringLiteral("5"), QStringLiteral("links")}).exit_code, 0);
        QVERIFY(auf_der_leitung(*s, QStringLiteral("COM3 M1l")));
        QVERIFY(s->control(QStringLiteral("input 3 1 1")));
        QVERIFY(pult.warte_auf(QStringLiteral("bautrix-usb: Motor 5 aus: Endschalter Tor")));
        QVERIFY(auf_der_leitung(*s, QStringLiteral("COM3 M1a")));
        const Ctl_ergebnis nein = ctl(pult, {QStringLiteral("motor"), QStringLiteral("5"), QStringLiteral("l")});
        QCOMPARE(nein.exit_code, 1);
        QVERIFY2(nein.err.contains("interlock: Motor 5 aus: Endschalter Tor"), nein.err.constData());
        QCOMPARE(ctl(pult, {QStringLiteral("motor"), QStringLiteral("5"), QStringLiteral("r")}).exit_code, 0);
        QVERIFY(auf_der_leitung(*s, QStringLiteral("COM3 M1r")));
    }

    // The model's name swapped between a file and a FIFO while the program
    // starts, again and again: every start ends (with the model, or with
    // the refusal), none waits in an open() or a read for a writer.
    void fifo_im_tausch()
    {
        QTemporaryDir dir;
        const QByteArray datei = QFile::encodeName(dir.filePath(QStringLiteral("datei.json")));
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
        const QByteArray zwischen = QFile::encodeName(dir.filePath(QStringLiteral("zwischen")));
        const QString pfad = dir.filePath(QStringLiteral("modell.json"));
        {
            QFile f(QFile::decodeName(datei));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(aufzug);
        }
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        std::atomic<bool> weiter {true};
        std::thread tauscher([&] {
            const QByteArray ziel = QFile::encodeName(pfad);
            for (int i = 0; weiter; ++i) {
                // Each time whole: a link under another name, renamed over it.
                ::unlink(zwischen.constData());
                if (::link((i % 2 ? fifo : datei).constData(), zwischen.constData()) == 0)
                    ::rename(zwischen.constData(), ziel.constData());
            }
        });
        const auto halt = qScopeGuard([&] {
            weiter = false;
            tauscher.join();
        });
        int abgelehnt = 0, geladen = 0;
        for (int start = 0; start < 100; ++start) {
            // No interface at port 9: with the model the program ends when
            // its first connect fails, without it at once.
            Pultprozess pult({QStringLiteral("--port"), QStringLiteral("9"), QStringLiteral("--model"), pfad});
            pult.starten(false);
            QVERIFY2(pult.ende_abwarten(20000), qPrintable(QStringLiteral("start %1 hangs").arg(start)));
            const QStringList z = pult.zeilen();
            if (pult.prozess().exitCode() == 2 && !z.isEmpty()
                && z.constFirst().startsWith(QStringLiteral("bautrix-usb: --model: Modell %1: ").arg(pfad)))
                ++abgelehnt;
            else if (z.contains(QStringLiteral("bautrix-usb: Modell \"Aufzug\"")))
                ++geladen;
            else
                QFAIL(qPrintable(z.join(QLatin1Char('\n'))));
        }
        qInfo("100 starts: %d with the model, %d refused, none hung", geladen, abgelehnt);
    }

    // A name that leads into /proc: refused at once, naming the file, and
    // nothing read from it (/proc/kmsg would block its read for ever).
    void systemdatei()
    {
        QTemporaryDir dir;
        const QString pfad = dir.filePath(QStringLiteral("modell.json"));
        const char *ziel = ::access("/proc/kmsg", R_OK) == 0 ? "/proc/kmsg" : "/proc/self/status";
        QCOMPARE(::symlink(ziel, QFile::encodeName(pfad).constData()), 0);
        QElapsedTimer uhr;
        uhr.start();
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--model"), pfad});
        pult.starten(false);
        QVERIFY(pult.ende_abwarten(20000));
        qInfo("%s refused after %lld ms", ziel, uhr.elapsed());
        QCOMPARE(pult.prozess().exitCode(), 2);
        const QStringList z = pult.zeilen();
        QVERIFY2(!z.isEmpty()
                     && z.constFirst().startsWith(
                         QStringLiteral("bautrix-usb: --model: Modell %1: eine Datei des Systems (/proc, /sys), "
                                        "keine gewöhnliche Datei")
                             .arg(pfad)),
                 qPrintable(z.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestModellPult)
#include "tst_modell_pult.moc"

// The whole window against bautrix-sim, once for each way a fault reaches
// it, on either interface, at probe time and mid-session. Whatever happens, the window
// ends connected or disconnected and never in between, shows at most one
// error box, never stops handling events for long, and every interface it
// can still reach gets all its motors switched off before its port closes.

#include "tests/support/anteil.h"
#include "tests/support/box_watcher.h"
#include "tests/support/fenster.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/window_helpers.h"

#include "link/interface_link.h"
#include "port/port.h"
#include "tests/support/sim_process.h"
#include "window/lampe.h"
#include "window/motorgruppe.h"
#include "window/unit1.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace bxwindow;

namespace {

const QString keineAntwort = QStringLiteral("Interface reagiert nicht! Stromversorgung ok?");
const QString keineAntwort2 = QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?");
const QString falscherPort = QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?");
const QString falscherPort2 = QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer?");

// This process's resident memory now, in KiB.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

bool connectedState(TF_BXUSB &w)
{
    return w.verbunden && w.sitzung()->ist_verbunden() && !w.b_oeffnen->isEnabled() && w.b_schliessen->isEnabled()
        && w.windowTitle() == QStringLiteral("Bautrix USB-verbunden") && (anz_interfaces == 1 || anz_interfaces == 2);
}

// The link's bounds in the rows that scale them: a quarter of the real
// ones, so that every row runs in a few seconds. One row keeps the real ones.
constexpr int skala = 4;

bxlink::Grenzen geteilt(int durch)
{
    const bxlink::Grenzen echt;
    bxlink::Grenzen g = echt;
    g.probe_grenze_ms = echt.probe_grenze_ms / durch;
    g.antwort_grenze_ms = echt.antwort_grenze_ms / durch;
    g.ruhe_ms = echt.ruhe_ms / durch;
    g.ruhe_grenze_ms = echt.ruhe_grenze_ms / durch;
    g.stumm_grenze_ms = echt.stumm_grenze_ms / durch;
    return g;
}

bool disconnectedState(TF_BXUSB &w)
{
    return !w.verbunden && !w.sitzung()->ist_verbunden() && w.b_oeffnen->isEnabled() && !w.b_schliessen->isEnabled()
        && w.windowTitle() == QStringLiteral("Bautrix USB") && anz_interfaces == 0;
}

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void init() { anz_interfaces = 0; }
    void cleanup() { bxlink::grenzen_setzen({}); }
    void wholeWindow_data();
    void wholeWindow();
};

void TestFaults::wholeWindow_data()
{
    QTest::addColumn<int>("where");     // 1: first interface (COM2), 2: second (COM3)
    QTest::addColumn<QString>("fault"); // a simulator fault, or a port-level one
    QTest::addColumn<bool>("atProbe");
    QTest::addColumn<QString>("message"); // the one box expected; empty: none
    QTest::addColumn<bool>("reachable");  // the faulty interface's device is still there
    QTest::addColumn<int>("durch");       // the bounds divided by this
    QTest::addColumn<int>("geprueft");    // cycles whose readings a row that stays checks

    Anteil anteil;
    auto zeile = [&anteil](const QString &name) { return anteil.zeile(qPrintable(name)); };
    // The window meets a fault in one of four ways: the port is refused,
    // the probe gets no answer, the interface is lost during the session,
    // or the session goes on. One row for each, on either interface; which
    // line fault leads to which is the link's, proven in fake time in
    // tst_link (simulatorFaults, lineFaults) and on a real line in
    // tst_port_pty (linePathFaults, refusedDevice, exclusiveOpen).
    struct Zeile {
        const char *name;
        int where;
        const char *fault;
        bool atProbe;
        bool reachable;
    };
    const Zeile zeilen[] {
        // Refused: held by another program, and a folder where the device
        // should be.
        {"first, probe, held", 1, "held", true, false},
        {"second, probe, directory", 2, "directory", true, false},
        // No answer at the probe; the port is free again for the next try.
        {"first, probe, silent", 1, "silent", true, true},
        {"second, probe, silent", 2, "silent", true, true},
        // Lost: a device that floods the line (and what we hold of it stays
        // small), and one that hangs up and is gone.
        {"first, mid-session, flood", 1, "flood", false, true},
        {"second, mid-session, hang-up", 2, "hangup", false, false},
        // Goes on: every reading arrives and is shown, trailing bytes and all.
        {"first, mid-session, trailing", 1, "trailing", false, true},
    };
    for (const Zeile &z : zeilen) {
        const bool portLevel = z.atProbe && !z.reachable;
        const bool goesOn = QByteArray(z.fault) == "trailing";
        QString message;
        if (portLevel)
            message = z.where == 1 ? falscherPort : falscherPort2;
        else if (!goesOn)
            message = z.where == 1 ? keineAntwort : keineAntwort2;
        if (QTestData *r = zeile(QString::fromLatin1(z.name)))
            *r << z.where << QString::fromLatin1(z.fault) << z.atProbe << message << z.reachable << skala << 5;
    }
    // End to end with the real bounds: a silent interface, and one whose
    // replies come 300 ms late, which the scaled bounds would give up on
    // and the real second rides out. Its fault begins in the second cycle;
    // the next two are 8.4 s of late replies, longer than any bound.
    if (QTestData *z = zeile(QStringLiteral("first, mid-session, silent, real bounds")))
        *z << 1 << QStringLiteral("silent") << false << keineAntwort << true << 1 << 5;
    if (QTestData *z = zeile(QStringLiteral("second, mid-session, slow under bound, real bounds")))
        *z << 2 << QStringLiteral("slow=300") << false << QString() << true << 1 << 4;
}

void TestFaults::wholeWindow()
{
    QFETCH(int, where);
    QFETCH(QString, fault);
    QFETCH(bool, atProbe);
    QFETCH(QString, message);
    QFETCH(bool, reachable);
    QFETCH(int, durch);
    QFETCH(int, geprueft);
    bxlink::grenzen_setzen(geteilt(durch));
    const QString faultyPort = where == 1 ? QStringLiteral("2") : QStringLiteral("3");
    const bool portLevel = QStringList {QStringLiteral("held"), QStringLiteral("missing device"),
                                        QStringLiteral("regular file"), QStringLiteral("directory")}
                               .contains(fault);

    QStringList args {QStringLiteral("--ports")};
    if (portLevel && fault != QLatin1String("held"))
        args << (where == 1 ? QStringLiteral("3") : QStringLiteral("2"));
    else
        args << QStringLiteral("2,3");
    if (!portLevel)
        args << QStringLiteral("--fault") << QStringLiteral("%1:%2@%3").arg(faultyPort, fault).arg(atProbe ? 0 : 20);
    sim::SimProcess s(QStringLiteral(BXSIM_PATH), args);
    QVERIFY2(s.start(), qPrintable(s.errors()));

    QProcess holder;
    QTemporaryDir scratch;
    const QString link = port::portsFolder() + QStringLiteral("/com") + faultyPort;
    if (fault == QLatin1String("held")) {
        holder.start(QStringLiteral(PORT_HOLDER_PATH), {QStringLiteral("COM%1:4800,n,8,1").arg(faultyPort)});
        QVERIFY(holder.waitForReadyRead(5000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    } else if (fault == QLatin1String("missing device")) {
        QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB97"), link));
    } else if (fault == QLatin1String("regular file")) {
        QFile f(scratch.filePath(QStringLiteral("plain")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(f.fileName(), link));
    } else if (fault == QLatin1String("directory")) {
        QVERIFY(QFile::link(scratch.path(), link));
    }

    // Where the faulty interface stays, no reading may ever be another
    // command's: one input closed and one analog value set tell them
    // apart. A reading may go missing (green, 0) when its reply is late.
    const bool pruefen = message.isEmpty() && !portLevel;
    const int erste = where == 1 ? 0 : 8;
    int falsch = 0, gesehen = 0;
    if (pruefen) {
        // Set before the connect, so that every cycle's readings count.
        QVERIFY(s.control(QStringLiteral("input %1 3 1").arg(faultyPort)));
        QVERIFY(s.control(QStringLiteral("analog %1 X 42").arg(faultyPort)));
        QVERIFY(s.control(QStringLiteral("analog %1 Y 99").arg(faultyPort)));
    }

    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(true);
    w.SpE_pnr->setValue(2);
    w.SpE_2pnr->setValue(3);
    BoxWatcher boxes;
    StallMeter stalls;
    const long rssBefore = residentKiB();
    QVERIFY(verbinde(w, 20000));
    // Whether the probe passed: a fault may still end the first cycles.
    const bool angenommen = w.verbunden;
    // Cycles are counted from the connect on.
    int gezaehlt = 0;
    connect(&w, &TF_BXUSB::gemessen, this, [&gezaehlt] { ++gezaehlt; });
    if (w.verbunden)
        for (int n = 1; n <= 8; ++n)
            w.motoren[n]->setItemIndex(1 + n % 2);
    // Replies that come late but within the bound, or with bytes trailing,
    // lose no reading at all.
    const bool vollstaendig = pruefen;
    int fehlend = 0;
    if (pruefen)
        connect(&w, &TF_BXUSB::gemessen, this, [&](const bxsession::Messung &m) {
            ++gesehen;
            for (int j = 1; j <= 8; ++j) {
                falsch += m.rot[std::size_t(erste + j - 1)] && j == 3;
                fehlend += !m.eingang_gueltig[std::size_t(erste + j - 1)];
            }
            const std::size_t k = where == 1 ? 0 : 2;
            falsch += (m.analog[k] != 42 && m.analog[k] != 0) + (m.analog[k + 1] != 99 && m.analog[k + 1] != 0);
            fehlend += !m.analog_gueltig[k] + !m.analog_gueltig[k + 1];
        });
    // A failing interface is given up within three exchanges or the silence
    // bound. The fault begins in the second cycle at the latest: three whole
    // cycles more, of 14 exchanges with every interface each, are plenty for
    // a loss even on a busy machine, and a row that must stay connected
    // lasts them.
    // A row whose readings are checked lasts until they have been checked.
    if (w.verbunden) {
        QSignalSpy zustand(&w, &TF_BXUSB::zustand_geaendert);
        const QDeadlineTimer frist(60000);
        auto genug = [&] { return gezaehlt >= 5 && (!pruefen || gesehen >= geprueft); };
        while (w.verbunden && !genug() && !frist.hasExpired())
            zustand.wait(50);
        QVERIFY2(!w.verbunden || genug(), "neither lost nor enough cycles");
    }
    if (pruefen) {
        QVERIFY(gesehen > 0);
        QCOMPARE(falsch, 0);
    }
    if (vollstaendig) {
        QCOMPARE(fehlend, 0);
        // And the window shows them: the closed input green, the rest red.
        QVERIFY(w.verbunden);
        for (int j = 1; j <= 8; ++j)
            QCOMPARE(w.lampen[erste + j]->farbe(), j == 3 ? gruen : rot);
        QCOMPARE((where == 1 ? w.e_ex : w.e_ez)->text(), QStringLiteral("42"));
        QCOMPARE((where == 1 ? w.e_ey : w.e_et)->text(), QStringLiteral("99"));
    }
    QVERIFY(connectedState(w) || disconnectedState(w));
    if (w.verbunden) {
        QVERIFY2(message.isEmpty(), "still connected although a box was expected");
        // Through the event loop, as a click would come.
        QTimer::singleShot(0, &w, &TF_BXUSB::b_schliessenClick);
        QTRY_VERIFY_WITH_TIMEOUT(!w.verbunden, 15000);
    }
    QVERIFY(disconnectedState(w));
    if (!message.isEmpty())
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.isEmpty(), 5000);
    else
        QTest::qWait(50);

    QVERIFY(boxes.boxes.size() <= 1);
    QCOMPARE(boxes.boxes.isEmpty() ? QString() : boxes.boxes.first().text, message);
    if (!boxes.boxes.isEmpty()) {
        QCOMPARE(boxes.boxes.first().title, QStringLiteral("Fehler"));
        // An interface that fails the probe: its port, its device and what
        // came back; a port that cannot be opened says why; a loss says
        // which interface it was.
        const QString &mehr = boxes.boxes.first().informative;
        if (portLevel)
            QVERIFY(!mehr.isEmpty());
        else if (!angenommen)
            QVERIFY2(mehr.startsWith(QStringLiteral("COM%1 = /dev/pts/").arg(faultyPort))
                         && mehr.contains(QStringLiteral(": keine gültige Antwort in "))
                         && mehr.contains(QStringLiteral("kein solches Interface")),
                     qPrintable(mehr));
        else
            QVERIFY2(mehr.startsWith(QStringLiteral("%1. Interface, COM%2").arg(where).arg(faultyPort)),
                     qPrintable(mehr));
    }
    if (fault == QLatin1String("held"))
        QVERIFY(boxes.boxes.first().informative.contains(QStringLiteral("anderen Programm")));
    // Nothing is left lit, and the window keeps room for both panels.
    for (int n = 1; n <= 16; ++n)
        if (w.lampen[n])
            QCOMPARE(w.lampen[n]->farbe(), grau);
    QCOMPARE(w.aussen_breite(), 800);
    // The lines are waited on off the window's thread: whatever they do,
    // the window keeps handling events.
    QVERIFY2(stalls.longest < 500, qPrintable(QString::number(stalls.longest)));
#if !defined(__SANITIZE_ADDRESS__)
    // And whatever a line sends, what we hold of it stays small. (The
    // sanitizer's quarantine of freed memory would blur this figure.)
    const long grown = residentKiB() - rssBefore;
    QVERIFY2(grown < 32 * 1024, qPrintable(QStringLiteral("%1 KiB").arg(grown)));
#endif

    // Every interface whose device is still there had all its motors
    // switched off last, even one that was given up. The log may still be
    // on its way from the simulator: wait for the offs to come.
    const QStringList aus {"M1a", "M2a", "M3a", "M4a"};
    QStringList log;
    auto motoren_von = [&log](const QString &p) { return motors(log, p.toInt()); };
    QStringList zu_pruefen;
    for (const QString &p : {QStringLiteral("2"), QStringLiteral("3")})
        if (p != faultyPort || reachable)
            zu_pruefen << p;
    const QDeadlineTimer frist(3000);
    auto alle_aus = [&] {
        for (const QString &p : zu_pruefen) {
            const QStringList m = motoren_von(p);
            if (!m.isEmpty() && m.mid(m.size() - 4) != aus)
                return false;
        }
        return true;
    };
    do {
        log += s.takeLog();
        if (alle_aus())
            break;
        QTest::qWait(10);
    } while (!frist.hasExpired());
    for (const QString &p : zu_pruefen) {
        const QStringList m = motoren_von(p);
        if (!m.isEmpty())
            QCOMPARE(m.mid(m.size() - 4), aus);
    }
    // A probe that failed sent nothing but probes: no motor was set.
    if (!angenommen)
        for (const QString &line : log)
            QVERIFY2(line.endsWith(QLatin1String(" E2")), qPrintable(line));
    // And nothing is sent once the ports are closed.
    QTest::qWait(100);
    QVERIFY(s.takeLog().isEmpty());

    // The ports are free again: once the fault is gone, a connect works.
    if (atProbe && !message.isEmpty() && !portLevel && reachable) {
        QVERIFY(s.control(QStringLiteral("fault %1 none").arg(faultyPort)));
        // A slow device's replies to the offs are still on their way, and a
        // probe that meets them gives up, as it must on replies that do not
        // match its commands: wait them out.
        if (fault.startsWith(QLatin1String("slow=")))
            QTest::qWait(5 * fault.mid(5).toInt());
        QVERIFY(verbinde(w, 20000));
        QVERIFY(connectedState(w));
        QCOMPARE(anz_interfaces, 2);
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY(trenne(w, 20000));
    }

    if (holder.state() == QProcess::Running) {
        holder.closeWriteChannel();
        holder.waitForFinished(3000);
    }
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"

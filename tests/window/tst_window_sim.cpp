// The whole window against bautrix-sim over ptys: what reaches the wire,
// what the window shows, and what it does when an interface fails.

#include "tests/support/box_watcher.h"
#include "tests/support/fenster.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/window_helpers.h"

#include "link/interface_link.h"
#include "record/aufzeichnung.h"
#include "tests/support/sim_process.h"
#include "window/lampe.h"
#include "window/motorgruppe.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"
#include "window/werkzeuge.h"

#include <QCheckBox>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "tests/support/einstellungen_helpers.h"
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace bxwindow;

namespace {

// One interface's part of a poll cycle on its line, as the simulator logs
// it: motors, inputs, analog channels.
QStringList cycle(const QString &port, const QString &directions = QStringLiteral("aaaa"))
{
    QStringList c;
    for (int i = 1; i <= 4; ++i)
        c << QStringLiteral("COM%1 M%2%3").arg(port).arg(i).arg(directions[i - 1]);
    for (int i = 1; i <= 8; ++i)
        c << QStringLiteral("COM%1 E%2").arg(port).arg(i);
    c << QStringLiteral("COM%1 EX").arg(port) << QStringLiteral("COM%1 EY").arg(port);
    return c;
}

// What reached one port, in order: each line is independent of the other.
QStringList line(const QStringList &log, const QString &port)
{
    QStringList only;
    const QString prefix = QStringLiteral("COM%1 ").arg(port);
    for (const QString &l : log)
        if (l.startsWith(prefix))
            only << l;
    return only;
}

// Whether `log` holds `expected` as one run, from its first command on.
bool containsCycle(const QStringList &log, const QStringList &expected)
{
    // A change goes out between two exchanges as well, so the cycle's first
    // command may come before the whole cycle does.
    for (qsizetype start = log.indexOf(expected.first()); start >= 0; start = log.indexOf(expected.first(), start + 1))
        if (log.mid(start, expected.size()) == expected)
            return true;
    qWarning("%s", qPrintable(log.join(QLatin1Char(','))));
    return false;
}

void expectDisconnected(TF_BXUSB &w)
{
    QVERIFY(!w.verbunden);
    QVERIFY(!w.sitzung()->ist_verbunden());
    QVERIFY(w.b_oeffnen->isEnabled());
    QVERIFY(!w.b_schliessen->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("Bautrix USB"));
    QCOMPARE(anz_interfaces, 0);
}

} // namespace

class TestWindowSim : public QObject {
    Q_OBJECT
private slots:
    // The chart's window remembers its place: never in the user's own
    // settings.
    void initTestCase() { einstellungen_umlenken(); }
    void init() { anz_interfaces = 0; }

    void oneInterface();
    void twoInterfaces();
    void errorBoxes_data();
    void errorBoxes();
    void disconnectSwitchesMotorsOff();
    void closingWhileConnected();
    void lampColoursOnScreen();
    void clickDuringCycleIsHandledAtOnce();
    void silentReportedWithinFiveSeconds();
    void closingMidCycleSwitchesMotorsOff();
    void closingDuringTheProbe();
    void clickDuringTheFinalCycle();
    void recordingAndChart_data();
    void recordingAndChart();
    void recordingThatCannotWrite();
    void contextMenu();
    void portFieldNamesItsDevice();
};

void TestWindowSim::oneInterface()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    QVERIFY(s->control(QStringLiteral("input 2 2 1")));
    QVERIFY(s->control(QStringLiteral("input 2 8 1")));
    QVERIFY(s->control(QStringLiteral("analog 2 X 7")));
    QVERIFY(s->control(QStringLiteral("analog 2 Y 255")));
    Pultfenster w;
    w.show();
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    QVERIFY(w.sitzung()->ist_verbunden());
    QVERIFY(!w.b_oeffnen->isEnabled() && w.b_schliessen->isEnabled());
    QCOMPARE(w.windowTitle(), QStringLiteral("Bautrix USB-verbunden"));
    QCOMPARE(anz_interfaces, 1);

    QTRY_COMPARE(w.e_ey->text(), QStringLiteral("255"));
    QCOMPARE(w.e_ex->text(), QStringLiteral("7"));
    QCOMPARE(w.e_ez->text(), QStringLiteral("---"));
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(w.lampen[n]->farbe(), (n == 2 || n == 8) ? gruen : rot);
    QVERIFY(!w.motoren[5] && !w.lampen[9]);

    // An input that changes shows on the next cycles.
    QVERIFY(s->control(QStringLiteral("input 2 2 0")));
    QTRY_COMPARE(w.lampen[2]->farbe(), rot);

    w.motoren[4]->setItemIndex(1);
    w.motoren[1]->setItemIndex(2);
    QVERIFY(s->waitForLog(1));
    s->takeLog();
    QTest::qWait(350);
    // One whole cycle with the new selections.
    QVERIFY(containsCycle(s->takeLog(), cycle(QStringLiteral("2"), QStringLiteral("laar"))));
    QVERIFY(trenne(w));
}

void TestWindowSim::twoInterfaces()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    QVERIFY(s->control(QStringLiteral("input 3 1 1")));
    QVERIFY(s->control(QStringLiteral("analog 3 X 33")));
    QVERIFY(s->control(QStringLiteral("analog 3 Y 44")));
    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(true);
    QVERIFY(verbinde(w));
    QCOMPARE(anz_interfaces, 2);
    QCOMPARE(w.aussen_breite(), 800);
    QVERIFY(w.e_ez->isVisible());
    w.motoren[6]->setItemIndex(1);
    w.motoren[3]->setItemIndex(2);

    QTRY_COMPARE(w.e_et->text(), QStringLiteral("44"));
    QCOMPARE(w.e_ez->text(), QStringLiteral("33"));
    QCOMPARE(w.lampen[9]->farbe(), gruen);
    QCOMPARE(w.lampen[10]->farbe(), rot);
    QCOMPARE(w.lampen[1]->farbe(), rot);

    // Over several cycles, each line sees its own whole sequence in order,
    // and both lines take part in every cycle.
    s->takeLog();
    QVERIFY(warte_zyklen(w, 5));
    const QStringList log = s->takeLog();
    const QStringList eins = line(log, QStringLiteral("2")), zwei = line(log, QStringLiteral("3"));
    const QStringList c1 = cycle(QStringLiteral("2"), QStringLiteral("aala")),
                      c2 = cycle(QStringLiteral("3"), QStringLiteral("araa"));
    QVERIFY(containsCycle(eins, c1));
    QVERIFY(containsCycle(zwei, c2));
    const int start1 = eins.indexOf(c1.first()), start2 = zwei.indexOf(c2.first());
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(eins.mid(start1 + k * c1.size(), c1.size()), c1);
        QCOMPARE(zwei.mid(start2 + k * c2.size(), c2.size()), c2);
    }
    // Side by side, not one after the other: the second line's commands
    // come while the first's cycle is still under way. A busy machine may
    // start one line's thread late in a cycle or two, but lines that run
    // one after the other never overlap in any.
    bool dazwischen = false;
    for (qsizetype erstes = log.indexOf(c1.first()); erstes >= 0 && !dazwischen;
         erstes = log.indexOf(c1.first(), erstes + 1)) {
        const qsizetype letztes = log.indexOf(c1.last(), erstes);
        for (qsizetype i = erstes; i >= 0 && i < letztes; ++i)
            dazwischen = dazwischen || log[i].startsWith(QLatin1String("COM3 "));
    }
    QVERIFY2(dazwischen, qPrintable(log.join(QLatin1Char(','))));
    QVERIFY(trenne(w));
}

void TestWindowSim::errorBoxes_data()
{
    QTest::addColumn<bool>("zwei");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("second");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("informative"); // start of it; empty: none

    // The faults of a line that answers badly are in the fault table.
    QTest::newRow("first refused") << false << 7 << 3
                                   << QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?")
                                   << QStringLiteral("COM7: kein Gerät gefunden, gesucht:\n");
    QTest::newRow("same numbers") << true << 2 << 2 << QStringLiteral("Zwei gleiche Portnummern sind nicht möglich!")
                                  << QString();
    QTest::newRow("second refused") << true << 2 << 8
                                    << QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer?")
                                    << QStringLiteral("COM8: kein Gerät gefunden, gesucht:\n");
}

void TestWindowSim::errorBoxes()
{
    QFETCH(bool, zwei);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(QString, message);
    QFETCH(QString, informative);
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(zwei);
    w.SpE_pnr->setValue(first);
    w.SpE_2pnr->setValue(second);
    BoxWatcher boxes;
    QVERIFY(verbinde(w));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().text, message);
    QCOMPARE(boxes.boxes.first().title, QStringLiteral("Fehler"));
    QVERIFY2(boxes.boxes.first().informative.startsWith(informative), qPrintable(boxes.boxes.first().informative));
    QCOMPARE(boxes.boxes.first().informative.isEmpty(), informative.isEmpty());
    // The devices looked for, one whole path per line; then the serial
    // ports there are (the simulator's lines, at the numbers it serves).
    if (informative.endsWith(QLatin1Char('\n'))) {
        QStringList geraete = boxes.boxes.first().informative.split(QLatin1Char('\n')).mid(1);
        const qsizetype gefunden = geraete.indexOf(QRegularExpression(QStringLiteral("gefunden: .*")));
        QVERIFY2(gefunden >= 0, qPrintable(boxes.boxes.first().informative));
        QVERIFY(geraete.contains(QStringLiteral("Abhilfe: eine dieser Portnummern eintragen: 2, 3.")));
        geraete = geraete.mid(0, gefunden);
        QVERIFY(geraete.size() >= 2);
        for (const QString &g : geraete)
            QVERIFY2(g.startsWith(QLatin1Char('/')) && !g.contains(QLatin1Char(',')), qPrintable(g));
    }
    expectDisconnected(w);
    QCOMPARE(w.aussen_breite(), zwei ? 800 : 420);
    QTest::qWait(250);
    // Nothing polls after a failed connect.
    const QStringList log = s->takeLog();
    for (const QString &line : log)
        QVERIFY2(line.endsWith(QLatin1String(" E2")), qPrintable(line));

    // The first port is free again: a healthy connect on it works.
    w.CheckBox1->setChecked(false);
    w.SpE_pnr->setValue(2);
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(trenne(w));
}

void TestWindowSim::disconnectSwitchesMotorsOff()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(true);
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    for (int n = 1; n <= 8; ++n)
        w.motoren[n]->setItemIndex(1 + n % 2);
    QTest::qWait(250);
    QVERIFY(trenne(w));
    expectDisconnected(w);
    QTest::qWait(300);
    // The last thing on each line is one cycle with every motor off.
    const QStringList log = s->takeLog();
    for (const QString &port : {QStringLiteral("2"), QStringLiteral("3")}) {
        const QStringList auf = line(log, port), off = cycle(port);
        QVERIFY(auf.size() > 2 * off.size());
        QCOMPARE(auf.mid(auf.size() - off.size()), off);
    }
    QVERIFY(log.contains(QStringLiteral("COM3 M4r")));
}

void TestWindowSim::closingWhileConnected()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    auto *w = new Pultfenster;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QVERIFY(verbinde(*w));
    w->motoren[2]->setItemIndex(1);
    QTest::qWait(250);
    QPointer<TF_BXUSB> alive(w);
    QVERIFY(!w->close());
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
    QTest::qWait(300);
    const QStringList log = s->takeLog();
    const QStringList off = cycle({QStringLiteral("2")});
    QVERIFY(log.contains(QStringLiteral("COM2 M2r")));
    QCOMPARE(log.mid(log.size() - off.size()), off);
    QCOMPARE(anz_interfaces, 0);
}

void TestWindowSim::lampColoursOnScreen()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    QVERIFY(s->control(QStringLiteral("input 2 3 1")));
    Pultfenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(verbinde(w));
    QTRY_COMPARE(w.lampen[3]->farbe(), gruen);
    auto centre = [&w](int n) {
        const QRect r = w.lampen[n]->geometry();
        return w.grab().toImage().pixelColor(r.center());
    };
    QCOMPARE(centre(1), rot);
    QCOMPARE(centre(3), gruen);
    QCOMPARE(centre(8), rot);
    QVERIFY(trenne(w));
    QCOMPARE(centre(1), grau);
    QCOMPARE(centre(3), grau);
}

void TestWindowSim::portFieldNamesItsDevice()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    auto tipFor = [&w](QSpinBox *field) {
        QHelpEvent ask(QEvent::ToolTip, QPoint(5, 5), field->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(field, &ask);
        return field->toolTip();
    };
    const QString tip = tipFor(w.SpE_pnr);
    QVERIFY2(tip.startsWith(QLatin1String("COM2 = /dev/pts/")), qPrintable(tip));
    // Below, every serial port there is now, with the number that reaches
    // it: the simulator's pty among them, though the system lists no pty.
    const QStringList zeilen = tip.split(QLatin1Char('\n'));
    const int liste = zeilen.indexOf(QStringLiteral("Serielle Ports jetzt:"));
    QVERIFY2(liste > 0, qPrintable(tip));
    QVERIFY2(zeilen.mid(liste + 1).contains(zeilen.first()), qPrintable(tip));
    w.SpE_pnr->setValue(5);
    const QString keins = tipFor(w.SpE_pnr);
    QVERIFY2(keins.startsWith(QStringLiteral("COM5: kein Gerät gefunden\n")), qPrintable(keins));
    QVERIFY2(keins.contains(zeilen.first()), qPrintable(keins));
}

// The cycle runs off the window's thread: a click that comes while a cycle
// is on the wire is handled there and then, not after the cycle.
void TestWindowSim::clickDuringCycleIsHandledAtOnce()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--line-timing")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(verbinde(w));
    QVERIFY(warte_zyklen(w, 1));
    int zyklen = 0;
    connect(&w, &TF_BXUSB::gemessen, &w, [&zyklen] { ++zyklen; });
    // At the wire's speed one cycle takes longer than the interval, so the
    // next one is under way as soon as a report comes in.
    QVERIFY(warte_zyklen(w, 1));
    const int vorher = zyklen;
    QElapsedTimer t;
    t.start();
    auto *rechts = w.motoren[1]->findChildren<QAbstractButton *>().value(1);
    QVERIFY(rechts);
    QTest::mouseClick(rechts, Qt::LeftButton, {}, QPoint(5, 8));
    QCOMPARE(w.motoren[1]->itemIndex(), 1);
    QVERIFY2(t.elapsed() < 50, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(zyklen, vorher);
    // The new direction reaches the wire in a later cycle.
    QStringList gesendet;
    QTRY_VERIFY_WITH_TIMEOUT((gesendet += s->takeLog()).contains(QStringLiteral("COM2 M1r")), 3000);
    QVERIFY(trenne(w));
}

void TestWindowSim::silentReportedWithinFiveSeconds()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    BoxWatcher boxes;
    QVERIFY(verbinde(w));
    QVERIFY(warte_zyklen(w, 2));
    QVERIFY(s->control(QStringLiteral("fault 2 silent")));
    QElapsedTimer t;
    t.start();
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes.isEmpty(), 8000);
    QVERIFY2(t.elapsed() <= 5000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("Interface reagiert nicht! Stromversorgung ok?"));
    expectDisconnected(w);
}

// The window may go only once the motors are off and the port is closed,
// even when it is closed while a cycle is on the wire.
void TestWindowSim::closingMidCycleSwitchesMotorsOff()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--line-timing")});
    QVERIFY(s);
    auto *w = new Pultfenster;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    QVERIFY(verbinde(*w));
    w->motoren[2]->setItemIndex(1);
    QVERIFY(warte_zyklen(*w, 2));
    QPointer<TF_BXUSB> alive(w);
    QTimer::singleShot(30, w, &QWidget::close);
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
    QCOMPARE(anz_interfaces, 0);
    QTest::qWait(200);
    const QStringList log = s->takeLog();
    const QStringList off = cycle({QStringLiteral("2")});
    QVERIFY(log.contains(QStringLiteral("COM2 M2r")));
    QCOMPARE(log.mid(log.size() - off.size()), off);
}

// Closing while the probe waits for a silent interface: no box, the port is
// given back, and nothing else reaches the line.
void TestWindowSim::closingDuringTheProbe()
{
    auto s = startSim(
        {QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--fault"), QStringLiteral("2:silent")});
    QVERIFY(s);
    auto *w = new Pultfenster;
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->show();
    BoxWatcher boxes;
    StallMeter stalls;
    w->b_oeffnenClick();
    QVERIFY(w->verbindet());
    QVERIFY(!w->b_oeffnen->isEnabled());
    QCOMPARE(w->cursor().shape(), Qt::WaitCursor);
    // A second click while connecting does nothing.
    w->b_oeffnenClick();
    QPointer<TF_BXUSB> alive(w);
    QTest::qWait(100);
    QVERIFY(!w->close());
    QVERIFY(alive);
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 5000);
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY2(stalls.longest < 500, qPrintable(QString::number(stalls.longest)));
    QCOMPARE(anz_interfaces, 0);
    QCOMPARE(s->takeLog(), QStringList {QStringLiteral("COM2 E2")});
}

// A motor switched on while the final cycle runs stays off on the wire.
void TestWindowSim::clickDuringTheFinalCycle()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--line-timing")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    QVERIFY(verbinde(w));
    QVERIFY(warte_zyklen(w, 1));
    w.b_schliessenClick();
    QVERIFY(w.trennt());
    QTest::qWait(20);
    w.motoren[1]->setItemIndex(1);
    w.motoren[4]->setItemIndex(2);
    QTRY_VERIFY_WITH_TIMEOUT(!w.verbunden, 5000);
    QTest::qWait(300);
    const QStringList log = s->takeLog();
    const QStringList off = cycle({QStringLiteral("2")});
    QCOMPARE(log.mid(log.size() - off.size()), off);
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(w.motoren[n]->itemIndex(), 0);
}

// The readings of each cycle reach the chart and the recording as the
// simulator's switches and sliders set them.
void TestWindowSim::recordingAndChart_data()
{
    QTest::addColumn<bool>("zwei");
    QTest::newRow("one interface") << false;
    QTest::newRow("two interfaces") << true;
}

void TestWindowSim::recordingAndChart()
{
    QFETCH(bool, zwei);
    auto s = startSim({QStringLiteral("--ports"), zwei ? QStringLiteral("2,3") : QStringLiteral("2")});
    QVERIFY(s);
    QVERIFY(s->control(QStringLiteral("input 2 3 1")));
    QVERIFY(s->control(QStringLiteral("analog 2 X 42")));
    QVERIFY(s->control(QStringLiteral("analog 2 Y 99")));
    if (zwei) {
        QVERIFY(s->control(QStringLiteral("input 3 8 1")));
        QVERIFY(s->control(QStringLiteral("analog 3 X 7")));
        QVERIFY(s->control(QStringLiteral("analog 3 Y 255")));
    }
    QTemporaryDir dir;
    const QString datei = dir.filePath(QStringLiteral("messung.csv"));
    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(zwei);
    QString fehler;
    QVERIFY2(w.aufzeichnung_starten(datei, &fehler, false), qPrintable(fehler));
    QVERIFY(verbinde(w));
    QVERIFY(warte_zyklen(w, 4));
    const QList<QPointF> ex = w.verlauf()->verlauf()->punkte(QStringLiteral("EX"));
    QVERIFY(ex.size() >= 4);
    QCOMPARE(ex.last().y(), 42.0);
    // E3 is switched on in the simulator: closed, drawn high.
    QCOMPARE(w.verlauf()->verlauf()->punkte(QStringLiteral("E3")).last().y(), 1.0);
    QCOMPARE(w.verlauf()->verlauf()->punkte(QStringLiteral("E1")).last().y(), 0.0);
    QCOMPARE(w.verlauf()->verlauf()->punkte(QStringLiteral("ET")).isEmpty(), !zwei);
    QVERIFY(trenne(w));
    QVERIFY(!w.aufzeichnung()->laeuft());

    QFile f(datei);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList zeilen = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString kopf = QStringLiteral("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY");
    // 1 = closed: the inputs switched on in the simulator.
    QString werte = QStringLiteral("0,0,1,0,0,0,0,0,42,99");
    if (zwei) {
        kopf += QStringLiteral(",E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET");
        werte += QStringLiteral(",0,0,0,0,0,0,0,1,7,255");
    }
    // Every motor off, as the wire had it: the motors' letters close each row.
    kopf += QStringLiteral(",M1,M2,M3,M4") + (zwei ? QStringLiteral(",M5,M6,M7,M8") : QString());
    werte += QStringLiteral(",a,a,a,a") + (zwei ? QStringLiteral(",a,a,a,a") : QString());
    QCOMPARE(zeilen.value(0), kopf);
    QVERIFY(zeilen.size() >= 5);
    double vorher = -1;
    for (const QString &z : zeilen.mid(1)) {
        const QString zeit = z.section(QLatin1Char(','), 0, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d{3}$")).match(zeit).hasMatch(), qPrintable(z));
        QVERIFY(zeit.toDouble() > vorher);
        vorher = zeit.toDouble();
        QCOMPARE(z.section(QLatin1Char(','), 1), werte);
    }
}

// A recording whose writes fail says so in the status line and stops;
// polling goes on.
void TestWindowSim::recordingThatCannotWrite()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    BoxWatcher boxes;
    QString fehler;
    QVERIFY2(w.aufzeichnung_starten(QStringLiteral("/dev/full"), &fehler, true), qPrintable(fehler));
    QVERIFY(verbinde(w));
    // Said in the status line, not by a box in front of the panel.
    Statuszeile *zeile = w.werkzeuge()->statuszeile();
    QTRY_VERIFY_WITH_TIMEOUT(!w.aufzeichnung()->laeuft(), 5000);
    QVERIFY(zeile->hinweis_text().startsWith(QStringLiteral("Aufzeichnung beendet")));
    QVERIFY(warte_zyklen(w, 3));
    QVERIFY(w.verbunden);
    QVERIFY(zeile->hinweis_text().startsWith(QStringLiteral("Aufzeichnung beendet")));
    QVERIFY(trenne(w));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestWindowSim::contextMenu()
{
    Pultfenster w;
    w.show();
    auto texte = [&w] {
        QStringList t;
        QMenu *m = w.menue_erstellen();
        for (QAction *a : m->actions())
            if (!a->isSeparator())
                t << a->text();
        delete m;
        return t;
    };
    QCOMPARE(texte(),
             (QStringList {QStringLiteral("Verlauf anzeigen"), QStringLiteral("Aufzeichnung starten…"),
                           QStringLiteral("Aufzeichnung als Arbeitsmappe…"), QStringLiteral("Modell…"),
                           QStringLiteral("Alle Motoren aus"), QStringLiteral("Anleitung"),
                           QStringLiteral("Über Bautrix USB…"), QStringLiteral("Über Qt…")}));
    QTemporaryDir dir;
    QString fehler;
    QVERIFY(w.aufzeichnung_starten(dir.filePath(QStringLiteral("a.csv")), &fehler));
    QCOMPARE(texte().value(1), QStringLiteral("Aufzeichnung beenden"));
    w.aufzeichnung_beenden();
    QCOMPARE(texte().value(1), QStringLiteral("Aufzeichnung starten…"));
    // Ctrl+G opens the chart, before any connection too.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
    QTRY_VERIFY(w.verlauf()->isVisible());
    QCOMPARE(w.verlauf()->windowTitle(), QStringLiteral("Verlauf – Bautrix USB"));
    // The main window's layout is untouched by all this.
    QCOMPARE(w.aussen_breite(), 420);
}

QTEST_MAIN(TestWindowSim)
#include "tst_window_sim.moc"

// What keeps a motor from running when nobody can see or stop it: a window
// whose thread stops answering, a connect after a disconnect, the key for
// every motor off, a logout that is cancelled, and one of two lines that is
// slow. The whole window against bautrix-sim over ptys.

#include "tests/support/box_watcher.h"
#include "tests/support/fenster.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/window_helpers.h"

#include "link/interface_link.h"
#include "tests/support/sim_process.h"
#include "window/motorgruppe.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/werkzeuge.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QThread>

using namespace bxwindow;

namespace {

const QStringList alleAus {"M1a", "M2a", "M3a", "M4a"};

// The window connected to one simulated interface on COM2, with motor 1
// running: the simulator has seen "M1r", and `log` holds what it got.
struct MotorLaeuft {
    std::unique_ptr<sim::SimProcess> s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    BoxWatcher boxes;
    Pultfenster w;
    QStringList log;

    bool starten()
    {
        if (!s)
            return false;
        w.show();
        if (!verbinde(w))
            return false;
        w.motoren[1]->setItemIndex(1);
        return waitForLine(*s, log, QStringLiteral("COM2 M1r"));
    }
};

} // namespace

class TestNotaus : public QObject {
    Q_OBJECT
private slots:
    void init() { anz_interfaces = 0; }

    void stuckWindowSwitchesMotorsOff();
    void connectNeverStartsAMotor();
    void keyForEveryMotorOff_data();
    void keyForEveryMotorOff();
    void cancelledLogoutLeavesAWorkingWindow();
    void slowSecondLineCostsTheFirstNothing();
};

void TestNotaus::stuckWindowSwitchesMotorsOff()
{
    MotorLaeuft laeuft;
    QVERIFY(laeuft.starten());
    auto &[s, boxes, w, log] = laeuft;
    const int start = int(log.size());

    // The window's thread answers nothing for 3 s; the session goes on.
    QThread::msleep(3000);
    log += s->takeLog();
    const int aus = int(log.indexOf(QStringLiteral("COM2 M1a"), start));
    QVERIFY2(aus >= 0, qPrintable(log.mid(start).join(QLatin1Char(','))));
    // Still connected: only the motors stopped, and they stay stopped.
    QVERIFY(!log.mid(aus).contains(QStringLiteral("COM2 M1r")));

    // Once the window answers again it says so in the status line, where
    // it stays until the user has read it, and no box stands in the way.
    Statuszeile *zeile = w.werkzeuge()->statuszeile();
    QTRY_COMPARE_WITH_TIMEOUT(zeile->hinweis_text(), QStringLiteral("Motor 1 aus: Anzeige reagiert nicht"), 5000);
    QCOMPARE(w.motoren[1]->itemIndex(), 0);
    QVERIFY(w.verbunden);
    QVERIFY(warte_zyklen(w, 3));
    QCOMPARE(zeile->hinweis_text(), QStringLiteral("Motor 1 aus: Anzeige reagiert nicht"));
    QVERIFY(boxes.boxes.isEmpty());
    // The panel takes clicks at once: the motor starts again.
    const int wieder = int(log.size());
    w.motoren[1]->setItemIndex(1);
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM2 M1r"), wieder));
    QVERIFY(trenne(w));
}

void TestNotaus::connectNeverStartsAMotor()
{
    MotorLaeuft laeuft;
    QVERIFY(laeuft.starten());
    auto &[s, boxes, w, log] = laeuft;
    QVERIFY(trenne(w));

    // Disconnected, the groups take no clicks.
    for (int n = 1; n <= 4; ++n)
        QVERIFY(!w.motoren[n]->isEnabled());
    auto *rechts = w.motoren[2]->findChildren<QRadioButton *>().value(1);
    QVERIFY(rechts);
    QTest::mouseClick(rechts, Qt::LeftButton);
    QCOMPARE(w.motoren[2]->itemIndex(), 0);
    // Even a group changed behind the user's back starts nothing.
    w.motoren[3]->setItemIndex(2);
    w.sitzung()->richtung_setzen(4, bxsession::Richtung::rechts, {});

    s->takeLog();
    log.clear();
    QVERIFY(verbinde(w));
    QVERIFY(warte_zyklen(w, 2));
    log += s->takeLog();
    const QStringList m = motors(log, 2);
    QVERIFY(m.size() >= 4);
    QCOMPARE(m.mid(0, 4), alleAus);
    QVERIFY(!m.contains(QStringLiteral("M3l")) && !m.contains(QStringLiteral("M4r")));
    for (int n = 1; n <= 4; ++n) {
        QCOMPARE(w.motoren[n]->itemIndex(), 0);
        QVERIFY(w.motoren[n]->isEnabled());
    }
    QVERIFY(trenne(w));
}

void TestNotaus::keyForEveryMotorOff_data()
{
    // Wherever the focus is; none of these gives the key a meaning of its own.
    QTest::addColumn<QString>("focus");
    QTest::newRow("EX field") << QStringLiteral("e_ex");
    QTest::newRow("port field") << QStringLiteral("SpE_pnr");
    QTest::newRow("motor group") << QStringLiteral("motor");
    QTest::newRow("Port schließen") << QStringLiteral("b_schliessen");
}

void TestNotaus::keyForEveryMotorOff()
{
    QFETCH(QString, focus);
    QCOMPARE(int(TF_BXUSB::alle_aus_taste), int(Qt::Key_F12));
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The option revealed and checked; the key must leave it so.
    QTest::keyClick(w.e_ex, 'Z');
    QVERIFY(w.CheckBox1->isVisible());
    w.CheckBox1->setChecked(true);
    QVERIFY(verbinde(w));
    for (int n = 1; n <= 8; ++n)
        w.motoren[n]->setItemIndex(1 + n % 2);
    QStringList log;
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM3 M4r")));

    QWidget *ziel = focus == QLatin1String("motor")
        ? static_cast<QWidget *>(w.motoren[6]->findChildren<QRadioButton *>().value(0))
        : w.findChild<QWidget *>(focus);
    QVERIFY(ziel);
    ziel->setFocus();
    QTRY_VERIFY(ziel->hasFocus());
    const int start = int(log.size());
    QTest::keyClick(ziel, Qt::Key_F12);
    for (int n = 1; n <= 8; ++n)
        QCOMPARE(w.motoren[n]->itemIndex(), 0);
    QVERIFY(w.CheckBox1->isVisible());
    QVERIFY(w.verbunden);

    // All of them in the next cycle that starts, on both lines.
    QVERIFY(warte_zyklen(w, 2));
    log += s->takeLog();
    const QStringList danach = log.mid(start);
    for (int port : {2, 3}) {
        const QStringList m = motors(danach, port);
        const int erstes = int(m.indexOf(QStringLiteral("M1a")));
        QVERIFY2(erstes >= 0 && erstes <= 4, qPrintable(m.join(QLatin1Char(','))));
        QCOMPARE(m.mid(erstes, 4), alleAus);
        QVERIFY(!m.mid(erstes).contains(QStringLiteral("M2r")) && !m.mid(erstes).contains(QStringLiteral("M1l")));
    }
    QVERIFY(trenne(w));
}

void TestNotaus::cancelledLogoutLeavesAWorkingWindow()
{
    MotorLaeuft laeuft;
    QVERIFY(laeuft.starten());
    auto &[s, boxes, w, log] = laeuft;

    // The session manager asks to save; by the time that returns the
    // motors are off and the ports closed.
    w.pult.notaus();
    QVERIFY(!w.sitzung()->ist_verbunden());
    QTest::qWait(100);
    log += s->takeLog();
    QCOMPARE(motors(log, 2).mid(motors(log, 2).size() - 4), alleAus);

    // The logout is cancelled: the window follows the session and works.
    QTRY_VERIFY(!w.verbunden);
    QVERIFY(w.b_oeffnen->isEnabled());
    QVERIFY(!w.b_schliessen->isEnabled());
    QVERIFY(boxes.boxes.isEmpty());
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    QVERIFY(warte_zyklen(w, 1));
    QVERIFY(w.close() == false);
    QTRY_VERIFY(!w.verbunden);
    QVERIFY(w.close());
}

void TestNotaus::slowSecondLineCostsTheFirstNothing()
{
    // Every reply of the second interface comes 300 ms late: within the
    // reply bound, so nothing is lost, and the first line's exchanges go on
    // beside it.
    auto s = startSim(
        {QStringLiteral("--ports"), QStringLiteral("2,3"), QStringLiteral("--fault"), QStringLiteral("3:slow=300")});
    QVERIFY(s);
    BoxWatcher boxes;
    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(true);
    QVERIFY(verbinde(w, 15000));
    QVERIFY(w.verbunden);
    s->takeLog();
    int zyklen = 0;
    bool gueltig = true;
    connect(&w, &TF_BXUSB::gemessen, this, [&](const bxsession::Messung &m) {
        ++zyklen;
        for (int j = 0; j < 16; ++j)
            gueltig = gueltig && m.eingang_gueltig[std::size_t(j)];
    });
    QVERIFY(warte_zyklen(w, 2, 20000));
    const QStringList log = s->takeLog();
    QVERIFY(gueltig);
    QVERIFY(boxes.boxes.isEmpty());
    // Most of the first line's part goes out while the second's first
    // reply is still on its way: between the second line's M1 and M2 of a
    // cycle come ten or more commands on COM2 (none, one line after the
    // other).
    int dazwischen = 0;
    for (int i = int(log.indexOf(QStringLiteral("COM3 M1a"))); i >= 0;
         i = int(log.indexOf(QStringLiteral("COM3 M1a"), i + 1))) {
        int n = 0;
        for (int j = i + 1; j < log.size() && log[j] != QLatin1String("COM3 M2a"); ++j)
            n += log[j].startsWith(QLatin1String("COM2 "));
        dazwischen = std::max(dazwischen, n);
    }
    QVERIFY2(dazwischen >= 10, qPrintable(log.join(QLatin1Char(','))));
    QVERIFY(trenne(w, 15000));
}

QTEST_MAIN(TestNotaus)
#include "tst_notaus.moc"

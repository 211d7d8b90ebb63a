// The control socket beside the whole window, against bautrix-sim over
// ptys: a client connects, drives motors onto the wire and into the
// groups, reads the simulator's inputs, watches the panel's clicks, and
// leaves motors to its watchdog when it is killed or falls silent.

#include "tests/support/box_watcher.h"
#include "tests/support/fenster.h"
#include "tests/support/fensterlos_helpers.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/steuer_client.h"
#include "tests/support/window_helpers.h"

#include "control/steuerserver.h"
#include "window/motorgruppe.h"
#include "window/unit1.h"

#include <QCheckBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace bxwindow;

namespace {

// The window with its session on its own thread, and the control socket
// beside it in a private folder.
struct Aufbau {
    std::unique_ptr<sim::SimProcess> sim = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    Pultfenster w;
    QTemporaryDir ordner;
    QString adresse = ordner.path() + QStringLiteral("/control");
    bxcontrol::Steuerserver server {w.sitzung(), adresse};
    QStringList log;

    Aufbau() { w.show(); }

    // Waits until the simulator has logged `zeile` since the last call.
    bool auf_der_leitung(const QString &zeile, int grenze_ms = 5000)
    {
        return QTest::qWaitFor(
            [&] {
                log += sim->takeLog();
                const qsizetype i = log.indexOf(zeile);
                if (i < 0)
                    return false;
                log = log.mid(i + 1);
                return true;
            },
            grenze_ms);
    }
};

bool ok(const QJsonObject &antwort)
{
    return antwort.value(QLatin1String("ok")).toBool();
}

void klicken(Motorgruppe *gruppe, int index)
{
    const QList<QRadioButton *> knoepfe = gruppe->findChildren<QRadioButton *>();
    QTest::mouseClick(knoepfe.at(index), Qt::LeftButton);
}

} // namespace

class TestSteuerungSim : public QObject {
    Q_OBJECT
private slots:
    void clientDrivesThePanel();
    void clientConnectsTwo();
    void failedConnectShowsNoBoxAndBusy();
    void watchdogOfAKilledScript();
    void watchdogOfASilentClient();
    void clicksAndAScriptAgreeWithTheWire();
    void f12HoldsAgainstAShellLoop();
};

void TestSteuerungSim::clientDrivesThePanel()
{
    Aufbau a;
    QVERIFY(a.sim);
    QVERIFY(a.server.starten());
    BoxWatcher boxen;
    Steuerclient_test c, beobachter;
    QVERIFY(c.verbinden(a.adresse) && beobachter.verbinden(a.adresse));
    QVERIFY(ok(beobachter.anfrage(R"({"cmd":"watch","on":true})")));

    // Connect: the window follows as after "Port öffnen".
    QCOMPARE(c.anfrage(R"({"cmd":"connect","port":2,"id":1})"), json(R"({"id":1,"ok":true,"interfaces":1})"));
    QCOMPARE(beobachter.ereignis(QStringLiteral("connected")),
             json(R"({"event":"connected","interfaces":1,"ports":[2]})"));
    QTRY_VERIFY(a.w.verbunden);
    QCOMPARE(a.w.windowTitle(), QStringLiteral("Bautrix USB-verbunden"));
    QCOMPARE(a.w.SpE_pnr->value(), 2);
    QVERIFY(!a.w.CheckBox1->isChecked());
    QVERIFY(!a.w.b_oeffnen->isEnabled() && a.w.b_schliessen->isEnabled());

    // A motor: on the wire and in its group.
    QVERIFY(ok(c.anfrage(R"({"cmd":"motor","nr":1,"dir":"r"})")));
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1r")));
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 1);
    QCOMPARE(beobachter.ereignis(QStringLiteral("motor")), json(R"({"event":"motor","nr":1,"dir":"r"})"));

    // Readings as the simulator's inputs are: input 3 closed, X at 42.
    QVERIFY(a.sim->control(QStringLiteral("input 2 3 1")));
    QVERIFY(a.sim->control(QStringLiteral("analog 2 X 42")));
    QVERIFY(a.sim->control(QStringLiteral("analog 2 Y 255")));
    // A cycle under way may have read the inputs before the first of these
    // took effect and the analog values after: wait for one that has all.
    QJsonObject r;
    QTRY_VERIFY((r = c.anfrage(R"({"cmd":"read"})")).value(QLatin1String("EX")) == QJsonValue(42)
                && r.value(QLatin1String("E3")) == QJsonValue(1) && r.value(QLatin1String("EY")) == QJsonValue(255));
    QCOMPARE(r.value(QLatin1String("E1")), QJsonValue(0));
    QVERIFY(!r.contains(QLatin1String("E9")));
    QTRY_VERIFY(beobachter.ereignis(QStringLiteral("cycle")).value(QLatin1String("E3")) == QJsonValue(1));

    // A click on the panel is a motor event.
    klicken(a.w.motoren[2], 2);
    QCOMPARE(beobachter.ereignis(QStringLiteral("motor")), json(R"({"event":"motor","nr":2,"dir":"l"})"));
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M2l")));
    QCOMPARE(c.anfrage(R"({"cmd":"status"})").value(QLatin1String("motors")), QJsonValue(QStringLiteral("rlaa")));

    // Disconnect: every motor off on the wire, the window as after "Port schließen".
    QCOMPARE(c.anfrage(R"({"cmd":"disconnect","id":2})"), json(R"({"id":2,"ok":true,"lost":[]})"));
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1a")));
    QCOMPARE(beobachter.ereignis(QStringLiteral("disconnected")), json(R"({"event":"disconnected","lost":[]})"));
    QTRY_VERIFY(!a.w.verbunden);
    QCOMPARE(a.w.windowTitle(), QStringLiteral("Bautrix USB"));
    QVERIFY(a.w.b_oeffnen->isEnabled());
    QVERIFY(boxen.boxes.isEmpty());
    QCOMPARE(c.kaputt + beobachter.kaputt, 0);
}

void TestSteuerungSim::clientConnectsTwo()
{
    Aufbau a;
    QVERIFY(a.sim);
    QVERIFY(a.server.starten());
    Steuerclient_test c;
    QVERIFY(c.verbinden(a.adresse));
    QCOMPARE(c.anfrage(R"({"cmd":"connect","port":2,"port2":3})"), json(R"({"ok":true,"interfaces":2})"));
    QTRY_VERIFY(a.w.verbunden);
    QCOMPARE(a.w.aussen_breite(), 800);
    QVERIFY(a.w.CheckBox1->isChecked());
    QCOMPARE(a.w.SpE_2pnr->value(), 3);
    QVERIFY(a.w.motoren[8] && a.w.motoren[8]->isVisible());
    QVERIFY(ok(c.anfrage(R"({"cmd":"motors","dirs":"-------l"})")));
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM3 M4l")));
    QTRY_COMPARE(a.w.motoren[8]->itemIndex(), 2);
    QVERIFY(trenne(a.w));
    QCOMPARE(c.anfrage(R"({"cmd":"status"})"),
             json(R"({"ok":true,"connected":false,"interfaces":0,"ports":[],"motors":""})"));
}

void TestSteuerungSim::failedConnectShowsNoBoxAndBusy()
{
    Aufbau a;
    QVERIFY(a.sim);
    QVERIFY(a.sim->control(QStringLiteral("fault 3 silent")));
    QVERIFY(a.server.starten());
    BoxWatcher boxen;
    Steuerclient_test c, anderer;
    QVERIFY(c.verbinden(a.adresse) && anderer.verbinden(a.adresse));
    // Port 3's interface is silent: its probe takes its whole bound, and
    // meanwhile a second connect is told to wait.
    c.schicken(R"({"cmd":"connect","port":3,"id":"lang"})");
    QVERIFY(QTest::qWaitFor([&] { return a.w.sitzung()->beschaeftigt(); }, 5000));
    QVERIFY(passt_fehler(anderer.anfrage(R"({"cmd":"connect","port":2})"), "busy"));
    QVERIFY(passt_fehler(anderer.anfrage(R"({"cmd":"disconnect"})"), "not_connected"));
    QVERIFY(QTest::qWaitFor([&] { return c.antworten > 0; }, 8000));
    // The headline as the box has it; what was found beside it.
    QJsonObject lang = c.eingang.last();
    const QString detail = lang.take(QLatin1String("detail")).toString();
    QCOMPARE(
        lang,
        json(
            R"({"id":"lang","ok":false,"error":"no_answer","message":"Interface reagiert nicht! Stromversorgung ok?"})"));
    QVERIFY2(detail.startsWith(QStringLiteral("COM3 = /dev/pts/"))
                 && detail.contains(QStringLiteral(": keine gültige Antwort in 2,5 s, nichts empfangen.\n")),
             qPrintable(detail));
    // Nothing exists as port 7.
    const QJsonObject falsch = c.anfrage(R"({"cmd":"connect","port":7})");
    QCOMPARE(falsch.value(QLatin1String("error")).toString(), QStringLiteral("wrong_port"));
    QCOMPARE(falsch.value(QLatin1String("message")).toString(),
             QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?"));
    QVERIFY(!a.w.verbunden);
    QVERIFY(!a.w.verbindet());
    QVERIFY(a.w.b_oeffnen->isEnabled());
    QVERIFY(boxen.boxes.isEmpty());
    // The window's own click still works as before.
    QVERIFY(verbinde(a.w));
    QVERIFY(a.w.verbunden);
    QVERIFY(trenne(a.w));
}

void TestSteuerungSim::watchdogOfAKilledScript()
{
    Aufbau a;
    QVERIFY(a.sim);
    QVERIFY(a.server.starten());
    QVERIFY(verbinde(a.w));
    QProcess skript;
    QVERIFY(skript_mit_wachhund(skript, a.adresse, 'r'));
    // The panel's own motor 2 is not the script's.
    klicken(a.w.motoren[2], 2);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1r")));
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 1);
    ::kill(pid_t(skript.processId()), SIGKILL);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1a")));
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 0);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M2l")));
    QCOMPARE(a.w.motoren[2]->itemIndex(), 2);
    skript.waitForFinished();
    QVERIFY(trenne(a.w));
}

void TestSteuerungSim::watchdogOfASilentClient()
{
    Aufbau a;
    QVERIFY(a.sim);
    QVERIFY(a.server.starten());
    QVERIFY(verbinde(a.w));
    Steuerclient_test c;
    QVERIFY(c.verbinden(a.adresse));
    QVERIFY(ok(c.anfrage(R"({"cmd":"watchdog","ms":300})")));
    QVERIFY(ok(c.anfrage(R"({"cmd":"motor","nr":3,"dir":"l"})")));
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M3l")));
    // Then nothing more from it: its motor stops, its connection stays.
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M3a")));
    QTRY_COMPARE(a.w.motoren[3]->itemIndex(), 0);
    QCOMPARE(c.socket.state(), QLocalSocket::ConnectedState);
    QVERIFY(ok(c.anfrage(R"({"cmd":"status"})")));
    QVERIFY(trenne(a.w));
}

void TestSteuerungSim::clicksAndAScriptAgreeWithTheWire()
{
    // Clicks on the window's thread and a script's changes on the control
    // socket's thread, at the same moments: each thread hears its own
    // change at once and the other's later. Whatever the order, the group,
    // a watcher and the wire end on the same letter.
    const int versuche = qEnvironmentVariableIsSet("BXUSB_TEST_STURM_VERSUCHE")
        ? qEnvironmentVariableIntValue("BXUSB_TEST_STURM_VERSUCHE")
        : 40;
    Aufbau a;
    QVERIFY(a.sim);
    QVERIFY(a.server.starten());
    QVERIFY(verbinde(a.w));
    Steuerclient_test skript, beobachter;
    QVERIFY(skript.verbinden(a.adresse) && beobachter.verbinden(a.adresse));
    QVERIFY(ok(beobachter.anfrage(R"({"cmd":"watch","on":true})")));
    const char buchstabe[] = {'a', 'r', 'l'};
    auto letzte_meldung = [&beobachter] {
        for (qsizetype i = beobachter.eingang.size() - 1; i >= 0; --i) {
            const QJsonObject &e = beobachter.eingang[i];
            if (e.value(QLatin1String("event")) == QJsonValue(QStringLiteral("motor"))
                && e.value(QLatin1String("nr")) == QJsonValue(1))
                return e.value(QLatin1String("dir")).toString();
            if (e.value(QLatin1String("event")) == QJsonValue(QStringLiteral("connected")))
                break;
        }
        return QStringLiteral("a");
    };
    auto auf_dem_draht = [&a] {
        a.log += a.sim->takeLog();
        const QStringList m = motors(a.log, 2);
        for (qsizetype i = m.size() - 1; i >= 0; --i)
            if (m[i].startsWith(QLatin1String("M1")))
                return m[i].mid(2);
        return QString();
    };
    std::uint32_t zufall = 12345;
    auto wuerfeln = [&zufall] {
        zufall = zufall * 1103515245u + 12345u;
        return int((zufall >> 16) % 3);
    };
    for (int versuch = 0; versuch < versuche; ++versuch) {
        const qsizetype vorher = skript.antworten;
        for (int i = 0; i < 10; ++i) {
            skript.schicken(QStringLiteral(R"({"cmd":"motor","nr":1,"dir":"%1"})")
                                .arg(QLatin1Char(buchstabe[wuerfeln()]))
                                .toUtf8());
            klicken(a.w.motoren[1], wuerfeln());
            QCoreApplication::processEvents();
        }
        QTRY_COMPARE(skript.antworten, vorher + 10);
        // Two cycles after the last change, everyone has heard of it.
        QVERIFY(warte_zyklen(a.w, 2));
        const QString sitzung = bxsession::buchstaben(a.w.sitzung()->richtungen(), 1);
        const int index = sitzung == QLatin1String("r") ? 1 : sitzung == QLatin1String("l") ? 2 : 0;
        const QByteArray wo = QByteArray("trial ") + QByteArray::number(versuch);
        QTRY_VERIFY2(auf_dem_draht() == sitzung, wo.constData());
        QTRY_VERIFY2(a.w.motoren[1]->itemIndex() == index, wo.constData());
        QTRY_VERIFY2(letzte_meldung() == sitzung, wo.constData());
    }
    QCOMPARE(skript.kaputt + beobachter.kaputt, 0);
    QVERIFY(trenne(a.w));
}

void TestSteuerungSim::f12HoldsAgainstAShellLoop()
{
    // A shell loop of bautrix-ctl, each call a connection of its own, after
    // F12: every call refused with status 1 and what to do, nothing on the
    // wire, the group marked; a click starts the motor at once, and after
    // "bautrix-ctl stop" the loop's next call runs it again.
    Aufbau a;
    QVERIFY(a.sim);
    QVERIFY(a.server.starten());
    const auto ctl = [&a](const QString &zeile) {
        return ctl_ausfuehren(QStringList {QStringLiteral("--control"), a.adresse} + zeile.split(u' '));
    };
    QCOMPARE(ctl(QStringLiteral("connect --port 2")).exit_code, 0);
    QTRY_VERIFY(a.w.verbunden);
    QCOMPARE(ctl(QStringLiteral("motor 1 rechts")).exit_code, 0);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1r")));
    QTest::keyClick(&a.w, Qt::Key_F12);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1a")));
    QTRY_VERIFY2(
        a.w.motoren[1]->title() != QStringLiteral("Motor 1"),
        qPrintable(QStringLiteral("%1 %2").arg(a.w.motoren[1]->title()).arg(a.w.sitzung()->riegel()[1].has_value())));
    QVERIFY(a.w.motoren[1]->toolTip().contains(QStringLiteral("Gestoppt (F12)")));
    for (int k = 0; k < 10; ++k) {
        const Ctl_ergebnis e = ctl(QStringLiteral("motor 1 rechts"));
        QCOMPARE(e.exit_code, 1);
        QVERIFY2(e.err.contains("key") && e.err.contains("„bautrix-ctl stop“"), e.err.constData());
    }
    // Cycles enough to carry anything the loop asked.
    a.log += a.sim->takeLog();
    QVERIFY(a.sim->waitForLog(2 * 14, 5000));
    a.log += a.sim->takeLog();
    QVERIFY(!a.log.contains(QStringLiteral("COM2 M1r")));
    QCOMPARE(a.w.motoren[1]->itemIndex(), 0);
    // A click is a person's act: the motor runs at once.
    klicken(a.w.motoren[1], 1);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1r")));
    QTRY_COMPARE(a.w.motoren[1]->title(), QStringLiteral("Motor 1"));
    QTest::keyClick(&a.w, Qt::Key_F12);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1a")));
    QCOMPARE(ctl(QStringLiteral("motor 1 rechts")).exit_code, 1);
    QCOMPARE(ctl(QStringLiteral("stop")).exit_code, 0);
    QCOMPARE(ctl(QStringLiteral("motor 1 rechts")).exit_code, 0);
    QVERIFY(a.auf_der_leitung(QStringLiteral("COM2 M1r")));
}

QTEST_MAIN(TestSteuerungSim)
#include "tst_steuerung_sim.moc"

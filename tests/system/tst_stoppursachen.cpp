// Every stop of running motors tells a watching program why: the real
// program on a private X server against bautrix-sim, a motor started by a
// program on the control socket, then stopped each way a user or the
// program itself can stop it; a second program watches the socket for the
// "stopped" event, and the simulator's log shows the offs.

#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/steuer_client.h"
#include "tests/support/xserver.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Sends WM_DELETE_WINDOW to each window named `name`, as a window
// manager's close button does (there is none on the private server).
const char *const fenster_schliessen = R"(
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class Nachricht(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Ereignis(ctypes.Union):
    _fields_ = [("xclient", Nachricht), ("pad", ctypes.c_long * 24)]
d = x.XOpenDisplay(None)
if not d:
    sys.exit(1)
for fenster in sys.argv[1:]:
    e = Ereignis()
    e.xclient.type = 33  # ClientMessage
    e.xclient.window = int(fenster)
    e.xclient.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
    e.xclient.format = 32
    e.xclient.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(d, int(fenster), 0, 0, ctypes.byref(e))
x.XFlush(d)
x.XCloseDisplay(d)
)";

bool schliessen(const XServer &x)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display);
    QProcess suche;
    suche.setProcessEnvironment(env);
    suche.start(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^Bautrix USB")});
    if (!suche.waitForFinished(10000))
        return false;
    const QStringList fenster
        = QString::fromLatin1(suche.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (fenster.isEmpty()) {
        qWarning("no window: %s", suche.readAllStandardError().constData());
        return false;
    }
    QProcess py;
    py.setProcessEnvironment(env);
    py.start(QStringLiteral(PYTHON3_PATH),
             QStringList {QStringLiteral("-c"), QString::fromLatin1(fenster_schliessen)} + fenster);
    if (!py.waitForFinished(10000) || py.exitCode() != 0)
        qWarning("%s", py.readAllStandardError().constData());
    return py.exitCode() == 0;
}

} // namespace

class TestStoppursachen : public QObject {
    Q_OBJECT
private slots:
    void stoppedEvent_data();
    void stoppedEvent();
};

void TestStoppursachen::stoppedEvent_data()
{
    QTest::addColumn<QString>("weg");
    QTest::addColumn<QString>("ursache");

    QTest::newRow("F12 on the panel") << QStringLiteral("F12") << QStringLiteral("key");
    QTest::newRow("the button") << QStringLiteral("button") << QStringLiteral("key");
    QTest::newRow("a program's stop") << QStringLiteral("stop") << QStringLiteral("client");
    QTest::newRow("a program's watchdog") << QStringLiteral("watchdog") << QStringLiteral("watchdog");
    QTest::newRow("the window stands still") << QStringLiteral("stuck") << QStringLiteral("window");
    QTest::newRow("the interface lost") << QStringLiteral("lost") << QStringLiteral("lost");
    QTest::newRow("SIGTERM") << QStringLiteral("SIGTERM") << QStringLiteral("signal");
    // As a window manager's close button asks it.
    QTest::newRow("the window closes") << QStringLiteral("close") << QStringLiteral("exit");
}

void TestStoppursachen::stoppedEvent()
{
    QFETCH(QString, weg);
    QFETCH(QString, ursache);

    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    XServer x;
    QVERIFY2(!x.display.isEmpty(), "no X server");
    QTemporaryDir ordner;
    const QString adresse = ordner.filePath(QStringLiteral("control"));

    QProcess panel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const bool stuck = weg == QLatin1String("stuck");
    if (stuck)
        env.insert(QStringLiteral("BAUTRIX_TEST_FENSTER_HAENGT"), QStringLiteral("60000"));
    panel.setProcessEnvironment(env);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(stuck ? QStringLiteral(BXUSB_HAENGT_PATH) : QStringLiteral(BXUSB_PATH),
                {QStringLiteral("--control"), adresse});
    QVERIFY(panel.waitForStarted(5000));
    const auto ende = qScopeGuard([&] {
        if (panel.state() != QProcess::NotRunning) {
            panel.kill();
            panel.waitForFinished(5000);
        }
    });
    QVERIFY(x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                       QStringLiteral("^Bautrix USB$")}));

    Steuerclient_test beobachter, fahrer;
    QVERIFY(QTest::qWaitFor([&] { return beobachter.verbinden(adresse, 1000); }, 10000));
    QVERIFY(fahrer.verbinden(adresse));
    QVERIFY(beobachter.anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
    QVERIFY(fahrer.anfrage(R"({"cmd":"connect","port":2})", 10000).value(QLatin1String("ok")).toBool());
    if (weg == QLatin1String("watchdog"))
        QVERIFY(fahrer.anfrage(R"({"cmd":"watchdog","ms":0})").value(QLatin1String("ok")).toBool());
    QVERIFY(fahrer.anfrage(R"({"cmd":"motor","nr":1,"dir":"r"})").value(QLatin1String("ok")).toBool());
    QStringList log;
    QVERIFY2(waitForLine(*s, log, QStringLiteral("COM2 M1r")), qPrintable(log.join(QLatin1Char(','))));

    if (weg == QLatin1String("F12")) {
        // With no window manager the keyboard goes to the window under the
        // pointer: a click on the panel away from every control, as a user
        // brings a window to the front, then the key.
        QVERIFY(x.click(at(20, 230).x(), at(20, 230).y()));
        QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("F12")}));
    } else if (weg == QLatin1String("button")) {
        QVERIFY(x.click(alleAus.x(), alleAus.y()));
    } else if (weg == QLatin1String("stop")) {
        QVERIFY(beobachter.anfrage(R"({"cmd":"stop"})").value(QLatin1String("ok")).toBool());
    } else if (weg == QLatin1String("watchdog")) {
        fahrer.socket.disconnectFromServer();
    } else if (weg == QLatin1String("lost")) {
        // Queries get a byte too few while the device stays: the panel
        // gives the interface up.
        QVERIFY(s->control(QStringLiteral("fault 2 short")));
    } else if (weg == QLatin1String("SIGTERM")) {
        ::kill(pid_t(panel.processId()), SIGTERM);
    } else if (weg == QLatin1String("close")) {
        QVERIFY(schliessen(x));
    }
    // The stuck window stops the motor by the session's own watch.

    const QJsonObject gestoppt = beobachter.ereignis(QStringLiteral("stopped"), 10000);
    QCOMPARE(gestoppt.value(QLatin1String("cause")).toString(), ursache);
    QCOMPARE(gestoppt.value(QLatin1String("motors")).toArray(), QJsonArray {1});
    QCOMPARE(beobachter.zahl(QStringLiteral("stopped")), 1);
    QVERIFY2(waitForLine(*s, log, QStringLiteral("COM2 M1a")), qPrintable(log.join(QLatin1Char(','))));
    const QStringList m = motors(log, 2);
    QVERIFY2(!m.mid(m.lastIndexOf(QStringLiteral("M1a"))).contains(QStringLiteral("M1r")),
             qPrintable(m.join(QLatin1Char(','))));
    QCOMPARE(beobachter.kaputt, 0);
}

QTEST_GUILESS_MAIN(TestStoppursachen)
#include "tst_stoppursachen.moc"

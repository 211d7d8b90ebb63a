// The simulator's window drives what the protocol answers, and shows what
// the commands it received did.

#include "sim/sim_window.h"
#include "sim/simulator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The far end of a simulated line, as the panel would hold it.
class Client {
public:
    explicit Client(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
    }
    ~Client()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    // Sends a command and collects what comes back within `ms`, letting the
    // simulator's event loop run meanwhile.
    QByteArray ask(const QByteArray &command, int expected, int ms = 1000)
    {
        [[maybe_unused]] auto n = ::write(m_fd, command.constData(), size_t(command.size()));
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        while (reply.size() < expected && t.elapsed() < ms) {
            QTest::qWait(2);
            char buffer[16];
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0)
                reply.append(buffer, int(got));
        }
        return reply;
    }

private:
    int m_fd;
};

// One simulated interface, its window, and a client on its line.
struct Rig {
    sim::Simulator simulator;
    std::unique_ptr<sim::SimWindow> window;
    std::unique_ptr<Client> client;

    explicit Rig(int port)
    {
        QString error;
        if (!simulator.open({port}, false, &error))
            qFatal("simulator: %s", qPrintable(error));
        window = std::make_unique<sim::SimWindow>(simulator);
        window->show();
        client = std::make_unique<Client>(line().linkPath());
    }
    sim::PtyLine &line() { return *simulator.interfaces()[0]->line; }
    sim::SimWindow::Panel &panel() { return window->panels()[0]; }
};

} // namespace

class TestSimWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }

    void inputSwitchChangesTheNextReply();
    void sliderChangesTheNextReading_data();
    void sliderChangesTheNextReading();
    void commandsShowOnTheMotors();
    void faultSelector();
    void faultFromTheCommandLine_data();
    void faultFromTheCommandLine();
    void lineTimingFollowsControlLines();
    void portStatusIsScannedOnlyWhileShown();
    void opensBesideThePanel_data();
    void opensBesideThePanel();
    void fitsBesideThePanel_data();
    void fitsBesideThePanel();

private:
    QTemporaryDir m_config;
};

void TestSimWindow::inputSwitchChangesTheNextReply()
{
    Rig r(2);
    Client &c = *r.client;
    QVERIFY(c.isOpen());
    QCOMPARE(c.ask("E3", 3), QByteArray("0OK"));
    r.panel().inputs[2]->click();
    QCOMPARE(c.ask("E3", 3), QByteArray("1OK"));
    QCOMPARE(c.ask("E4", 3), QByteArray("0OK"));
    r.panel().inputs[2]->click();
    QCOMPARE(c.ask("E3", 3), QByteArray("0OK"));
}

void TestSimWindow::sliderChangesTheNextReading_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("value");
    QTest::newRow("EX 0") << 0 << QByteArray("EX") << 0;
    QTest::newRow("EX 200") << 0 << QByteArray("EX") << 200;
    QTest::newRow("EY 255") << 1 << QByteArray("EY") << 255;
}

void TestSimWindow::sliderChangesTheNextReading()
{
    QFETCH(int, slider);
    QFETCH(QByteArray, command);
    QFETCH(int, value);
    Rig r(3);
    r.panel().analog[slider]->setValue(value == 0 ? 9 : 0);
    r.panel().analog[slider]->setValue(value);
    QCOMPARE(r.client->ask(command, 3), QByteArray(1, char(value)) + "OK");
    QCOMPARE(r.panel().analogValue[slider]->text(), QString::number(value));
}

void TestSimWindow::commandsShowOnTheMotors()
{
    Rig r(2);
    Client &c = *r.client;
    QCOMPARE(c.ask("M2r", 1), QByteArray("k"));
    QCOMPARE(c.ask("M2l", 1), QByteArray("k"));
    QCOMPARE(c.ask("M4r", 1), QByteArray("k"));
    QTRY_COMPARE(r.panel().motors[1]->text(), QStringLiteral("Motor 2: links (2 Befehle)"));
    QCOMPARE(r.panel().motors[3]->text(), QStringLiteral("Motor 4: rechts (1 Befehl)"));
    QCOMPARE(r.panel().motors[0]->text(), QStringLiteral("Motor 1: aus (0 Befehle)"));
}

void TestSimWindow::faultSelector()
{
    Rig r(2);
    r.client.reset();
    sim::PtyLine &line = r.line();
    const QString link = line.linkPath();
    QComboBox *fault = r.panel().fault;
    auto choose = [fault](const QString &text) {
        const int i = fault->findText(text);
        fault->setCurrentIndex(i);
        emit fault->activated(i);
    };
    {
        Client c(link);
        choose(QStringLiteral("schweigt"));
        QCOMPARE(c.ask("E1", 3, 150), QByteArray());
        choose(QStringLiteral("antwortet Unsinn"));
        QCOMPARE(c.ask("E1", 3), QByteArray("#?!"));
        choose(QStringLiteral("antwortet"));
        QCOMPARE(c.ask("E1", 3), QByteArray("0OK"));
        choose(QStringLiteral("legt auf"));
        QVERIFY(!line.isOpen());
        QVERIFY(!QFileInfo(link).isSymLink());
    }
    // Answering again is plugging the adapter back in.
    choose(QStringLiteral("antwortet"));
    QVERIFY(line.isOpen());
    Client again(link);
    QVERIFY(again.isOpen());
    QCOMPARE(again.ask("E1", 3), QByteArray("0OK"));
}

void TestSimWindow::faultFromTheCommandLine_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("shown");
    QTest::newRow("silent") << "3:silent"
                            << "schweigt";
    QTest::newRow("garbage, after 5") << "3:garbage@5"
                                      << "antwortet Unsinn";
    QTest::newRow("hang-up, after 3") << "3:hangup@3"
                                      << "legt auf";
    QTest::newRow("slow, not offered") << "3:slow=200"
                                       << "Fehler: slow";
    QTest::newRow("lag, not offered") << "3:lag@10"
                                      << "Fehler: lag";
    QTest::newRow("none") << "3:none"
                          << "antwortet";
}

// --fault N:MODE, N the port number, shows in that port's selector from
// the start, and `fault N none` on standard input puts it back.
void TestSimWindow::faultFromTheCommandLine()
{
    QFETCH(QString, option);
    QFETCH(QString, shown);
    sim::Simulator simulator;
    QString error;
    QVERIFY2(simulator.open({2, 3}, false, &error), qPrintable(error));
    QVERIFY2(simulator.applyFaultOption(option, &error), qPrintable(error));
    sim::SimWindow window(simulator);
    window.show();
    QComboBox *second = window.panels()[1].fault;
    QComboBox *first = window.panels()[0].fault;
    QCOMPARE(second->currentText(), shown);
    QCOMPARE(first->currentText(), QStringLiteral("antwortet"));
    const int offered = int(sim::SimWindow::faultChoices().size());
    QCOMPARE(second->count(), shown.startsWith(QLatin1String("Fehler")) ? offered + 1 : offered);

    // Choosing a fault's own entry again keeps it as it was given, delay
    // included (the offered ones start anew, as chosen).
    if (second->currentIndex() >= offered) {
        const sim::Fault given = simulator.interfaces()[1]->core.fault();
        emit second->activated(second->currentIndex());
        QCOMPARE(simulator.interfaces()[1]->core.fault(), given);
        QCOMPARE(second->currentText(), shown);
    }

    QVERIFY(simulator.control(QStringLiteral("fault 3 none"), &error));
    QTRY_COMPARE(second->currentText(), QStringLiteral("antwortet"));
    QCOMPARE(second->count(), offered);
    QVERIFY(simulator.control(QStringLiteral("fault 2 flood 100"), &error));
    QTRY_COMPARE(first->currentText(), QStringLiteral("Fehler: flood"));
    QCOMPARE(second->currentText(), QStringLiteral("antwortet"));
}

void TestSimWindow::lineTimingFollowsControlLines()
{
    Rig r(2);
    QString error;
    QVERIFY(r.simulator.control(QStringLiteral("timing on"), &error));
    QTRY_VERIFY(r.window->lineTiming()->isChecked());
    QVERIFY(r.line().lineTiming());
    QVERIFY(r.simulator.control(QStringLiteral("timing off"), &error));
    QTRY_VERIFY(!r.window->lineTiming()->isChecked());
    // And the box still steers the line.
    r.window->lineTiming()->click();
    QVERIFY(r.line().lineTiming());
}

void TestSimWindow::portStatusIsScannedOnlyWhileShown()
{
    Rig r(2);
    r.client.reset();
    const QString pty = r.line().ptyPath();
    QCOMPARE(r.panel().port->text(), QStringLiteral("com2 → %1\nvon keinem Programm geöffnet").arg(pty));
    // Redraws, however many, leave /proc alone.
    const int scans = r.window->portScans();
    for (int i = 0; i < 100; ++i)
        r.window->refresh();
    QCOMPARE(r.window->portScans(), scans);
    // Hidden, it does not look at all, though another program opens the port.
    r.window->hide();
    QProcess other;
    other.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec 3<>\"$0\"; echo open; read x"), pty});
    QVERIFY(other.waitForReadyRead(5000));
    QTest::qWait(2 * sim::SimWindow::scanIntervalMs + 100);
    QCOMPARE(r.window->portScans(), scans);
    // Shown again, it looks at once and sees the port held.
    r.window->show();
    QCOMPARE(r.window->portScans(), scans + 1);
    QCOMPARE(r.panel().port->text(), QStringLiteral("com2 → %1\nvon einem Programm geöffnet").arg(pty));
    other.closeWriteChannel();
    QVERIFY(other.waitForFinished(5000));
}

void TestSimWindow::opensBesideThePanel_data()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QPoint>("at");
    const QSize frame(560, 520);
    const int right = 194 + 810 + 16;
    QTest::newRow("wide screen: beside") << QRect(0, 0, 1920, 1080) << QPoint(right, 108);
    QTest::newRow("just wide enough") << QRect(0, 0, right + frame.width(), 900) << QPoint(right, 108);
    QTest::newRow("too narrow: below") << QRect(0, 0, right + frame.width() - 1, 1200) << QPoint(194, 108 + 348 + 16);
}

void TestSimWindow::opensBesideThePanel()
{
    QFETCH(QRect, screen);
    QFETCH(QPoint, at);
    const QSize frame(560, 520);
    const QPoint p = sim::SimWindow::besideThePanel(screen, frame);
    QCOMPARE(p, at);
    // Never over the panel, whose outer frame is 810 x 348 at 194,108.
    QVERIFY(!QRect(p, frame).intersects(QRect(QPoint(194, 108), QSize(810, 348))));
}

void TestSimWindow::fitsBesideThePanel_data()
{
    QTest::addColumn<QList<int>>("ports");
    QTest::newRow("one interface") << QList<int> {2};
    QTest::newRow("two interfaces") << QList<int> {2, 3};
}

// On a 1366 x 768 screen, beside the panel at two interfaces, with room
// for a title bar and frame; every control at its own size hint.
void TestSimWindow::fitsBesideThePanel()
{
    QFETCH(QList<int>, ports);
    sim::Simulator simulator;
    QString error;
    QVERIFY2(simulator.open(ports, false, &error), qPrintable(error));
    sim::SimWindow window(simulator);
    window.adjustSize();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QSize hint = window.sizeHint();
    qInfo("size hint %dx%d", hint.width(), hint.height());
    QCOMPARE(window.size(), hint.expandedTo(window.minimumSizeHint()));
    constexpr QSize rahmen(2 * 4, 30 + 4);
    const QRect screen(0, 0, 1366, 768 - 40);
    const QSize frame = hint + rahmen;
    const QPoint at = sim::SimWindow::besideThePanel(screen, frame);
    QCOMPARE(at, QPoint(194 + 810 + 16, 108));
    QVERIFY2(screen.contains(QRect(at, frame)),
             qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
    for (const sim::SimWindow::Panel &p : window.panels()) {
        QVERIFY(p.fault->width() >= p.fault->minimumSizeHint().width());
        for (QLabel *m : p.motors)
            QVERIFY(m->width() >= m->sizeHint().width());
    }
}

QTEST_MAIN(TestSimWindow)
#include "tst_sim_window.moc"

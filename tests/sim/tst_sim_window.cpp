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
    void lineTimingFollowsControlLines();
    void portStatusIsScannedOnlyWhileShown();
    void opensBesideThePanel_data();
    void opensBesideThePanel();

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

QTEST_MAIN(TestSimWindow)
#include "tst_sim_window.moc"

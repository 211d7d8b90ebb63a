// Port layer, link and simulator together over real ptys.

#include <interface_link.h>
#include <port.h>
#include <sim_process.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// Returns nullptr when the simulator fails to start, so each test checks it with QVERIFY(s) before
// use.
std::unique_ptr<sim::SimProcess> startSim(const QStringList &args)
{
    auto s = std::make_unique<sim::SimProcess>(QStringLiteral(BXSIM_PATH), args);
    if (!s->start())
        return nullptr;
    return s;
}

} // namespace

class TestPortPty : public QObject {
    Q_OBJECT
private slots:
    // port_oeffnen and port_schliessen change the global anz_interfaces, and the tests compare it
    // with absolute counts, so each test starts from zero.
    void init() { anz_interfaces = 0; }
    void cleanup()
    {
        // Both instances are closed even when a test returns early on a failed check, since a
        // device left open would be refused by the next test's open, as exclusiveOpen shows.
        port::CLOSECOM();
        port::CLOSECOM2();
    }

    void oneInterface();
    void twoInterfaces();
    void refusedSettings_data();
    void refusedSettings();
    void refusedDevice_data();
    void refusedDevice();
    void exclusiveOpen();
    void staleBytesAreDiscardedOnOpen();
    void hangUpMarksLostQuickly();
    void lineTimingTakesTheWireTime();
    void simulatorKeepsToItsOwnLinks();
};

void TestPortPty::oneInterface()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    // port_oeffnen returns 0 on success and 1 on failure (see refusedDevice), and the interface
    // turns out to be a pty.
    QCOMPARE(int(port_oeffnen(2)), 0);
    QCOMPARE(anz_interfaces, 1);
    QVERIFY(port::instance(1).device().startsWith(QLatin1String("/dev/pts/")));

    // The reading is inverted: input 1 reads true while the simulator holds it at 0 and false once
    // it is set to 1.
    QVERIFY(eingang_lesen(1));
    QVERIFY(s->control(QStringLiteral("input 2 1 1")));
    QVERIFY(!eingang_lesen(1));
    QVERIFY(s->control(QStringLiteral("analog 2 X 255")));
    QVERIFY(s->control(QStringLiteral("analog 2 Y 7")));
    QCOMPARE(int(analog_lesen('X')), 255);
    QCOMPARE(int(analog_lesen('Y')), 7);
    motor_setzen(3, 'r');
    // Motors 5 to 8 belong to the second interface, so with one interface nothing reaches the
    // wire, and the log below has no entry for it.
    motor_setzen(5, 'l'); // no second interface: nothing sent
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);

    QVERIFY(s->waitForLog(6));
    // The leading "COM2 E2" is sent while the port is opened, because no call here reads input 2;
    // each later read shows up as one query in call order.
    QCOMPARE(s->takeLog(), (QStringList{"COM2 E2", "COM2 E1", "COM2 E1", "COM2 EX", "COM2 EY",
                                        "COM2 M3r"}));
}

void TestPortPty::twoInterfaces()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    // The second interface on COM3 takes the overall inputs 9 to 16, analog Z and T, and motors 5
    // to 8.
    QCOMPARE(int(port2_oeffnen(3)), 0);
    QCOMPARE(anz_interfaces, 2);
    QVERIFY(s->control(QStringLiteral("input 3 8 1")));
    QVERIFY(s->control(QStringLiteral("analog 3 Y 128")));
    // Input 8 of COM3 is overall input 16, so eingang_lesen(16) turns false while eingang_lesen(8)
    // on COM2 stays true; the simulator's Y on COM3 is read as 'T', and motor 6 goes out as COM3
    // M2r.
    QVERIFY(eingang_lesen(8));
    QVERIFY(!eingang_lesen(16));
    QCOMPARE(int(analog_lesen('T')), 128);
    motor_setzen(6, 'r');
    motor_setzen(2, 'l');
    port2_schliessen();
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);

    QVERIFY(s->waitForLog(7));
    // Seven entries in order: both opens send E2, then the reads and motor commands follow as they
    // were called.
    QCOMPARE(s->takeLog(), (QStringList{"COM2 E2", "COM3 E2", "COM2 E8", "COM3 E8", "COM3 EY",
                                        "COM3 M2r", "COM2 M2l"}));
}

void TestPortPty::refusedSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    // Every row differs from the accepted "COMn:4800,n,8,1" in one point, and the empty string is
    // refused as well.
    QTest::newRow("other baud rate") << QByteArray("COM2:9600,n,8,1");
    QTest::newRow("leading zero") << QByteArray("COM02:4800,n,8,1");
    QTest::newRow("trailing text") << QByteArray("COM2:4800,n,8,1 ");
    QTest::newRow("lower case") << QByteArray("com2:4800,n,8,1");
    QTest::newRow("path") << QByteArray("/dev/pts/0:4800,n,8,1");
    QTest::newRow("climbing out") << QByteArray("COM../../etc/passwd:4800,n,8,1");
    QTest::newRow("empty") << QByteArray("");
}

void TestPortPty::refusedSettings()
{
    QFETCH(QByteArray, settings);
    // A healthy interface on COM2, so only the string itself can be refused.
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    // OPENCOM returns a positive value on success and zero or less on refusal; a refusal must
    // leave a reason on instance 1.
    QVERIFY(port::OPENCOM(settings.constData()) <= 0);
    QVERIFY(!port::instance(1).failureReason().isEmpty());
    // The same simulator accepts the exact string, so the refusal above came from the settings
    // string alone.
    QVERIFY(port::OPENCOM("COM2:4800,n,8,1") > 0);
}

void TestPortPty::refusedDevice_data()
{
    QTest::addColumn<QString>("target"); // what com4 links to; empty: no link at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("no device") << QString() << QStringLiteral("kein Gerät gefunden");
    QTest::newRow("link to a missing device") << QStringLiteral("/dev/ttyUSB97") << QStringLiteral("No such file or directory");
    QTest::newRow("regular file") << QStringLiteral("file") << QStringLiteral("kein serielles Gerät");
    QTest::newRow("folder") << QStringLiteral("dir") << QStringLiteral("kein serielles Gerät");
}

void TestPortPty::refusedDevice()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir config;
    // The config folder is set to a temporary one before port::portsFolder() is asked, so the com4
    // link is made under it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString ports = port::portsFolder();
    QVERIFY(QDir().mkpath(ports));
    QString resolved = target;
    if (target == QLatin1String("file")) {
        resolved = config.path() + QStringLiteral("/plain.txt");
        QFile f(resolved);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("E2");
    } else if (target == QLatin1String("dir")) {
        resolved = config.path();
    }
    if (!resolved.isEmpty())
        QVERIFY(QFile::link(resolved, ports + QStringLiteral("/com4")));

    // Every case fails with 1 and counts no interface; diagnose(1) reports the resolved target and
    // the reason, and geraet_fuer(4) resolves the link the same way.
    QCOMPARE(int(port_oeffnen(4)), 1);
    QCOMPARE(anz_interfaces, 0);
    const bxlink::Diagnose d = bxlink::diagnose(1);
    QCOMPARE(d.geraet, resolved);
    QCOMPARE(d.grund, reason);
    QCOMPARE(bxlink::geraet_fuer(4), resolved);
    // The regular file must still hold exactly "E2", so trying it as a port neither wrote to it
    // nor truncated it.
    if (target == QLatin1String("file")) {
        QFile f(resolved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("E2"));
    }
}

void TestPortPty::exclusiveOpen()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    QVERIFY(port::OPENCOM("COM2:4800,n,8,1") > 0);
    // The same device a second time, from this process ...
    QVERIFY(port::OPENCOM2("COM2:4800,n,8,1") <= 0);
    // A second instance of this process is refused with the text meaning the device is already in
    // use.
    QCOMPARE(port::instance(2).failureReason(), QStringLiteral("wird schon von einem anderen Programm benutzt"));
    // ... and from another one.
    QProcess holder;
    holder.start(QStringLiteral(PORT_HOLDER_PATH), {QStringLiteral("COM2:4800,n,8,1")});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("refused"));
    // The holder is ended by closing its input and then waited for, so COM2 is free again for the
    // next start.
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));

    // Once this process lets go, the other one gets it, and then we don't.
    port::CLOSECOM();
    holder.start(QStringLiteral(PORT_HOLDER_PATH), {QStringLiteral("COM2:4800,n,8,1")});
    QVERIFY(holder.waitForReadyRead(5000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    // While the other process holds COM2, opening fails with 1; once it has ended the same call
    // succeeds with 0.
    QCOMPARE(int(port_oeffnen(2)), 1);
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(int(port_oeffnen(2)), 0);

    // Opening an instance that is still open re-opens it rather than failing.
    QVERIFY(port::OPENCOM2("COM3:4800,n,8,1") > 0);
    QVERIFY(port::OPENCOM2("COM3:4800,n,8,1") > 0);
}

void TestPortPty::staleBytesAreDiscardedOnOpen()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    // Leave a reply unread in the line, as a crashed program would.
    QVERIFY(port::OPENCOM("COM2:4800,n,8,1") > 0);
    // The query's reply is left in the pty: the log entry shows the simulator took it, and the 50
    // ms wait lets the answer arrive before the port is closed. Reopening must discard it, so
    // INBUFFER reads 0.
    port::SENDSTRING("E1");
    QVERIFY(s->waitForLog(1));
    QTest::qWait(50);
    port::CLOSECOM();
    QVERIFY(port::OPENCOM("COM2:4800,n,8,1") > 0);
    QCOMPARE(port::INBUFFER(), 0);
}

void TestPortPty::hangUpMarksLostQuickly()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--fault"),
                       QStringLiteral("2:hangup@5")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    QElapsedTimer t;
    t.start();
    int answered = 0;
    // Queries are sent until the link reports interface 1 lost, at most 20; exactly four get an
    // answer before the hangup.
    for (int i = 0; i < 20 && !bxlink::interface_verloren(1); ++i)
        answered += eingang_lesen(1) ? 1 : 0;
    QVERIFY(bxlink::interface_verloren(1));
    QCOMPARE(answered, 4);
    QVERIFY(port::instance(1).vanished());
    // The loss has to be noticed within a second of starting, not after a long read timeout.
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    // Lost: the rest comes back at once.
    t.restart();
    // Once lost, every further read returns false at once: ten of them take under 50 ms together.
    for (int i = 0; i < 10; ++i)
        QVERIFY(!eingang_lesen(2));
    QVERIFY(t.elapsed() < 50);
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
}

void TestPortPty::lineTimingTakesTheWireTime()
{
    // With line timing each byte takes its wire time: 4800 baud and 10 bits per byte (start, 8
    // data, stop) give 10/4.8 ≈ 2.08 ms per byte.
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--line-timing")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    // Five bytes cross the wire for a query, four for a motor command.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 10; ++i)
        QVERIFY(eingang_lesen(1));
    // Nanoseconds over 1e6 give milliseconds, over 10 calls the time per query; five bytes need at
    // least 10.4 ms.
    const double perQuery = t.nsecsElapsed() / 1e6 / 10;
    QVERIFY2(perQuery >= 5 * 10.0 / 4.8, qPrintable(QString::number(perQuery)));
    t.restart();
    for (int i = 0; i < 10; ++i)
        motor_setzen(1, 'a');
    const double perMotor = t.nsecsElapsed() / 1e6 / 10;
    // Four bytes per motor command need at least 8.3 ms.
    QVERIFY2(perMotor >= 4 * 10.0 / 4.8, qPrintable(QString::number(perMotor)));
    port_schliessen();
}

void TestPortPty::simulatorKeepsToItsOwnLinks()
{
    // A user's own link to something else stays as it is: no simulator.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QVERIFY(QDir().mkpath(port::portsFolder()));
    const QString own = port::portsFolder() + QStringLiteral("/com2");
    // A link the user made in the ports folder: the simulator must refuse to start with a nonzero
    // exit and leave the link pointing where it did.
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB0"), own));
    QProcess refused;
    refused.setProcessChannelMode(QProcess::MergedChannels);
    refused.start(QStringLiteral(BXSIM_PATH), {QStringLiteral("--headless"), QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(refused.waitForFinished(5000));
    QVERIFY(refused.exitCode() != 0);
    QCOMPARE(QFileInfo(own).symLinkTarget(), QStringLiteral("/dev/ttyUSB0"));

    // Its own links go when it is stopped, by SIGTERM or SIGINT alike.
    for (int signal : {SIGTERM, SIGINT}) {
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
        QVERIFY(s);
        const QString link = port::portsFolder() + QStringLiteral("/com3");
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(s->stopWith(signal));
        // isSymLink catches a dangling link that exists() alone would miss, and exists() catches
        // anything else left at that path.
        QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo(link).exists());
    }
}

QTEST_GUILESS_MAIN(TestPortPty)
#include "tst_port_pty.moc"

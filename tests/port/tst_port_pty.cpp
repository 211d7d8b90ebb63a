// Port layer, link and simulator together over real ptys.

#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include "link/interface_link.h"
#include "port/device.h"
#include "port/port.h"
#include "port/unix_device.h"
#include "tests/support/sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const QString inUse = QStringLiteral("wird schon von einem anderen Programm benutzt");
const QString terminal = QStringLiteral("ist ein Terminal, kein serielles Gerät");

// The refusal for a port whose lock file the process `pid`, running as
// `program`, holds.
QString heldBy(const QString &program, qint64 pid, const QString &device)
{
    return inUse
        + QStringLiteral(" (%1, Prozess %2, Sperrdatei %3)")
              .arg(program)
              .arg(pid)
              .arg(port::unix_device::lockFilePath(device));
}

// Runs port_holder with `args` and reads the lines it reports about its
// open; it keeps holding until its stdin is closed.
QStringList runHolder(QProcess &holder, const QStringList &args, int lines)
{
    holder.start(QStringLiteral(PORT_HOLDER_PATH), args);
    QStringList said;
    while (said.size() < lines && (holder.canReadLine() || holder.waitForReadyRead(5000)))
        while (holder.canReadLine() && said.size() < lines)
            said.append(QString::fromLocal8Bit(holder.readLine()).trimmed());
    return said;
}

void release(QProcess &holder)
{
    holder.closeWriteChannel();
    if (!holder.waitForFinished(5000))
        holder.kill();
}

// A device node of the same device as `original`, at `path`.
bool copyDeviceNode(const QString &original, const QString &path, mode_t mode)
{
    struct stat st { };
    return ::stat(QFile::encodeName(original).constData(), &st) == 0
        && ::mknod(QFile::encodeName(path).constData(), S_IFCHR | mode, st.st_rdev) == 0
        && ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

} // namespace

class TestPortPty : public QObject {
    Q_OBJECT
private slots:
    void init() { anz_interfaces = 0; }
    // Through the link, so its own record of what is open is reset too.
    void cleanup()
    {
        port_schliessen();
        port2_schliessen();
    }

    void oneInterface();
    void twoInterfaces();
    void refusedSettings_data();
    void refusedSettings();
    void refusedDevice_data();
    void refusedDevice();
    void serialLinesOnly_data();
    void serialLinesOnly();
    void exclusiveOpen();
    void failedProbeReleasesThePort_data();
    void failedProbeReleasesThePort();
    void lockFileTroubleIsNoUse();
    void accessDeniedOnlyWhereTheGroupHelps_data();
    void accessDeniedOnlyWhereTheGroupHelps();
    void descriptorForSignalHandler();
    void staleBytesAreDiscardedOnOpen();
    void hangUpMarksLostQuickly();
    void takeOverKeepsWhatQtHadRead();
    void bytesBetweenCyclesAreDroppedNotSwallowed();
    void linePathFaults_data();
    void linePathFaults();
    void twoInstancesOnTwoThreads();
    void lineTimingTakesTheWireTime();
    void simulatorKeepsToItsOwnLinks();
};

void TestPortPty::oneInterface()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    QCOMPARE(anz_interfaces, 1);
    QVERIFY(port::instance(1).device().startsWith(QLatin1String("/dev/pts/")));

    QVERIFY(eingang_lesen(1));
    QVERIFY(s->control(QStringLiteral("input 2 1 1")));
    QVERIFY(!eingang_lesen(1));
    QVERIFY(s->control(QStringLiteral("analog 2 X 255")));
    QVERIFY(s->control(QStringLiteral("analog 2 Y 7")));
    QCOMPARE(int(analog_lesen('X')), 255);
    QCOMPARE(int(analog_lesen('Y')), 7);
    motor_setzen(3, 'r');
    motor_setzen(5, 'l'); // no second interface: nothing sent
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);

    QVERIFY(s->waitForLog(6));
    QCOMPARE(s->takeLog(), (QStringList {"COM2 E2", "COM2 E1", "COM2 E1", "COM2 EX", "COM2 EY", "COM2 M3r"}));
}

void TestPortPty::twoInterfaces()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    QCOMPARE(int(port2_oeffnen(3)), 0);
    QCOMPARE(anz_interfaces, 2);
    QVERIFY(s->control(QStringLiteral("input 3 8 1")));
    QVERIFY(s->control(QStringLiteral("analog 3 Y 128")));
    QVERIFY(eingang_lesen(8));
    QVERIFY(!eingang_lesen(16));
    QCOMPARE(int(analog_lesen('T')), 128);
    motor_setzen(6, 'r');
    motor_setzen(2, 'l');
    port2_schliessen();
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);

    QVERIFY(s->waitForLog(7));
    QCOMPARE(s->takeLog(),
             (QStringList {"COM2 E2", "COM3 E2", "COM2 E8", "COM3 E8", "COM3 EY", "COM3 M2r", "COM2 M2l"}));
}

void TestPortPty::refusedSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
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
    QVERIFY(port::instance(1).opencom(settings.constData()) <= 0);
    QVERIFY(!port::instance(1).failureReason().isEmpty());
    QVERIFY(port::instance(1).opencom("COM2:4800,n,8,1") > 0);
}

void TestPortPty::refusedDevice_data()
{
    QTest::addColumn<QString>("target"); // what com4 links to; empty: no link at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("no device") << QString() << QStringLiteral("kein Gerät gefunden");
    QTest::newRow("link to a missing device")
        << QStringLiteral("/dev/ttyUSB97") << QStringLiteral("Gerät nicht vorhanden");
    QTest::newRow("regular file") << QStringLiteral("file") << QStringLiteral("kein serielles Gerät");
    QTest::newRow("folder") << QStringLiteral("dir") << QStringLiteral("kein serielles Gerät");
    // Refused by their device numbers before they are opened; none of them
    // is a line to an interface. Without a controlling terminal here,
    // /dev/tty is refused just the same (serialLinesOnly opens it with one).
    QTest::newRow("/dev/tty") << QStringLiteral("/dev/tty") << terminal;
    QTest::newRow("/dev/console") << QStringLiteral("/dev/console") << terminal;
    QTest::newRow("/dev/ptmx") << QStringLiteral("/dev/ptmx") << terminal;
    if (QFileInfo::exists(QStringLiteral("/dev/tty0")))
        QTest::newRow("/dev/tty0") << QStringLiteral("/dev/tty0") << terminal;
    if (QFileInfo::exists(QStringLiteral("/dev/tty63")))
        QTest::newRow("/dev/tty63") << QStringLiteral("/dev/tty63") << terminal;
    QTest::newRow("/dev/null") << QStringLiteral("/dev/null") << QStringLiteral("kein serielles Gerät");
}

void TestPortPty::refusedDevice()
{
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir config;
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

    QCOMPARE(int(port_oeffnen(4)), 1);
    QCOMPARE(anz_interfaces, 0);
    const bxlink::Diagnose d = bxlink::diagnose(1);
    QCOMPARE(d.geraet, resolved);
    QCOMPARE(d.grund, reason);
    QCOMPARE(port::deviceForPort(4), resolved);
    if (target == QLatin1String("file")) {
        QFile f(resolved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("E2"));
    }
}

void TestPortPty::serialLinesOnly_data()
{
    QTest::addColumn<QString>("holder"); // what another process does first
    QTest::addColumn<QString>("reason"); // empty: the port opens
    QTest::newRow("a pty of the simulator") << QString() << QString();
    // "%2": named by its process, found among the processes' open files.
    QTest::newRow("a pty another process flocks") << QStringLiteral("--flock") << QStringLiteral("%2");
    QTest::newRow("a pty another process has open") << QStringLiteral("--open") << QStringLiteral("%2");
    QTest::newRow("a pty brltty has open") << QStringLiteral("--open brltty") << QStringLiteral("%2");
    QTest::newRow("a pty whose lock file another process holds") << QStringLiteral("--lock") << QStringLiteral("%1");
    QTest::newRow("/dev/tty as the controlling terminal") << QStringLiteral("--ctty") << terminal;
}

void TestPortPty::serialLinesOnly()
{
    QFETCH(QString, holder);
    QFETCH(QString, reason);
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("4")});
    QVERIFY(s);
    const QString pty = port::deviceForPort(4);
    QVERIFY(pty.startsWith(QLatin1String("/dev/pts/")));
    QProcess other;
    if (holder == QLatin1String("--ctty")) {
        // Only a process with a controlling terminal can open /dev/tty at
        // all; the holder makes itself one and reports what reached it.
        QVERIFY(QFile::link(QStringLiteral("/dev/tty"), port::portsFolder() + QStringLiteral("/com5")));
        const QStringList said = runHolder(other, {holder, QStringLiteral("COM5:4800,n,8,1")}, 4);
        release(other);
        QCOMPARE(
            said,
            (QStringList {QStringLiteral("refused"), reason, QStringLiteral("denied 0"), QStringLiteral("written 0")}));
        return;
    }
    if (!holder.isEmpty()) {
        QStringList args = holder.split(QLatin1Char(' '));
        const QString name = args.value(1, QStringLiteral("port_holder"));
        args.insert(1, pty);
        QCOMPARE(runHolder(other, args, 1), QStringList {QStringLiteral("held")});
        if (reason == QLatin1String("%1"))
            reason = heldBy(QStringLiteral("port_holder"), other.processId(), pty);
        else if (reason == QLatin1String("%2"))
            reason = inUse + QStringLiteral(" (%1, Prozess %2)").arg(name).arg(other.processId());
    }
    const bool opens = reason.isEmpty();
    QCOMPARE(int(port_oeffnen(4)), opens ? 0 : 1);
    QCOMPARE(bxlink::diagnose(1).grund, reason);
    QVERIFY(!port::instance(1).accessDenied());
    if (reason.contains(QLatin1String(", Prozess ")))
        QCOMPARE(bxlink::diagnose(1).inhaber_pid, int(other.processId()));
    port_schliessen();
    release(other);
    // A refused port was not written to: the interface saw no command.
    if (opens)
        QVERIFY(s->waitForLog(1));
    QCOMPARE(s->takeLog().isEmpty(), !opens);
}

void TestPortPty::exclusiveOpen()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    QVERIFY(port::instance(1).opencom("COM2:4800,n,8,1") > 0);
    // The same device a second time, from this process ...
    QVERIFY(port::instance(2).opencom("COM2:4800,n,8,1") <= 0);
    QCOMPARE(port::instance(2).failureReason(), QStringLiteral("wird schon von diesem Programm benutzt"));
    // ... and from another one, which is told who holds it.
    QProcess holder;
    QCOMPARE(runHolder(holder, {QStringLiteral("COM2:4800,n,8,1")}, 3),
             (QStringList {QStringLiteral("refused"),
                           heldBy(QStringLiteral("tst_port_pty"), ::getpid(), port::deviceForPort(2)),
                           QStringLiteral("denied 0")}));
    release(holder);

    // Once this process lets go, the other one gets it, and then we don't.
    port::instance(1).closecom();
    QCOMPARE(runHolder(holder, {QStringLiteral("COM2:4800,n,8,1")}, 1), QStringList {QStringLiteral("held")});
    QCOMPARE(int(port_oeffnen(2)), 1);
    QCOMPARE(bxlink::diagnose(1).grund,
             heldBy(QStringLiteral("port_holder"), holder.processId(), port::deviceForPort(2)));
    release(holder);
    QCOMPARE(int(port_oeffnen(2)), 0);

    // Opening an instance that is still open re-opens it rather than failing.
    QVERIFY(port::instance(2).opencom("COM3:4800,n,8,1") > 0);
    QVERIFY(port::instance(2).opencom("COM3:4800,n,8,1") > 0);
}

// A port on which the probe got no valid reply is ours no longer: another
// program may take it, and so may our own other instance.
void TestPortPty::failedProbeReleasesThePort_data()
{
    QTest::addColumn<int>("instanz");
    QTest::newRow("first") << 1;
    QTest::newRow("second") << 2;
}

void TestPortPty::failedProbeReleasesThePort()
{
    QFETCH(int, instanz);
    auto s = startSim(
        {QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--fault"), QStringLiteral("2:garbage")});
    QVERIFY(s);
    QCOMPARE(int(instanz == 1 ? port_oeffnen(2) : port2_oeffnen(2)), 2);
    QCOMPARE(anz_interfaces, 0);
    QProcess holder;
    QCOMPARE(runHolder(holder, {QStringLiteral("COM2:4800,n,8,1")}, 1), QStringList {QStringLiteral("held")});
    release(holder);
    // The other instance opens it, and the probe is asked again.
    QVERIFY(s->control(QStringLiteral("fault 2 none")));
    QCOMPARE(int(instanz == 1 ? port2_oeffnen(2) : port_oeffnen(2)), 0);
    QCOMPARE(anz_interfaces, 1);
}

void TestPortPty::lockFileTroubleIsNoUse()
{
    // A device whose path is too long for a lock file name: Qt cannot lock
    // it, and says "permission error"; nobody else holds it.
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    QTemporaryDir nodes;
    const QString deep = nodes.path() + QLatin1Char('/') + QString(150, QLatin1Char('d'));
    QVERIFY(QDir().mkpath(deep));
    const QString node = deep + QLatin1Char('/') + QString(150, QLatin1Char('n'));
    if (!copyDeviceNode(port::deviceForPort(2), node, 0600))
        QSKIP("no device nodes can be made here (needs root)");
    QVERIFY(QFile::link(node, port::portsFolder() + QStringLiteral("/com4")));
    QVERIFY(port::instance(1).opencom("COM4:4800,n,8,1") <= 0);
    QVERIFY2(port::instance(1).failureReason().startsWith(QLatin1String("die Sperrdatei ")),
             qPrintable(port::instance(1).failureReason()));
    QVERIFY(!port::instance(1).accessDenied());
}

void TestPortPty::accessDeniedOnlyWhereTheGroupHelps_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("denied");
    QTest::newRow("root:root 0600") << QStringLiteral("root") << 0600 << false;
    QTest::newRow("root:dialout 0660") << QStringLiteral("dialout") << 0660 << true;
    QTest::newRow("root:uucp 0660") << QStringLiteral("uucp") << 0660 << true;
    QTest::newRow("root:dialout 0600") << QStringLiteral("dialout") << 0600 << false;
}

void TestPortPty::accessDeniedOnlyWhereTheGroupHelps()
{
    QFETCH(QString, group);
    QFETCH(int, mode);
    QFETCH(bool, denied);
    const struct group *g = ::getgrnam(qPrintable(group));
    if (::geteuid() != 0 || !::getpwnam("nobody") || !g)
        QSKIP("needs root, the user nobody and the group");
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    // A copy of the pty's node that nobody may not open, in a folder and
    // ports folder that nobody may read.
    QTemporaryDir home;
    QVERIFY(::chmod(QFile::encodeName(home.path()).constData(), 0755) == 0);
    const QString node = home.path() + QStringLiteral("/line");
    QVERIFY(copyDeviceNode(port::deviceForPort(2), node, mode_t(mode)));
    QVERIFY(::chown(QFile::encodeName(node).constData(), 0, g->gr_gid) == 0);
    QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/bautrix-usb/ports")));
    QVERIFY(QFile::link(node, home.path() + QStringLiteral("/bautrix-usb/ports/com4")));
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    holder.setProcessEnvironment(env);
    const QStringList said = runHolder(
        holder, {QStringLiteral("--as-user"), QStringLiteral("nobody"), QStringLiteral("COM4:4800,n,8,1")}, 4);
    release(holder);
    QCOMPARE(said.value(0), QStringLiteral("refused"));
    // In German whatever the system's language; the group is named.
    QCOMPARE(said.value(1), QStringLiteral("keine Berechtigung"));
    QCOMPARE(said.value(3), QStringLiteral("group ") + group);
    QCOMPARE(said.value(2), denied ? QStringLiteral("denied 1") : QStringLiteral("denied 0"));
}

void TestPortPty::descriptorForSignalHandler()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    QCOMPARE(port::descriptorForSignalHandler(1), -1);
    QVERIFY(port::instance(2).opencom("COM3:4800,n,8,1") > 0);
    const int fd = port::descriptorForSignalHandler(2);
    QVERIFY(fd >= 0);
    QVERIFY(::isatty(fd));
    QCOMPARE(QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget(), port::instance(2).device());
    QCOMPARE(port::descriptorForSignalHandler(1), -1);
    port::instance(2).closecom();
    QCOMPARE(port::descriptorForSignalHandler(2), -1);
    QCOMPARE(port::descriptorForSignalHandler(3), -1);
}

void TestPortPty::staleBytesAreDiscardedOnOpen()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    // Leave a reply unread in the line, as a crashed program would.
    QVERIFY(port::instance(1).opencom("COM2:4800,n,8,1") > 0);
    port::instance(1).sendstring("E1");
    QVERIFY(s->waitForLog(1));
    QTest::qWait(50);
    port::instance(1).closecom();
    QVERIFY(port::instance(1).opencom("COM2:4800,n,8,1") > 0);
    char buffer[8];
    QCOMPARE(port::instance(1).lesen(buffer, int(sizeof buffer)), 0);
}

void TestPortPty::hangUpMarksLostQuickly()
{
    auto s = startSim(
        {QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--fault"), QStringLiteral("2:hangup@5")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    QElapsedTimer t;
    t.start();
    int answered = 0;
    for (int i = 0; i < 20 && !bxlink::interface_verloren(1); ++i)
        answered += eingang_lesen(1) ? 1 : 0;
    QVERIFY(bxlink::interface_verloren(1));
    QCOMPARE(answered, 4);
    QVERIFY(port::instance(1).vanished());
    QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    // Lost: the rest comes back at once.
    t.restart();
    for (int i = 0; i < 10; ++i)
        QVERIFY(!eingang_lesen(2));
    QVERIFY(t.elapsed() < 50);
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
}

// Bytes Qt had read into its own buffer before the hand-over are not lost:
// the hand-over returns them, and from then on Qt reads nothing more.
void TestPortPty::takeOverKeepsWhatQtHadRead()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    QSerialPort serial(port::deviceForPort(2));
    QVERIFY(serial.open(QIODevice::ReadWrite));
    serial.write("E1");
    QVERIFY(serial.waitForBytesWritten(1000));
    while (serial.bytesAvailable() < 3 && serial.waitForReadyRead(1000))
        ;
    QCOMPARE(port::device::takeOver(serial), QByteArray("0OK"));
    char buffer[16];
    int error = 0;
    QCOMPARE(port::device::readSome(serial, buffer, int(sizeof buffer), &error), 0);
    // A reply that comes while the event loop runs stays in the driver.
    QVERIFY(port::device::writeAll(serial, "E2", 2, 100, &error));
    QVERIFY(port::device::waitForInput(serial, 1000) == port::device::Wait::readable);
    // The reply is there; an armed notifier would take it in now.
    QCoreApplication::processEvents();
    QCOMPARE(serial.bytesAvailable(), 0);
    QCOMPARE(port::device::readSome(serial, buffer, int(sizeof buffer), &error), 3);
    QCOMPARE(QByteArray(buffer, 3), QByteArray("0OK"));
}

// A reply left on the line while the event loop ran between cycles is
// dropped before the next command, not taken for its answer.
void TestPortPty::bytesBetweenCyclesAreDroppedNotSwallowed()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    QVERIFY(s->control(QStringLiteral("input 2 1 1")));
    QVERIFY(port::instance(1).sendstring("E1")); // "1OK", read by nobody
    port::instance(1).waitForInput(1000);
    QCoreApplication::processEvents();
    QVERIFY(s->control(QStringLiteral("input 2 1 0")));
    QVERIFY(eingang_lesen(1));
    QVERIFY(!bxlink::interface_verloren(1));
}

// The link's whole read path on a real line: what it gives up on, and why.
void TestPortPty::linePathFaults_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("grund"); // bxlink::Verlustgrund
    using G = bxlink::Verlustgrund;
    QTest::newRow("trailing bytes") << QStringLiteral("2:trailing") << int(G::keiner);
    QTest::newRow("over-long replies") << QStringLiteral("2:long@3") << int(G::unsinn);
    QTest::newRow("NUL replies") << QStringLiteral("2:nul@3") << int(G::unsinn);
    QTest::newRow("flood") << QStringLiteral("2:flood@3") << int(G::unsinn);
    QTest::newRow("silent") << QStringLiteral("2:silent@3") << int(G::schweigt);
    QTest::newRow("hang-up") << QStringLiteral("2:hangup@3") << int(G::verschwunden);
}

void TestPortPty::linePathFaults()
{
    QFETCH(QString, fault);
    QFETCH(int, grund);
    // Scaled down: the bounds themselves are proven in fake time.
    struct Zurueck {
        ~Zurueck() { bxlink::grenzen_setzen({}); }
    } zurueck;
    bxlink::grenzen_setzen({2500, 200, 60, 400, 3000, 50});
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--fault"), fault});
    QVERIFY(s);
    const int opened = port_oeffnen(2);
    int valid = 0;
    for (int i = 0; i < 12 && opened == 0 && !bxlink::interface_verloren(1); ++i)
        valid += eingang_lesen(1) ? 1 : 0;
    QCOMPARE(opened, 0);
    QCOMPARE(int(bxlink::verlust(1).grund), grund);
    if (grund == int(bxlink::Verlustgrund::keiner))
        QCOMPARE(valid, 12);
}

// Each interface on a thread of its own, side by side: each instance is
// opened, used and closed by its thread, and neither disturbs the other.
void TestPortPty::twoInstancesOnTwoThreads()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3"), QStringLiteral("--line-timing")});
    QVERIFY(s);
    // No Qt object may find itself used from a thread not its own.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("thread"), QRegularExpression::CaseInsensitiveOption));
    QVERIFY(s->control(QStringLiteral("input 3 8 1")));
    QVERIFY(s->control(QStringLiteral("analog 2 X 99")));
    constexpr int cycles = 20;
    QCOMPARE(int(port_oeffnen(2)), 0);
    std::atomic<int> opened2 {-1};
    int valid2 = 0;
    std::unique_ptr<QThread> second(QThread::create([&] {
        opened2 = port2_oeffnen(3);
        for (int i = 0; i < cycles; ++i) {
            motor_setzen(5, 'r');
            valid2 += bxlink::eingang_rot(9) == true && bxlink::eingang_rot(16) == false;
        }
        port2_schliessen();
    }));
    second->start();
    int valid1 = 0;
    for (int i = 0; i < cycles; ++i) {
        motor_setzen(2, 'l');
        valid1 += bxlink::eingang_rot(1) == true && bxlink::analog_wert('X') == 99;
    }
    QVERIFY(second->wait(30000));
    QCOMPARE(opened2.load(), 0);
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
    QCOMPARE(valid1, cycles);
    QCOMPARE(valid2, cycles);
    QVERIFY(s->waitForLog(2 * (1 + 3 * cycles)));
    const QStringList log = s->takeLog();
    QCOMPARE(log.filter(QStringLiteral("COM2 ")).size(), 1 + 3 * cycles);
    QCOMPARE(log.filter(QStringLiteral("COM3 ")).size(), 1 + 3 * cycles);
    QCOMPARE(log.count(QStringLiteral("COM3 M1r")), cycles);
    QCOMPARE(log.count(QStringLiteral("COM2 M2l")), cycles);
}

void TestPortPty::lineTimingTakesTheWireTime()
{
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--line-timing")});
    QVERIFY(s);
    QCOMPARE(int(port_oeffnen(2)), 0);
    // Five bytes cross the wire for a query, four for a motor command.
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 10; ++i)
        QVERIFY(eingang_lesen(1));
    const double perQuery = t.nsecsElapsed() / 1e6 / 10;
    QVERIFY2(perQuery >= 5 * 10.0 / 4.8, qPrintable(QString::number(perQuery)));
    t.restart();
    for (int i = 0; i < 10; ++i)
        motor_setzen(1, 'a');
    const double perMotor = t.nsecsElapsed() / 1e6 / 10;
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
    QVERIFY(QFile::link(QStringLiteral("/dev/ttyUSB0"), own));
    QProcess refused;
    refused.setProcessChannelMode(QProcess::MergedChannels);
    refused.start(QStringLiteral(BXSIM_PATH),
                  {QStringLiteral("--headless"), QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(refused.waitForFinished(5000));
    QVERIFY(refused.exitCode() != 0);
    QCOMPARE(QFileInfo(own).symLinkTarget(), QStringLiteral("/dev/ttyUSB0"));

    // Its own links go when it is stopped, by any of the signals that stop
    // a program from a terminal or a session's end.
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
        QVERIFY(s);
        const QString link = port::portsFolder() + QStringLiteral("/com3");
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(s->stopWith(signal));
        QVERIFY(!QFileInfo(link).isSymLink() && !QFileInfo(link).exists());
    }
}

QTEST_GUILESS_MAIN(TestPortPty)
#include "tst_port_pty.moc"

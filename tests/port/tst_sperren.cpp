// Other programs' lock files and the panel's own terminal, over ptys this
// test makes itself.

#include "port/port.h"
#include "port/unix_device.h"
#include "tests/support/programme.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString inUse = QStringLiteral("wird schon von einem anderen Programm benutzt");
const QString terminal = QStringLiteral("ist ein Terminal, kein serielles Gerät");
const char *const settings = "COM4:4800,n,8,1";

// A pty pair; the test keeps the master, the port layer opens the slave.
struct Pty {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    QString slave;

    Pty()
    {
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(::ptsname(master));
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    Pty(const Pty &) = delete;
    Pty &operator=(const Pty &) = delete;
};

// COM4 links to `device` in a private ports folder.
struct PortsFolder {
    QTemporaryDir config;

    bool link(const QString &device)
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        return QDir().mkpath(port::portsFolder()) && QFile::link(device, port::portsFolder() + QStringLiteral("/com4"));
    }
};

// Whatever the test puts at a lock file's path is gone afterwards, also
// when a check fails half-way (QSerialPort removes the lock it took itself).
struct LockGuard {
    QString path;
    ~LockGuard()
    {
        const QByteArray native = QFile::encodeName(path);
        struct stat st { };
        if (::lstat(native.constData(), &st) == 0)
            S_ISDIR(st.st_mode) ? ::rmdir(native.constData()) : ::unlink(native.constData());
    }
};

// A process that runs until the end of the test, or one that has ended.
struct Holder {
    QProcess process;
    qint64 pid = 0;

    bool start(bool live)
    {
        process.start(QStringLiteral("sleep"), {live ? QStringLiteral("30") : QStringLiteral("0")});
        if (!process.waitForStarted(5000))
            return false;
        pid = process.processId();
        // Reaped: nothing with this id runs any more.
        return live || (process.waitForFinished(5000) && ::kill(pid_t(pid), 0) != 0);
    }
    ~Holder()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

QByteArray lockText(const QString &format, qint64 pid)
{
    if (format == QLatin1String("binary")) {
        const std::int32_t value = std::int32_t(pid);
        return QByteArray(reinterpret_cast<const char *>(&value), sizeof value);
    }
    if (format == QLatin1String("uucp"))
        return QString::asprintf("%10d\n", int(pid)).toLatin1();
    if (format == QLatin1String("named"))
        return QString::asprintf("%10d minicom root\n", int(pid)).toLatin1();
    // QLockFile's own, written by another program.
    return QByteArray::number(pid) + QByteArrayLiteral("\nminicom\nlocalhost\n");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

bool setAge(const QString &path, int seconds)
{
    const timespec now {std::time(nullptr) - seconds, 0};
    const timespec times[2] {now, now};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Descriptor `fd` leads to `device` until the end of the test.
struct Redirect {
    int fd;
    int saved;

    Redirect(int which, const QString &device) : fd(which), saved(::dup(which))
    {
        const int line = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY);
        if (line >= 0) {
            ::dup2(line, fd);
            ::close(line);
        }
    }
    ~Redirect()
    {
        if (saved >= 0) {
            ::dup2(saved, fd);
            ::close(saved);
        }
    }
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;
};

} // namespace

class TestSperren : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { port::instance(1).closecom(); }

    void lockOfAnotherProgram_data();
    void lockOfAnotherProgram();
    void unreadableLock_data();
    void unreadableLock();
    void staleLockThatStays();
    void ownTerminal_data();
    void ownTerminal();
    void controllingTerminal();
};

void TestSperren::lockOfAnotherProgram_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("holder"); // live, ended or self
    QTest::addColumn<int>("age");        // seconds since the lock was written
    for (const char *format : {"uucp", "named", "binary", "qlockfile"}) {
        const QString f = QString::fromLatin1(format);
        QTest::addRow("%s, live", format) << f << QStringLiteral("live") << 0;
        // Neither an old lock nor a clock set back frees a port.
        QTest::addRow("%s, live, an hour old", format) << f << QStringLiteral("live") << 3600;
        QTest::addRow("%s, live, a day ahead", format) << f << QStringLiteral("live") << -86400;
        QTest::addRow("%s, this program", format) << f << QStringLiteral("self") << 0;
        QTest::addRow("%s, ended", format) << f << QStringLiteral("ended") << 0;
        QTest::addRow("%s, ended, an hour old", format) << f << QStringLiteral("ended") << 3600;
    }
}

void TestSperren::lockOfAnotherProgram()
{
    QFETCH(QString, format);
    QFETCH(QString, holder);
    QFETCH(int, age);
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    PortsFolder ports;
    QVERIFY(ports.link(pty.slave));
    const LockGuard lock {port::unix_device::lockFilePath(pty.slave)};
    QVERIFY(!lock.path.isEmpty());

    Holder other;
    if (holder != QLatin1String("self"))
        QVERIFY(other.start(holder == QLatin1String("live")));
    const qint64 pid = holder == QLatin1String("self") ? qint64(::getpid()) : other.pid;
    const QByteArray written = lockText(format, pid);
    QVERIFY(writeFile(lock.path, written));
    QVERIFY(setAge(lock.path, age));

    const int opened = port::instance(1).opencom(settings);
    if (holder == QLatin1String("ended")) {
        // Stale: replaced by ours, and gone once we let go.
        QVERIFY2(opened > 0, qPrintable(port::instance(1).failureReason()));
        QCOMPARE(readFile(lock.path).split('\n').value(0), QByteArray::number(::getpid()));
        port::instance(1).closecom();
        QVERIFY(!QFileInfo::exists(lock.path));
        return;
    }
    QVERIFY(opened <= 0);
    if (holder == QLatin1String("self"))
        QCOMPARE(port::instance(1).failureReason(), QStringLiteral("wird schon von diesem Programm benutzt"));
    else
        QCOMPARE(port::instance(1).failureReason(),
                 inUse + QStringLiteral(" (sleep, Prozess %1, Sperrdatei %2)").arg(pid).arg(lock.path));
    // The lock of a live process stays as it was.
    QCOMPARE(readFile(lock.path), written);
}

void TestSperren::unreadableLock_data()
{
    QTest::addColumn<QString>("kind"); // file, folder or link
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QStringLiteral("file") << QByteArray();
    QTest::newRow("blanks only") << QStringLiteral("file") << QByteArray("          \n");
    QTest::newRow("text") << QStringLiteral("file") << QByteArray("minicom\n");
    QTest::newRow("digits run into text") << QStringLiteral("file") << QByteArray("1234x\n");
    // kill() would take these for process groups, all of them alive.
    QTest::newRow("process 0") << QStringLiteral("file") << QByteArray("         0\n");
    QTest::newRow("negative") << QStringLiteral("file") << QByteArray("        -1\n");
    QTest::newRow("too many digits") << QStringLiteral("file") << QByteArray("12345678901\n");
    QTest::newRow("binary 0") << QStringLiteral("file") << QByteArray(4, '\0');
    QTest::newRow("binary -1") << QStringLiteral("file") << QByteArray("\xff\xff\xff\xff", 4);
    QTest::newRow("a folder") << QStringLiteral("folder") << QByteArray();
    // A link is not followed, whatever it leads to.
    QTest::newRow("a link to a lock of this program")
        << QStringLiteral("link") << QByteArray::number(::getpid()) + '\n';
}

void TestSperren::unreadableLock()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, content);
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    PortsFolder ports;
    QVERIFY(ports.link(pty.slave));
    const LockGuard lock {port::unix_device::lockFilePath(pty.slave)};
    QVERIFY(!lock.path.isEmpty());
    QTemporaryDir elsewhere;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(lock.path));
    } else if (kind == QLatin1String("link")) {
        const QString target = elsewhere.path() + QStringLiteral("/LCK");
        QVERIFY(writeFile(target, content));
        QVERIFY(QFile::link(target, lock.path));
    } else {
        QVERIFY(writeFile(lock.path, content));
    }

    QVERIFY(port::instance(1).opencom(settings) <= 0);
    QCOMPARE(port::instance(1).failureReason(),
             QStringLiteral("Sperrdatei %1 unlesbar, bitte entfernen").arg(lock.path));
    // Left for the user to look at and remove.
    const QFileInfo after(lock.path);
    QVERIFY(after.isSymLink() || after.exists());
    if (kind == QLatin1String("file"))
        QCOMPARE(readFile(lock.path), content);
}

// A lock whose process has ended, left where we may not remove it (root's,
// in a folder only its owner may clean): the refusal names the file and
// how to remove it, instead of a program that is not there. Made to stay
// here by the immutable flag, which root cannot overrule either.
void TestSperren::staleLockThatStays()
{
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    PortsFolder ports;
    QVERIFY(ports.link(pty.slave));
    const LockGuard lock {port::unix_device::lockFilePath(pty.slave)};
    QVERIFY(!lock.path.isEmpty());
    Holder ended;
    QVERIFY(ended.start(false));
    QVERIFY(writeFile(lock.path, lockText(QStringLiteral("uucp"), ended.pid)));
    QProcess chattr;
    chattr.start(QStringLiteral("chattr"), {QStringLiteral("+i"), lock.path});
    if (!chattr.waitForFinished() || chattr.exitStatus() != QProcess::NormalExit || chattr.exitCode() != 0)
        QSKIP("the lock folder's file system keeps no immutable flag here");
    struct Loesen {
        QString path;
        ~Loesen() { QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path}); }
    } loesen {lock.path};

    QVERIFY(port::instance(1).opencom(settings) <= 0);
    QCOMPARE(port::instance(1).failureReason(),
             QStringLiteral("Sperrdatei %1 von Prozess %2, der nicht mehr läuft, lässt sich nicht entfernen.\n"
                            "Abhilfe: sudo rm %1")
                 .arg(lock.path)
                 .arg(ended.pid));
}

void TestSperren::ownTerminal_data()
{
    QTest::addColumn<int>("descriptor"); // leads to the device; -1: none does
    QTest::addColumn<bool>("null");      // the device is /dev/null, not the pty
    QTest::addColumn<QString>("reason"); // empty: the port opens
    QTest::newRow("a pty of nobody's") << -1 << false << QString();
    QTest::newRow("standard input") << 0 << false << terminal;
    QTest::newRow("standard error") << 2 << false << terminal;
    // Input from /dev/null makes it no terminal.
    QTest::newRow("/dev/null as standard input") << 0 << true << QStringLiteral("kein serielles Gerät");
}

void TestSperren::ownTerminal()
{
    QFETCH(int, descriptor);
    QFETCH(bool, null);
    QFETCH(QString, reason);
    Pty pty;
    QVERIFY(!pty.slave.isEmpty());
    const QString device = null ? QStringLiteral("/dev/null") : pty.slave;
    PortsFolder ports;
    QVERIFY(ports.link(device));
    std::optional<Redirect> redirect;
    if (descriptor >= 0) {
        redirect.emplace(descriptor, device);
        QVERIFY(::isatty(descriptor) != null);
    }
    const int opened = port::instance(1).opencom(settings);
    QCOMPARE(port::instance(1).failureReason(), reason);
    QCOMPARE(opened > 0, reason.isEmpty());
    // Nothing went to the terminal.
    int waiting = -1;
    QVERIFY(::ioctl(pty.master, FIONREAD, &waiting) == 0);
    QCOMPARE(waiting, 0);
}

void TestSperren::controllingTerminal()
{
    // A process whose controlling terminal is a pty, asking for that pty by
    // its own name; it reports what reached the terminal.
    PortsFolder ports;
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), ports.config.path());
    holder.setProcessEnvironment(env);
    holder.start(QStringLiteral(PORT_HOLDER_PATH), {QStringLiteral("--ctty"), QStringLiteral("own")});
    QStringList said;
    while (said.size() < 4 && (holder.canReadLine() || holder.waitForReadyRead(5000)))
        while (holder.canReadLine() && said.size() < 4)
            said.append(QString::fromLocal8Bit(holder.readLine()).trimmed());
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(5000));
    QCOMPARE(
        said,
        (QStringList {QStringLiteral("refused"), terminal, QStringLiteral("denied 0"), QStringLiteral("written 0")}));
}

QTEST_GUILESS_MAIN(TestSperren)
#include "tst_sperren.moc"

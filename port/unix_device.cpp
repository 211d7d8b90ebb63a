#include "port/unix_device.h"
#include "port/device.h"
#include "port/sperrdatei.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#include <sys/sysmacros.h>
#endif

#include <optional>
#include <vector>

namespace port {

namespace {

const QString inUse = QStringLiteral("wird schon von einem anderen Programm benutzt");
const QString notALine = QStringLiteral("kein serielles Gerät");

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// True when the user lacks the rights on `st` only for want of its group,
// and that group is the one serial adapters belong to: the one case in which
// "join the group" is advice that helps.
bool groupWouldHelp(const struct stat &st)
{
    if ((st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return false;
    const group *g = ::getgrgid(st.st_gid);
    if (!g || (std::strcmp(g->gr_name, "dialout") != 0 && std::strcmp(g->gr_name, "uucp") != 0))
        return false;
    if (::getegid() == st.st_gid)
        return false;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(std::max(count, 0)));
    if (count > 0 && ::getgroups(count, groups.data()) < 0)
        return false;
    for (gid_t member : groups)
        if (member == st.st_gid)
            return false;
    return true;
}

#if defined(__linux__)
// The kernel's subsystem of a character device ("tty", "mem", ...), or empty
// where sysfs does not say (ptys, systems without sysfs).
QString subsystemOf(dev_t rdev)
{
    const QString link = QStringLiteral("/sys/dev/char/%1:%2/subsystem").arg(major(rdev)).arg(minor(rdev));
    const QString target = QFileInfo(link).canonicalFilePath();
    return target.isEmpty() ? QString() : QFileInfo(target).fileName();
}
#endif

// Whether the device at `native` is a terminal at all; std::nullopt when we
// cannot open it to look, which leaves the verdict to the real open.
std::optional<bool> probeIsTerminal(const QByteArray &native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

// Whether `rdev` is the terminal this program runs in: its controlling
// terminal, or the one its standard descriptors lead to. The commands would
// reach the user's shell as typing.
bool isOwnTerminal(dev_t rdev)
{
    const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty >= 0) {
        struct stat st { };
        bool same = ::fstat(tty, &st) == 0 && st.st_rdev == rdev;
#if defined(TIOCGDEV)
        // /dev/tty itself stands for every controlling terminal; the
        // kernel tells which one it is here.
        unsigned int real = 0;
        same = same || (::ioctl(tty, TIOCGDEV, &real) == 0 && dev_t(real) == rdev);
#endif
        ::close(tty);
        if (same)
            return true;
    }
    // Only terminals: /dev/null as input is no reason to refuse it as a line.
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st { };
        if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && ::isatty(fd) == 1 && st.st_rdev == rdev)
            return true;
    }
    return false;
}

} // namespace

namespace unix_device {

QString lockFilePath(const QString &path)
{
    // The same folders in the same order as QSerialPort, so we find the lock
    // it took or would take.
    static const QStringList folders {
        QStringLiteral("/var/lock"),         QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),   QStringLiteral("/tmp"),       QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),  QDir::tempPath()};
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.isReadable() && (QFile::exists(folder + name) || info.isWritable()))
            return folder + name;
    }
    return {};
}

bool isSystemTerminal([[maybe_unused]] unsigned long long rdev, [[maybe_unused]] const QString &path)
{
    if (isOwnTerminal(dev_t(rdev)))
        return true;
#if defined(__linux__)
    // Linux numbers them for good: 5/0 the controlling terminal, 5/1 the
    // console, 5/2 the pty multiplexer, 4/0..63 the virtual consoles (4/64
    // on are the serial ports ttyS*).
    const unsigned int maj = major(rdev);
    const unsigned int min = minor(rdev);
    return (maj == 5 && min <= 2) || (maj == 4 && min < 64);
#else
    static const QRegularExpression virtualConsole(QStringLiteral("^/dev/tty[0-9]+$"));
    return path == QLatin1String("/dev/tty") || path == QLatin1String("/dev/console")
        || path == QLatin1String("/dev/ptmx") || virtualConsole.match(path).hasMatch();
#endif
}

} // namespace unix_device

namespace device {

Refusal check(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QByteArray native = QFile::encodeName(canonical.isEmpty() ? path : canonical);
    struct stat st { };
    if (::stat(native.constData(), &st) != 0)
        return {systemError(errno)};
    // A stray link to a file, folder or pipe must never be written to.
    if (!S_ISCHR(st.st_mode))
        return {notALine};
    // Our own terminal or the console would take the commands as typing.
    if (unix_device::isSystemTerminal(st.st_rdev, canonical))
        return {QStringLiteral("ist ein Terminal, kein serielles Gerät")};
    if (::access(native.constData(), R_OK | W_OK) != 0) {
        const int code = errno;
        return {systemError(code), (code == EACCES || code == EPERM) && groupWouldHelp(st)};
    }
#if defined(__linux__)
    // sysfs names the driver's kind without opening the device; only
    // where it is silent (ptys) do we have to open it to look.
    if (const QString subsystem = subsystemOf(st.st_rdev); !subsystem.isEmpty()) {
        if (subsystem != QLatin1String("tty"))
            return {notALine};
        return sperrdatei::pruefen(path, canonical);
    }
#endif
    if (probeIsTerminal(native) == false)
        return {notALine};
    // Before QSerialPort's own lock, which would replace another program's.
    return sperrdatei::pruefen(path, canonical);
}

Refusal explainFailure(const QString &path, const QSerialPort &serial)
{
    if (serial.error() == QSerialPort::PermissionError) {
        // QSerialPort reports every trouble with its lock file as missing
        // rights; try the lock ourselves to learn which it was.
        const QString lockPath = unix_device::lockFilePath(path);
        if (lockPath.isEmpty())
            return {QStringLiteral("kein Ordner für die Sperrdatei beschreibbar")};
        // Taken since check() looked: say by whom, as it would, and never
        // let the probe below replace a live program's lock.
        if (Refusal why = sperrdatei::pruefen(path, {}))
            return why;
        QLockFile probe(lockPath);
        if (!probe.tryLock(0)) {
            switch (probe.error()) {
            case QLockFile::LockFailedError:
                return {inUse};
            case QLockFile::PermissionError:
                return {QStringLiteral("keine Berechtigung für die Sperrdatei %1").arg(lockPath)};
            default:
                return {QStringLiteral("die Sperrdatei %1 lässt sich nicht anlegen").arg(lockPath)};
            }
        }
        probe.unlock();
        // No lock in the way: the device itself refused. Busy is a device
        // another program holds exclusively.
        if (serial.errorString() == systemError(EBUSY))
            return {inUse};
        struct stat st { };
        const bool group = ::stat(QFile::encodeName(path).constData(), &st) == 0 && groupWouldHelp(st);
        return {serial.errorString(), group};
    }
    if (serial.errorString() == systemError(ENOTTY))
        return {notALine};
    return {serial.errorString()};
}

Refusal claim(QSerialPort &serial)
{
    const int fd = descriptor(serial);
    // Qt's lock file binds only programs that look for it, and TIOCEXCL does
    // not bind root; an flock binds everyone who takes one, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return {inUse};
#if defined(__linux__)
    // Linux USB-serial adapters hold short replies back up to 16 ms
    // otherwise. A refusal is fine.
    serial_struct ss {};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &ss);
    }
#endif
    return {};
}

int descriptor(const QSerialPort &serial)
{
    return static_cast<int>(serial.handle());
}

} // namespace device

} // namespace port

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
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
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

// The system's own words, only to recognise them in what Qt says.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// What a failed call means for the user, in German: the system's own
// message would reach the box in whatever language the system speaks.
QString germanError(int code)
{
    if (code == EBUSY)
        return inUse;
    if (code == ENOTTY)
        return notALine;
    struct Text {
        int code;
        const char *text; // UTF-8
    };
    static constexpr Text texts[] {
        {EACCES, "keine Berechtigung"},
        {EPERM, "keine Berechtigung"},
        {ENOENT, "Gerät nicht vorhanden"},
        {ENODEV, "kein Treiber für das Gerät, oder nichts angeschlossen"},
        {ENXIO, "kein Treiber für das Gerät, oder nichts angeschlossen"},
        {EIO, "Ein-/Ausgabefehler am Gerät"},
        {EROFS, "Gerät nur lesbar"},
        {ENOTDIR, "Gerätename ungültig"},
        {ELOOP, "Gerätename ungültig"},
        {ENAMETOOLONG, "Gerätename ungültig"},
    };
    for (const Text &t : texts)
        if (t.code == code)
            return QString::fromUtf8(t.text);
    return QStringLiteral("Systemfehler %1").arg(code);
}

// QSerialPort passes the system's message on as text; the errno behind it,
// where it is one of those a user can act on.
int errnoOf(const QSerialPort &serial)
{
    for (int code : {EACCES, EPERM, ENOENT, ENODEV, ENXIO, EBUSY, ENOTTY, EIO, EROFS})
        if (serial.errorString() == systemError(code))
            return code;
    return 0;
}

QString groupName(gid_t gid)
{
    const group *g = ::getgrgid(gid);
    return g ? QString::fromLocal8Bit(g->gr_name) : QString::number(gid);
}

// Entries in /proc looked at, at most, for one search: a bound in time on
// a system with very many processes or descriptors.
constexpr int procEntriesMax = 200000;

bool allDigits(const char *name)
{
    if (*name == '\0')
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}

// The pty index of the master `fd` of process `pidDir` holds (its fdinfo's
// "tty-index"), or -1.
int ptyIndexOfMaster(int pidDir, const char *fd)
{
    const QByteArray path = QByteArrayLiteral("fdinfo/") + fd;
    const int info = ::openat(pidDir, path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (info < 0)
        return -1;
    char text[512];
    const ssize_t n = ::read(info, text, sizeof text - 1);
    ::close(info);
    if (n <= 0)
        return -1;
    text[n] = '\0';
    const char *at = std::strstr(text, "tty-index:");
    return at ? std::atoi(at + std::strlen("tty-index:")) : -1;
}

// Whether the open file `fd` (an entry of a process's fd folder) is a
// character device, and which. Where the system allows, from what it knows
// already: a file on a network share whose server is gone must not make us
// wait for it.
bool characterDevice(int fdDir, const char *fd, dev_t *device)
{
#if defined(__linux__) && defined(STATX_TYPE)
    struct statx sx { };
    if (::statx(fdDir, fd, AT_STATX_DONT_SYNC, STATX_TYPE, &sx) != 0 || !S_ISCHR(sx.stx_mode))
        return false;
    *device = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    return true;
#else
    struct stat st { };
    if (::fstatat(fdDir, fd, &st, 0) != 0 || !S_ISCHR(st.st_mode))
        return false;
    *device = st.st_rdev;
    return true;
#endif
}

// Looks through one process's open files for the device `rdev`. A process
// that also holds the pty's master is its other end, not a competitor.
bool holds(int pidDir, dev_t rdev, int ptyIndex, int *budget)
{
    const int fdDir = ::openat(pidDir, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir < 0)
        return false;
    DIR *dir = ::fdopendir(fdDir);
    if (!dir) {
        ::close(fdDir);
        return false;
    }
    bool found = false;
    bool master = false;
    while (const dirent *entry = ::readdir(dir)) {
        if (--*budget < 0)
            break;
        if (!allDigits(entry->d_name))
            continue;
        dev_t device = 0;
        if (!characterDevice(fdDir, entry->d_name, &device))
            continue;
        if (device == rdev)
            found = true;
#if defined(__linux__)
        else if (ptyIndex >= 0 && major(device) == 5 && minor(device) == 2
                 && ptyIndexOfMaster(pidDir, entry->d_name) == ptyIndex)
            master = true;
#endif
    }
    ::closedir(dir);
    return found && !master;
}

// The index N of the pty slave /dev/pts/N `rdev` is, or -1 for any other
// device. By its number, so that a node made elsewhere for it counts too.
int ptyIndexOf([[maybe_unused]] dev_t rdev)
{
#if defined(__linux__)
    // Linux gives the Unix98 pty slaves the majors 136 to 143.
    if (major(rdev) >= 136 && major(rdev) <= 143)
        return int((major(rdev) - 136) * 256 + minor(rdev));
#endif
    return -1;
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

QList<Suspect> suspectsRunning()
{
    static const QStringList known {QStringLiteral("brltty"), QStringLiteral("ModemManager")};
    QList<Suspect> found;
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return found;
    int budget = procEntriesMax;
    while (const dirent *entry = ::readdir(proc)) {
        if (--budget < 0)
            break;
        if (!allDigits(entry->d_name))
            continue;
        const auto pid = pid_t(std::atol(entry->d_name));
        const QString name = sperrdatei::programm(pid);
        if (!known.contains(name))
            continue;
        // A process can give itself any name; where its program file can
        // be seen (our own user's, or any as root), that decides. Another
        // user's is hidden, and its name has to do.
        char pfad[64];
        std::snprintf(pfad, sizeof pfad, "/proc/%d/exe", int(pid));
        char ziel[PATH_MAX];
        const ssize_t n = ::readlink(pfad, ziel, sizeof ziel - 1);
        if (n > 0) {
            QString programm = QString::fromLocal8Bit(ziel, int(n));
            programm.remove(QStringLiteral(" (deleted)"));
            if (programm.section(QLatin1Char('/'), -1) != name)
                continue;
        }
        found.append({int(pid), name});
    }
    ::closedir(proc);
    return found;
}

namespace unix_device {

Holder findHolder(unsigned long long rdev)
{
    DIR *proc = ::opendir("/proc");
    if (!proc)
        return {};
    const int ptyIndex = ptyIndexOf(dev_t(rdev));
    const pid_t self = ::getpid();
    int budget = procEntriesMax;
    Holder holder;
    while (const dirent *entry = ::readdir(proc)) {
        if (--budget < 0)
            break;
        if (!allDigits(entry->d_name))
            continue;
        const auto pid = pid_t(std::atol(entry->d_name));
        if (pid == self)
            continue;
        const int pidDir = ::openat(::dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidDir < 0)
            continue;
        const bool found = holds(pidDir, dev_t(rdev), ptyIndex, &budget);
        ::close(pidDir);
        if (found) {
            holder = {int(pid), sperrdatei::programm(pid)};
            break;
        }
    }
    ::closedir(proc);
    return holder;
}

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

namespace {

Refusal heldBy(const unix_device::Holder &holder)
{
    const QString who = holder.name.isEmpty() ? QStringLiteral("Prozess %1").arg(holder.pid)
                                              : QStringLiteral("%1, Prozess %2").arg(holder.name).arg(holder.pid);
    Refusal why {inUse + QStringLiteral(" (%1)").arg(who)};
    why.holderPid = holder.pid;
    why.holderName = holder.name;
    return why;
}

// Another program's lock file, or another process that has the device open
// without one. Root opens a device beside its holder despite TIOCEXCL, and
// a program without lock files (brltty, ModemManager) is found only here;
// two programs on one line garble each other's replies.
Refusal heldElsewhere(const QString &path, const QString &canonical, dev_t rdev)
{
    // Before QSerialPort's own lock, which would replace another program's.
    if (Refusal why = sperrdatei::pruefen(path, canonical))
        return why;
    if (const unix_device::Holder holder = unix_device::findHolder(rdev); holder.pid > 0)
        return heldBy(holder);
    return {};
}

Refusal busy(dev_t rdev)
{
    if (const unix_device::Holder holder = unix_device::findHolder(rdev); holder.pid > 0)
        return heldBy(holder);
    return {inUse};
}

// The holder of the device at `path`, for a refusal that says only "busy".
Refusal busy(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {inUse};
    return busy(st.st_rdev);
}

// Qt's own refusal, in German; its text is the system's.
QString qtFailure(const QSerialPort &serial)
{
    if (const int code = errnoOf(serial))
        return germanError(code);
    switch (serial.error()) {
    case QSerialPort::DeviceNotFoundError:
        return germanError(ENOENT);
    case QSerialPort::PermissionError:
        return germanError(EACCES);
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("der Treiber kann 4800 Baud, 8N1 nicht einstellen");
    default:
        return QStringLiteral("lässt sich nicht öffnen (Fehler %1)").arg(int(serial.error()));
    }
}

} // namespace

Refusal check(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QByteArray native = QFile::encodeName(canonical.isEmpty() ? path : canonical);
    struct stat st { };
    if (::stat(native.constData(), &st) != 0)
        return {germanError(errno)};
    // A stray link to a file, folder or pipe must never be written to.
    if (!S_ISCHR(st.st_mode))
        return {notALine};
    // Our own terminal or the console would take the commands as typing.
    if (unix_device::isSystemTerminal(st.st_rdev, canonical))
        return {QStringLiteral("ist ein Terminal, kein serielles Gerät")};
    if (::access(native.constData(), R_OK | W_OK) != 0) {
        const int code = errno;
        const bool rights = code == EACCES || code == EPERM;
        Refusal why {germanError(code), rights && groupWouldHelp(st)};
        if (rights)
            why.group = groupName(st.st_gid);
        return why;
    }
#if defined(__linux__)
    // sysfs names the driver's kind without opening the device; only
    // where it is silent (ptys) do we have to open it to look.
    if (const QString subsystem = subsystemOf(st.st_rdev); !subsystem.isEmpty()) {
        if (subsystem != QLatin1String("tty"))
            return {notALine};
        return heldElsewhere(path, canonical, st.st_rdev);
    }
#endif
    if (probeIsTerminal(native) == false)
        return {notALine};
    return heldElsewhere(path, canonical, st.st_rdev);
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
        if (errnoOf(serial) == EBUSY)
            return busy(path);
        struct stat st { };
        if (::stat(QFile::encodeName(path).constData(), &st) != 0)
            return {qtFailure(serial)};
        Refusal why {qtFailure(serial), groupWouldHelp(st)};
        why.group = groupName(st.st_gid);
        return why;
    }
    if (errnoOf(serial) == EBUSY)
        return busy(path);
    return {qtFailure(serial)};
}

Refusal claim(QSerialPort &serial)
{
    const int fd = descriptor(serial);
    // Qt's lock file binds only programs that look for it, and TIOCEXCL does
    // not bind root; an flock binds everyone who takes one, root included.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        struct stat st { };
        return ::fstat(fd, &st) == 0 ? busy(st.st_rdev) : Refusal {inUse};
    }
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

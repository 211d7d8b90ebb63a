#include "port/sperrdatei.h"
#include "port/unix_device.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace port::sperrdatei {

namespace {

// Every format keeps its process id at the start; a longer file is no
// reason to read more of it.
constexpr qsizetype lockBytes = 256;
constexpr qsizetype commBytes = 64;

// At most `max` bytes from `fd`. The descriptors here are regular files and
// /proc entries, which answer at once.
QByteArray readBounded(int fd, qsizetype max)
{
    QByteArray bytes(max, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < max) {
        const ssize_t n = ::read(fd, bytes.data() + got, std::size_t(max - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return bytes;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Leading blanks, up to ten digits, then a blank or the end. Zero and
// negatives are no process: kill() would take them for process groups.
pid_t asciiPid(const QByteArray &text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const qsizetype start = i;
    long long value = 0;
    while (i < text.size() && i - start < 10 && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (text[i++] - '0');
    if (i == start || (i < text.size() && !isBlank(text[i])) || value <= 0 || value > INT_MAX)
        return 0;
    return pid_t(value);
}

// The old binary format: the bare int. Any real process id has a zero
// byte in it, which no ASCII lock has.
pid_t binaryPid(const QByteArray &bytes)
{
    std::int32_t value = 0;
    if (bytes.size() != qsizetype(sizeof value) || !bytes.contains('\0'))
        return 0;
    std::memcpy(&value, bytes.constData(), sizeof value);
    return value > 0 ? pid_t(value) : 0;
}

bool runs(pid_t pid)
{
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

const QString inUse = QStringLiteral("wird schon von einem anderen Programm benutzt");

device::Refusal checkOne(const QString &lockPath)
{
    const Inhaber inhaber = lesen(lockPath);
    switch (inhaber.art) {
    case Inhaber::Art::Keiner:
        return {};
    case Inhaber::Art::Unlesbar:
        return {QStringLiteral("Sperrdatei %1 unlesbar, bitte entfernen").arg(lockPath)};
    case Inhaber::Art::Lebend: {
        if (inhaber.pid == ::getpid())
            return {QStringLiteral("wird schon von diesem Programm benutzt")};
        const QString name = programm(inhaber.pid);
        device::Refusal why {inUse
                             + QStringLiteral(" (%1Prozess %2, Sperrdatei %3)")
                                   .arg(name.isEmpty() ? QString() : name + QStringLiteral(", "))
                                   .arg(inhaber.pid)
                                   .arg(lockPath)};
        why.holderPid = int(inhaber.pid);
        why.holderName = name;
        return why;
    }
    case Inhaber::Art::Verwaist:
        // QLockFile would keep a young lock it cannot read; its process is
        // gone either way. One left by root in a folder where only its
        // owner may remove it stays for good: name it, and how to be rid
        // of it, or QSerialPort reports a lock held by nobody.
        if (!verwaiste_entfernen(lockPath, inhaber))
            return {QStringLiteral("Sperrdatei %1 von Prozess %2, der nicht mehr läuft, lässt sich nicht "
                                   "entfernen.\nAbhilfe: sudo rm %1")
                        .arg(lockPath)
                        .arg(inhaber.pid)};
        return {};
    }
    return {};
}

} // namespace

Inhaber lesen(const QString &path)
{
    Inhaber inhaber;
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A name too long for the folder cannot be there either; QSerialPort
        // then fails to take its own and says so.
        const bool absent = errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
        inhaber.art = absent ? Inhaber::Art::Keiner : Inhaber::Art::Unlesbar;
        return inhaber;
    }
    struct stat st { };
    QByteArray bytes;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        bytes = readBounded(fd, lockBytes);
    ::close(fd);
    if (!regular) {
        inhaber.art = Inhaber::Art::Unlesbar;
        return inhaber;
    }
    inhaber.dev = st.st_dev;
    inhaber.ino = st.st_ino;
    inhaber.pid = binaryPid(bytes);
    if (inhaber.pid == 0)
        inhaber.pid = asciiPid(bytes);
    if (inhaber.pid == 0)
        inhaber.art = Inhaber::Art::Unlesbar;
    else
        inhaber.art = runs(inhaber.pid) ? Inhaber::Art::Lebend : Inhaber::Art::Verwaist;
    return inhaber;
}

QString programm(pid_t pid)
{
    const QByteArray comm = QByteArrayLiteral("/proc/") + QByteArray::number(pid) + QByteArrayLiteral("/comm");
    const int fd = ::open(comm.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray name = readBounded(fd, commBytes);
    ::close(fd);
    if (name.endsWith('\n'))
        name.chop(1);
    // Any process may call itself anything; the error box shows it as text.
    for (char &c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return QString::fromUtf8(name);
}

bool verwaiste_entfernen(const QString &path, const Inhaber &inhaber)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    // Another program may have replaced it since; its lock stays.
    if (!S_ISREG(st.st_mode) || st.st_dev != inhaber.dev || st.st_ino != inhaber.ino)
        return false;
    return ::unlink(native.constData()) == 0 || errno == ENOENT;
}

device::Refusal pruefen(const QString &path, const QString &canonical)
{
    // Another program may have opened the device by its other name.
    QStringList lockPaths {unix_device::lockFilePath(path)};
    if (!canonical.isEmpty() && canonical != path)
        lockPaths.append(unix_device::lockFilePath(canonical));
    for (const QString &lockPath : lockPaths) {
        if (lockPath.isEmpty())
            continue;
        if (device::Refusal why = checkOne(lockPath))
            return why;
    }
    return {};
}

} // namespace port::sperrdatei

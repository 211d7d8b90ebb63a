#include "unix_device.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/serial.h>
#endif

namespace port::unix_device {

QString check(const QString &path, bool *accessDenied)
{
    *accessDenied = false;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    // A stray link to a file, folder or pipe must never be written to.
    if (!S_ISCHR(st.st_mode))
        return QStringLiteral("kein serielles Gerät");
    if (::access(native.constData(), R_OK | W_OK) != 0) {
        *accessDenied = errno == EACCES || errno == EPERM;
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    return {};
}

bool accessible(const QString &path)
{
    return ::access(QFile::encodeName(path).constData(), R_OK | W_OK) == 0;
}

int pending(int fd)
{
    int held = 0;
    return ::ioctl(fd, FIONREAD, &held) == 0 ? held : -1;
}

Wait waitReadable(int fd, int ms)
{
    pollfd p {fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return Wait::TimedOut;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? Wait::HungUp : Wait::Readable;
}

void requestLowLatency([[maybe_unused]] int fd)
{
#if defined(__linux__)
    serial_struct ss {};
    if (::ioctl(fd, TIOCGSERIAL, &ss) == 0) {
        ss.flags |= ASYNC_LOW_LATENCY;
        ::ioctl(fd, TIOCSSERIAL, &ss);
    }
#endif
}

} // namespace port::unix_device

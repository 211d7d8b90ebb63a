#include "port/device.h"

#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>

#include <cerrno>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

// The line's own I/O once it is open. Why not QSerialPort: each of its
// reads asks the driver how much it holds (FIONREAD) and polls again, every
// write leaves a write notifier armed that wakes the event loop for
// nothing, and its objects must not be touched from another thread. An
// exchange here is one write, one poll and one read on the descriptor that
// Qt opened, configured and locked.

namespace port::device {

QByteArray takeOver(QSerialPort &serial)
{
    // readAll() first: asking Qt for data arms its read notifier again.
    QByteArray held = serial.readAll();
    for (QSocketNotifier *n : serial.findChildren<QSocketNotifier *>())
        n->setEnabled(false);
    return held;
}

int readSome(QSerialPort &serial, char *buffer, int max, int *error)
{
    const ssize_t n = ::read(descriptor(serial), buffer, std::size_t(max));
    if (n >= 0)
        return int(n); // 0: nothing waiting (VMIN 0); a hang-up shows in the poll
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    *error = errno;
    return -1;
}

bool writeAll(QSerialPort &serial, const char *data, int size, int ms, int *error)
{
    const int fd = descriptor(serial);
    *error = 0;
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, std::size_t(size - done));
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            *error = errno;
            return false;
        }
        // Only a full driver buffer makes us wait for room.
        pollfd p {fd, POLLOUT, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            *error = EIO;
            return false;
        }
    }
    return true;
}

void dropInput(QSerialPort &serial)
{
    ::tcflush(descriptor(serial), TCIFLUSH);
}

unsigned long long identity(const QSerialPort &serial)
{
    struct stat st { };
    return ::fstat(descriptor(serial), &st) == 0 ? st.st_rdev : 0;
}

FailureEvidence evidence(const QSerialPort &serial, const QString &path, unsigned long long identity, int error)
{
    FailureEvidence e;
    e.error = error;
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        e.nodeMissing = errno == ENOENT || errno == ENOTDIR;
    else
        e.otherDevice = !S_ISCHR(st.st_mode) || (identity != 0 && st.st_rdev != identity);
    pollfd p {descriptor(serial), POLLIN, 0};
    e.hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL));
    return e;
}

Wait waitForInput(QSerialPort &serial, int ms)
{
    // A plain poll on the descriptor; the next read pulls the bytes in.
    pollfd p {descriptor(serial), POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return Wait::timed_out;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) ? Wait::hung_up : Wait::readable;
}

} // namespace port::device

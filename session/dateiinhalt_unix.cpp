#include "session/dateiinhalt.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace bxsession {

namespace {

QString nicht_lesbar(int e)
{
    return QStringLiteral("nicht lesbar (%1)").arg(QString::fromLocal8Bit(std::strerror(e)));
}

} // namespace

bool systemdatei(int fd)
{
#ifdef __linux__
    struct statfs fs { };
    if (::fstatfs(fd, &fs) != 0)
        return false;
    return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
#else
    Q_UNUSED(fd)
    return false;
#endif
}

QString systemdatei_text()
{
    return QStringLiteral("eine Datei des Systems (/proc, /sys), keine gewöhnliche Datei");
}

Dateiinhalt dateiinhalt(const QString &pfad, qsizetype max_bytes)
{
    Dateiinhalt d;
    const QByteArray name = QFile::encodeName(pfad);
    // What is plainly no regular file is not even opened: opening a device
    // may already do something.
    struct stat st { };
    if (::stat(name.constData(), &st) != 0) {
        d.fehler = errno == ENOENT ? QStringLiteral("Datei nicht gefunden") : nicht_lesbar(errno);
        return d;
    }
    if (!S_ISREG(st.st_mode)) {
        d.fehler = QStringLiteral("keine gewöhnliche Datei");
        return d;
    }
    // The name may lead elsewhere by now: the descriptor is what counts.
    int fd = -1;
    do
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        d.fehler = errno == ENOENT ? QStringLiteral("Datei nicht gefunden") : nicht_lesbar(errno);
        return d;
    }
    if (::fstat(fd, &st) != 0) {
        d.fehler = nicht_lesbar(errno);
    } else if (!S_ISREG(st.st_mode)) {
        d.fehler = QStringLiteral("keine gewöhnliche Datei");
    } else if (systemdatei(fd)) {
        d.fehler = systemdatei_text();
    } else {
        d.bytes.resize(max_bytes + 1);
        qsizetype da = 0;
        while (da < d.bytes.size()) {
            const ssize_t n = ::read(fd, d.bytes.data() + da, std::size_t(d.bytes.size() - da));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                d.fehler = nicht_lesbar(errno);
                break;
            }
            if (n == 0)
                break;
            da += n;
        }
        d.bytes.truncate(d.fehler.isEmpty() ? da : 0);
    }
    ::close(fd);
    return d;
}

} // namespace bxsession

#include "sim/pty_line.h"

#include "port/port.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/timerfd.h>
#endif

namespace sim {

namespace {

constexpr qint64 byteTimeNs = 10LL * 1000000000LL / 4800;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

PtyLine::PtyLine(int portNumber, Interface &core, QObject *parent)
    : QObject(parent), m_portNumber(portNumber), m_core(core)
{
    m_clock.start();
}

PtyLine::~PtyLine()
{
    closeAll();
}

QString PtyLine::linkPath() const
{
    return port::portsFolder() + QStringLiteral("/com%1").arg(m_portNumber);
}

bool PtyLine::open(QString *error)
{
    const QString link = linkPath();
    const QFileInfo existing(link);
    // Only ever replace a link to a pty, the kind this simulator makes; a
    // user's link to a real adapter stays as it is.
    if (existing.isSymLink()) {
        if (!existing.symLinkTarget().startsWith(QLatin1String("/dev/pts/"))) {
            *error = QStringLiteral("%1 gehört nicht dem Simulator, bleibt unverändert").arg(link);
            return false;
        }
    } else if (existing.exists()) {
        *error = QStringLiteral("%1 ist kein Link des Simulators, bleibt unverändert").arg(link);
        return false;
    }

    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        *error = QStringLiteral("pty: ") + systemError();
        closeAll();
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    m_ptyPath = QString::fromLocal8Bit(::ptsname(m_master));
    // Holding the slave open ourselves keeps the master from reporting a
    // hang-up whenever the panel closes its port, and lets raw mode be set
    // before anyone else opens it.
    m_slave = ::open(QFile::encodeName(m_ptyPath).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio {};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0) {
        *error = QStringLiteral("%1: ").arg(m_ptyPath) + systemError();
        closeAll();
        return false;
    }
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B4800);
    ::cfsetospeed(&tio, B4800);
    ::tcsetattr(m_slave, TCSANOW, &tio);

    QDir().mkpath(port::portsFolder());
    QFile::remove(link);
    if (!QFile::link(m_ptyPath, link)) {
        *error = QStringLiteral("%1 lässt sich nicht anlegen").arg(link);
        closeAll();
        return false;
    }
    m_linked = true;

    m_readNotifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyLine::readMaster);
#if defined(__linux__)
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timerFd >= 0) {
        m_timerNotifier = new QSocketNotifier(m_timerFd, QSocketNotifier::Read, this);
        connect(m_timerNotifier, &QSocketNotifier::activated, this, [this] {
            quint64 expirations = 0;
            [[maybe_unused]] auto n = ::read(m_timerFd, &expirations, sizeof expirations);
            deliverDue();
        });
    }
#endif
    followFault();
    return true;
}

void PtyLine::closeAll()
{
    delete m_readNotifier;
    m_readNotifier = nullptr;
    delete m_timerNotifier;
    m_timerNotifier = nullptr;
    delete m_floodNotifier;
    m_floodNotifier = nullptr;
    for (int *fd : {&m_timerFd, &m_slave, &m_master}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_queue.clear();
    // Remove the link only while it is still ours.
    if (m_linked && QFileInfo(linkPath()).symLinkTarget() == m_ptyPath)
        QFile::remove(linkPath());
    m_linked = false;
}

void PtyLine::hangUp()
{
    if (!isOpen())
        return;
    closeAll();
    emit hungUp();
}

void PtyLine::readMaster()
{
    // One bounded read a time; the notifier calls again while more waits,
    // so a client writing without pause neither grows this nor starves the
    // event loop.
    char buffer[readChunkBytes];
    ssize_t n;
    do
        n = ::read(m_master, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return;
    for (const QByteArray &command : m_core.feed(QByteArray::fromRawData(buffer, int(n)))) {
        emit commandReceived(command);
        const Reply reply = m_core.answer(command);
        if (!isOpen())
            return;
        schedule(command, reply);
    }
    followFault();
}

void PtyLine::followFault()
{
    const bool wanted = isOpen() && m_core.floods();
    if (wanted == flooding())
        return;
    if (!wanted) {
        delete m_floodNotifier;
        m_floodNotifier = nullptr;
        return;
    }
    // Written whenever the pty has room, never waiting for it: a device
    // that no baud rate holds back, and an event loop that stays free.
    m_floodNotifier = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    connect(m_floodNotifier, &QSocketNotifier::activated, this, &PtyLine::writeFlood);
}

void PtyLine::writeFlood()
{
    static const QByteArray pattern = QByteArray("0OK").repeated(readChunkBytes / 3 + 1);
    const ssize_t n = ::write(m_master, pattern.constData() + m_floodOffset, readChunkBytes);
    if (n > 0)
        m_floodOffset = int((m_floodOffset + n) % 3);
}

void PtyLine::schedule(const QByteArray &command, const Reply &reply)
{
    // An interface's buffer is small: what overflows it is lost.
    if (m_queue.size() >= maxQueuedReplies && !reply.hangUp)
        return;
    const qint64 now = m_clock.nsecsElapsed();
    qint64 due = now + qint64(reply.extraDelayMs) * 1000000;
    if (m_lineTiming) {
        // The command crossed the wire before we could see it, then the
        // reply crosses back; the line carries one thing at a time.
        const qint64 start = std::max(now, m_lineFreeNs);
        due = start + (command.size() + reply.bytes.size()) * byteTimeNs + qint64(reply.extraDelayMs) * 1000000;
        m_lineFreeNs = due;
    }
    m_queue.push_back({reply.bytes, due, reply.hangUp});
    deliverDue();
}

void PtyLine::deliverDue()
{
    const qint64 now = m_clock.nsecsElapsed();
    while (!m_queue.empty() && m_queue.front().dueNs <= now) {
        const Pending next = m_queue.front();
        m_queue.pop_front();
        if (next.hangUp) {
            hangUp();
            return;
        }
        if (!next.bytes.isEmpty()) [[maybe_unused]]
            auto n = ::write(m_master, next.bytes.constData(), next.bytes.size());
    }
    armTimer();
}

void PtyLine::armTimer()
{
    if (m_queue.empty())
        return;
    const qint64 wait = std::max<qint64>(m_queue.front().dueNs - m_clock.nsecsElapsed(), 1000);
#if defined(__linux__)
    if (m_timerFd >= 0) {
        itimerspec due {};
        due.it_value.tv_sec = wait / 1000000000;
        due.it_value.tv_nsec = wait % 1000000000;
        ::timerfd_settime(m_timerFd, 0, &due, nullptr);
        return;
    }
#endif
    QTimer::singleShot(int((wait + 999999) / 1000000), Qt::PreciseTimer, this, &PtyLine::deliverDue);
}

bool PtyLine::inUseByOther() const
{
#if defined(__linux__)
    if (m_ptyPath.isEmpty())
        return false;
    const QString self = QString::number(::getpid());
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || !pid.front().isDigit())
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QFileInfo &fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget() == m_ptyPath)
                return true;
    }
#endif
    return false;
}

} // namespace sim

// The poll cycle measured on the thread that runs it: time against the
// line's wire time, the thread's own CPU and how often it sleeps, beside a
// bare client doing the same exchanges.

#include "bench/bench.h"

#include "link/interface_link.h"
#include "port/port.h"
#include "session/sitzung.h"
#include "session/sitzungsthread.h"
#include "tests/support/sim_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

namespace {

// The real port instance, with the bytes and commands crossing it counted.
class CountingPort final : public port::Instance {
public:
    // The program's own instance `nr`, taken before this one stands in for it.
    explicit CountingPort(int nr) : m_real(port::instance(nr)) { }

    int opencom(const char *s) override { return m_real.opencom(s); }
    void dtr(int state) override { m_real.dtr(state); }
    bool sendstring(const char *text) override
    {
        bytes += qint64(std::strlen(text));
        ++exchanges;
        return m_real.sendstring(text);
    }
    int lesen(char *buffer, int max) override
    {
        const int n = m_real.lesen(buffer, max);
        bytes += std::max(n, 0);
        return n;
    }
    void clearbuffer() override { m_real.clearbuffer(); }
    void closecom() override { m_real.closecom(); }
    void waitForInput(int ms) override { m_real.waitForInput(ms); }
    bool vanished() const override { return m_real.vanished(); }
    QString device() const override { return m_real.device(); }
    QString failureReason() const override { return m_real.failureReason(); }
    bool accessDenied() const override { return m_real.accessDenied(); }

    qint64 bytes = 0;
    qint64 exchanges = 0;

private:
    port::Instance &m_real;
};

QStringList simArgs(int interfaces, bool lineTiming)
{
    QStringList args {QStringLiteral("--ports"), interfaces == 2 ? QStringLiteral("2,3") : QStringLiteral("2")};
    if (lineTiming)
        args << QStringLiteral("--line-timing");
    return args;
}

// What the clock, the thread's CPU and its sleeps say over a stretch.
struct Stand {
    double cpuThread = threadCpuMs(), cpuProcess = processCpuMs();
    long wakeups = threadWakeups();
};

void fill(Cycles &f, std::vector<double> times, const Stand &before, double wallMs, double exchanges, double bytes)
{
    const Stand after;
    const double n = double(times.size());
    std::sort(times.begin(), times.end());
    f.medianMs = times[times.size() / 2];
    f.spreadMs = times[times.size() * 9 / 10] - times[times.size() / 10];
    f.wireMs = bytes / n * byteTimeMs;
    f.exchangesPerCycle = exchanges / n;
    f.threadCpuPerExchangeUs = (after.cpuThread - before.cpuThread) * 1e3 / exchanges;
    f.processCpuPerCycleMs = (after.cpuProcess - before.cpuProcess) / n;
    f.processCpuShare = (after.cpuProcess - before.cpuProcess) / wallMs;
    f.wakeupsPerCycle = double(after.wakeups - before.wakeups) / n;
}

} // namespace

Cycles ourCycles(const QString &sim, int interfaces, bool lineTiming, int cycles)
{
    Cycles f;
    sim::SimProcess simulator(sim, simArgs(interfaces, lineTiming), false);
    if (!simulator.start())
        return f;
    auto *first = new CountingPort(1);
    auto *second = new CountingPort(2);
    port::setInstance(1, std::unique_ptr<port::Instance>(first));
    port::setInstance(2, std::unique_ptr<port::Instance>(second));
    {
        // The session's own cycle, driven here rather than by its timer, to
        // time each one.
        bxsession::Sitzung sitzung;
        bxsession::Auftrag auftrag;
        auftrag.zwei = interfaces == 2;
        sitzung.verbinden(auftrag);
        if (sitzung.ist_verbunden()) {
            sitzung.abfrage();
            std::vector<double> times;
            const qint64 bytes = first->bytes + second->bytes;
            const qint64 exchanges = first->exchanges + second->exchanges;
            const Stand before;
            QElapsedTimer all;
            all.start();
            for (int i = 0; i < cycles; ++i) {
                QElapsedTimer t;
                t.start();
                sitzung.abfrage();
                times.push_back(t.nsecsElapsed() / 1e6);
            }
            fill(f, times, before, all.nsecsElapsed() / 1e6, double(first->exchanges + second->exchanges - exchanges),
                 double(first->bytes + second->bytes - bytes));
            f.ok = sitzung.ist_verbunden() && !bxlink::interface_verloren(1) && !bxlink::interface_verloren(2);
            sitzung.trennen();
        }
    }
    port::setInstance(1, nullptr);
    port::setInstance(2, nullptr);
    return f;
}

Cycles bareCycles(const QString &sim, int interfaces, int cycles)
{
    Cycles f;
    sim::SimProcess simulator(sim, simArgs(interfaces, true), false);
    if (!simulator.start())
        return f;
    int fds[2] = {-1, -1};
    for (int k = 0; k < interfaces; ++k) {
        fds[k] = ::open(QFile::encodeName(port::deviceForPort(2 + k)).constData(), O_RDWR | O_NOCTTY);
        if (fds[k] < 0)
            return f;
        termios tio {};
        ::tcgetattr(fds[k], &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fds[k], TCSANOW, &tio);
    }
    // The panel's order: all motors, then all inputs, then the analog pairs.
    struct Exchange {
        int fd;
        QByteArray command;
        int expected;
    };
    std::vector<Exchange> exchanges;
    for (int k = 0; k < interfaces; ++k)
        for (int i = 1; i <= 4; ++i)
            exchanges.push_back({fds[k], "M" + QByteArray::number(i) + "a", 1});
    for (int k = 0; k < interfaces; ++k)
        for (int i = 1; i <= 8; ++i)
            exchanges.push_back({fds[k], "E" + QByteArray::number(i), 3});
    for (int k = 0; k < interfaces; ++k) {
        exchanges.push_back({fds[k], "EX", 3});
        exchanges.push_back({fds[k], "EY", 3});
    }
    std::vector<double> times;
    double bytes = 0;
    Stand before;
    QElapsedTimer all;
    for (int c = 0; c < cycles + 1; ++c) {
        if (c == 1) {
            before = Stand();
            all.start();
        }
        QElapsedTimer t;
        t.start();
        for (const Exchange &x : exchanges) {
            [[maybe_unused]] auto n = ::write(x.fd, x.command.constData(), size_t(x.command.size()));
            int got = 0;
            char buffer[16];
            while (got < x.expected) {
                pollfd p {x.fd, POLLIN, 0};
                if (::poll(&p, 1, 500) <= 0)
                    break;
                const ssize_t r = ::read(x.fd, buffer, sizeof buffer);
                if (r <= 0)
                    break;
                got += int(r);
            }
            bytes += c > 0 ? double(x.command.size() + got) : 0;
        }
        if (c > 0)
            times.push_back(t.nsecsElapsed() / 1e6);
    }
    fill(f, times, before, all.nsecsElapsed() / 1e6, double(exchanges.size()) * cycles, bytes);
    f.ok = true;
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    return f;
}

SessionThread onSessionThread(const QString &sim, int interfaces, int seconds)
{
    SessionThread r;
    sim::SimProcess simulator(sim, simArgs(interfaces, true), false);
    if (!simulator.start())
        return r;
    bxsession::Sitzungsthread thread;
    bxsession::Sitzung *s = thread.sitzung();
    int cycles = 0;
    // Counted through an object that ends with this function: a cycle's
    // report still queued then is dropped with it, instead of counting
    // into a frame that no longer exists.
    QObject zaehler;
    QObject::connect(s, &bxsession::Sitzung::gemessen, &zaehler, [&cycles] { ++cycles; });
    bxsession::Auftrag auftrag;
    auftrag.zwei = interfaces == 2;
    QMetaObject::invokeMethod(
        s, [s, auftrag] { s->verbinden(auftrag); }, Qt::BlockingQueuedConnection);
    // The thread's own figures, read on it.
    auto stand = [s] {
        Stand here;
        QMetaObject::invokeMethod(
            s, [&here] { here = Stand(); }, Qt::BlockingQueuedConnection);
        return here;
    };
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    const int cyclesBefore = cycles;
    const Stand before = stand();
    QElapsedTimer all;
    all.start();
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    const Stand after = stand();
    const double n = double(cycles - cyclesBefore);
    r.ok = n > 0 && s->ist_verbunden();
    r.cyclesPerSecond = n * 1000.0 / double(all.elapsed());
    // Less the one wake-up that reading the figures costs.
    r.wakeupsPerCycle = double(after.wakeups - before.wakeups - 1) / std::max(n, 1.0);
    r.cpuPerCycleMs = (after.cpuThread - before.cpuThread) / std::max(n, 1.0);
    QMetaObject::invokeMethod(
        s, [s] { s->trennen(); }, Qt::BlockingQueuedConnection);
    thread.beenden();
    return r;
}

} // namespace bench

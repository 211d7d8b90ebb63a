#pragma once

// The benchmark's parts: the poll cycle measured directly and on the
// session's own thread, the bare client beside it, the system calls per
// exchange, and the window's figures. Not a test: it only reports.

#include <QString>

#include <algorithm>
#include <vector>

namespace bxwindow {
class TF_BXUSB;
}

namespace bench {

constexpr double byteTimeMs = 10.0 * 1000.0 / 4800.0;

// Median and range of a handful of figures.
struct Spanne {
    double median = 0, min = 0, max = 0;
};
inline Spanne spanne(std::vector<double> v)
{
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v.front(), v.back()};
}

// CPU milliseconds so far: of the calling thread, or of the whole process.
double threadCpuMs();
double processCpuMs();
// Voluntary context switches of the calling thread so far: how often it slept.
long threadWakeups();

// One run of poll cycles driven back to back on the calling thread.
struct Cycles {
    double medianMs = 0, spreadMs = 0, wireMs = 0;
    double exchangesPerCycle = 0;
    double threadCpuPerExchangeUs = 0; // the polling thread's own CPU
    double processCpuPerCycleMs = 0, processCpuShare = 0;
    double wakeupsPerCycle = 0;
    bool ok = false;
};
// The session's own cycle through the link and port layer.
Cycles ourCycles(const QString &sim, int interfaces, bool lineTiming, int cycles);
// The same exchanges from a client with no Qt and no link code at all:
// write, poll, read. What the line, the simulator and the system cost.
Cycles bareCycles(const QString &sim, int interfaces, int cycles);

// The session on its own thread, driven by its own timer, for `seconds`.
struct SessionThread {
    double cyclesPerSecond = 0, wakeupsPerCycle = 0, cpuPerCycleMs = 0;
    bool ok = false;
};
SessionThread onSessionThread(const QString &sim, int interfaces, int seconds);

// System calls per exchange on the polling thread, from strace -c on two
// child runs of different lengths (so set-up cancels out). `breakdown`
// names the calls, per exchange.
struct Syscalls {
    double perExchange = 0;
    QString breakdown;
    bool ok = false;
};
Syscalls syscallsPerExchange(const QString &self);
// The child run that strace watches: `cycles` cycles, one interface.
int straceChild(int argc, char *argv[], const QString &sim, int cycles);

// The window's figures (window_figures.cpp).
bool verbinden(bxwindow::TF_BXUSB &w);
void trennen(bxwindow::TF_BXUSB &w);
long peakRssKiB();
long currentRssKiB();
struct Latency {
    double p90Ms = 0, maxMs = 0, cpuShare = 0;
    bool ok = false;
};
Latency guiLatency(const QString &sim, int interfaces, bool extras);
int childMinimal(int argc, char *argv[]);
int childPanel(int argc, char *argv[], const QString &sim);
int soak(int argc, char *argv[], const QString &sim, int seconds);
long childRss(const QString &self, const QString &mode);

} // namespace bench

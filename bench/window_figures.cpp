// The window's figures: how quickly its thread answers while connected,
// the memory it holds, and the soak run.

#include "bench/bench.h"
#include "tests/support/fenster.h"

#include "link/interface_link.h"
#include "tests/support/sim_process.h"
#include "window/unit1.h"

#include "window/motorgruppe.h"
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace bxwindow;

namespace bench {

namespace {

// A memory figure of this process from /proc/self/status, in KiB:
// "VmHWM" for the peak resident set, "VmRSS" for the resident set now.
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

long peakRssKiB()
{
    return statusKiB("VmHWM");
}
long currentRssKiB()
{
    return statusKiB("VmRSS");
}

bool verbinden(TF_BXUSB &w)
{
    w.b_oeffnenClick();
    QElapsedTimer t;
    t.start();
    while (w.verbindet() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return w.verbunden;
}

void trennen(TF_BXUSB &w)
{
    w.b_schliessenClick();
    QElapsedTimer t;
    t.start();
    while (w.verbunden && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Child modes, so each memory figure comes from a process of its own.
int childMinimal(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget w;
    w.show();
    QTimer::singleShot(300, &app, &QApplication::quit);
    app.exec();
    std::printf("%ld\n", peakRssKiB());
    return 0;
}

int childPanel(int argc, char *argv[], const QString &sim)
{
    QApplication app(argc, argv);
    sim::SimProcess simulator(sim, {QStringLiteral("--ports"), QStringLiteral("2")}, false);
    if (!simulator.start())
        return 1;
    Pultfenster w;
    w.show();
    if (!verbinden(w))
        return 1;
    QTimer::singleShot(2000, &app, &QApplication::quit);
    app.exec();
    std::printf("%ld\n", peakRssKiB());
    return 0;
}

// Polls two simulated interfaces with line timing for `seconds`, driven by
// the window's own timer. Every cycle must reach the wire whole and in
// order, as the simulator's log shows, and memory must hold steady.
int soak(int argc, char *argv[], const QString &sim, int seconds)
{
    QApplication app(argc, argv);
    sim::SimProcess simulator(sim, {QStringLiteral("--ports"), QStringLiteral("2,3"), QStringLiteral("--line-timing")});
    if (!simulator.start())
        return 1;
    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(true);
    if (!verbinden(w))
        return 1;
    for (int n = 1; n <= 8; ++n)
        w.motoren[n]->setItemIndex(n % 3);

    // What one cycle puts on each line, in order. The two lines run side
    // by side, so each keeps its own order and they interleave freely.
    std::map<int, QStringList> pattern;
    for (int port : {2, 3}) {
        for (int m = 1; m <= 4; ++m)
            pattern[port]
                << QStringLiteral("COM%1 M%2%3").arg(port).arg(m).arg(richtung_zeichen((m + 4 * (port - 2)) % 3));
        for (int i = 1; i <= 8; ++i)
            pattern[port] << QStringLiteral("COM%1 E%2").arg(port).arg(i);
        pattern[port] << QStringLiteral("COM%1 EX").arg(port) << QStringLiteral("COM%1 EY").arg(port);
    }

    // Each cycle's report marks its end.
    QElapsedTimer since;
    since.start();
    qint64 ticks = 0, longestGapMs = 0, lastEnd = 0;
    QObject::connect(&w, &TF_BXUSB::gemessen, &app, [&] {
        const qint64 now = since.elapsed();
        if (ticks > 0)
            longestGapMs = std::max(longestGapMs, now - lastEnd);
        lastEnd = now;
        ++ticks;
    });
    std::map<int, qint64> lines;
    std::map<int, bool> started;
    qint64 outOfOrder = 0, ticksLogged = 0;
    auto readLog = [&] {
        for (const QString &line : simulator.takeLog()) {
            const int port = line.startsWith(QLatin1String("COM3 ")) ? 3 : 2;
            const QStringList &p = pattern[port];
            // The probes come first; count from the first cycle on.
            started[port] = started[port] || line == p.first();
            if (!started[port])
                continue;
            outOfOrder += line != p[int(lines[port] % p.size())];
            ++lines[port];
        }
    };
    std::vector<long> rss;
    bool connected = true;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, &app, [&] {
        readLog();
        ticksLogged = ticks;
        rss.push_back(peakRssKiB());
        std::printf("%6lld s  %8lld cycles  longest gap %4lld ms  rss %ld KiB%s\n", since.elapsed() / 1000, ticks,
                    longestGapMs, currentRssKiB(), w.verbunden ? "" : "  DISCONNECTED");
        std::fflush(stdout);
        connected = connected && w.verbunden;
        if (!connected || since.elapsed() >= seconds * 1000LL)
            app.quit();
    });
    sample.start(std::min(60, std::max(1, seconds / 10)) * 1000);
    app.exec(); // quitting closes the window, which disconnects

    const qint64 wholeCycles = std::min(lines[2] / pattern[2].size(), lines[3] / pattern[3].size());
    const long first = rss.size() > 2 ? rss[1] : rss.empty() ? 0 : rss.front();
    const long last = rss.empty() ? 0 : rss.back();
    std::printf("soak: %d s, %lld cycles (%.1f ms each, longest gap %lld ms), %lld whole on the wire, "
                "%lld commands out of order, peak rss %ld -> %ld KiB, %s\n",
                seconds, ticksLogged, double(since.elapsed()) / double(std::max<qint64>(ticksLogged, 1)), longestGapMs,
                wholeCycles, outOfOrder, first, last, connected ? "connected throughout" : "LOST THE CONNECTION");
    const bool steady = last - first < 1024;
    const bool noneMissed = connected && outOfOrder == 0 && wholeCycles == ticksLogged;
    std::printf("soak: memory %s, %s\n", steady ? "steady" : "GREW", noneMissed ? "no missed cycle" : "MISSED CYCLES");
    return steady && noneMissed ? 0 : 1;
}

// How late a 10 ms timer on the window's thread fires while the panel is
// connected at the line's speed: what a click or a repaint waits for.
// With `extras`, the chart is open and a recording runs meanwhile.
Latency guiLatency(const QString &sim, int interfaces, bool extras)
{
    Latency l;
    sim::SimProcess simulator(sim,
                              {QStringLiteral("--ports"), interfaces == 2 ? QStringLiteral("2,3") : QStringLiteral("2"),
                               QStringLiteral("--line-timing")},
                              false);
    if (!simulator.start())
        return l;
    QTemporaryDir dir;
    Pultfenster w;
    w.show();
    w.CheckBox1->setChecked(interfaces == 2);
    if (extras) {
        w.verlauf_zeigen();
        QString fehler;
        if (!w.aufzeichnung_starten(dir.filePath(QStringLiteral("bench.csv")), &fehler))
            return l;
    }
    if (!verbinden(w))
        return l;
    for (int n = 1; n <= 4 * interfaces; ++n)
        w.motoren[n]->setItemIndex(n % 3);
    std::vector<double> late;
    QElapsedTimer since;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        late.push_back(std::max(0.0, since.nsecsElapsed() / 1e6 - 10.0));
        since.start();
    });
    const double cpuBefore = processCpuMs();
    QElapsedTimer all;
    all.start();
    since.start();
    probe.start();
    QEventLoop loop;
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    l.cpuShare = (processCpuMs() - cpuBefore) / double(all.elapsed());
    l.ok = w.verbunden && late.size() > 100;
    std::sort(late.begin(), late.end());
    if (!late.empty()) {
        l.p90Ms = late[late.size() * 9 / 10];
        l.maxMs = late.back();
    }
    trennen(w);
    return l;
}

long childRss(const QString &self, const QString &mode)
{
    QProcess p;
    p.start(self, {mode});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return 0;
    return p.readAllStandardOutput().trimmed().toLong();
}

} // namespace bench

// Measures the poll cycle against the serial line's limit, the CPU it
// burns, the software overhead per exchange, how quickly the window's
// thread answers while connected, and the memory it holds. It runs the
// session's and the window's own code in-process under the offscreen
// platform, connected to bautrix-sim over ptys. Not a test: it only reports.

#include <interface_link.h>
#include <port.h>
#include <serialinstance.h>
#include <sim_process.h>
#include <sitzung.h>
#include <unit1.h>

#include <QApplication>
#include <motorgruppe.h>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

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

constexpr double byteTimeMs = 10.0 * 1000.0 / 4800.0;
constexpr int cycles = 60;

// A real port instance that counts the bytes crossing it.
class CountingPort final : public port::Instance {
public:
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
    port::SerialInstance m_real;
};

double cpuMs()
{
    rusage u {};
    ::getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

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

long peakRssKiB() { return statusKiB("VmHWM"); }
long currentRssKiB() { return statusKiB("VmRSS"); }

struct CycleFigures {
    double medianMs = 0, spreadMs = 0, wireMs = 0, cpuPerCycleMs = 0, cpuShare = 0;
    double perExchangeUs = 0;
    bool ok = false;
};

CycleFigures measure(const QString &sim, int interfaces, bool lineTiming)
{
    CycleFigures f;
    QStringList args {QStringLiteral("--ports"), interfaces == 2 ? QStringLiteral("2,3") : QStringLiteral("2")};
    if (lineTiming)
        args << QStringLiteral("--line-timing");
    sim::SimProcess simulator(sim, args, false);
    if (!simulator.start())
        return f;

    auto *first = new CountingPort;
    auto *second = new CountingPort;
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
            const qint64 bytesBefore = first->bytes + second->bytes;
            const qint64 exchangesBefore = first->exchanges + second->exchanges;
            const double cpuBefore = cpuMs();
            QElapsedTimer all;
            all.start();
            for (int i = 0; i < cycles; ++i) {
                QElapsedTimer t;
                t.start();
                sitzung.abfrage();
                times.push_back(t.nsecsElapsed() / 1e6);
            }
            const double wallMs = all.nsecsElapsed() / 1e6;
            const double cpu = cpuMs() - cpuBefore;
            const double bytesPerCycle = double(first->bytes + second->bytes - bytesBefore) / cycles;
            const double exchangesPerCycle = double(first->exchanges + second->exchanges - exchangesBefore) / cycles;
            std::sort(times.begin(), times.end());
            f.medianMs = times[times.size() / 2];
            f.spreadMs = times[times.size() * 9 / 10] - times[times.size() / 10];
            f.wireMs = bytesPerCycle * byteTimeMs;
            f.cpuPerCycleMs = cpu / cycles;
            f.cpuShare = cpu / wallMs;
            f.perExchangeUs = f.medianMs * 1e3 / exchangesPerCycle;
            f.ok = sitzung.ist_verbunden() && !bxlink::interface_verloren(1) && !bxlink::interface_verloren(2);
            sitzung.trennen();
        }
    }
    port::setInstance(1, nullptr);
    port::setInstance(2, nullptr);
    return f;
}

// The same cycle from a bare client on the pty: no Qt, no link, just write
// and a blocking wait for the reply's bytes. What the line, the simulator
// and the system cost before any of our code runs.
double rawFloorMs(const QString &sim, int interfaces)
{
    sim::SimProcess simulator(sim, {QStringLiteral("--ports"), interfaces == 2 ? QStringLiteral("2,3") : QStringLiteral("2"),
                                    QStringLiteral("--line-timing")}, false);
    if (!simulator.start())
        return 0;
    int fds[2] = {-1, -1};
    for (int k = 0; k < interfaces; ++k) {
        fds[k] = ::open(QFile::encodeName(port::deviceForPort(2 + k)).constData(), O_RDWR | O_NOCTTY);
        if (fds[k] < 0)
            return 0;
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
    for (int c = 0; c < cycles + 1; ++c) {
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
        }
        if (c > 0)
            times.push_back(t.nsecsElapsed() / 1e6);
    }
    for (int fd : fds)
        if (fd >= 0)
            ::close(fd);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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
    TF_BXUSB w;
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
    TF_BXUSB w;
    w.show();
    w.CheckBox1->setChecked(true);
    if (!verbinden(w))
        return 1;
    for (int n = 1; n <= 8; ++n)
        w.motoren[n]->setItemIndex(n % 3);

    // What one cycle puts on the wire, in order.
    QStringList pattern;
    for (int n = 1; n <= 8; ++n)
        pattern << QStringLiteral("COM%1 M%2%3").arg(n <= 4 ? 2 : 3).arg((n - 1) % 4 + 1).arg(richtung_zeichen(n % 3));
    for (int port : {2, 3})
        for (int i = 1; i <= 8; ++i)
            pattern << QStringLiteral("COM%1 E%2").arg(port).arg(i);
    for (int port : {2, 3})
        pattern << QStringLiteral("COM%1 EX").arg(port) << QStringLiteral("COM%1 EY").arg(port);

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
    qint64 lines = 0, outOfOrder = 0, ticksLogged = 0;
    bool started = false;
    auto readLog = [&] {
        for (const QString &line : simulator.takeLog()) {
            // The probes come first; count from the first cycle on.
            started = started || line == pattern.first();
            if (!started)
                continue;
            outOfOrder += line != pattern[int(lines % pattern.size())];
            ++lines;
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

    const qint64 wholeCycles = lines / pattern.size();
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

struct Latency {
    double p90Ms = 0, maxMs = 0, cpuShare = 0;
    bool ok = false;
};

// How late a 10 ms timer on the window's thread fires while the panel is
// connected at the line's speed: what a click or a repaint waits for.
// With `extras`, the chart is open and a recording runs meanwhile.
Latency guiLatency(const QString &sim, int interfaces, bool extras)
{
    Latency l;
    sim::SimProcess simulator(sim, {QStringLiteral("--ports"), interfaces == 2 ? QStringLiteral("2,3") : QStringLiteral("2"),
                                    QStringLiteral("--line-timing")}, false);
    if (!simulator.start())
        return l;
    QTemporaryDir dir;
    TF_BXUSB w;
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
    const double cpuBefore = cpuMs();
    QElapsedTimer all;
    all.start();
    since.start();
    probe.start();
    QEventLoop loop;
    QTimer::singleShot(8000, &loop, &QEventLoop::quit);
    loop.exec();
    probe.stop();
    l.cpuShare = (cpuMs() - cpuBefore) / double(all.elapsed());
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

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString sim = QStringLiteral(BXSIM_PATH);
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0)
        return childMinimal(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--panel") == 0)
        return childPanel(argc, argv, sim);
    if (argc > 2 && std::strcmp(argv[1], "--soak") == 0)
        return soak(argc, argv, sim, std::atoi(argv[2]));

    QApplication app(argc, argv);
    const CycleFigures one = measure(sim, 1, true);
    const CycleFigures two = measure(sim, 2, true);
    const CycleFigures fast = measure(sim, 1, false);
    const Latency gui1 = guiLatency(sim, 1, false);
    const Latency gui2 = guiLatency(sim, 2, false);
    const Latency gui2extras = guiLatency(sim, 2, true);
    const double floorMs = rawFloorMs(sim, 1);
    const double floorMs2 = rawFloorMs(sim, 2);
    const QString self = QCoreApplication::applicationFilePath();
    const long panelKiB = childRss(self, QStringLiteral("--panel"));
    const long minimalKiB = childRss(self, QStringLiteral("--minimal"));
    if (!one.ok || !two.ok || !fast.ok || !gui1.ok || !gui2.ok || !gui2extras.ok || !floorMs || !floorMs2 || !panelKiB || !minimalKiB) {
        std::fprintf(stderr, "bench: a measurement failed\n");
        return 1;
    }
    const double memRatio = double(panelKiB) / double(minimalKiB);

    std::printf("%-34s %12s %12s %10s %10s\n", "figure", "value", "spread", "target", "ratio");
    auto cycleRow = [](const char *name, const CycleFigures &c) {
        std::printf("%-34s %9.1f ms %9.2f ms %10s %10.3f\n", name, c.medianMs, c.spreadMs, "<= 1.05",
                    c.medianMs / c.wireMs);
    };
    cycleRow("cycle time, 1 interface", one);
    cycleRow("cycle time, 2 interfaces", two);
    std::printf("%-34s %9.1f ms %12s %10s %10s\n", "  wire time, 1 interface", one.wireMs, "", "", "");
    std::printf("%-34s %9.1f ms %12s %10s %10s\n", "  wire time, 2 interfaces", two.wireMs, "", "", "");
    std::printf("%-34s %9.1f ms %12s %10s %10.3f\n", "  bare pty client, 1 interface", floorMs, "", "",
                floorMs / one.wireMs);
    std::printf("%-34s %9.1f ms %12s %10s %10.3f\n", "  bare pty client, 2 interfaces", floorMs2, "", "",
                floorMs2 / two.wireMs);
    std::printf("%-34s %9.1f ms %12s %10s %10.3f\n", "  our cycle over bare, 1 interface", one.medianMs - floorMs, "",
                "", one.medianMs / floorMs);
    std::printf("%-34s %9.1f ms %12s %10s %10.3f\n", "  our cycle over bare, 2 interfaces", two.medianMs - floorMs2, "",
                "", two.medianMs / floorMs2);
    std::printf("%-34s %9.3f ms %12s %10s %9.2f%%\n", "CPU per cycle, 1 interface", one.cpuPerCycleMs, "", "<= 2 %",
                one.cpuShare * 100);
    std::printf("%-34s %9.3f ms %12s %10s %9.2f%%\n", "CPU per cycle, 2 interfaces", two.cpuPerCycleMs, "", "<= 2 %",
                two.cpuShare * 100);
    std::printf("%-34s %9.1f us %9.2f ms %10s %10s\n", "time per exchange, no line timing", fast.perExchangeUs,
                fast.spreadMs, "<= 100 us", "");
    auto guiRow = [](const char *name, const Latency &l) {
        std::printf("%-34s %9.1f ms %9.1f ms %10s %9.2f%%\n", name, l.p90Ms, l.maxMs, "<= 20/50", l.cpuShare * 100);
    };
    std::printf("%-34s %12s %12s %10s %10s\n", "GUI timer lateness (line timing)", "p90", "max", "target", "CPU");
    guiRow("  1 interface", gui1);
    guiRow("  2 interfaces", gui2);
    guiRow("  2 interfaces, chart + recording", gui2extras);
    std::printf("%-34s %9.1f MB %12s %10s %10.3f\n", "peak RSS, connected to 1 interface", panelKiB / 1024.0, "",
                "<= 1.3", memRatio);
    std::printf("%-34s %9.1f MB %12s %10s %10s\n", "  minimal Qt Widgets window", minimalKiB / 1024.0, "", "", "");

    QJsonObject j {
        {"cycle_ms_1", one.medianMs},        {"cycle_spread_ms_1", one.spreadMs},
        {"wire_ms_1", one.wireMs},           {"cycle_ms_2", two.medianMs},
        {"cycle_spread_ms_2", two.spreadMs}, {"wire_ms_2", two.wireMs},
        {"cpu_ms_per_cycle_1", one.cpuPerCycleMs}, {"cpu_share_1", one.cpuShare},
        {"cpu_ms_per_cycle_2", two.cpuPerCycleMs}, {"cpu_share_2", two.cpuShare},
        {"exchange_us", fast.perExchangeUs}, {"bare_client_ms_1", floorMs},
        {"bare_client_ms_2", floorMs2}, {"cycle_over_bare_ratio_1", one.medianMs / floorMs},
        {"cycle_over_bare_ratio_2", two.medianMs / floorMs2}, {"rss_kib", double(panelKiB)},
        {"rss_minimal_kib", double(minimalKiB)},
        {"cycle_ratio_1", one.medianMs / one.wireMs}, {"cycle_ratio_2", two.medianMs / two.wireMs},
        {"rss_ratio", memRatio},
        {"gui_late_p90_ms_1", gui1.p90Ms}, {"gui_late_max_ms_1", gui1.maxMs},
        {"gui_late_p90_ms_2", gui2.p90Ms}, {"gui_late_max_ms_2", gui2.maxMs},
        {"cpu_share_window_2", gui2.cpuShare}, {"cpu_share_window_2_chart_recording", gui2extras.cpuShare},
        {"gui_late_p90_ms_2_chart_recording", gui2extras.p90Ms},
    };
    std::printf("%s\n", QJsonDocument(j).toJson(QJsonDocument::Compact).constData());
    return 0;
}

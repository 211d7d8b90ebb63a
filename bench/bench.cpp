// Measures the poll cycle against the serial line's limit, the CPU it
// burns beside a bare client's, the system calls and wake-ups per
// exchange, how quickly the window's thread answers while connected, and
// the memory it holds. It runs the session's and the window's own code
// in-process under the offscreen platform, connected to bautrix-sim over
// ptys. Not a test: it only reports.
//
// On a shared machine single runs scatter, so the cycle figures are the
// median and range of several runs, one and two interfaces alternating,
// each beside a bare client measured the same way in the same run.

#include "bench/bench.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace {

constexpr int runs = 5;
constexpr int cyclesPerRun = 30;

using bench::Spanne;

QJsonArray json(const Spanne &s)
{
    return {s.median, s.min, s.max};
}

void row(const char *name, const Spanne &s, const char *unit, const char *target, const QString &note = {})
{
    std::printf("%-40s %9.3f %-3s %9.3f .. %-9.3f %8s  %s\n", name, s.median, unit, s.min, s.max, target,
                qPrintable(note));
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString sim = QStringLiteral(BXSIM_PATH);
    if (argc > 1 && std::strcmp(argv[1], "--minimal") == 0)
        return bench::childMinimal(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--panel") == 0)
        return bench::childPanel(argc, argv, sim);
    if (argc > 2 && std::strcmp(argv[1], "--soak") == 0)
        return bench::soak(argc, argv, sim, std::atoi(argv[2]));
    if (argc > 2 && std::strcmp(argv[1], "--strace-child") == 0)
        return bench::straceChild(argc, argv, sim, std::atoi(argv[2]));

    QApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();

    // Per run: ratio to the wire, CPU per exchange of ours and the bare
    // client's, their quotient, wake-ups per cycle, process CPU per cycle.
    std::vector<double> ratio[2], bareRatio[2], cpu[2], bareCpu[2], cpuOverBare[2], wakeups[2], processCpu[2], share[2],
        twoOverOneWire, oneWireMs;
    bool ok = true;
    for (int r = 0; r < runs && ok; ++r) {
        double oneWire = 0;
        for (int k = 0; k < 2; ++k) {
            const int interfaces = k + 1;
            // Which goes first changes from run to run, so neither always
            // finds the machine as the other left it.
            bench::Cycles ours, bare;
            if (r % 2 == 0) {
                ours = bench::ourCycles(sim, interfaces, true, cyclesPerRun);
                bare = bench::bareCycles(sim, interfaces, cyclesPerRun);
            } else {
                bare = bench::bareCycles(sim, interfaces, cyclesPerRun);
                ours = bench::ourCycles(sim, interfaces, true, cyclesPerRun);
            }
            ok = ok && ours.ok && bare.ok;
            ratio[k].push_back(ours.medianMs / ours.wireMs);
            bareRatio[k].push_back(bare.medianMs / bare.wireMs);
            cpu[k].push_back(ours.threadCpuPerExchangeUs);
            bareCpu[k].push_back(bare.threadCpuPerExchangeUs);
            cpuOverBare[k].push_back(ours.threadCpuPerExchangeUs / bare.threadCpuPerExchangeUs);
            wakeups[k].push_back(ours.wakeupsPerCycle);
            processCpu[k].push_back(ours.processCpuPerCycleMs);
            share[k].push_back(ours.processCpuShare * 100);
            if (k == 0) {
                oneWire = ours.wireMs;
                oneWireMs.push_back(oneWire);
            } else
                twoOverOneWire.push_back(ours.medianMs / oneWire);
        }
        std::fprintf(stderr, "bench: run %d of %d done\n", r + 1, runs);
    }
    const bench::Cycles fast = bench::ourCycles(sim, 1, false, 60);
    const bench::SessionThread thread1 = bench::onSessionThread(sim, 1, 3);
    const bench::SessionThread thread2 = bench::onSessionThread(sim, 2, 3);
    const bench::Syscalls calls = bench::syscallsPerExchange(self);
    const bench::Latency gui1 = bench::guiLatency(sim, 1, false);
    const bench::Latency gui2 = bench::guiLatency(sim, 2, false);
    const bench::Latency gui2extras = bench::guiLatency(sim, 2, true);
    const long panelKiB = bench::childRss(self, QStringLiteral("--panel"));
    const long minimalKiB = bench::childRss(self, QStringLiteral("--minimal"));
    if (!ok || !fast.ok || !thread1.ok || !thread2.ok || !calls.ok || !gui1.ok || !gui2.ok || !gui2extras.ok
        || !panelKiB || !minimalKiB) {
        std::fprintf(stderr, "bench: a measurement failed %s\n", qPrintable(calls.breakdown));
        return 1;
    }
    const double memRatio = double(panelKiB) / double(minimalKiB);

    std::printf("%d runs of %d cycles each, one and two interfaces alternating, line timing on\n", runs, cyclesPerRun);
    std::printf("%-40s %13s %22s %8s\n", "figure", "median", "range", "target");
    const char *names[2][6]
        = {{"cycle / wire, 1 interface", "  bare client / wire, 1 interface", "CPU per exchange, poll thread, 1 if.",
            "  bare client, 1 interface", "  ours / bare client, 1 interface", "wake-ups per cycle, 1 interface"},
           {"cycle / wire, 2 interfaces", "  bare client / wire, 2 interfaces", "CPU per exchange, poll thread, 2 if.",
            "  bare client, 2 interfaces", "  ours / bare client, 2 interfaces", "wake-ups per cycle, 2 interfaces"}};
    for (int k = 0; k < 2; ++k) {
        row(names[k][0], bench::spanne(ratio[k]), "", "<= 1.05");
        row(names[k][1], bench::spanne(bareRatio[k]), "", "");
        row(names[k][2], bench::spanne(cpu[k]), "us", "");
        row(names[k][3], bench::spanne(bareCpu[k]), "us", "");
        row(names[k][4], bench::spanne(cpuOverBare[k]), "", "<= 1.3");
        row(names[k][5], bench::spanne(wakeups[k]), "", "", QStringLiteral("(%1 exchanges)").arg(14 * (k + 1)));
    }
    // Driven from here, one cycle after the other, the two lines take their
    // turns: that mode's goal is the cycle / wire row above. Only the
    // session's own thread runs the two lines side by side, and only there
    // does a two-interface cycle have to fit in about one line's time.
    row("2-interface cycle / 1 line's wire, 1 thread", bench::spanne(twoOverOneWire), "", "",
        QStringLiteral("(lines in turn: about 2 expected)"));
    const double oneWireMedian = bench::spanne(oneWireMs).median;
    const double threadCycleMs = 1000.0 / thread2.cyclesPerSecond;
    std::printf("%-40s %9.3f %-3s %22s %8s  %.1f ms / %.1f ms\n", "2-interface cycle / 1 line's wire, sess. th.",
                threadCycleMs / oneWireMedian, "", "", "<= 1.10", threadCycleMs, oneWireMedian);
    row("process CPU per cycle, 1 interface", bench::spanne(processCpu[0]), "ms", "",
        QStringLiteral("%1 %").arg(bench::spanne(share[0]).median, 0, 'f', 2));
    row("process CPU per cycle, 2 interfaces", bench::spanne(processCpu[1]), "ms", "",
        QStringLiteral("%1 %").arg(bench::spanne(share[1]).median, 0, 'f', 2));
    std::printf("%-40s %9.2f %-3s %22s %8s  %s\n", "system calls per exchange, poll thread", calls.perExchange, "", "",
                "<= 4", qPrintable(calls.breakdown));
    std::printf("%-40s %9.2f %-3s %22s %8s  %.1f cycles/s, CPU %.3f ms/cycle\n",
                "session thread: wake-ups per cycle, 1 if.", thread1.wakeupsPerCycle, "", "", "",
                thread1.cyclesPerSecond, thread1.cpuPerCycleMs);
    std::printf("%-40s %9.2f %-3s %22s %8s  %.1f cycles/s, CPU %.3f ms/cycle\n",
                "session thread: wake-ups per cycle, 2 if.", thread2.wakeupsPerCycle, "", "", "",
                thread2.cyclesPerSecond, thread2.cpuPerCycleMs);
    std::printf("%-40s %9.1f us %22s %8s  spread %.2f ms\n", "time per exchange, no line timing",
                fast.medianMs * 1e3 / fast.exchangesPerCycle, "", "<= 100", fast.spreadMs);
    auto guiRow = [](const char *name, const bench::Latency &l) {
        std::printf("%-40s %6.1f ms p90 %6.1f ms max %10s  CPU %.2f %%\n", name, l.p90Ms, l.maxMs, "<= 20/50",
                    l.cpuShare * 100);
    };
    guiRow("GUI timer lateness, 1 interface", gui1);
    guiRow("GUI timer lateness, 2 interfaces", gui2);
    guiRow("  2 interfaces, chart + recording", gui2extras);
    std::printf("%-40s %9.1f MB %22s %8s  ratio %.3f to a minimal window (%.1f MB)\n",
                "peak RSS, connected to 1 interface", panelKiB / 1024.0, "", "<= 1.3", memRatio, minimalKiB / 1024.0);

    QJsonObject j {
        {"runs", runs},
        {"cycle_ratio_1", json(bench::spanne(ratio[0]))},
        {"cycle_ratio_2", json(bench::spanne(ratio[1]))},
        {"bare_ratio_1", json(bench::spanne(bareRatio[0]))},
        {"bare_ratio_2", json(bench::spanne(bareRatio[1]))},
        {"cpu_us_per_exchange_1", json(bench::spanne(cpu[0]))},
        {"cpu_us_per_exchange_2", json(bench::spanne(cpu[1]))},
        {"bare_cpu_us_per_exchange_1", json(bench::spanne(bareCpu[0]))},
        {"bare_cpu_us_per_exchange_2", json(bench::spanne(bareCpu[1]))},
        {"cpu_over_bare_1", json(bench::spanne(cpuOverBare[0]))},
        {"cpu_over_bare_2", json(bench::spanne(cpuOverBare[1]))},
        {"wakeups_per_cycle_1", json(bench::spanne(wakeups[0]))},
        {"wakeups_per_cycle_2", json(bench::spanne(wakeups[1]))},
        {"two_cycle_over_one_wire", json(bench::spanne(twoOverOneWire))},
        {"two_cycle_over_one_wire_session_thread", threadCycleMs / oneWireMedian},
        {"process_cpu_ms_per_cycle_1", json(bench::spanne(processCpu[0]))},
        {"process_cpu_ms_per_cycle_2", json(bench::spanne(processCpu[1]))},
        {"syscalls_per_exchange", calls.perExchange},
        {"syscalls", calls.breakdown},
        {"session_thread_wakeups_per_cycle_1", thread1.wakeupsPerCycle},
        {"session_thread_wakeups_per_cycle_2", thread2.wakeupsPerCycle},
        {"exchange_us", fast.medianMs * 1e3 / fast.exchangesPerCycle},
        {"gui_late_p90_ms_1", gui1.p90Ms},
        {"gui_late_max_ms_1", gui1.maxMs},
        {"gui_late_p90_ms_2", gui2.p90Ms},
        {"gui_late_max_ms_2", gui2.maxMs},
        {"cpu_share_window_2", gui2.cpuShare},
        {"cpu_share_window_2_chart_recording", gui2extras.cpuShare},
        {"gui_late_p90_ms_2_chart_recording", gui2extras.p90Ms},
        {"rss_kib", double(panelKiB)},
        {"rss_minimal_kib", double(minimalKiB)},
        {"rss_ratio", memRatio},
    };
    std::printf("%s\n", QJsonDocument(j).toJson(QJsonDocument::Compact).constData());
    return 0;
}

// The class link's figures: the class stop from the teacher's button to
// the last off on the wire of N window-less stations (each against its own
// simulator), over 50 stops at random phases of the cycle; the CPU and
// memory of a station with the link and without; the broker's with N
// stations at 2 readings a second.
//
//   bautrix-bench-klasse [N]     (30 by default)

#include "tests/support/klassenbroker.h"
#include "tests/support/sim_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

struct Station {
    QString name;
    std::unique_ptr<sim::SimProcess> sim;
    QProcess pult;
    QTemporaryDir ordner;
    QLocalSocket steuerung;
    QStringList log;
};

QString steueradresse(Station &s)
{
    return s.ordner.filePath(QStringLiteral("control"));
}

bool starten(Station &s, const Klassenbroker *b)
{
    s.sim = std::make_unique<sim::SimProcess>(
        QStringLiteral(BXSIM_PATH),
        QStringList {QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--line-timing")});
    if (!s.sim->start())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    s.pult.setProcessEnvironment(env);
    s.pult.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QStringList args {QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("2"),
                      QStringLiteral("--control"), steueradresse(s)};
    if (b)
        args += b->station_args(s.name);
    s.pult.start(QStringLiteral(BXUSB_PATH), args);
    return s.pult.waitForStarted(5000);
}

bool bereit(Station &s, bool klasse)
{
    QByteArray err;
    const bool ok = QTest::qWaitFor(
        [&] {
            s.pult.waitForReadyRead(20);
            err += s.pult.readAllStandardError();
            return err.contains("verbunden mit 1 Interface") && (!klasse || err.contains("Klasse: verbunden"));
        },
        30000);
    if (!ok)
        return false;
    s.steuerung.connectToServer(steueradresse(s));
    return s.steuerung.waitForConnected(5000) && s.steuerung.waitForReadyRead(5000) && (s.steuerung.readAll(), true);
}

bool auf_der_leitung(Station &s, const QStringList &zeilen)
{
    s.log += s.sim->takeLog();
    return std::all_of(zeilen.begin(), zeilen.end(), [&](const QString &z) { return s.log.contains(z); });
}

const QStringList an {QStringLiteral("COM2 M1r"), QStringLiteral("COM2 M2r"), QStringLiteral("COM2 M3r"),
                      QStringLiteral("COM2 M4r")};
const QStringList aus {QStringLiteral("COM2 M1a"), QStringLiteral("COM2 M2a"), QStringLiteral("COM2 M3a"),
                       QStringLiteral("COM2 M4a")};

struct Prozesswerte {
    double cpu_ms = 0;
    double rss_kb = 0;
};

Prozesswerte prozess(qint64 pid)
{
    Prozesswerte w;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> f = stat.readAll().split(')').value(1).trimmed().split(' ');
        // utime and stime, fields 14 and 15 of the whole line.
        w.cpu_ms = (f.value(11).toDouble() + f.value(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &z : status.readAll().split('\n'))
            if (z.startsWith("VmRSS:"))
                w.rss_kb = z.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return w;
}

double quantil(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const int stopps = 50;
    const int messdauer_s = 20;

    // A station alone, without the link and with it (to a broker), idle:
    // CPU over the same time, memory at its end.
    Klassenbroker b;
    if (!b.starten()) {
        std::fprintf(stderr, "broker does not start\n");
        return 1;
    }
    for (const bool mit : {false, true}) {
        Station s;
        s.name = QStringLiteral("allein");
        if (!starten(s, mit ? &b : nullptr) || !bereit(s, mit))
            return 1;
        const Prozesswerte v = prozess(s.pult.processId());
        QTest::qWait(messdauer_s * 1000);
        const Prozesswerte w = prozess(s.pult.processId());
        std::printf("station %s class link: CPU %.2f %% of a core, RSS %.1f MiB\n", mit ? "with" : "without",
                    (w.cpu_ms - v.cpu_ms) / (messdauer_s * 10.0), w.rss_kb / 1024.0);
        s.pult.terminate();
        s.pult.waitForFinished(5000);
    }

    std::vector<std::unique_ptr<Station>> stationen;
    for (int i = 1; i <= n; ++i) {
        auto s = std::make_unique<Station>();
        s->name = QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'));
        if (!starten(*s, &b))
            return 1;
        stationen.push_back(std::move(s));
    }
    for (auto &s : stationen) {
        if (!bereit(*s, true)) {
            std::fprintf(stderr, "%s not ready\n", qPrintable(s->name));
            return 1;
        }
    }
    // The broker with N stations at 2 readings a second.
    {
        const Prozesswerte v = prozess(b.pid());
        QTest::qWait(messdauer_s * 1000);
        const Prozesswerte w = prozess(b.pid());
        std::printf("broker, %d stations at 2 readings/s: CPU %.2f %% of a core, RSS %.1f MiB\n", n,
                    (w.cpu_ms - v.cpu_ms) / (messdauer_s * 10.0), w.rss_kb / 1024.0);
    }

    Klassenhoerer lehrer(b, {}, QStringLiteral("lehrer"), QStringLiteral("bench-lehrer"));
    if (!lehrer.verbunden())
        return 1;
    std::vector<double> ms;
    for (int k = 0; k < stopps; ++k) {
        for (auto &s : stationen) {
            s->log.clear();
            // The program's own stop releases the class's stop before.
            s->steuerung.write(R"({"cmd":"stop"})"
                               "\n"
                               R"({"cmd":"motors","dirs":"rrrr"})"
                               "\n");
            s->steuerung.flush();
        }
        const bool laufen = QTest::qWaitFor(
            [&] {
                return std::all_of(stationen.begin(), stationen.end(), [](auto &s) { return auf_der_leitung(*s, an); });
            },
            20000);
        if (!laufen) {
            std::fprintf(stderr, "motors did not start\n");
            return 1;
        }
        for (auto &s : stationen) {
            s->steuerung.readAll();
            s->log.clear();
        }
        // A random phase of the 100 ms cycle.
        QTest::qWait(int(QRandomGenerator::global()->bounded(100, 200)));
        QElapsedTimer t;
        t.start();
        lehrer.mqtt().senden(QStringLiteral("bautrix/7b/stopp"), R"({"von":"Lehrerpult"})", 1, false);
        std::vector<bool> fertig(stationen.size(), false);
        std::size_t offen = stationen.size();
        double letzte = 0;
        while (offen > 0 && t.elapsed() < 10000) {
            for (std::size_t i = 0; i < stationen.size(); ++i) {
                if (!fertig[i] && auf_der_leitung(*stationen[i], aus)) {
                    fertig[i] = true;
                    --offen;
                    letzte = double(t.nsecsElapsed()) / 1e6;
                }
            }
        }
        if (offen > 0) {
            std::fprintf(stderr, "stop %d: %zu stations did not stop\n", k, offen);
            return 1;
        }
        ms.push_back(letzte);
    }
    std::printf("class stop, button to the last off of %d stations, %d stops: p50 %.1f ms, p90 %.1f ms, max %.1f ms\n",
                n, stopps, quantil(ms, 0.5), quantil(ms, 0.9), quantil(ms, 1.0));
    for (auto &s : stationen) {
        s->pult.terminate();
        s->pult.waitForFinished(5000);
    }
    return 0;
}

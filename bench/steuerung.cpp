// Benchmark of the control socket beside the whole window, against
// bautrix-sim with line timing: a client's motor command to the wire, the
// same through the browser bridge, a cycle's event to a watching client,
// and the process's CPU with sixteen watching clients (in another process)
// against none.

#include "bench/bench.h"
#include "bench/warten.h"
#include "tests/support/fenster.h"

#include "bruecke/bruecke.h"
#include "control/steuerserver.h"
#include "tests/support/sim_process.h"
#include "window/unit1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

using namespace bxwindow;

namespace {

using bench::quantil;
using bench::warten;
using bench::warten_bis;

// The whole process's CPU share in percent over `ms`.
double cpu_anteil(int ms)
{
    const double vorher = bench::processCpuMs();
    QElapsedTimer t;
    t.start();
    warten(ms);
    return 100.0 * (bench::processCpuMs() - vorher) / double(t.elapsed());
}

const char *beobachter_skript = R"(
import socket, sys, select
socks = []
for i in range(int(sys.argv[2])):
    s = socket.socket(socket.AF_UNIX)
    s.connect(sys.argv[1])
    s.sendall(b'{"cmd":"watch","on":true}\n')
    socks.append(s)
print("bereit", flush=True)
while True:
    r, _, _ = select.select(socks, [], [])
    for s in r:
        if not s.recv(65536):
            sys.exit(0)
)";

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    sim::SimProcess simulator(QStringLiteral(BXSIM_PATH),
                              {QStringLiteral("--line-timing"), QStringLiteral("--ports"), QStringLiteral("2")});
    if (!simulator.start()) {
        std::fprintf(stderr, "bench: the simulator did not start\n");
        return 1;
    }
    QTemporaryDir ordner;
    const QString adresse = ordner.path() + QStringLiteral("/control");
    Pultfenster w;
    w.show();
    bxcontrol::Steuerserver server(w.sitzung(), adresse);
    if (!server.starten()) {
        std::fprintf(stderr, "bench: %s\n", qPrintable(server.zustand_text()));
        return 1;
    }
    w.b_oeffnenClick();
    if (!warten_bis([&] { return w.verbunden; }, 10000)) {
        std::fprintf(stderr, "bench: the window did not connect\n");
        return 1;
    }

    // Each cycle's end, stamped on the session's thread, by its time.
    QElapsedTimer uhr;
    uhr.start();
    std::mutex sperre;
    std::map<qint64, double> zyklus_ende;
    QObject::connect(
        w.sitzung(), &bxsession::Sitzung::gemessen, w.sitzung(),
        [&](const bxsession::Messung &m) {
            const std::lock_guard<std::mutex> g(sperre);
            zyklus_ende[m.zeit_ms] = double(uhr.nsecsElapsed()) / 1e6;
        },
        Qt::DirectConnection);

    QLocalSocket client;
    client.connectToServer(adresse);
    if (!client.waitForConnected(3000))
        return 1;
    std::vector<double> ereignis_ms;
    QByteArray rest;
    QObject::connect(&client, &QLocalSocket::readyRead, &client, [&] {
        const double jetzt = double(uhr.nsecsElapsed()) / 1e6;
        rest += client.readAll();
        qsizetype e;
        while ((e = rest.indexOf('\n')) >= 0) {
            const QJsonObject o = QJsonDocument::fromJson(rest.left(e)).object();
            rest.remove(0, e + 1);
            if (o.value(QLatin1String("event")).toString() != QLatin1String("cycle"))
                continue;
            const auto zeit = qint64(o.value(QLatin1String("t")).toDouble() * 1000.0 + 0.5);
            const std::lock_guard<std::mutex> g(sperre);
            if (const auto it = zyklus_ende.find(zeit); it != zyklus_ende.end())
                ereignis_ms.push_back(jetzt - it->second);
        }
    });
    client.write("{\"cmd\":\"watch\",\"on\":true}\n");

    // A motor command to the wire: from the write to the simulator's log
    // line, 40 times, alternating the direction.
    auto zum_draht = [&](const std::function<void(const QByteArray &)> &senden) {
        std::vector<double> ms;
        simulator.takeLog();
        for (int i = 0; i < 40; ++i) {
            const char dir = i % 2 ? 'l' : 'r';
            const QString erwartet = QStringLiteral("COM2 M1%1").arg(QLatin1Char(dir));
            QElapsedTimer t;
            t.start();
            senden(QStringLiteral("{\"cmd\":\"motor\",\"nr\":1,\"dir\":\"%1\"}").arg(QLatin1Char(dir)).toUtf8());
            bool gesehen = false;
            while (!gesehen && t.elapsed() < 3000) {
                QCoreApplication::processEvents();
                simulator.waitForLog(1, 50);
                for (const QString &z : simulator.takeLog())
                    gesehen = gesehen || z == erwartet;
            }
            if (gesehen)
                ms.push_back(double(t.nsecsElapsed()) / 1e6);
            // Somewhere else in the next cycle each time.
            warten(37 * (i % 5));
        }
        return ms;
    };
    const std::vector<double> motor_ms = zum_draht([&](const QByteArray &z) {
        client.write(z + '\n');
        client.flush();
    });

    // The same through the browser bridge, as the motor block sends it.
    bxbruecke::Bruecke bruecke(w.sitzung(), {0, {}, {}});
    std::vector<double> bruecke_ms;
    if (bruecke.erlauben(true)) {
        QWebSocket tab(QStringLiteral("http://127.0.0.1:8000"));
        bool gepaart = false;
        QObject::connect(&tab, &QWebSocket::textMessageReceived, &tab,
                         [&](const QString &t) { gepaart = gepaart || t.contains(QLatin1String("\"paired\"")); });
        tab.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(bruecke.port())));
        warten_bis([&] { return tab.state() == QAbstractSocket::ConnectedState; }, 5000);
        tab.sendTextMessage(QStringLiteral(R"({"cmd":"pair","code":"%1"})").arg(bruecke.code()));
        warten_bis([&] { return gepaart; }, 5000);
        // The lease, as the extension keeps it.
        QTimer lease;
        QObject::connect(&lease, &QTimer::timeout, &tab,
                         [&] { tab.sendTextMessage(QStringLiteral(R"({"cmd":"status"})")); });
        lease.start(250);
        if (gepaart)
            bruecke_ms = zum_draht([&](const QByteArray &z) {
                tab.sendTextMessage(QString::fromUtf8(z));
                tab.flush();
            });
        lease.stop();
        tab.close();
    }
    bruecke.erlauben(false);
    // One cycle of one interface on the wire: 66 bytes at 4800 baud.
    const double zyklus = 66 * bench::byteTimeMs;

    // From here on only the other process's clients are connected.
    client.abort();
    warten(1000);
    const double cpu_keiner = cpu_anteil(8000);
    QProcess beobachter;
    beobachter.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"), QString::fromLatin1(beobachter_skript), adresse, QStringLiteral("16")});
    if (!beobachter.waitForStarted()
        || !warten_bis([&] { return beobachter.readAllStandardOutput().contains("bereit"); }, 10000)) {
        std::fprintf(stderr, "bench: the watching clients did not start: %s\n",
                     beobachter.readAllStandardError().constData());
        return 1;
    }
    warten(1000);
    const double cpu_16 = cpu_anteil(8000);
    beobachter.kill();
    beobachter.waitForFinished();

    std::printf("%-44s %9s %9s %12s\n", "control socket", "p50", "p90", "goal");
    std::printf("%-44s %6.1f ms %6.1f ms %9s %.1f  (%zu of 40; a cycle is %.1f ms on the wire)\n",
                "motor command to the wire", quantil(motor_ms, 0.5), quantil(motor_ms, 0.9), "p90 <=", zyklus + 20,
                motor_ms.size(), zyklus);
    std::printf("%-44s %6.1f ms %6.1f ms %9s %.1f  (%zu of 40)\n", "motor request to the wire, browser bridge",
                quantil(bruecke_ms, 0.5), quantil(bruecke_ms, 0.9), "p90 <=", zyklus + 20, bruecke_ms.size());
    std::printf("%-44s %6.2f ms %6.2f ms %12s  (%zu cycles)\n", "cycle event to a watching client",
                quantil(ereignis_ms, 0.5), quantil(ereignis_ms, 0.9), "p90<=5", ereignis_ms.size());
    std::printf("%-44s %6.2f %%  %6.2f %%  %12s  (+%.2f points)\n", "process CPU, none / 16 watching clients",
                cpu_keiner, cpu_16, "+<=0.3", cpu_16 - cpu_keiner);
    const QJsonObject j {{QLatin1String("motor_to_wire_p50_ms"), quantil(motor_ms, 0.5)},
                         {QLatin1String("motor_to_wire_p90_ms"), quantil(motor_ms, 0.9)},
                         {QLatin1String("bridge_motor_to_wire_p50_ms"), quantil(bruecke_ms, 0.5)},
                         {QLatin1String("bridge_motor_to_wire_p90_ms"), quantil(bruecke_ms, 0.9)},
                         {QLatin1String("cycle_event_p90_ms"), quantil(ereignis_ms, 0.9)},
                         {QLatin1String("cpu_percent_no_clients"), cpu_keiner},
                         {QLatin1String("cpu_percent_16_watching"), cpu_16}};
    std::printf("%s\n", QJsonDocument(j).toJson(QJsonDocument::Compact).constData());
    w.b_schliessenClick();
    warten_bis([&] { return !w.verbunden; }, 5000);
    return 0;
}

// Benchmark of the stop: from "Alle Motoren aus" (what F12, the button and
// the menu call) to the last of M1a…M4a on every line, against bautrix-sim
// with line timing, at one and two interfaces, the stop falling somewhere
// else in the cycle each time.

#include "bench/bench.h"
#include "bench/warten.h"
#include "tests/support/fenster.h"

#include "tests/support/sim_process.h"
#include "window/motorgruppe.h"
#include "window/unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

using namespace bxwindow;

namespace {

using bench::quantil;
using bench::warten;
using bench::warten_bis;

// Until each of `zeilen` has been in the simulator's log: the time it took
// in ms, or -1 past the bound.
double bis_alle(sim::SimProcess &simulator, std::set<QString> zeilen, const QElapsedTimer &seit, int grenze_ms)
{
    while (!zeilen.empty() && seit.elapsed() < grenze_ms) {
        simulator.waitForLog(1, 20);
        for (const QString &z : simulator.takeLog())
            zeilen.erase(z);
        QCoreApplication::processEvents();
    }
    return zeilen.empty() ? double(seit.nsecsElapsed()) / 1e6 : -1;
}

std::set<QString> befehle(int anz, QChar richtung)
{
    std::set<QString> s;
    for (int port = 2; port < 2 + anz; ++port)
        for (int nr = 1; nr <= 4; ++nr)
            s.insert(QStringLiteral("COM%1 M%2%3").arg(port).arg(nr).arg(richtung));
    return s;
}

// `versuche` stops at `anz` interfaces; the times, or nothing when the
// panel did not connect.
std::vector<double> messen(int anz, int versuche)
{
    sim::SimProcess simulator(QStringLiteral(BXSIM_PATH),
                              {QStringLiteral("--line-timing"), QStringLiteral("--ports"),
                               anz == 2 ? QStringLiteral("2,3") : QStringLiteral("2")});
    if (!simulator.start())
        return {};
    Pultfenster w;
    w.show();
    if (anz == 2)
        w.CheckBox1->setChecked(true);
    w.b_oeffnenClick();
    if (!warten_bis([&] { return w.verbunden; }, 10000))
        return {};
    std::vector<double> zeiten;
    for (int i = 0; i < versuche; ++i) {
        simulator.takeLog();
        for (int nr = 1; nr <= 4 * anz; ++nr)
            w.motoren[nr]->setItemIndex(1);
        QElapsedTimer an;
        an.start();
        if (bis_alle(simulator, befehle(anz, QLatin1Char('r')), an, 5000) < 0)
            return {};
        // Somewhere else in the cycle each time: steps of 23 ms across it.
        warten(23 * (i % 7));
        simulator.takeLog();
        QElapsedTimer t;
        t.start();
        w.alle_motoren_aus();
        const double ms = bis_alle(simulator, befehle(anz, QLatin1Char('a')), t, 5000);
        if (ms >= 0)
            zeiten.push_back(ms);
    }
    w.b_schliessenClick();
    warten_bis([&] { return !w.verbunden; }, 5000);
    return zeiten;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int versuche = 21;
    const std::vector<double> eins = messen(1, versuche);
    const std::vector<double> zwei = messen(2, versuche);
    if (eins.empty() || zwei.empty()) {
        std::fprintf(stderr, "bench: the panel did not connect to the simulator\n");
        return 1;
    }
    std::printf("%-44s %9s %9s %12s\n", "the stop", "p50", "p90", "goal");
    std::printf("%-44s %6.1f ms %6.1f ms %12s  (%zu of %d)\n", "all off to the last off, 1 interface",
                quantil(eins, 0.5), quantil(eins, 0.9), "p90 <= 80", eins.size(), versuche);
    std::printf("%-44s %6.1f ms %6.1f ms %12s  (%zu of %d)\n", "all off to the last off, 2 interfaces",
                quantil(zwei, 0.5), quantil(zwei, 0.9), "p90 <= 80", zwei.size(), versuche);
    const QJsonObject j {{QLatin1String("stop_1_p50_ms"), quantil(eins, 0.5)},
                         {QLatin1String("stop_1_p90_ms"), quantil(eins, 0.9)},
                         {QLatin1String("stop_2_p50_ms"), quantil(zwei, 0.5)},
                         {QLatin1String("stop_2_p90_ms"), quantil(zwei, 0.9)}};
    std::printf("%s\n", QJsonDocument(j).toJson(QJsonDocument::Compact).constData());
    return 0;
}

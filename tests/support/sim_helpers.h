#pragma once

// Starting bautrix-sim for a test, in a private ports folder of its own.

#include "tests/support/programme.h"
#include "tests/support/sim_process.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>

inline std::unique_ptr<sim::SimProcess> startSim(const QStringList &args)
{
    auto s = std::make_unique<sim::SimProcess>(QStringLiteral(BXSIM_PATH), args);
    if (!s->start())
        return nullptr;
    return s;
}

// The motor commands one port got, in order, as "M1a", from the
// simulator's log.
inline QStringList motors(const QStringList &log, int port)
{
    QStringList m;
    const QString prefix = QStringLiteral("COM%1 M").arg(port);
    for (const QString &line : log)
        if (line.startsWith(prefix))
            m << line.mid(5);
    return m;
}

// Collects the simulator's log into `log` until `line` has come at index
// `from` or later, within a bound.
inline bool waitForLine(sim::SimProcess &s, QStringList &log, const QString &line, int from = 0, int grenze_ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < grenze_ms) {
        log += s.takeLog();
        if (log.indexOf(line, from) >= 0)
            return true;
        QTest::qWait(10);
    }
    return false;
}

#pragma once

// Starting bautrix-sim for a test, in a private ports folder of its own.

#include <sim_process.h>

#include <QString>
#include <QStringList>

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

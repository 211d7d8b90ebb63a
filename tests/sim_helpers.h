#pragma once

// Starting bautrix-sim for a test, in a private ports folder of its own.

#include <sim_process.h>

#include <QStringList>

#include <memory>

inline std::unique_ptr<sim::SimProcess> startSim(const QStringList &args)
{
    auto s = std::make_unique<sim::SimProcess>(QStringLiteral(BXSIM_PATH), args);
    if (!s->start())
        return nullptr;
    return s;
}

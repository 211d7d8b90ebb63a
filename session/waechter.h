#pragma once

// The model's guards as a plain check: given the model, the last reading
// and the clock, may a motor run a direction? No state of its own and no
// lock: the session keeps the reading and asks under its own lock.

#include "session/messung.h"
#include "session/modell.h"
#include "session/richtung.h"

#include <QtGlobal>

#include <array>
#include <optional>

namespace bxsession {

// What the guards go by: each input (1..16 at index 0..15) validly read in
// the last cycle, and closed. Nothing is read before the first cycle of a
// connection.
struct Lage {
    std::array<bool, 16> gelesen {};
    std::array<bool, 16> geschlossen {};

    bool irgendeins_gelesen() const;
};

// The inputs of a cycle on `m.anz_interfaces` interfaces.
Lage lage_von(const Messung &m);

// What the guards say of motor `nr` (1..8) running `r`; nothing where it
// may. `laeuft_seit`: since when it has been running without a pause, on
// the clock of `jetzt_ms` (nothing when it is off: only a running motor
// can have run too long).
std::optional<Sperre> pruefen(const Modell &modell, const Lage &lage, int nr, Richtung r,
                              std::optional<qint64> laeuft_seit, qint64 jetzt_ms);

} // namespace bxsession

#pragma once

// What one poll cycle read, as the session reports it to whoever shows or
// keeps the readings (the window, the chart, a recording).

#include "session/richtung.h"

#include <QMetaType>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace bxsession {

struct Messung {
    // Milliseconds since the connection was made.
    std::int64_t zeit_ms = 0;
    // When the cycle started, on the steady clock (uhr_ms()): it runs on
    // across connections, so a recording's time does too.
    std::int64_t uhr_ms = 0;
    // Interfaces connected when the cycle ran: 1 or 2.
    int anz_interfaces = 0;
    // Digital inputs 1..16 at index 0..15: true where the lamp shows red
    // (the input answered "0", i.e. it is open). Only 8 * anz_interfaces
    // entries are read; an invalid reply reads as false, as the lamps show it.
    std::array<bool, 16> rot {};
    // Whether each input's reply passed the check.
    std::array<bool, 16> eingang_gueltig {};
    // Analog readings X, Y, Z, T at index 0..3, 0..255. Z and T only with
    // two interfaces; an invalid reply reads as 0.
    std::array<std::uint8_t, 4> analog {};
    std::array<bool, 4> analog_gueltig {};
    // The letters motors 1..8 (index 1..8) got in this cycle, the last one
    // where a stop went ahead of the rest of it: what the interfaces were
    // told, not what was wished. Only 4 * anz_interfaces are sent; the rest
    // stay "aus".
    Richtungen motoren {alle_aus()};

    // The interface's own sense of input j (0-based): closed is anything
    // but "0", the lamp's green.
    bool geschlossen(std::size_t j) const { return !rot[j]; }

    static constexpr Richtungen alle_aus()
    {
        return {Richtung::aus, Richtung::aus, Richtung::aus, Richtung::aus, Richtung::aus,
                Richtung::aus, Richtung::aus, Richtung::aus, Richtung::aus};
    }
};

// The steady clock's milliseconds, the clock of Messung::uhr_ms.
inline std::int64_t uhr_ms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace bxsession

Q_DECLARE_METATYPE(bxsession::Messung)

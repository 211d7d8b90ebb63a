#pragma once

// What one poll cycle read, as the session reports it to whoever shows or
// keeps the readings (the window, the chart, a recording).

#include <QMetaType>

#include <array>
#include <cstdint>

namespace bxsession {

struct Messung {
    // Milliseconds since the connection was made.
    std::int64_t zeit_ms = 0;
    // Interfaces connected when the cycle ran: 1 or 2.
    int anz_interfaces = 0;
    // Digital inputs 1..16 at index 0..15: true where the lamp shows red
    // (the input answered "0"). Only 8 * anz_interfaces entries are read.
    std::array<bool, 16> rot {};
    // Analog readings X, Y, Z, T at index 0..3, 0..255. Z and T only with
    // two interfaces.
    std::array<std::uint8_t, 4> analog {};
};

} // namespace bxsession

Q_DECLARE_METATYPE(bxsession::Messung)

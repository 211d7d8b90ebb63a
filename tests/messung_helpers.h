#pragma once

// Readings of one cycle, written the short way for tests.

#include <messung.h>

#include <array>
#include <cstdint>
#include <initializer_list>

// A cycle with the given inputs red (1-based numbers) and analog readings.
inline bxsession::Messung messung(std::int64_t ms, int anz, std::initializer_list<int> rote,
                                  std::array<std::uint8_t, 4> analog)
{
    bxsession::Messung m;
    m.zeit_ms = ms;
    m.anz_interfaces = anz;
    for (int n : rote)
        m.rot[std::size_t(n - 1)] = true;
    m.analog = analog;
    return m;
}

#pragma once

// Readings of one cycle, written the short way for tests.

#include "session/messung.h"

#include <array>
#include <cstdint>
#include <initializer_list>

// A cycle with the given inputs red, i.e. open (1-based numbers), and
// analog readings; every reading passed its check.
inline bxsession::Messung messung(std::int64_t ms, int anz, std::initializer_list<int> rote,
                                  std::array<std::uint8_t, 4> analog)
{
    bxsession::Messung m;
    m.zeit_ms = ms;
    // The recording's clock: here the same as the connection's.
    m.uhr_ms = ms;
    m.anz_interfaces = anz;
    for (int n : rote)
        m.rot[std::size_t(n - 1)] = true;
    m.analog = analog;
    m.eingang_gueltig.fill(true);
    m.analog_gueltig.fill(true);
    return m;
}

// The same cycle with motors 1.. sent these letters ("rl" for M1r, M2l).
inline bxsession::Messung mit_motoren(bxsession::Messung m, const char *buchstaben)
{
    for (std::size_t i = 0; buchstaben[i] != 0 && i + 1 < m.motoren.size(); ++i)
        m.motoren[i + 1] = bxsession::Richtung(buchstaben[i]);
    return m;
}

// The same cycle with the given inputs (1-based) and analog inputs (0..3
// for X, Y, Z, T) failing their check, as the session reports them: the
// lamp's reading false, the value 0.
inline bxsession::Messung ungueltig(bxsession::Messung m, std::initializer_list<int> eingaenge,
                                    std::initializer_list<int> analoge = {})
{
    for (int n : eingaenge) {
        m.eingang_gueltig[std::size_t(n - 1)] = false;
        m.rot[std::size_t(n - 1)] = false;
    }
    for (int k : analoge) {
        m.analog_gueltig[std::size_t(k)] = false;
        m.analog[std::size_t(k)] = 0;
    }
    return m;
}

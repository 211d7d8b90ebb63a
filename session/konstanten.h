#pragma once

// Limits that more than one layer shares: each number once, for the code,
// the texts that name it and the tests. Each part in a block of its own.

#include <QtGlobal>

namespace bxsession {

// --- The browser bridge ---
// Not in the system's list of services, and above the ports that
// development servers usually take.
inline constexpr quint16 bruecke_standard_port = 8769;
// Wrong codes, from one program or one connection, before pairing is shut
// for a while; and that while.
inline constexpr int kopplung_max_fehlversuche = 3;
inline constexpr int kopplung_sperre_ms = 10000;
// How long a browser connection may stay without pairing.
inline constexpr int kopplung_frist_ms = 10000;

} // namespace bxsession

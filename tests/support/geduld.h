#pragma once

// How long a test waits for something that must come (a line, a log entry,
// a reply, a process's end) before it calls it missing. Long enough that a
// machine busy with other builds and test runs still brings it: the bound
// only ends a wait that would otherwise hang. Waits that expect nothing to
// come keep short bounds of their own.

namespace sim {

constexpr int geduld_ms = 60000;

} // namespace sim

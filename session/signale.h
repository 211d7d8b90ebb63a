#pragma once

// Ways out of the program that are not a closed window, and how each still
// leaves every motor off, whatever the window's thread is doing.
//
// On Unix, SIGTERM, SIGINT, SIGHUP and SIGQUIT are taken by a thread that
// waits for nothing else: it has the session switch every motor off and
// close the ports, then asks the program to quit; a program still there
// 2 s after the motors are off ends itself by the same signal. A fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes the motors' "off"
// straight to the open ports before the program dies as it would have.

#include <functional>

namespace bxsession {
class Sitzungsthread;
}

namespace signale {

// How long after the motors are off the program may take to quit.
constexpr int nachlauf_ms = 2000;
// How long the session may take to switch off before the "off" is written
// to the ports directly; longer than any one exchange with its resync.
constexpr int notaus_grenze_ms = 5000;

// Sets the handlers up for the session on `thread`. `beenden` is called on
// the signal thread once the motors are off; it may only post to others.
// Call once, before the event loop.
void einrichten(bxsession::Sitzungsthread *thread, std::function<void()> beenden);

// The signal that ended the program, 0 if none. After the event loop has
// returned, ende_wie_signal() ends the process by it.
int beendet_durch();
[[noreturn]] void ende_wie_signal(int signal);

} // namespace signale

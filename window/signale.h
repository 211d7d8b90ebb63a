#pragma once

// Ways out of the program that are not a closed window, and how each still
// leaves every motor off.
//
// On Unix, SIGTERM, SIGINT, SIGHUP and SIGQUIT close the window, which
// switches the motors off and closes the ports as a click on the window's
// close button does; the program then ends by the same signal. A fatal
// signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) writes the motors' "off"
// straight to the open ports before the program dies as it would have.

class QWidget;

namespace signale {

// Sets the handlers up for `fenster`. Call once, before the event loop.
void einrichten(QWidget *fenster);

// The signal that ended the program, 0 if none. After the event loop has
// returned, ende_wie_signal() ends the process by it.
int beendet_durch();
[[noreturn]] void ende_wie_signal(int signal);

} // namespace signale

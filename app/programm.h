#pragma once

// The program's way without a display: a QCoreApplication, the window-less
// mode and the signals that end it, in place of the window's main().

#include "headless/fensterlos.h"

// Runs until a signal or a failed first connect ends it; returns the exit
// status (or ends the process by the signal that ended it, as with the
// window).
int fensterlos_ausfuehren(int &argc, char **argv, const Fensterlos::Vorgaben &vorgaben);

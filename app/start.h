#pragma once

// The program from its command line to its end: the window, or without
// one the window-less mode, around the one owner of the session.

#include <functional>

namespace bxwindow {
class TF_BXUSB;
}

// Runs the program; returns its exit status, or ends the process by the
// signal that ended it. `fenster_steht` is called once the window is shown
// (a test build's hook; the program passes none).
int starten(int argc, char *argv[], const std::function<void(bxwindow::TF_BXUSB &)> &fenster_steht = {});

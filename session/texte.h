#pragma once

// The German texts that tell the user why a connect failed or an interface
// was lost, shared by every view (the window's boxes, the window-less
// mode's lines, the control socket's messages), so that all say the same.

#include "sitzung.h"

#include <QString>

namespace bxsession {

// The box's text for a failed connect; empty for the failures that get no
// box (keiner, schon_verbunden, halt).
QString fehlertext(Fehler fehler);

// For a refused port: which device the number stood for and why the system
// refused it, or where a device was looked for. May span two lines.
QString port_hinweis(const Verbindungsergebnis &e);

// One lost interface in one line: which, where, why, after how many
// commands, and how far its motors' "off" got.
QString verlust_text(const Verlorenes &v);

} // namespace bxsession

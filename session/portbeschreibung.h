#pragma once

#include <QString>

namespace bxsession {

// A port field's tool tip: COM<pnr>'s device and what the system says of
// it, then the serial ports there are now and the number that reaches each.
QString port_beschreibung(int pnr);

} // namespace bxsession

#pragma once

// What a view tells the user beside the box's text (texte.h): the device a
// refused port stood for, and how an interface was lost.

#include "sitzung.h"

#include <QString>

namespace bxsession {

// For a refused port: which device the number stood for and why the system
// refused it, or where a device was looked for. May span two lines.
QString port_hinweis(const Verbindungsergebnis &e);

// One lost interface in one line: which, where, why, after how many
// commands, and how far its motors' "off" got.
QString verlust_text(const Verlorenes &v);

} // namespace bxsession

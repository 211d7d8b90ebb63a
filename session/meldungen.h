#pragma once

// What the window's boxes say beyond their title line: plain functions of
// what the session reported, so that tests read them as the user would.

#include "session/sitzung.h"

#include <QString>

// One lost interface: where, what went wrong, after how many commands, and
// how far its motors' "off" got.
QString verlust_text(const bxsession::Verlorenes &v);
// For a refused port: its device, the reason and what to do about it, or
// where a device was looked for. For a port without a valid probe reply:
// its device, how long the probe waited and what came back. Empty for
// every other failure.
QString port_hinweis(const bxsession::Verbindungsergebnis &e);
// The loss box's text and its lines, one per lost interface.
QString verlust_ueberschrift(const bxsession::Trennung &t);
QString verlust_hinweis(const bxsession::Trennung &t);

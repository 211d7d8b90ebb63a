#pragma once

// Whether the control socket may live where it is to: the private folder
// in the user's runtime folder, an address left behind by a panel that
// ended, one that a running panel serves, and who is on the other end.

#include <QString>
#include <QtGlobal>

namespace bxcontrol {

// Checks the folder a Unix socket address lies in, creating it 0700 when
// it is missing. Empty when it is fine; otherwise why not, in German: a
// symbolic link, not a folder, not the user's own, open to group or others.
// Always fine for a Windows pipe.
QString ordner_pruefen(const QString &adresse);

// What is at an address now.
enum class Belegung {
    frei,     // nothing
    verwaist, // a socket that nobody listens on: a panel ended without removing it
    bedient,  // a running program accepts connections there
    fremd,    // something other than a socket (a file, a folder, a link)
};
// Tries to connect, for at most `grenze_ms`.
Belegung belegung(const QString &adresse, int grenze_ms = 1000);

// Whether the peer of a connected local socket runs as this process's
// user. Where the system cannot tell, the socket's own mode (0600) and the
// private folder are all there is, and this says yes.
bool peer_ist_benutzer(qintptr deskriptor);

} // namespace bxcontrol

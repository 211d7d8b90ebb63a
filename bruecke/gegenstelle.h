#pragma once

// Who is on the other end of a TCP connection on the loopback. The bridge
// serves its own user only: every local user reaches a loopback port, and
// another user's program must hold no slot and lock no pairing.
//
// On Linux the system's tables /proc/net/tcp and /proc/net/tcp6 list
// every socket of this machine with the uid that owns it; the peer's
// socket is the one whose local address is this connection's remote one
// and the other way round. Elsewhere there is no such table: the bridge
// checks nothing of the peer there (only the loopback, Host, Origin and
// the pairing hold), and says so in its documentation.

#include <QByteArrayView>
#include <QHostAddress>

#include <functional>
#include <optional>

class QTcpSocket;

namespace bxbruecke {

// One of the tables as the system writes it: the uid of the socket whose
// local address is `von` and remote address is `an`, or none when no line
// matches or a line cannot be read.
std::optional<uint> uid_in_tabelle(QByteArrayView tabelle, const QHostAddress &von, quint16 von_port,
                                   const QHostAddress &an, quint16 an_port);

// The uid of the peer of a connected socket, from the system's tables;
// none when it is not found or the tables cannot be read.
using Uidsuche = std::function<std::optional<uint>(const QTcpSocket &)>;
std::optional<uint> peer_uid(const QTcpSocket &socket);

// The lookup the bridge uses by default: peer_uid() on Linux, none
// elsewhere (nothing to check).
Uidsuche standard_uidsuche();
// This process's user, as the tables name it.
uint eigene_uid();

} // namespace bxbruecke

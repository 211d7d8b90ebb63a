#pragma once

// The bridge's work, on the protocol service's thread: the listeners on
// the loopback addresses, each peer checked and each connection's HTTP head
// read and checked before anything answers it, the extension's script, and
// the WebSocket clients, handed to the session's one service.

#include "bruecke/gegenstelle.h"
#include "bruecke/kopplung.h"
#include "session/konstanten.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace bxcontrol {
class Steuerdienst;
}
namespace bxsession {
class Sitzung;
}

namespace bxbruecke {

class Brueckendienst : public QObject {
    Q_OBJECT
public:
    static constexpr int max_clients = 4;
    // Connections still sending their head; more are refused at once.
    static constexpr int max_wartend = 8;
    // How long a head may take.
    static constexpr int kopf_ms = 3000;

    // `uidsuche`: who owns a peer's socket; a peer of another user is
    // dropped before it is read. Empty: nothing to check (systems without
    // such a table).
    Brueckendienst(bxcontrol::Steuerdienst *dienst, QStringList herkuenfte, std::function<qint64()> uhr = {},
                   int kopplung_frist_ms = bxsession::kopplung_frist_ms, Uidsuche uidsuche = standard_uidsuche());
    ~Brueckendienst() override;

    // On the bridge's thread. False with a German reason in *grund.
    bool lauschen(quint16 port, QString *grund);
    // On the bridge's thread: every client closed (their leases act), the
    // listeners closed.
    void abbauen();
    quint16 port() const { return m_port; }
    QString code() const { return m_kopplung.code(); }
    int clients() const;

private:
    void neue_verbindung(QTcpServer *server);
    void kopf_pruefen(QTcpSocket *s);
    void neuer_websocket(QTcpSocket *s, qsizetype kopflaenge, const QByteArray &antwortschluessel, uint peer);

    bxcontrol::Steuerdienst *m_dienst;
    QList<QTcpServer *> m_server;
    QList<QTcpSocket *> m_wartend;
    Kopplung m_kopplung;
    QStringList m_herkuenfte;
    int m_kopplung_frist_ms;
    Uidsuche m_uidsuche;
    // The peer's uid by its socket, from the check until its WebSocket is made.
    QHash<const QTcpSocket *, uint> m_peers;
    quint16 m_port = 0;
};

} // namespace bxbruecke

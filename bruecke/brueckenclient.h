#pragma once

// One browser tab on the bridge: a control socket client whose lines come
// and go as WebSocket text messages. Before it sends the code the panel
// shows, every request but "pair" gets `not_paired`; after it, the same
// protocol as on the control socket. Its watchdog is always on: a tab that
// closes or falls silent for wachhund_ms has the motors it set last
// switched off, and the tab is closed: it must pair again, so that a tab
// that wakes from a freeze does not drive what was stopped meanwhile. A
// connection that has not paired within its time is closed too, so that
// silent connections hold no slot.

#include "bruecke/kopplung.h"
#include "control/steuerclient.h"

#include "session/konstanten.h"

#include <QByteArray>
#include <QTimer>

#include <deque>

namespace bxbruecke {

class Websocket;

class Brueckenclient : public bxcontrol::Steuerclient {
    Q_OBJECT
public:
    // The lease every browser client is on.
    static constexpr int wachhund_ms = 1000;
    // Messages that may wait behind a connect before the client is dropped.
    static constexpr std::size_t max_wartend = 64;

    // Takes the open WebSocket as its child; `kopplung` outlives it.
    // `peer`: who is on the other end, for the pairing's count; `frist_ms`:
    // how long it may stay unpaired.
    Brueckenclient(Websocket *socket, int nummer, Kopplung *kopplung, uint peer = 0,
                   int frist_ms = bxsession::kopplung_frist_ms, QObject *parent = nullptr);
    ~Brueckenclient() override;

    bool gepaart() const { return m_gepaart; }

    void senden(const QByteArray &zeile) override;
    void schliessen_nach(const QByteArray &zeile) override;
    void abbrechen() override;
    void fortsetzen() override;

private:
    void nachricht(const QString &text);
    void abarbeiten();
    // Closes the connection with an error event that says why.
    void schliessen_weil(const QString &fehler);
    // True when the bridge answered the line itself.
    bool selbst_beantworten(const QByteArray &zeile);

    Websocket *m_socket;
    Kopplung *m_kopplung;
    uint m_peer;
    QTimer m_frist;
    // Wrong codes on this connection, whatever the peer's count.
    int m_fehlversuche = 0;
    bool m_gepaart = false;
    bool m_schliesst = false;
    std::deque<QByteArray> m_wartend;
};

} // namespace bxbruecke

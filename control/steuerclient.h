#pragma once

// One program connected to the control socket: its lines in, bounded in
// length; its replies and events out, bounded in what it leaves unread;
// and the watchdog's clock of its silence. Lives on the server's thread.

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QLocalSocket;

namespace bxcontrol {

class Steuerclient : public QObject {
    Q_OBJECT
public:
    // Unread output a client may leave before it is dropped.
    static constexpr qint64 max_ungelesen = 1 << 20;

    // Takes the connected socket as its child.
    Steuerclient(QLocalSocket *socket, int nummer, QObject *parent = nullptr);
    ~Steuerclient() override;

    int nummer() const { return m_nummer; }
    bool offen() const { return m_offen; }

    // Queues a line for the client; one that lets more than max_ungelesen
    // wait for it ends the connection instead.
    virtual void senden(const QByteArray &zeile);
    // Sends what is queued, then ends the connection.
    virtual void schliessen_nach(const QByteArray &zeile);
    // Ends the connection at once.
    virtual void abbrechen();

    // While a request waits for the session, the lines after it wait too,
    // so that every reply keeps its request's place.
    void anhalten() { m_angehalten = true; }
    virtual void fortsetzen();

    bool beobachtet = false;
    // Its cycle events carry the model's scaled values.
    bool skaliert = false;
    // -1 off, 0 at the end of the connection, otherwise also after this
    // many milliseconds without a byte from the client.
    void wachhund_setzen(int ms);
    int wachhund() const { return m_wachhund_ms; }

signals:
    // One request line, without its end of line.
    void zeile(bxcontrol::Steuerclient *client, const QByteArray &zeile);
    // The watchdog's silence has run out.
    void still(bxcontrol::Steuerclient *client);
    // The connection has ended, whoever ended it. Sent once.
    void beendet(bxcontrol::Steuerclient *client);

protected:
    // For a client that comes another way than the local socket: its
    // transport overrides senden(), schliessen_nach(), abbrechen() and
    // fortsetzen(), and calls these.
    Steuerclient(int nummer, QObject *parent);
    // A byte came from the client: the watchdog's silence starts anew.
    void gehoert();
    void ende();
    bool angehalten() const { return m_angehalten; }

private:
    void lesen();
    void zeilen_abarbeiten();
    // Qt has seen the end of the client's input and closed its socket.
    void eingang_zu();
    // After the input's end: whether every request has had its reply.
    bool alles_beantwortet() const;
    // After the input's end: the connection ends once nothing is owed.
    void fertig_pruefen();
    void rest_schliessen();

    QLocalSocket *m_socket = nullptr;
    int m_nummer;
    bool m_offen = true;
    bool m_angehalten = false;
    QByteArray m_puffer;
    QTimer m_stille;
    int m_wachhund_ms = -1;
    // A second descriptor of the same connection. Qt closes its socket at
    // the end of the client's input, but a client that only closed its
    // sending side (as `echo … | socat` does) still waits for the replies
    // to what it sent; this one carries them. -1 where there is none.
    int m_rest = -1;
    bool m_eingang_zu = false;
};

} // namespace bxcontrol

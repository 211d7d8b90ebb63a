#pragma once

// The server's end of one WebSocket (RFC 6455) over a TCP connection whose
// HTTP head the bridge has read and checked: text messages in and out,
// ping, close. The bridge's own, rather than Qt's: Qt's WebSocket asks for
// the default TLS configuration when it is made, which loads the TLS
// library into the program for a plain ws:// on the loopback. Every
// message is bounded in bytes; a frame that breaks the rules closes the
// connection.

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace bxbruecke {

// The answer to the head's Sec-WebSocket-Key; empty when the key is no
// 16 bytes in base64.
QByteArray websocket_antwortschluessel(const QByteArray &schluessel);

class Websocket : public QObject {
    Q_OBJECT
public:
    // The close codes the bridge sends.
    enum Schluss : quint16 {
        normal = 1000,
        protokollfehler = 1002,
        kein_text = 1007,
        regelverstoss = 1008,
        zu_gross = 1009,
    };

    // Takes `socket` as its child; `kopflaenge` bytes of it are the head,
    // still unread; `antwortschluessel` from websocket_antwortschluessel().
    // Answers the upgrade at once.
    Websocket(QTcpSocket *socket, qsizetype kopflaenge, const QByteArray &antwortschluessel, qint64 max_nachricht,
              QObject *parent = nullptr);
    ~Websocket() override;

    void text_senden(const QString &text);
    // Sends the close frame, then ends the connection once it is out.
    void schliessen(Schluss code);
    void abbrechen();
    qint64 bytes_zu_schreiben() const;
    bool offen() const;

signals:
    void text(const QString &text);
    void binaer();
    // The connection has ended, whoever ended it. Sent once.
    void getrennt();

private:
    void lesen();
    // One frame from the buffer, if it is whole; false when the connection
    // is to end.
    bool rahmen(bool *weiter);
    void senden(quint8 opcode, const QByteArray &inhalt);
    void ende();

    QTcpSocket *m_socket;
    qint64 m_max;
    QByteArray m_puffer;
    QByteArray m_nachricht;
    // The opcode of the message that continuation frames add to; 0: none.
    quint8 m_nachricht_art = 0;
    bool m_schliesst = false;
    bool m_ende = false;
};

} // namespace bxbruecke

#include "bruecke/websocket.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTcpSocket>

namespace bxbruecke {

namespace {
// The fixed string every server appends to the client's key.
constexpr char guid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr quint8 op_weiter = 0x0;
constexpr quint8 op_text = 0x1;
constexpr quint8 op_binaer = 0x2;
constexpr quint8 op_schluss = 0x8;
constexpr quint8 op_ping = 0x9;
constexpr quint8 op_pong = 0xA;
} // namespace

QByteArray websocket_antwortschluessel(const QByteArray &schluessel)
{
    const auto roh = QByteArray::fromBase64Encoding(schluessel.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!roh || roh.decoded.size() != 16)
        return {};
    return QCryptographicHash::hash(schluessel.trimmed() + guid, QCryptographicHash::Sha1).toBase64();
}

Websocket::Websocket(QTcpSocket *socket, qsizetype kopflaenge, const QByteArray &antwortschluessel,
                     qint64 max_nachricht, QObject *parent)
    : QObject(parent), m_socket(socket), m_max(max_nachricht)
{
    m_socket->setParent(this);
    m_socket->read(kopflaenge);
    // What a frame and its header take, and no more, waits in Qt's buffer.
    m_socket->setReadBufferSize(max_nachricht + 16);
    m_socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: "
                    + antwortschluessel + "\r\n\r\n");
    connect(m_socket, &QTcpSocket::readyRead, this, &Websocket::lesen);
    connect(m_socket, &QTcpSocket::disconnected, this, &Websocket::ende);
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &Websocket::lesen, Qt::QueuedConnection);
}

Websocket::~Websocket()
{
    disconnect(m_socket, nullptr, this, nullptr);
}

bool Websocket::offen() const
{
    return !m_ende && !m_schliesst;
}

qint64 Websocket::bytes_zu_schreiben() const
{
    return m_socket->bytesToWrite();
}

void Websocket::senden(quint8 opcode, const QByteArray &inhalt)
{
    QByteArray r;
    r.append(char(0x80 | opcode));
    const qsizetype n = inhalt.size();
    if (n < 126) {
        r.append(char(n));
    } else if (n <= 0xFFFF) {
        r.append(char(126)).append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        r.append(char(127));
        for (int i = 7; i >= 0; --i)
            r.append(char((quint64(n) >> (8 * i)) & 0xFF));
    }
    r.append(inhalt);
    m_socket->write(r);
}

void Websocket::text_senden(const QString &text)
{
    if (!offen())
        return;
    senden(op_text, text.toUtf8());
}

void Websocket::schliessen(Schluss code)
{
    if (!offen())
        return;
    m_schliesst = true;
    senden(op_schluss, QByteArray {char(code >> 8), char(code & 0xFF)});
    m_socket->disconnectFromHost();
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        ende();
}

void Websocket::abbrechen()
{
    if (m_ende)
        return;
    m_socket->abort();
    ende();
}

void Websocket::ende()
{
    if (m_ende)
        return;
    m_ende = true;
    emit getrennt();
}

void Websocket::lesen()
{
    if (m_ende)
        return;
    m_puffer += m_socket->readAll();
    bool weiter = true;
    while (weiter && !m_schliesst && !m_ende) {
        if (!rahmen(&weiter))
            return;
    }
}

bool Websocket::rahmen(bool *weiter)
{
    *weiter = false;
    if (m_puffer.size() < 2)
        return true;
    const auto b0 = quint8(m_puffer[0]);
    const auto b1 = quint8(m_puffer[1]);
    const bool fertig = b0 & 0x80;
    const quint8 opcode = b0 & 0x0F;
    // No extension was agreed on, and a client masks every frame.
    if ((b0 & 0x70) != 0 || !(b1 & 0x80)) {
        schliessen(protokollfehler);
        return false;
    }
    quint64 laenge = b1 & 0x7F;
    qsizetype kopf = 2;
    if (laenge == 126) {
        if (m_puffer.size() < 4)
            return true;
        laenge = (quint64(quint8(m_puffer[2])) << 8) | quint8(m_puffer[3]);
        kopf = 4;
    } else if (laenge == 127) {
        if (m_puffer.size() < 10)
            return true;
        laenge = 0;
        for (int i = 0; i < 8; ++i)
            laenge = (laenge << 8) | quint8(m_puffer[2 + i]);
        kopf = 10;
    }
    const bool steuerung = opcode & 0x8;
    if (steuerung && (!fertig || laenge > 125)) {
        schliessen(protokollfehler);
        return false;
    }
    // A message over the bound is not even gathered.
    if (laenge > quint64(m_max) || quint64(m_nachricht.size()) + laenge > quint64(m_max)) {
        schliessen(zu_gross);
        return false;
    }
    if (quint64(m_puffer.size()) < quint64(kopf) + 4 + laenge)
        return true;
    const QByteArray maske = m_puffer.mid(kopf, 4);
    QByteArray inhalt = m_puffer.mid(kopf + 4, qsizetype(laenge));
    m_puffer.remove(0, kopf + 4 + qsizetype(laenge));
    for (qsizetype i = 0; i < inhalt.size(); ++i)
        inhalt[i] = char(inhalt[i] ^ maske[i % 4]);
    *weiter = true;
    switch (opcode) {
    case op_ping:
        senden(op_pong, inhalt);
        return true;
    case op_pong:
        return true;
    case op_schluss:
        schliessen(normal);
        return false;
    case op_text:
    case op_binaer:
        if (m_nachricht_art != 0) {
            schliessen(protokollfehler);
            return false;
        }
        m_nachricht_art = opcode;
        m_nachricht = inhalt;
        break;
    case op_weiter:
        if (m_nachricht_art == 0) {
            schliessen(protokollfehler);
            return false;
        }
        m_nachricht += inhalt;
        break;
    default:
        schliessen(protokollfehler);
        return false;
    }
    if (!fertig)
        return true;
    const quint8 art = std::exchange(m_nachricht_art, 0);
    const QByteArray nachricht = std::exchange(m_nachricht, {});
    if (art == op_binaer) {
        emit binaer();
        return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString t = utf8(nachricht);
    if (utf8.hasError()) {
        schliessen(kein_text);
        return false;
    }
    emit text(t);
    return true;
}

} // namespace bxbruecke

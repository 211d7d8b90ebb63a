#include "control/steuerclient.h"
#include "control/protokoll.h"

#include <QLocalSocket>

namespace bxcontrol {

namespace {
// What the socket itself buffers of a client's input before it stops
// reading from the system: more than a line, far less than a flood.
constexpr qint64 lesepuffer = qint64(64) * 1024;
} // namespace

Steuerclient::Steuerclient(QLocalSocket *socket, int nummer, QObject *parent)
    : QObject(parent), m_socket(socket), m_nummer(nummer)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(lesepuffer);
    m_stille.setSingleShot(true);
    connect(&m_stille, &QTimer::timeout, this, [this] { emit still(this); });
    connect(m_socket, &QLocalSocket::readyRead, this, &Steuerclient::lesen);
    connect(m_socket, &QLocalSocket::disconnected, this, &Steuerclient::ende);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
        if (e != QLocalSocket::SocketTimeoutError && m_socket->state() != QLocalSocket::ConnectedState)
            ende();
    });
}

Steuerclient::Steuerclient(int nummer, QObject *parent) : QObject(parent), m_nummer(nummer)
{
    m_stille.setSingleShot(true);
    connect(&m_stille, &QTimer::timeout, this, [this] { emit still(this); });
}

Steuerclient::~Steuerclient()
{
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
}

void Steuerclient::gehoert()
{
    if (m_offen && m_wachhund_ms > 0)
        m_stille.start(m_wachhund_ms);
}

void Steuerclient::senden(const QByteArray &zeile)
{
    if (!m_offen)
        return;
    m_socket->write(zeile);
    if (m_socket->bytesToWrite() > max_ungelesen) {
        // Nobody waits for a client that does not read: neither the cycle
        // nor the others.
        abbrechen();
        return;
    }
    m_socket->flush();
}

void Steuerclient::schliessen_nach(const QByteArray &zeile)
{
    if (!m_offen)
        return;
    m_socket->write(zeile);
    m_socket->flush();
    m_socket->disconnectFromServer();
    // Whatever the client still sends is not read any more.
    m_angehalten = true;
}

void Steuerclient::abbrechen()
{
    if (!m_offen)
        return;
    m_socket->abort();
    ende();
}

void Steuerclient::wachhund_setzen(int ms)
{
    m_wachhund_ms = ms;
    if (ms > 0)
        m_stille.start(ms);
    else
        m_stille.stop();
}

void Steuerclient::fortsetzen()
{
    m_angehalten = false;
    if (m_socket)
        zeilen_abarbeiten();
}

void Steuerclient::lesen()
{
    if (!m_offen)
        return;
    gehoert();
    zeilen_abarbeiten();
}

void Steuerclient::zeilen_abarbeiten()
{
    while (m_offen && !m_angehalten) {
        qsizetype ende_der_zeile = m_puffer.indexOf('\n');
        if (ende_der_zeile < 0) {
            // Never more than one line's bound and its end are held.
            const qint64 platz = max_zeile + 2 - m_puffer.size();
            if (platz > 0 && m_socket->bytesAvailable() > 0) {
                const qsizetype alt = m_puffer.size();
                m_puffer.append(m_socket->read(platz));
                ende_der_zeile = m_puffer.indexOf('\n', alt);
            }
        }
        if (ende_der_zeile < 0) {
            if (m_puffer.size() > max_zeile + 1) {
                schliessen_nach(fehler(QJsonValue(QJsonValue::Undefined), Code::too_long));
                m_puffer.clear();
            }
            return;
        }
        QByteArray z = m_puffer.left(ende_der_zeile);
        m_puffer.remove(0, ende_der_zeile + 1);
        if (z.endsWith('\r'))
            z.chop(1);
        if (z.size() > max_zeile) {
            schliessen_nach(fehler(QJsonValue(QJsonValue::Undefined), Code::too_long));
            m_puffer.clear();
            return;
        }
        emit zeile(this, z);
    }
}

void Steuerclient::ende()
{
    if (!m_offen)
        return;
    m_offen = false;
    m_stille.stop();
    emit beendet(this);
}

} // namespace bxcontrol

#include "control/steuerclient.h"
#include "control/protokoll.h"

#include <QLocalSocket>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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
#ifdef Q_OS_UNIX
    m_rest = ::fcntl(int(m_socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
#endif
    m_stille.setSingleShot(true);
    connect(&m_stille, &QTimer::timeout, this, [this] { emit still(this); });
    connect(m_socket, &QLocalSocket::readyRead, this, &Steuerclient::lesen);
    connect(m_socket, &QLocalSocket::disconnected, this, &Steuerclient::eingang_zu);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
        if (e != QLocalSocket::SocketTimeoutError && m_socket->state() != QLocalSocket::ConnectedState)
            eingang_zu();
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
    rest_schliessen();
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
#ifdef Q_OS_UNIX
    if (m_eingang_zu) {
        // Replies are a few hundred bytes, and the system's buffer takes far
        // more: one that does not fit is a client that does not read.
        const ssize_t n = ::send(m_rest, zeile.constData(), std::size_t(zeile.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n != zeile.size()) {
            abbrechen();
            return;
        }
        fertig_pruefen();
        return;
    }
#endif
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
    if (m_eingang_zu) {
        m_puffer.clear();
        senden(zeile);
        rest_schliessen();
        ende();
        return;
    }
    // Qt's socket alone holds the connection open while it sends the rest.
    rest_schliessen();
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
    rest_schliessen();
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
    if (!m_socket)
        return;
    zeilen_abarbeiten();
    fertig_pruefen();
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

void Steuerclient::eingang_zu()
{
    if (!m_offen || m_eingang_zu)
        return;
#ifdef Q_OS_UNIX
    if (m_rest >= 0) {
        // Only the sending side closed, or the whole client gone (killed,
        // crashed, closed)? A client gone is gone at once, as before: its
        // watchdog acts now and what it left unread is not done.
        pollfd p {m_rest, POLLOUT, 0};
        const bool ganz_weg = ::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (!ganz_weg) {
            m_eingang_zu = true;
            // What Qt took in before the end is still there to read.
            for (QByteArray stueck; !(stueck = m_socket->readAll()).isEmpty();)
                m_puffer += stueck;
            // A last line without its end of line is a line all the same.
            if (!m_puffer.isEmpty() && !m_puffer.endsWith('\n'))
                m_puffer += '\n';
            if (!m_angehalten)
                zeilen_abarbeiten();
            fertig_pruefen();
            return;
        }
    }
#endif
    ende();
}

bool Steuerclient::alles_beantwortet() const
{
    return !m_angehalten && !m_puffer.contains('\n');
}

void Steuerclient::fertig_pruefen()
{
    if (!m_offen || !m_eingang_zu || !alles_beantwortet())
        return;
    // Every reply is out: the client learns of the end as a line server's
    // client does, and its watchdog acts now, as for any end.
    rest_schliessen();
    ende();
}

void Steuerclient::rest_schliessen()
{
#ifdef Q_OS_UNIX
    if (m_rest >= 0) {
        ::close(m_rest);
        m_rest = -1;
    }
#endif
}

void Steuerclient::ende()
{
    if (!m_offen)
        return;
    rest_schliessen();
    m_offen = false;
    m_stille.stop();
    emit beendet(this);
}

} // namespace bxcontrol

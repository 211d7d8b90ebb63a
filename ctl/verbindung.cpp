/*
 * Speaks the panel's line-based JSON protocol over a QLocalSocket: each message is one compact
 * JSON object followed by '\n'. oeffnen must succeed first; it connects and accepts only a hello
 * event with protocol 1. anfragen sends a request tagged with a fresh id and reads lines until the
 * reply with that id. lesen serves both of them and the event loops from one shared buffer, so
 * bytes read past one line stay there for the next call. warten does the blocking, and on Unix it
 * also watches a set output stream so that a reader going away ends the wait.
 */
#include "ctl/verbindung.h"

#include <QJsonDocument>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#endif

namespace ctl {

Verbindung::Ergebnis Verbindung::oeffnen(const QString &adresse, QDeadlineTimer frist, QJsonObject *ereignis)
{
    m_socket.connectToServer(adresse);
    // If the wait runs out, the result is keine_antwort; any other failure to connect, such as no
    // server at that address, is kein_pult.
    if (!m_socket.waitForConnected(int(frist.remainingTime())))
        return m_socket.error() == QLocalSocket::SocketTimeoutError ? Ergebnis::keine_antwort : Ergebnis::kein_pult;
    QJsonObject hallo;
    // The panel's first line is its greeting, read under the same deadline as the connection
    // itself.
    const Ergebnis e = lesen(frist, &hallo);
    if (e != Ergebnis::ok)
        return e;
    // The greeting is handed out even when it is an error event, so the caller can print the
    // panel's "error" text.
    if (ereignis)
        *ereignis = hallo;
    const QString art = hallo.value(QStringLiteral("event")).toString();
    if (art == QLatin1String("error"))
        return Ergebnis::abgelehnt;
    if (art != QLatin1String("hello") || hallo.value(QStringLiteral("protocol")).toInt() != 1)
        return Ergebnis::unsinn;
    return Ergebnis::ok;
}

Verbindung::Ergebnis Verbindung::anfragen(QJsonObject anfrage, QDeadlineTimer frist, QJsonObject *antwort)
{
    // Each request gets its own id, so a late reply to an earlier request cannot be mistaken for
    // this one.
    const int id = m_naechste_id++;
    anfrage.insert(QStringLiteral("id"), id);
    const QByteArray zeile = QJsonDocument(anfrage).toJson(QJsonDocument::Compact) + '\n';
    // A write that takes fewer bytes than the line counts as a closed connection.
    if (m_socket.write(zeile) != zeile.size())
        return Ergebnis::geschlossen;
    // The whole line has to be sent before reading starts; a deadline that runs out while the
    // socket is still connected counts as no answer.
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(int(frist.remainingTime())))
            return m_socket.state() == QLocalSocket::ConnectedState ? Ergebnis::keine_antwort : Ergebnis::geschlossen;
    }
    for (;;) {
        QJsonObject o;
        const Ergebnis e = lesen(frist, &o);
        if (e != Ergebnis::ok)
            return e;
        // Events carry no "ok" and are dropped here, as are replies to other ids, until this
        // request's reply arrives.
        if (o.contains(QStringLiteral("ok")) && o.value(QStringLiteral("id")).toInt() == id) {
            *antwort = o;
            return Ergebnis::ok;
        }
    }
}

Verbindung::Ergebnis Verbindung::lesen(QDeadlineTimer frist, QJsonObject *zeile)
{
    for (;;) {
        const qsizetype ende = m_puffer.indexOf('\n');
        if (ende >= 0) {
            const QByteArray text = m_puffer.left(ende);
            m_puffer.remove(0, ende + 1);
            // An empty line or anything that is not a JSON object counts as unsinn.
            const QJsonDocument doc = QJsonDocument::fromJson(text);
            if (!doc.isObject())
                return Ergebnis::unsinn;
            *zeile = doc.object();
            return Ergebnis::ok;
        }
        if (m_puffer.size() > max_zeile)
            return Ergebnis::unsinn;
        if (m_socket.bytesAvailable() > 0) {
            // At most max_zeile+1 bytes are buffered, which is enough for the size check above to
            // catch a line that has no end.
            m_puffer += m_socket.read(max_zeile + 1 - m_puffer.size());
            continue;
        }
        if (m_socket.state() != QLocalSocket::ConnectedState)
            return Ergebnis::geschlossen;
        if (frist.hasExpired())
            return Ergebnis::keine_antwort;
        bool weg = false;
        const bool bereit = warten(frist, &weg);
        if (weg)
            return Ergebnis::ausgabe_weg;
        // When nothing came, data that arrived anyway is processed; otherwise anything but a plain
        // time-out means the connection is gone, and a time-out loops back to the deadline check.
        if (!bereit) {
            if (m_socket.bytesAvailable() > 0)
                continue;
            // What is not a plain time-out is the end of the connection.
            if (m_socket.state() != QLocalSocket::ConnectedState
                || m_socket.error() != QLocalSocket::SocketTimeoutError)
                return Ergebnis::geschlossen;
        }
    }
}

bool Verbindung::warten(QDeadlineTimer frist, bool *weg)
{
    // A deadline of Forever becomes -1, which both poll and waitForReadyRead treat as waiting
    // without limit.
    const int ms = frist.isForever() ? -1 : int(frist.remainingTime());
#ifdef Q_OS_UNIX
    if (m_ausgabe) {
        // A pipe's writing end reports POLLERR (some systems POLLHUP) once
        // nobody reads; a file reports nothing here, a terminal only when
        // it hangs up.
        pollfd fds[] = {{int(m_socket.socketDescriptor()), POLLIN, 0}, {fileno(m_ausgabe), 0, 0}};
        // If poll itself fails for any reason other than a signal, the wait falls back to Qt alone
        // and the output stream is not watched.
        if (::poll(fds, 2, ms) < 0 && errno != EINTR)
            return m_socket.waitForReadyRead(ms);
        // A reader gone away takes priority over any data on the socket.
        if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            *weg = true;
            return false;
        }
        // Qt takes in what came, or learns of the end, without waiting;
        // after a time-out or a signal it reports a time-out.
        return m_socket.waitForReadyRead(0);
    }
#endif
    // Without a watched output stream, or on other systems, only the socket is waited on.
    return m_socket.waitForReadyRead(ms);
}

} // namespace ctl

#include "bruecke/brueckendienst.h"
#include "bruecke/brueckenclient.h"
#include "bruecke/handschlag.h"
#include "control/protokoll.h"
#include "control/steuerdienst.h"

#include "bruecke/websocket.h"
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace bxbruecke {

namespace {

// The extension as installed: served from here, its blocks connect to the
// port in its own address.
QByteArray skript()
{
    QFile f(QStringLiteral(":/bruecke/bautrix.js"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

Brueckendienst::Brueckendienst(bxcontrol::Steuerdienst *dienst, QStringList herkuenfte, std::function<qint64()> uhr,
                               int kopplung_frist_ms, Uidsuche uidsuche)
    : m_dienst(dienst),
      m_kopplung(std::move(uhr)),
      m_herkuenfte(std::move(herkuenfte)),
      m_kopplung_frist_ms(kopplung_frist_ms),
      m_uidsuche(std::move(uidsuche))
{
}

int Brueckendienst::clients() const
{
    return m_dienst->clients(bxcontrol::Steuerdienst::Weg::bruecke);
}

Brueckendienst::~Brueckendienst() = default;

bool Brueckendienst::lauschen(quint16 port, QString *grund)
{
    abbauen();
    auto *v4 = new QTcpServer(this);
    if (!v4->listen(QHostAddress::LocalHost, port)) {
        if (grund)
            *grund = v4->serverError() == QAbstractSocket::AddressInUseError
                ? QStringLiteral("Port %1 ist schon belegt").arg(port)
                : QStringLiteral("Port %1: %2").arg(port).arg(v4->errorString());
        delete v4;
        return false;
    }
    m_port = v4->serverPort();
    m_server.append(v4);
    // The same port on IPv6's loopback, where the system has one; a
    // browser that tries "localhost" there first finds the bridge too.
    auto *v6 = new QTcpServer(this);
    if (v6->listen(QHostAddress::LocalHostIPv6, m_port))
        m_server.append(v6);
    else
        delete v6;
    for (QTcpServer *s : std::as_const(m_server))
        connect(s, &QTcpServer::newConnection, this, [this, s] { neue_verbindung(s); });
    m_kopplung.neu();
    return true;
}

void Brueckendienst::abbauen()
{
    for (QTcpServer *s : std::exchange(m_server, {}))
        delete s;
    m_peers.clear();
    for (QTcpSocket *s : std::exchange(m_wartend, {})) {
        s->abort();
        s->deleteLater();
    }
    m_dienst->abbauen(bxcontrol::Steuerdienst::Weg::bruecke);
}

void Brueckendienst::neue_verbindung(QTcpServer *server)
{
    while (server->hasPendingConnections()) {
        QTcpSocket *s = server->nextPendingConnection();
        // Another user's program holds no slot and tries no code: it is
        // gone before a byte of it is read. A peer that cannot be found (it
        // has gone already, or the table cannot be read) goes as well.
        uint peer = eigene_uid();
        if (m_uidsuche) {
            const std::optional<uint> uid = m_uidsuche(*s);
            if (!uid || *uid != eigene_uid()) {
                s->abort();
                s->deleteLater();
                continue;
            }
            peer = *uid;
        }
        if (m_wartend.size() >= max_wartend) {
            s->abort();
            s->deleteLater();
            continue;
        }
        m_wartend.append(s);
        m_peers.insert(s, peer);
        s->setReadBufferSize(max_kopf + 1);
        auto *frist = new QTimer(s);
        frist->setObjectName(QStringLiteral("kopf_frist"));
        frist->setSingleShot(true);
        connect(frist, &QTimer::timeout, s, [this, s] {
            m_peers.remove(s);
            m_wartend.removeOne(s);
            s->abort();
            s->deleteLater();
        });
        frist->start(kopf_ms);
        connect(s, &QTcpSocket::readyRead, this, [this, s] { kopf_pruefen(s); });
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            if (m_wartend.removeOne(s)) {
                m_peers.remove(s);
                s->deleteLater();
            }
        });
        if (s->bytesAvailable() > 0)
            kopf_pruefen(s);
    }
}

void Brueckendienst::kopf_pruefen(QTcpSocket *s)
{
    if (!m_wartend.contains(s))
        return;
    // Peeked, not read: the WebSocket server reads the head itself.
    const QByteArray roh = s->peek(max_kopf + 1);
    if (kopf_ende(roh) < 0) {
        if (roh.size() > max_kopf) {
            m_wartend.removeOne(s);
            s->write(http_antwort(431, "Request Header Fields Too Large"));
            s->disconnectFromHost();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
        return;
    }
    m_wartend.removeOne(s);
    disconnect(s, nullptr, this, nullptr);
    delete s->findChild<QTimer *>(QStringLiteral("kopf_frist"), Qt::FindDirectChildrenOnly);
    const std::optional<Kopf> kopf = kopf_lesen(roh);
    const Entscheidung e = kopf ? entscheiden(*kopf, m_port, m_herkuenfte) : Entscheidung::verboten;
    auto schliessen = [s](const QByteArray &antwort) {
        s->write(antwort);
        s->disconnectFromHost();
        if (s->state() == QAbstractSocket::UnconnectedState)
            s->deleteLater();
        else
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    };
    const QList<QByteArray> cors {"Access-Control-Allow-Origin: *"};
    switch (e) {
    case Entscheidung::websocket: {
        const QByteArray antwort = websocket_antwortschluessel(kopf->feld("sec-websocket-key").value_or(QByteArray()));
        if (!antwort.isEmpty() && kopf->feld("sec-websocket-version") == QByteArray("13")) {
            neuer_websocket(s, kopf_ende(roh), antwort, m_peers.take(s));
            return;
        }
        m_peers.remove(s);
        schliessen(http_antwort(400, "Bad Request", "text/plain; charset=utf-8", QByteArray("Bad Request\n"),
                                {"Sec-WebSocket-Version: 13"}));
        return;
    }
    default:
        m_peers.remove(s);
        break;
    }
    switch (e) {
    case Entscheidung::websocket:
        return;
    case Entscheidung::skript: {
        QByteArray antwort = http_antwort(200, "OK", "text/javascript; charset=utf-8", skript(), cors);
        if (kopf->methode == "HEAD")
            antwort.truncate(antwort.indexOf("\r\n\r\n") + 4);
        schliessen(antwort);
        return;
    }
    case Entscheidung::vorab:
        // Chromium asks before a public page reaches this machine.
        schliessen(http_antwort(204, "No Content", "text/plain", QByteArray(""),
                                {"Access-Control-Allow-Origin: *", "Access-Control-Allow-Methods: GET",
                                 "Access-Control-Allow-Private-Network: true"}));
        return;
    case Entscheidung::nicht_gefunden:
        schliessen(http_antwort(404, "Not Found"));
        return;
    case Entscheidung::verboten:
        break;
    }
    schliessen(http_antwort(403, "Forbidden"));
}

void Brueckendienst::neuer_websocket(QTcpSocket *s, qsizetype kopflaenge, const QByteArray &antwortschluessel,
                                     uint peer)
{
    // A message over the bound gets its too_long from the client; one far
    // over it is not even gathered.
    auto *w = new Websocket(s, kopflaenge, antwortschluessel, 2 * bxcontrol::max_zeile);
    if (clients() >= max_clients) {
        connect(w, &Websocket::getrennt, w, &QObject::deleteLater);
        w->text_senden(QString::fromUtf8(
            bxcontrol::ereignis(QStringLiteral("error"), {{QLatin1String("error"), QStringLiteral("too_many_clients")}})
                .trimmed()));
        w->schliessen(Websocket::regelverstoss);
        return;
    }
    m_dienst->aufnehmen(new Brueckenclient(w, m_dienst->naechste_nummer(), &m_kopplung, peer, m_kopplung_frist_ms),
                        bxcontrol::Steuerdienst::Weg::bruecke);
}

} // namespace bxbruecke

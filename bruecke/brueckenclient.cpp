#include "bruecke/brueckenclient.h"
#include "control/protokoll.h"

#include <QWebSocket>

namespace bxbruecke {

using bxcontrol::Befehl;
using bxcontrol::Code;

Brueckenclient::Brueckenclient(QWebSocket *socket, int nummer, Kopplung *kopplung, QObject *parent)
    : Steuerclient(nummer, parent), m_socket(socket), m_kopplung(kopplung)
{
    m_socket->setParent(this);
    // A message over the bound gets its too_long below; one far over it is
    // not even gathered.
    m_socket->setMaxAllowedIncomingMessageSize(quint64(2 * bxcontrol::max_zeile));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(2 * bxcontrol::max_zeile));
    connect(m_socket, &QWebSocket::textMessageReceived, this, &Brueckenclient::nachricht);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &) {
        gehoert();
        senden(bxcontrol::fehler(QJsonValue(QJsonValue::Undefined), Code::bad_request));
    });
    connect(m_socket, &QWebSocket::disconnected, this, &Brueckenclient::ende);
    wachhund_setzen(wachhund_ms);
}

Brueckenclient::~Brueckenclient()
{
    disconnect(m_socket, nullptr, this, nullptr);
}

void Brueckenclient::senden(const QByteArray &zeile)
{
    if (!offen() || m_schliesst)
        return;
    QByteArray z = zeile;
    if (z.endsWith('\n'))
        z.chop(1);
    m_socket->sendTextMessage(QString::fromUtf8(z));
    // A tab that does not read holds up neither the cycle nor the others.
    if (m_socket->bytesToWrite() > max_ungelesen)
        abbrechen();
}

void Brueckenclient::schliessen_nach(const QByteArray &zeile)
{
    if (!offen() || m_schliesst)
        return;
    senden(zeile);
    m_schliesst = true;
    m_wartend.clear();
    m_socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
}

void Brueckenclient::abbrechen()
{
    if (!offen())
        return;
    m_socket->abort();
    ende();
}

void Brueckenclient::fortsetzen()
{
    Steuerclient::fortsetzen();
    abarbeiten();
}

void Brueckenclient::nachricht(const QString &text)
{
    if (!offen() || m_schliesst)
        return;
    // Every message renews the lease, whatever it asks.
    gehoert();
    QByteArray z = text.toUtf8();
    if (z.size() > bxcontrol::max_zeile) {
        schliessen_nach(bxcontrol::fehler(QJsonValue(QJsonValue::Undefined), Code::too_long));
        return;
    }
    if (m_wartend.size() >= max_wartend) {
        abbrechen();
        return;
    }
    m_wartend.push_back(std::move(z));
    abarbeiten();
}

void Brueckenclient::abarbeiten()
{
    while (offen() && !m_schliesst && !angehalten() && !m_wartend.empty()) {
        const QByteArray z = std::move(m_wartend.front());
        m_wartend.pop_front();
        if (!selbst_beantworten(z))
            emit zeile(this, z);
    }
}

bool Brueckenclient::selbst_beantworten(const QByteArray &z)
{
    const bxcontrol::Gelesen g = bxcontrol::lesen(z);
    const QJsonValue id = g.anfrage ? g.anfrage->id : g.fehler.id;
    if (g.anfrage && g.anfrage->befehl == Befehl::pair) {
        switch (m_kopplung->pruefen(g.anfrage->code)) {
        case Kopplung::Ergebnis::gepaart:
            m_gepaart = true;
            senden(bxcontrol::antwort(id, {{QLatin1String("paired"), true}}));
            break;
        case Kopplung::Ergebnis::falsch:
            senden(bxcontrol::fehler(id, Code::wrong_code));
            break;
        case Kopplung::Ergebnis::falsch_gesperrt:
            m_gepaart = false;
            schliessen_nach(bxcontrol::fehler(id, Code::wrong_code));
            break;
        case Kopplung::Ergebnis::gesperrt:
            senden(bxcontrol::fehler(id, Code::locked));
            break;
        }
        return true;
    }
    if (!m_gepaart) {
        senden(bxcontrol::fehler(id, Code::not_paired));
        return true;
    }
    if (g.anfrage && g.anfrage->befehl == Befehl::watchdog && (g.anfrage->ms <= 0 || g.anfrage->ms > wachhund_ms)) {
        senden(bxcontrol::fehler(
            id, Code::bad_value,
            QStringLiteral("Ungültiger Wert: in der Browser-Brücke bleibt der Wachhund an, bei %1 bis %2 ms.")
                .arg(bxcontrol::wachhund_min_ms)
                .arg(wachhund_ms)));
        return true;
    }
    return false;
}

} // namespace bxbruecke

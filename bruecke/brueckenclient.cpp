#include "bruecke/brueckenclient.h"
#include "control/protokoll.h"

#include "bruecke/websocket.h"

namespace bxbruecke {

using bxcontrol::Befehl;
using bxcontrol::Code;

Brueckenclient::Brueckenclient(Websocket *socket, int nummer, Kopplung *kopplung, uint peer, int frist_ms,
                               QObject *parent)
    : Steuerclient(nummer, parent), m_socket(socket), m_kopplung(kopplung), m_peer(peer)
{
    m_socket->setParent(this);
    // A message over the bound gets its too_long below; one far over it is
    // not even gathered (the socket's bound).
    connect(m_socket, &Websocket::text, this, &Brueckenclient::nachricht);
    connect(m_socket, &Websocket::binaer, this, [this] {
        gehoert();
        senden(bxcontrol::fehler(QJsonValue(QJsonValue::Undefined), Code::bad_request));
    });
    connect(m_socket, &Websocket::getrennt, this, &Brueckenclient::ende);
    wachhund_setzen(wachhund_ms);
    // The service switches the motors off first (it is connected to the
    // signal directly); then the tab goes, and what it sends after waking
    // reaches nothing.
    connect(
        this, &Steuerclient::still, this, [this] { schliessen_weil(QStringLiteral("lease_expired")); },
        Qt::QueuedConnection);
    m_frist.setSingleShot(true);
    // Not early: a coarse timer may come 5 % before its time.
    m_frist.setTimerType(Qt::PreciseTimer);
    connect(&m_frist, &QTimer::timeout, this, [this] {
        if (!m_gepaart)
            schliessen_weil(QStringLiteral("pairing_timeout"));
    });
    m_frist.start(frist_ms);
}

void Brueckenclient::schliessen_weil(const QString &fehler)
{
    schliessen_nach(bxcontrol::ereignis(QStringLiteral("error"), {{QLatin1String("error"), fehler}}));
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
    m_socket->text_senden(QString::fromUtf8(z));
    // A tab that does not read holds up neither the cycle nor the others.
    if (m_socket->bytes_zu_schreiben() > max_ungelesen)
        abbrechen();
}

void Brueckenclient::schliessen_nach(const QByteArray &zeile)
{
    if (!offen() || m_schliesst)
        return;
    senden(zeile);
    m_schliesst = true;
    m_wartend.clear();
    m_socket->schliessen(Websocket::regelverstoss);
}

void Brueckenclient::abbrechen()
{
    if (!offen())
        return;
    m_socket->abbrechen();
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
        Kopplung::Ergebnis e = m_kopplung->pruefen(g.anfrage->code, m_peer);
        if (e == Kopplung::Ergebnis::falsch && ++m_fehlversuche >= Kopplung::max_fehlversuche)
            e = Kopplung::Ergebnis::falsch_gesperrt;
        switch (e) {
        case Kopplung::Ergebnis::gepaart:
            m_gepaart = true;
            m_fehlversuche = 0;
            m_frist.stop();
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

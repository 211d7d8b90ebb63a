#include "klasse/klassenlink.h"

#include "ablauf/spieler.h"
#include "control/protokoll.h"
#include "session/sitzung.h"
#include "session/texte.h"
#include "version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

namespace bxklasse {

using bxsession::Sitzung;
using bxsession::Ursache;

std::optional<Klassenvorgaben> vorgaben_pruefen(const QString &url, const QString &station,
                                                const QString &passwort_datei, const QString &ca_datei, QString *fehler)
{
    Klassenvorgaben v;
    const auto a = adresse_lesen(url, fehler);
    if (!a)
        return std::nullopt;
    v.adresse = *a;
    v.station = station.isEmpty() ? stationsname_vorgabe() : station;
    if (!station_gueltig(v.station)) {
        if (fehler)
            *fehler = station.isEmpty()
                ? QStringLiteral("Der Rechnername taugt nicht als Name der Station: bitte --station NAME angeben "
                                 "(Buchstaben, Ziffern, - und _).")
                : QStringLiteral("Der Name der Station („%1“) darf nur Buchstaben, Ziffern, - und _ enthalten, "
                                 "höchstens %2 Zeichen, und nicht „stopp“ heißen.")
                      .arg(station.left(max_name), QString::number(max_name));
        return std::nullopt;
    }
    if (!passwort_datei.isEmpty()) {
        const auto p = passwort_lesen(passwort_datei, fehler);
        if (!p)
            return std::nullopt;
        v.passwort = *p;
    }
    v.ca_datei = ca_datei;
    return v;
}

QString stopp_von(const QByteArray &inhalt)
{
    if (inhalt.size() > max_stopp)
        return {};
    QJsonParseError fehler {};
    const QJsonDocument d = QJsonDocument::fromJson(inhalt, &fehler);
    if (fehler.error != QJsonParseError::NoError || !d.isObject())
        return {};
    QString von;
    for (const QChar c : d.object().value(QLatin1String("von")).toString()) {
        if (von.size() >= max_von)
            break;
        if (c.isPrint() && c.category() != QChar::Other_Format)
            von += c;
    }
    return von.trimmed();
}

// Everything the link does besides obeying a stop, on the link's thread:
// it keeps the state the broker is told and publishes it.
class Klassenlink::Arbeiter : public QObject {
public:
    Arbeiter(Klassenlink *link) : m_link(link) { }

    void einrichten()
    {
        Sitzung *s = m_link->m_sitzung;
        const Klassenvorgaben &v = m_link->m_vorgaben;
        m_basis = thema_station(v.adresse.klasse, v.station, QString()).chopped(1);
        connect(s, &Sitzung::verbunden_mit, this, [this](const bxsession::Auftrag &, int anz) {
            m_anz = anz;
            zustand_faellig();
        });
        connect(s, &Sitzung::getrennt, this, [this](const bxsession::Trennung &) {
            m_anz = 0;
            zustand_faellig();
        });
        connect(s, &Sitzung::modell_geaendert, this, [this] { zustand_faellig(); });
        connect(s, &Sitzung::richtung_geaendert, this, [this] { zustand_faellig(); });
        connect(s, &Sitzung::gestoppt, this,
                [this](Ursache u, const QList<int> &motoren, const QList<bxsession::Sperre> &sperren) {
                    gestoppt(u, motoren, sperren);
                });
        // The reading is only kept here, on the session's thread, under a
        // lock held for a copy: a broker however slow never slows a cycle.
        connect(
            s, &Sitzung::gemessen, this,
            [this](const bxsession::Messung &m) {
                std::lock_guard<std::mutex> l(m_messung_sperre);
                m_messung = m;
                m_neu = true;
            },
            Qt::DirectConnection);
        if (bxablauf::Spieler *sp = m_spieler)
            connect(sp, &bxablauf::Spieler::beendet, this, [this](const bxablauf::Ende &e) { ablauf_beendet(e); });
        m_zustand_timer.setSingleShot(true);
        m_zustand_timer.setInterval(0);
        connect(&m_zustand_timer, &QTimer::timeout, this, [this] { zustand_senden(); });
        if (v.messungen_pro_s > 0) {
            m_messtakt.setInterval(1000 / v.messungen_pro_s);
            connect(&m_messtakt, &QTimer::timeout, this, [this] { messung_senden(); });
            m_messtakt.start();
        }
        m_anz = s->ist_verbunden() ? std::max(1, int(s->ports().size())) : 0;
    }

    void zustand_faellig()
    {
        if (!m_zustand_timer.isActive())
            m_zustand_timer.start();
    }

    void klassenstopp(const QString &von)
    {
        m_klassen_text = bxsession::klassenstopp_text(von);
        m_stopp = QJsonObject {{QLatin1String("cause"), bxcontrol::ursache_name(Ursache::klasse)},
                               {QLatin1String("text"), m_klassen_text},
                               {QLatin1String("time"), jetzt()}};
        zustand_faellig();
    }

    void zustand_senden()
    {
        Sitzung *s = m_link->m_sitzung;
        const auto modell = s->modell();
        const bxsession::Richtungen r = s->richtungen();
        QJsonArray motoren;
        for (int nr = 1; nr <= 4 * m_anz; ++nr) {
            QJsonObject mo {{QLatin1String("nr"), nr},
                            {QLatin1String("dir"), QString(QLatin1Char(bxsession::buchstabe(r[std::size_t(nr)])))}};
            if (!modell->motoren[std::size_t(nr)].name.isEmpty())
                mo.insert(QLatin1String("name"), modell->motoren[std::size_t(nr)].name);
            motoren.append(mo);
        }
        QJsonObject z {{QLatin1String("online"), true},      {QLatin1String("connected"), m_anz > 0},
                       {QLatin1String("interfaces"), m_anz}, {QLatin1String("model"), modell->name},
                       {QLatin1String("motors"), motoren},   {QLatin1String("version"), QStringLiteral(BXUSB_VERSION)}};
        if (!m_stopp.isEmpty())
            z.insert(QLatin1String("last_stop"), m_stopp);
        m_link->m_mqtt.senden(m_basis + QLatin1String("/zustand"), QJsonDocument(z).toJson(QJsonDocument::Compact), 1,
                              true);
    }

    void messung_senden()
    {
        std::optional<bxsession::Messung> m;
        {
            std::lock_guard<std::mutex> l(m_messung_sperre);
            if (!m_neu)
                return;
            // The one before has not left yet: this one waits for the next
            // beat, and whatever comes before it replaces it.
            if (m_messung_mid >= 0)
                return;
            m_neu = false;
            m = m_messung;
        }
        int mid = -1;
        if (m_link->m_mqtt.senden(m_basis + QLatin1String("/messung"),
                                  QJsonDocument(bxcontrol::messwerte(*m)).toJson(QJsonDocument::Compact), 0, false,
                                  &mid))
            m_messung_mid = mid;
    }

    void gesendet(int mid)
    {
        int erwartet = mid;
        m_messung_mid.compare_exchange_strong(erwartet, -1);
    }

    void verbindung(Verbindung v)
    {
        // A new connection: the readings' queue starts empty, and the
        // broker learns the state (the last will may have replaced it).
        m_messung_mid = -1;
        if (v == Verbindung::verbunden)
            zustand_senden();
    }

    void gestoppt(Ursache u, const QList<int> &motoren, const QList<bxsession::Sperre> &sperren)
    {
        QJsonArray nummern;
        for (int nr : motoren)
            nummern.append(nr);
        const QString text = u == Ursache::klasse
            ? bxsession::klassenstopp_text(m_link->letzter_von())
            : bxsession::stopp_text(u, motoren, *m_link->m_sitzung->modell(), sperren);
        const QJsonObject e {{QLatin1String("event"), QStringLiteral("stopped")},
                             {QLatin1String("cause"), bxcontrol::ursache_name(u)},
                             {QLatin1String("motors"), nummern},
                             {QLatin1String("message"), text}};
        m_link->m_mqtt.senden(m_basis + QLatin1String("/ereignis"), QJsonDocument(e).toJson(QJsonDocument::Compact), 1,
                              false);
        m_stopp = QJsonObject {{QLatin1String("cause"), bxcontrol::ursache_name(u)},
                               {QLatin1String("text"), text},
                               {QLatin1String("time"), jetzt()}};
        zustand_faellig();
    }

    void ablauf_beendet(const bxablauf::Ende &e)
    {
        using Grund = bxablauf::Ende::Grund;
        const QString grund = e.grund == Grund::fertig ? QStringLiteral("done")
            : e.grund == Grund::getrennt               ? QStringLiteral("disconnected")
                                                       : bxcontrol::ursache_name(e.ursache);
        const QJsonObject o {{QLatin1String("event"), QStringLiteral("sequence_end")},
                             {QLatin1String("ok"), e.ok()},
                             {QLatin1String("line"), e.zeile},
                             {QLatin1String("reason"), grund},
                             {QLatin1String("text"), bxablauf::ende_text(e)}};
        m_link->m_mqtt.senden(m_basis + QLatin1String("/ereignis"), QJsonDocument(o).toJson(QJsonDocument::Compact), 1,
                              false);
    }

    static QString jetzt() { return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs); }

    bxablauf::Spieler *m_spieler = nullptr;

private:
    Klassenlink *m_link;
    QString m_basis;
    int m_anz = 0;
    QJsonObject m_stopp;
    // The last class stop's text, with its sender.
    QString m_klassen_text;
    QTimer m_zustand_timer {this};
    QTimer m_messtakt {this};
    std::mutex m_messung_sperre;
    std::optional<bxsession::Messung> m_messung;
    bool m_neu = false;
    std::atomic<int> m_messung_mid {-1};
};

Klassenlink::Klassenlink(Sitzung *sitzung, bxablauf::Spieler *spieler, Klassenvorgaben vorgaben, QObject *parent)
    : QObject(parent),
      m_sitzung(sitzung),
      m_vorgaben(std::move(vorgaben)),
      m_stopp_klasse(thema_klassenstopp(m_vorgaben.adresse.klasse)),
      m_stopp_station(thema_station(m_vorgaben.adresse.klasse, m_vorgaben.station, QStringLiteral("stopp"))),
      m_faden(std::make_unique<QThread>())
{
    m_vorgaben.messungen_pro_s = std::clamp(m_vorgaben.messungen_pro_s, 0, max_messungen_pro_s);
    m_faden->setObjectName(QStringLiteral("klasse"));
    m_arbeiter = new Arbeiter(this);
    m_arbeiter->m_spieler = spieler;
    m_arbeiter->moveToThread(m_faden.get());
    QObject::connect(m_faden.get(), &QThread::finished, m_arbeiter, &QObject::deleteLater);
    m_mqtt.bei_nachricht
        = [this](const QByteArray &thema, const QByteArray &inhalt, bool) { nachricht(thema, inhalt); };
    m_mqtt.bei_gesendet = [this](int mid) { m_arbeiter->gesendet(mid); };
    m_mqtt.bei_verbindung = [this](Verbindung v) {
        QMetaObject::invokeMethod(m_arbeiter, [this, v] { m_arbeiter->verbindung(v); });
        emit zustand_geaendert(verbindung_text(v));
    };
}

Klassenlink::~Klassenlink()
{
    beenden();
}

void Klassenlink::starten()
{
    m_faden->start();
    QMetaObject::invokeMethod(m_arbeiter, [this] {
        m_arbeiter->einrichten();
        Mqtt::Vorgaben v;
        v.adresse = m_vorgaben.adresse;
        v.client_id = m_vorgaben.station;
        v.passwort = m_vorgaben.passwort;
        v.ca_datei = m_vorgaben.ca_datei;
        v.wille_thema = thema_station(m_vorgaben.adresse.klasse, m_vorgaben.station, QStringLiteral("zustand"));
        v.wille = R"({"online":false})";
        v.abos = QStringList {m_stopp_klasse, m_stopp_station};
        if (QString fehler; !m_mqtt.starten(v, &fehler))
            emit zustand_geaendert(fehler);
    });
}

void Klassenlink::beenden()
{
    if (m_beendet.exchange(true))
        return;
    const bool lief = m_faden->isRunning();
    if (lief) {
        // The last state the broker keeps: gone, as the last will says.
        QMetaObject::invokeMethod(
            m_arbeiter,
            [this] {
                m_mqtt.beenden(thema_station(m_vorgaben.adresse.klasse, m_vorgaben.station, QStringLiteral("zustand")),
                               R"({"online":false})");
            },
            Qt::BlockingQueuedConnection);
    }
    m_faden->quit();
    m_faden->wait();
    // Deleted as its thread finished; one that never ran is deleted here.
    if (!lief)
        delete m_arbeiter;
    m_arbeiter = nullptr;
}

QString Klassenlink::letzter_von() const
{
    std::lock_guard<std::mutex> l(m_von_sperre);
    return m_von;
}

QString Klassenlink::zustand_text() const
{
    return verbindung_text(m_mqtt.verbindung());
}

void Klassenlink::nachricht(const QByteArray &thema, const QByteArray &inhalt)
{
    // Only the stop topics are obeyed, whatever they hold: a garbled stop
    // is still a stop. Everything else the broker might send is dropped.
    if (thema != m_stopp_klasse.toUtf8() && thema != m_stopp_station.toUtf8())
        return;
    if (m_beendet)
        return;
    // Who sent it is read first (a few microseconds for 4096 bytes at most),
    // so that every report of this stop, from whichever thread, names them.
    const QString von = stopp_von(inhalt);
    {
        std::lock_guard<std::mutex> l(m_von_sperre);
        m_von = von;
    }
    m_sitzung->alle_aus(Ursache::klasse);
    QMetaObject::invokeMethod(m_arbeiter, [this, von] { m_arbeiter->klassenstopp(von); });
    emit stopp_empfangen(von);
}

} // namespace bxklasse

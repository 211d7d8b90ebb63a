#include "headless/fensterlos.h"

#include "record/aufzeichnung.h"
#include "session/meldungen.h"
#include "session/texte.h"

#include <cstdio>

namespace bxheadless {

namespace {

QString ports_text(const bxsession::Auftrag &a, int anz)
{
    return anz == 2 ? QStringLiteral("2 Interfaces an COM%1 und COM%2").arg(a.pnr).arg(a.pnr2)
                    : QStringLiteral("1 Interface an COM%1").arg(a.pnr);
}

void auf_stderr(const QString &zeile)
{
    std::fprintf(stderr, "%s\n", zeile.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

Fensterlos::Fensterlos(bxsession::Sitzung *sitzung, Aufzeichnung *aufzeichnung, Vorgaben vorgaben,
                       std::function<void(const QString &)> ausgabe, QObject *parent)
    : QObject(parent),
      m_vorgaben(std::move(vorgaben)),
      m_ausgabe(ausgabe ? std::move(ausgabe) : auf_stderr),
      m_sitzung(sitzung),
      m_aufzeichnung(aufzeichnung)
{
    m_wieder.setSingleShot(true);
    m_wieder.setInterval(wieder_ms);
    connect(&m_wieder, &QTimer::timeout, this, &Fensterlos::verbinden);

    using bxsession::Sitzung;
    connect(sitzung, &Sitzung::verbunden_mit, this, &Fensterlos::verbunden_gemeldet);
    connect(sitzung, &Sitzung::fehlgeschlagen, this, &Fensterlos::fehlgeschlagen_gemeldet);
    connect(sitzung, &Sitzung::getrennt, this, &Fensterlos::getrennt_gemeldet);
    connect(sitzung, &Sitzung::ansicht_stand_still, this, [this] {
        sagen(QStringLiteral("das Programm hat %1 s lang nicht reagiert; alle Motoren aus")
                  .arg(bxsession::Sitzung::ansicht_grenze_ms / 1000));
    });
    // From whichever thread stopped them: queued here, in the order stopped.
    connect(sitzung, &Sitzung::gestoppt, this,
            [this, sitzung](bxsession::Ursache ursache, const QList<int> &motoren,
                            const QList<bxsession::Sperre> &sperren) {
                sagen(bxsession::stopp_text(ursache, motoren, *sitzung->modell(), sperren));
            });
    // The recorder's reason says what happened: the disk, the file, or
    // columns that no longer fit the connection.
    connect(m_aufzeichnung, &Aufzeichnung::fehlgeschlagen, this,
            [this](const QString &grund) { sagen(QStringLiteral("Aufzeichnung beendet: %1").arg(grund)); });
}

Fensterlos::~Fensterlos()
{
    beenden();
}

bool Fensterlos::starten(QString *fehler)
{
    Aufzeichnung::Einstellung e;
    e.vorhanden = m_vorgaben.fortsetzen ? Aufzeichnung::Vorhanden::fortsetzen
        : m_vorgaben.ueberschreiben     ? Aufzeichnung::Vorhanden::ueberschreiben
                                        : Aufzeichnung::Vorhanden::ablehnen;
    e.format = m_vorgaben.format;
    // Every connect asks for the same ports: a file continued must have
    // their columns.
    e.anz_interfaces = m_vorgaben.pnr2 ? 2 : 1;
    if (!m_vorgaben.aufzeichnung.isEmpty() && !m_aufzeichnung->starten_roh(m_vorgaben.aufzeichnung, e, fehler))
        return false;
    verbinden();
    return true;
}

void Fensterlos::ablauf_vorsehen(bxablauf::Spieler *spieler, const bxablauf::Ablauf &ablauf)
{
    m_spieler = spieler;
    m_ablauf = ablauf;
    using bxablauf::Spieler;
    const bxsession::Auftraggeber ich {};
    connect(spieler, &Spieler::schritt, this,
            [this](int zeile) { sagen(QStringLiteral("Ablauf: Zeile %1").arg(zeile)); });
    connect(spieler, &Spieler::abgelehnt, this,
            [this, ich](const bxsession::Auftraggeber &wer, bxablauf::Ablehnung a, const QString &text, int) {
                if (wer != ich)
                    return;
                sagen(QStringLiteral("--sequence: %1").arg(text));
                emit aufgeben(a == bxablauf::Ablehnung::passt_nicht ? exit_ablauf_datei : exit_ablauf);
            });
    connect(spieler, &Spieler::beendet, this, &Fensterlos::ablauf_beendet);
}

void Fensterlos::ablauf_beendet(const bxablauf::Ende &ende)
{
    if (ende.wer != bxsession::Auftraggeber {})
        return;
    sagen(ende_text(ende));
    emit aufgeben(ende.ok() ? 0 : exit_ablauf);
}

void Fensterlos::beenden()
{
    m_wieder.stop();
    if (m_spieler) {
        disconnect(m_spieler, nullptr, this, nullptr);
        m_spieler = nullptr;
    }
    if (m_sitzung) {
        disconnect(m_sitzung, nullptr, this, nullptr);
        m_sitzung = nullptr;
    }
}

void Fensterlos::verbinden()
{
    bxsession::Sitzung *s = m_sitzung;
    if (!s || m_verbunden)
        return;
    bxsession::Auftrag a;
    a.pnr = m_vorgaben.pnr;
    a.zwei = m_vorgaben.pnr2.has_value();
    a.pnr2 = m_vorgaben.pnr2.value_or(a.pnr2);
    QMetaObject::invokeMethod(
        s, [s, a] { s->verbinden(a); }, Qt::QueuedConnection);
}

void Fensterlos::verbunden_gemeldet(const bxsession::Auftrag &a, int anz)
{
    // Whoever asked (this mode or a program through the socket), the
    // connection now stands; the session starts it with every motor off.
    m_wieder.stop();
    m_verbunden = true;
    m_erster_versuch = false;
    sagen(QStringLiteral("%1 mit %2; alle Motoren aus")
              .arg(m_verloren ? QStringLiteral("wieder verbunden") : QStringLiteral("verbunden"), ports_text(a, anz)));
    m_verloren = false;
    // Once, on the first connection: never again after a reconnect.
    if (m_spieler && m_ablauf)
        m_spieler->starten(*std::exchange(m_ablauf, std::nullopt), {});
}

void Fensterlos::fehlgeschlagen_gemeldet(const bxsession::Verbindungsergebnis &e)
{
    // The window-less mode asks as the window would.
    if (e.auftraggeber != bxsession::Auftraggeber {})
        return;
    using bxsession::Fehler;
    if (e.fehler == Fehler::halt || e.fehler == Fehler::schon_verbunden)
        return;
    if (m_erster_versuch) {
        QString zeile = bxsession::fehlertext(e.fehler);
        if (const QString hinweis = port_hinweis(e); !hinweis.isEmpty())
            zeile += QLatin1Char(' ') + QString(hinweis).replace(QLatin1Char('\n'), QLatin1Char(' '));
        sagen(zeile);
        emit aufgeben(exit_verbindung);
        return;
    }
    // The interface is still away: try again, quietly, as announced.
    m_wieder.start();
}

void Fensterlos::getrennt_gemeldet(const bxsession::Trennung &t)
{
    if (t.war_getrennt)
        return;
    m_verbunden = false;
    for (const bxsession::Verlorenes &v : t.verloren)
        sagen(QStringLiteral("Verbindung verloren: %1").arg(verlust_text(v)));
    // A disconnect someone asked for (through the socket) stays; one the
    // session had to make is made good as soon as the interfaces answer.
    if (t.auftraggeber.art != bxsession::Auftraggeber::Art::sitzung || t.verloren.isEmpty()) {
        sagen(QStringLiteral("getrennt"));
        return;
    }
    m_verloren = true;
    sagen(QStringLiteral("neuer Verbindungsversuch alle %1 s").arg(m_wieder.interval() / 1000.0));
    m_wieder.start();
}

void Fensterlos::sagen(const QString &text)
{
    m_ausgabe(QStringLiteral("bautrix-usb: %1").arg(text));
}

} // namespace bxheadless

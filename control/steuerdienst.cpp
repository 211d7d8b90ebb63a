#include "control/steuerdienst.h"
#include "control/adresse.h"
#include "control/steuerclient.h"

#include "session/meldungen.h"
#include "session/modell_datei.h"
#include "session/texte.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

namespace bxcontrol {

namespace {

QJsonArray json_liste(const QList<int> &ports)
{
    QJsonArray a;
    for (int p : ports)
        a.append(p);
    return a;
}

QJsonArray verlustliste(const bxsession::Trennung &t)
{
    QJsonArray a;
    for (const bxsession::Verlorenes &v : t.verloren)
        a.append(verloren(v));
    return a;
}

} // namespace

Steuerdienst::Steuerdienst(bxsession::Sitzung *sitzung, QString version, bxablauf::Spieler *spieler)
    : m_sitzung(sitzung), m_version(std::move(version)), m_spieler(spieler)
{
    using bxsession::Sitzung;
    // All of them queued to this thread, whoever sends them: a reply is
    // written before the events its request caused.
    connect(sitzung, &Sitzung::verbunden_mit, this, &Steuerdienst::verbunden_gemeldet, Qt::QueuedConnection);
    connect(sitzung, &Sitzung::fehlgeschlagen, this, &Steuerdienst::fehlgeschlagen_gemeldet, Qt::QueuedConnection);
    connect(sitzung, &Sitzung::getrennt, this, &Steuerdienst::getrennt_gemeldet, Qt::QueuedConnection);
    connect(sitzung, &Sitzung::gemessen, this, &Steuerdienst::gemessen_gemeldet, Qt::QueuedConnection);
    connect(sitzung, &Sitzung::richtung_geaendert, this, &Steuerdienst::richtung_gemeldet, Qt::QueuedConnection);
    connect(sitzung, &Sitzung::gestoppt, this, &Steuerdienst::gestoppt_gemeldet, Qt::QueuedConnection);
    connect(sitzung, &Sitzung::aus_geschrieben, this, &Steuerdienst::aus_geschrieben_gemeldet, Qt::QueuedConnection);
    if (!spieler)
        return;
    using bxablauf::Spieler;
    connect(spieler, &Spieler::gestartet, this, &Steuerdienst::ablauf_gestartet, Qt::QueuedConnection);
    connect(
        spieler, &Spieler::abgelehnt, this,
        [this](const bxsession::Auftraggeber &wer, bxablauf::Ablehnung ablehnung, const QString &text, int) {
            ablauf_abgelehnt(wer, ablehnung, text);
        },
        Qt::QueuedConnection);
    connect(
        spieler, &Spieler::schritt, this,
        [this](int zeile) {
            an_ablauf(ereignis(QStringLiteral("step"), {{QLatin1String("line"), zeile}}));
        },
        Qt::QueuedConnection);
    connect(spieler, &Spieler::beendet, this, &Steuerdienst::ablauf_beendet, Qt::QueuedConnection);
}

Steuerdienst::~Steuerdienst() = default;

void Steuerdienst::stopps_abschliessen()
{
    // The end may come right after a stop was asked for, before its offs'
    // report has reached this thread (a sequence that a stop ended ends the
    // window-less mode): the lines still run, so their offs come within a
    // few exchanges. Waited for within a bound, then the stops they cover
    // are answered before their connections go, so that their programs do
    // not take it for no answer.
    quint64 noetig = 0;
    for (const Offen &o : std::as_const(m_stopps))
        if (o.client)
            noetig = std::max(noetig, o.nummer);
    const QDeadlineTimer frist(stopp_am_ende_ms);
    while (m_sitzung && m_sitzung->aus_geschrieben_bis() < noetig && !frist.hasExpired())
        QThread::msleep(2);
    const quint64 bis = m_sitzung ? m_sitzung->aus_geschrieben_bis() : 0;
    for (const Offen &o : std::exchange(m_stopps, {}))
        if (o.client && o.nummer <= bis)
            o.client->senden(antwort(o.id));
}

void Steuerdienst::abbauen()
{
    stopps_abschliessen();
    abbauen(Weg::socket);
    abbauen(Weg::bruecke);
    m_offen.clear();
    m_ablauf_offen.reset();
}

void Steuerdienst::abbauen(Weg weg)
{
    stopps_abschliessen();
    const QList<Steuerclient *> alle = m_clients;
    for (Steuerclient *c : alle) {
        if (m_wege.value(c) != weg)
            continue;
        m_clients.removeOne(c);
        m_wege.remove(c);
        disconnect(c, nullptr, this, nullptr);
        if (c->wachhund() != wachhund_aus)
            wachhund(c);
        m_offen.remove(c->nummer());
        c->abbrechen();
        delete c;
    }
    if (m_anzahl[std::size_t(weg)].exchange(0) != 0)
        emit clients_geaendert(weg, 0);
}

void Steuerdienst::abbrechen(Weg weg)
{
    const QList<Steuerclient *> alle = m_clients;
    for (Steuerclient *c : alle)
        if (m_wege.value(c) == weg)
            c->abbrechen();
}

void Steuerdienst::zaehlen(Weg weg, int um)
{
    emit clients_geaendert(weg, m_anzahl[std::size_t(weg)] += um);
}

void Steuerdienst::aufnehmen(Steuerclient *c, Weg weg)
{
    c->setParent(this);
    connect(c, &Steuerclient::zeile, this, &Steuerdienst::anfrage);
    connect(c, &Steuerclient::beendet, this, &Steuerdienst::client_beendet);
    connect(c, &Steuerclient::still, this, &Steuerdienst::wachhund);
    m_clients.append(c);
    m_wege.insert(c, weg);
    zaehlen(weg, 1);
    c->senden(hallo(m_version));
}

void Steuerdienst::client_beendet(Steuerclient *c)
{
    if (!m_clients.removeOne(c))
        return;
    const Weg weg = m_wege.take(c);
    // Whatever it left running stops with it, if it asked for that.
    if (c->wachhund() != wachhund_aus)
        wachhund(c);
    c->deleteLater();
    zaehlen(weg, -1);
}

void Steuerdienst::wachhund(Steuerclient *c)
{
    m_sitzung->aus_fuer(bxsession::programm(c->nummer()));
    // The sequence it started is its own as much as any motor it set.
    if (m_spieler && m_ablauf_von == c) {
        if (m_spieler->laeuft())
            m_spieler->anhalten(bxsession::Ursache::wachhund);
        else if (m_ablauf_offen)
            // Gone before its sequence ran: it ends as soon as it runs.
            m_ablauf_verwaist = true;
    }
}

void Steuerdienst::anfrage(Steuerclient *client, const QByteArray &zeile)
{
    const Gelesen g = lesen(zeile);
    if (!g.anfrage) {
        client->senden(fehler(g.fehler.id, g.fehler.code, g.fehler.text));
        return;
    }
    ausfuehren(*client, *g.anfrage);
}

void Steuerdienst::ausfuehren(Steuerclient &c, const Anfrage &a)
{
    const QList<int> ports = m_sitzung->ports();
    const int anz_motoren = 4 * int(ports.size());
    // The program is on its way out: what needs the interfaces waits for
    // nobody, and no motor starts again. A stop only ever switches off.
    const bool braucht_interfaces = a.befehl != Befehl::status && a.befehl != Befehl::watch
        && a.befehl != Befehl::watchdog && a.befehl != Befehl::stop && a.befehl != Befehl::model
        && a.befehl != Befehl::pair;
    if (braucht_interfaces && m_sitzung->stillgelegt()) {
        c.senden(fehler(a.id, Code::busy, text_von(bxsession::Fehler::halt)));
        return;
    }
    switch (a.befehl) {
    case Befehl::status: {
        // One reading of the directions for the whole reply: the letters
        // and the model's words cannot disagree.
        const bxsession::Richtungen r = m_sitzung->richtungen();
        const QString motoren = bxsession::buchstaben(r, anz_motoren);
        QJsonObject felder {{QLatin1String("connected"), !ports.isEmpty()},
                            {QLatin1String("interfaces"), int(ports.size())},
                            {QLatin1String("ports"), json_liste(ports)},
                            {QLatin1String("motors"), motoren}};
        // The motors a stop holds off, each with its cause and what
        // releases it; none, no field.
        QJsonArray gehalten;
        const bxsession::Riegelstand riegel = m_sitzung->riegel();
        for (int nr = 1; nr <= 8; ++nr)
            if (const auto &r = riegel[std::size_t(nr)])
                gehalten.append(
                    QJsonObject {{QLatin1String("nr"), nr},
                                 {QLatin1String("cause"), ursache_name(r->ursache)},
                                 {QLatin1String("message"), bxsession::riegel_text(nr, *r, *m_sitzung->modell())}});
        if (!gehalten.isEmpty())
            felder.insert(QLatin1String("latched"), gehalten);
        // The model in use, by its name; nothing without one.
        if (const auto modell = m_sitzung->modell(); !modell->leer()) {
            felder.insert(QLatin1String("model"), modell->name);
            // Each motor and its direction as the model calls them.
            QJsonArray namen;
            QJsonArray richtungen;
            for (int nr = 1; nr <= anz_motoren; ++nr) {
                namen.append(modell->motor_name(nr));
                richtungen.append(modell->richtung_name(nr, r[std::size_t(nr)]));
            }
            felder.insert(QLatin1String("motor_names"), namen);
            felder.insert(QLatin1String("dir_names"), richtungen);
        }
        c.senden(antwort(a.id, felder));
        return;
    }
    case Befehl::model:
        c.senden(antwort(a.id,
                         {{QLatin1String("model"),
                           QJsonDocument::fromJson(bxsession::modell_schreiben(*m_sitzung->modell())).object()}}));
        return;
    case Befehl::motor:
    case Befehl::motors: {
        Anfrage aufgeloest = a;
        if (const QString falsch = a.befehl == Befehl::motor ? aufloesen(aufgeloest) : QString(); !falsch.isEmpty()) {
            c.senden(fehler(a.id, Code::bad_value, falsch));
            return;
        }
        if (ports.isEmpty()) {
            c.senden(fehler(a.id, Code::not_connected));
            return;
        }
        if (a.befehl == Befehl::motor ? !motor_passt(aufgeloest.nr, anz_motoren) : !richtungen_passen(a, anz_motoren)) {
            c.senden(fehler(a.id, Code::bad_value,
                            QStringLiteral("Ungültiger Wert: verbunden sind die Motoren 1 bis %1.").arg(anz_motoren)));
            return;
        }
        motoren_setzen(c, aufgeloest);
        return;
    }
    case Befehl::read:
        lesen_antworten(c, a);
        return;
    case Befehl::watch:
        c.beobachtet = a.an;
        c.skaliert = a.skaliert;
        c.senden(antwort(a.id));
        return;
    case Befehl::watchdog:
        c.wachhund_setzen(a.ms);
        c.senden(antwort(a.id));
        return;
    case Befehl::connect:
        verbinden(c, a);
        return;
    case Befehl::disconnect:
        trennen(c, a);
        return;
    case Befehl::stop:
        stoppen(c, a);
        return;
    case Befehl::run:
        ablauf_starten(c, a);
        return;
    case Befehl::pair:
        // Only the socket's own user reaches it: nothing to pair. The
        // browser bridge answers pairings itself before they get here.
        c.senden(antwort(a.id));
        return;
    }
}

void Steuerdienst::ablauf_starten(Steuerclient &c, const Anfrage &a)
{
    if (!m_spieler) {
        c.senden(fehler(a.id, Code::busy, QStringLiteral("Hier laufen keine Abläufe.")));
        return;
    }
    if (!m_sitzung->ist_verbunden()) {
        c.senden(fehler(a.id, Code::not_connected));
        return;
    }
    if (m_spieler->laeuft() || m_ablauf_offen) {
        c.senden(fehler(a.id, Code::busy, bxablauf::ablehnung_text(bxablauf::Ablehnung::laeuft_schon)));
        return;
    }
    const bxablauf::Gelesen g = bxablauf::lesen(a.ablauf.toUtf8(), *m_sitzung->modell());
    if (!g.ablauf) {
        c.senden(fehler(a.id, Code::bad_value, g.fehler));
        return;
    }
    m_ablauf_offen = Offen {&c, a.id};
    m_ablauf_von = &c;
    c.anhalten();
    m_spieler->starten(*g.ablauf, bxsession::programm(c.nummer()));
}

void Steuerdienst::an_ablauf(const QByteArray &zeile)
{
    an_beobachter(zeile);
    if (m_ablauf_von && !m_ablauf_von->beobachtet)
        m_ablauf_von->senden(zeile);
}

void Steuerdienst::ablauf_gestartet(const bxsession::Auftraggeber &wer)
{
    if (wer.art != bxsession::Auftraggeber::Art::programm) {
        // The window's or the window-less mode's: no program owns it.
        m_ablauf_von = nullptr;
        return;
    }
    if (!m_ablauf_offen)
        return;
    const Offen o = *std::exchange(m_ablauf_offen, std::nullopt);
    if (std::exchange(m_ablauf_verwaist, false)) {
        m_spieler->anhalten(bxsession::Ursache::wachhund);
        return;
    }
    if (o.client && o.client->nummer() == wer.nummer) {
        o.client->senden(antwort(o.id));
        o.client->fortsetzen();
    }
}

void Steuerdienst::ablauf_abgelehnt(const bxsession::Auftraggeber &wer, bxablauf::Ablehnung ablehnung,
                                    const QString &text)
{
    if (wer.art != bxsession::Auftraggeber::Art::programm || !m_ablauf_offen)
        return;
    const Offen o = *std::exchange(m_ablauf_offen, std::nullopt);
    m_ablauf_verwaist = false;
    if (!o.client || o.client->nummer() != wer.nummer)
        return;
    m_ablauf_von = nullptr;
    using bxablauf::Ablehnung;
    const Code code = ablehnung == Ablehnung::nicht_verbunden ? Code::not_connected
        : ablehnung == Ablehnung::passt_nicht                 ? Code::bad_value
                                                              : Code::busy;
    o.client->senden(fehler(o.id, code, text));
    o.client->fortsetzen();
}

void Steuerdienst::ablauf_beendet(const bxablauf::Ende &e)
{
    using Grund = bxablauf::Ende::Grund;
    const QString grund = e.grund == Grund::fertig ? QStringLiteral("done")
        : e.grund == Grund::getrennt               ? QStringLiteral("disconnected")
                                                   : ursache_name(e.ursache);
    an_ablauf(ereignis(QStringLiteral("sequence_end"),
                       {{QLatin1String("ok"), e.ok()},
                        {QLatin1String("line"), e.zeile},
                        {QLatin1String("reason"), grund},
                        {QLatin1String("text"), bxablauf::ende_text(e)}}));
    m_ablauf_von = nullptr;
}

void Steuerdienst::stoppen(Steuerclient &c, const Anfrage &a)
{
    // Whatever the watchdogs: every motor, whoever set it.
    const quint64 nummer = m_sitzung->alle_aus(bxsession::Ursache::programm);
    // Nothing to write to, or a connect or disconnect under way that
    // switches every motor off itself: the stop is done as far as it can be.
    if (!m_sitzung->ist_verbunden() || m_sitzung->beschaeftigt()) {
        c.senden(antwort(a.id));
        return;
    }
    // Its later requests wait behind it, so that their replies come after
    // its own, as for a connect.
    c.anhalten();
    m_stopps.append({&c, a.id, nummer});
}

void Steuerdienst::motoren_setzen(Steuerclient &c, const Anfrage &a)
{
    bxsession::Wunsch w = a.wunsch;
    if (a.befehl == Befehl::motor) {
        w = {};
        w[std::size_t(a.nr)] = a.richtung;
    }
    const QList<bxsession::Sperre> gesperrt = m_sitzung->richtungen_setzen(w, bxsession::programm(c.nummer()));
    if (gesperrt.isEmpty()) {
        c.senden(antwort(a.id));
        return;
    }
    // The others are set; the reply names what the guards kept off, and a
    // held motor's cause is the reply's code, so that a script can tell
    // which stop it has to undo.
    const auto modell = m_sitzung->modell();
    const bxsession::Riegelstand riegel = m_sitzung->riegel();
    QStringList texte;
    std::optional<bxsession::Ursache> gehalten;
    for (const bxsession::Sperre &s : gesperrt) {
        if (!s.gehalten) {
            texte << bxsession::sperre_text(s, *modell);
            continue;
        }
        if (!gehalten)
            gehalten = s.ursache;
        texte << bxsession::riegel_text(s.motor, riegel[std::size_t(s.motor)].value_or(bxsession::Riegel {s.ursache}),
                                        *modell);
    }
    texte.removeDuplicates();
    if (gehalten)
        c.senden(fehler(a.id, ursache_name(*gehalten), texte.join(QStringLiteral(" "))));
    else
        c.senden(fehler(a.id, Code::interlock, texte.join(QStringLiteral("; "))));
}

void Steuerdienst::lesen_antworten(Steuerclient &c, const Anfrage &a)
{
    const auto modell = m_sitzung->modell();
    // An unknown name is a wrong value whether connected or not.
    std::optional<int> eingang;
    std::optional<int> analog;
    if (!a.messwert.isEmpty()) {
        eingang = modell->eingang(a.messwert);
        analog = eingang ? std::nullopt : modell->analog_index(a.messwert);
        if (!eingang && !analog) {
            c.senden(
                fehler(a.id, Code::bad_value, bxsession::unbekannter_name_text(QStringLiteral("Eingang"), a.messwert)));
            return;
        }
    }
    if (m_sitzung->ports().isEmpty()) {
        c.senden(fehler(a.id, Code::not_connected));
        return;
    }
    if (!m_letzte) {
        c.senden(fehler(a.id, Code::no_reading));
        return;
    }
    const QJsonObject alle = a.skaliert ? messwerte(*m_letzte, *modell) : messwerte(*m_letzte);
    if (a.messwert.isEmpty()) {
        c.senden(antwort(a.id, alle));
        return;
    }
    // One value: under its code as in the whole reading, with its name.
    const QString code
        = eingang ? QStringLiteral("E%1").arg(*eingang) : QLatin1String(bxsession::analog_codes[std::size_t(*analog)]);
    if (!alle.contains(code)) {
        c.senden(fehler(a.id, Code::bad_value,
                        QStringLiteral("Ungültiger Wert: %1 wird mit %2 Interface(s) nicht gelesen.")
                            .arg(code)
                            .arg(m_letzte->anz_interfaces)));
        return;
    }
    QJsonObject eins {{QLatin1String("t"), alle.value(QLatin1String("t"))},
                      {code, alle.value(code)},
                      {QLatin1String("name"), eingang ? modell->eingang_name(*eingang) : modell->analog_name(*analog)}};
    if (a.skaliert && alle.value(QLatin1String("units")).toObject().contains(code))
        eins.insert(QLatin1String("units"),
                    QJsonObject {{code, alle.value(QLatin1String("units")).toObject().value(code)}});
    c.senden(antwort(a.id, eins));
}

QString Steuerdienst::aufloesen(Anfrage &a) const
{
    const auto modell = m_sitzung->modell();
    if (!a.motor_name.isEmpty()) {
        const auto nr = modell->motor(a.motor_name);
        if (!nr)
            return bxsession::unbekannter_name_text(QStringLiteral("Motor"), a.motor_name);
        a.nr = *nr;
    }
    if (!a.richtung_wort.isEmpty()) {
        const auto r = modell->richtung(a.nr, a.richtung_wort);
        if (!r)
            return bxsession::richtung_text();
        a.richtung = *r;
        a.richtung_wort.clear();
    }
    return {};
}

void Steuerdienst::verbinden(Steuerclient &c, const Anfrage &a)
{
    if (m_sitzung->beschaeftigt() || !m_offen.isEmpty()) {
        c.senden(fehler(a.id, Code::busy));
        return;
    }
    if (m_sitzung->ist_verbunden()) {
        c.senden(fehler(a.id, Code::already_connected));
        return;
    }
    bxsession::Auftrag auftrag;
    auftrag.pnr = a.port;
    auftrag.zwei = a.port2 != 0;
    if (auftrag.zwei)
        auftrag.pnr2 = a.port2;
    auftrag.auftraggeber = bxsession::programm(c.nummer());
    m_offen.insert(c.nummer(), {&c, a.id});
    c.anhalten();
    bxsession::Sitzung *s = m_sitzung;
    QMetaObject::invokeMethod(
        s, [s, auftrag] { s->verbinden(auftrag); }, Qt::QueuedConnection);
}

void Steuerdienst::trennen(Steuerclient &c, const Anfrage &a)
{
    if (!m_sitzung->ist_verbunden()) {
        c.senden(fehler(a.id, Code::not_connected));
        return;
    }
    const bxsession::Auftraggeber wer = bxsession::programm(c.nummer());
    m_offen.insert(c.nummer(), {&c, a.id});
    c.anhalten();
    bxsession::Sitzung *s = m_sitzung;
    QMetaObject::invokeMethod(
        s, [s, wer] { s->trennen(wer); }, Qt::QueuedConnection);
}

std::optional<Steuerdienst::Offen> Steuerdienst::erledigt(const bxsession::Auftraggeber &wer)
{
    if (wer.art != bxsession::Auftraggeber::Art::programm)
        return std::nullopt;
    const auto it = m_offen.find(wer.nummer);
    if (it == m_offen.end())
        return std::nullopt;
    Offen o = *it;
    m_offen.erase(it);
    if (!o.client)
        return std::nullopt;
    return o;
}

void Steuerdienst::an_beobachter(const QByteArray &zeile)
{
    // A copy: a client that has stopped reading is dropped while sending.
    const QList<Steuerclient *> alle = m_clients;
    for (Steuerclient *c : alle)
        if (c->beobachtet)
            c->senden(zeile);
}

void Steuerdienst::verbunden_gemeldet(const bxsession::Auftrag &a, int anz)
{
    m_letzte.reset();
    if (const auto o = erledigt(a.auftraggeber)) {
        o->client->senden(antwort(o->id, {{QLatin1String("interfaces"), anz}}));
        o->client->fortsetzen();
    }
    QList<int> ports {a.pnr};
    if (anz == 2)
        ports << a.pnr2;
    an_beobachter(ereignis(QStringLiteral("connected"),
                           {{QLatin1String("interfaces"), anz}, {QLatin1String("ports"), json_liste(ports)}}));
}

void Steuerdienst::fehlgeschlagen_gemeldet(const bxsession::Verbindungsergebnis &e)
{
    if (const auto o = erledigt(e.auftraggeber)) {
        o->client->senden(fehler(o->id, code_von(e.fehler), text_von(e.fehler), port_hinweis(e)));
        o->client->fortsetzen();
    }
}

void Steuerdienst::getrennt_gemeldet(const bxsession::Trennung &t)
{
    m_letzte.reset();
    if (const auto o = erledigt(t.auftraggeber)) {
        if (t.war_getrennt)
            o->client->senden(fehler(o->id, Code::not_connected));
        else
            o->client->senden(antwort(o->id, {{QLatin1String("lost"), verlustliste(t)}}));
        o->client->fortsetzen();
    }
    if (!t.war_getrennt)
        an_beobachter(ereignis(QStringLiteral("disconnected"), {{QLatin1String("lost"), verlustliste(t)}}));
}

void Steuerdienst::gemessen_gemeldet(const bxsession::Messung &m)
{
    m_letzte = m;
    QByteArray roh;
    QByteArray skaliert;
    // A copy: a client that has stopped reading is dropped while sending.
    const QList<Steuerclient *> alle = m_clients;
    for (Steuerclient *c : alle) {
        if (!c->beobachtet)
            continue;
        QByteArray &zeile = c->skaliert ? skaliert : roh;
        if (zeile.isEmpty())
            zeile = ereignis(QStringLiteral("cycle"), c->skaliert ? messwerte(m, *m_sitzung->modell()) : messwerte(m));
        c->senden(zeile);
    }
}

void Steuerdienst::richtung_gemeldet(int nr, bxsession::Richtung richtung, quint64 folge)
{
    if (nr < 1 || nr > 8 || folge <= m_richtung_folge[std::size_t(nr)])
        return;
    m_richtung_folge[std::size_t(nr)] = folge;
    an_beobachter(ereignis(
        QStringLiteral("motor"),
        {{QLatin1String("nr"), nr}, {QLatin1String("dir"), QString(QLatin1Char(bxsession::buchstabe(richtung)))}}));
}

void Steuerdienst::gestoppt_gemeldet(bxsession::Ursache ursache, const QList<int> &motoren,
                                     const QList<bxsession::Sperre> &sperren)
{
    QJsonObject felder {{QLatin1String("cause"), ursache_name(ursache)},
                        {QLatin1String("motors"), json_liste(motoren)}};
    // The guards' stops say which switch or time, in the model's names.
    if (!sperren.isEmpty())
        felder.insert(QLatin1String("message"), bxsession::stopp_text(ursache, motoren, *m_sitzung->modell(), sperren));
    an_beobachter(ereignis(QStringLiteral("stopped"), felder));
}

void Steuerdienst::aus_geschrieben_gemeldet(quint64 bis)
{
    // A report of an earlier stop's offs, queued before a newer stop was
    // asked for, answers only the stops it covers.
    QList<Offen> fertig;
    for (auto it = m_stopps.begin(); it != m_stopps.end();) {
        if (it->nummer <= bis) {
            fertig.append(*it);
            it = m_stopps.erase(it);
        } else {
            ++it;
        }
    }
    for (const Offen &o : fertig) {
        if (o.client) {
            o.client->senden(antwort(o.id));
            o.client->fortsetzen();
        }
    }
}

} // namespace bxcontrol

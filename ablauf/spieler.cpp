#include "ablauf/spieler.h"

#include "session/texte.h"

#include <cmath>

namespace bxablauf {

namespace {

using bxsession::Ursache;

std::int64_t millisekunden(double sekunden)
{
    return std::llround(sekunden * 1000);
}

} // namespace

QString ende_text(const Ende &e)
{
    switch (e.grund) {
    case Ende::Grund::fertig:
        return QStringLiteral("Ablauf fertig; alle Motoren aus");
    case Ende::Grund::zeit_um:
        return QStringLiteral("Ablauf beendet in Zeile %1: Wartezeit abgelaufen; alle Motoren aus").arg(e.zeile);
    case Ende::Grund::gestoppt:
        return QStringLiteral("Ablauf beendet in Zeile %1: %2; alle Motoren aus")
            .arg(e.zeile)
            .arg(bxsession::ursache_wort(e.ursache));
    case Ende::Grund::getrennt:
        return QStringLiteral("Ablauf beendet in Zeile %1: getrennt").arg(e.zeile);
    }
    return {};
}

QString ablehnung_text(Ablehnung a)
{
    switch (a) {
    case Ablehnung::nicht_verbunden:
        return bxsession::text_nicht_verbunden;
    case Ablehnung::laeuft_schon:
        return QStringLiteral("Es läuft schon ein Ablauf.");
    case Ablehnung::programm_endet:
        return bxsession::text_programm_endet;
    case Ablehnung::passt_nicht:
        break;
    }
    return QStringLiteral("Der Ablauf passt nicht zu den verbundenen Interfaces.");
}

Spieler::Spieler(bxsession::Sitzung *sitzung, QObject *parent) : QObject(parent), m_sitzung(sitzung)
{
    qRegisterMetaType<Ende>();
    qRegisterMetaType<Ablehnung>();
    qRegisterMetaType<Ablauf>();
    m_hoechstens.setSingleShot(true);
    m_hoechstens.setTimerType(Qt::PreciseTimer);
    connect(&m_hoechstens, &QTimer::timeout, this, &Spieler::zeit_um);
    using bxsession::Sitzung;
    connect(sitzung, &Sitzung::gemessen, this, &Spieler::gemessen_gemeldet);
    // Directly, on the stopping thread: a step that comes after the stop
    // must find it already.
    connect(sitzung, &Sitzung::stoppt, this, &Spieler::stopp_gemeldet, Qt::DirectConnection);
    connect(
        sitzung, &Sitzung::gestoppt, this,
        [this](Ursache u, const QList<int> &) {
            // An end switch stops its motor and the run goes on: a "warte
            // bis" on that switch is how a sequence meets it.
            if (u != Ursache::endschalter)
                stopp_gemeldet(u);
        },
        Qt::DirectConnection);
    connect(sitzung, &Sitzung::getrennt, this, &Spieler::getrennt_gemeldet, Qt::DirectConnection);
    connect(sitzung, &Sitzung::aus_geschrieben, this, &Spieler::aus_gemeldet);
}

Spieler::~Spieler()
{
    const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
    m_aktiv = false;
    m_halt = true;
}

void Spieler::starten(const Ablauf &ablauf, const bxsession::Auftraggeber &wer)
{
    QMetaObject::invokeMethod(
        this, [this, ablauf, wer] { starten_hier(ablauf, wer); }, Qt::QueuedConnection);
}

void Spieler::anhalten(Ursache ursache)
{
    m_sitzung->alle_aus(ursache);
}

void Spieler::starten_hier(const Ablauf &ablauf, const bxsession::Auftraggeber &wer)
{
    const int anz = int(m_sitzung->ports().size());
    if (m_laeuft || m_ende) {
        emit abgelehnt(wer, Ablehnung::laeuft_schon, ablehnung_text(Ablehnung::laeuft_schon), 0);
        return;
    }
    if (m_sitzung->stillgelegt()) {
        emit abgelehnt(wer, Ablehnung::programm_endet, ablehnung_text(Ablehnung::programm_endet), 0);
        return;
    }
    if (anz == 0 || m_sitzung->beschaeftigt()) {
        emit abgelehnt(wer, Ablehnung::nicht_verbunden, ablehnung_text(Ablehnung::nicht_verbunden), 0);
        return;
    }
    int zeile = 0;
    if (const std::optional<QString> grund = passt(ablauf, anz, &zeile)) {
        emit abgelehnt(wer, Ablehnung::passt_nicht, *grund, zeile);
        return;
    }
    const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
    m_ablauf = ablauf;
    m_modell = m_sitzung->modell();
    m_wer = wer;
    m_index = 0;
    m_runde = 0;
    m_gewartet = false;
    m_warten = Warten::nicht;
    m_warte_ab.reset();
    m_getragen_ms.reset();
    m_aktiv = true;
    m_halt = false;
    m_halt_getrennt = false;
    m_laeuft = true;
    // Whatever ran before belongs to no step, and a run starts over as a
    // program's own stop does: no motor held from before.
    m_sitzung->alle_freigeben();
    setzen(bxsession::alle(bxsession::Richtung::aus));
    emit gestartet(wer);
    // Just connected, the end switches are not read yet and the session
    // would refuse a guarded first step: the steps start with the first
    // reading.
    if (!m_ablauf.schritte.isEmpty() && !m_sitzung->eingaenge_gelesen()) {
        m_warten = Warten::zyklus;
        return;
    }
    weiter();
}

void Spieler::setzen(const bxsession::Wunsch &wunsch)
{
    if (m_aktiv && !m_halt)
        m_sitzung->richtungen_setzen(wunsch, {bxsession::Auftraggeber::Art::ablauf});
}

void Spieler::weiter()
{
    const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
    while (m_aktiv && !m_halt) {
        if (m_index >= m_ablauf.schritte.size()) {
            const int zeile = m_ablauf.schritte.isEmpty() ? 0 : m_ablauf.schritte.constLast().zeile;
            schliessen({Ende::Grund::fertig, zeile, Ursache::ablauf, m_wer}, Ursache::ablauf);
            return;
        }
        const Schritt &s = m_ablauf.schritte.at(m_index);
        emit schritt(s.zeile);
        switch (s.art) {
        case Schritt::Art::motoren:
            // Each step goes out in a cycle of its own before the next one
            // acts: two steps in a row would otherwise meet in one cycle,
            // and the end's offs would overtake the last.
            setzen(s.wunsch);
            ++m_index;
            m_warten = Warten::zyklus;
            m_gewartet = true;
            return;
        case Schritt::Art::warte:
            m_warten = Warten::zeit;
            m_warte_ab = m_getragen_ms;
            m_gewartet = true;
            return;
        case Schritt::Art::warte_eingang:
        case Schritt::Art::warte_analog:
            m_warten = s.art == Schritt::Art::warte_eingang ? Warten::eingang : Warten::analog;
            m_gewartet = true;
            if (s.sekunden > 0)
                m_hoechstens.start(int(millisekunden(s.sekunden)));
            return;
        case Schritt::Art::wiederhole:
            if (s.runden > 0 && ++m_runde >= s.runden) {
                schliessen({Ende::Grund::fertig, s.zeile, Ursache::ablauf, m_wer}, Ursache::ablauf);
                return;
            }
            m_index = 0;
            if (!m_gewartet) {
                // A round without a wait takes a cycle, so that a sequence
                // without one never holds the session's thread.
                m_warten = Warten::zyklus;
                return;
            }
            m_gewartet = false;
            continue;
        }
    }
}

void Spieler::naechster_schritt()
{
    m_hoechstens.stop();
    m_warten = Warten::nicht;
    m_warte_ab.reset();
    ++m_index;
    weiter();
}

void Spieler::gemessen_gemeldet(const bxsession::Messung &m)
{
    const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
    // The last cycle of a disconnect: the run ends with it, nothing goes on.
    if (!m_aktiv || m_halt || m_sitzung->beschaeftigt())
        return;
    if (m_warten == Warten::zyklus) {
        // This cycle carried what the step before set: it took the
        // directions after that step. After the last step, the run ends.
        m_warten = Warten::nicht;
        m_getragen_ms = m.zeit_ms;
        weiter();
        m_getragen_ms.reset();
        return;
    }
    if (m_index >= m_ablauf.schritte.size())
        return;
    const Schritt &s = m_ablauf.schritte.at(m_index);
    switch (m_warten) {
    case Warten::nicht:
    case Warten::zyklus:
        return;
    case Warten::zeit: {
        // Timed from the cycle that carried the change before it: the next
        // change goes out in the next cycle, which starts one interval
        // after this one at the earliest. The end's offs go out at once,
        // so a wait the run ends with waits its whole time here.
        if (!m_warte_ab)
            m_warte_ab = m.zeit_ms;
        const std::int64_t vorlauf = endet_danach() ? 0 : bxsession::Sitzung::intervall_ms;
        if (m.zeit_ms + vorlauf >= *m_warte_ab + millisekunden(s.sekunden))
            naechster_schritt();
        return;
    }
    case Warten::eingang: {
        const auto j = std::size_t(s.eingang - 1);
        if (s.eingang <= 8 * m.anz_interfaces && m.eingang_gueltig[j] && m.geschlossen(j) == s.geschlossen)
            naechster_schritt();
        return;
    }
    case Warten::analog: {
        const auto i = std::size_t(s.analog);
        if (s.analog >= 2 * m.anz_interfaces || !m.analog_gueltig[i])
            return;
        const double wert = m_modell->wert(s.analog, m.analog[i]);
        if (s.groesser ? wert > s.wert : wert < s.wert)
            naechster_schritt();
        return;
    }
    }
}

bool Spieler::endet_danach() const
{
    const qsizetype n = m_index + 1;
    if (n >= m_ablauf.schritte.size())
        return true;
    const Schritt &s = m_ablauf.schritte.at(n);
    return s.art == Schritt::Art::wiederhole && s.runden > 0 && m_runde + 1 >= s.runden;
}

void Spieler::stopp_gemeldet(Ursache ursache)
{
    {
        const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
        if (!m_aktiv || m_halt)
            return;
        m_halt = true;
        m_halt_ursache = ursache;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
            if (!m_aktiv)
                return;
            const int zeile = m_index < m_ablauf.schritte.size() ? m_ablauf.schritte.at(m_index).zeile : 0;
            if (m_halt_getrennt) {
                schliessen({Ende::Grund::getrennt, zeile, m_halt_ursache, m_wer}, std::nullopt);
                return;
            }
            // A stop of some motors only (a guard, a watchdog) ends the run
            // with the rest off, for the same cause.
            schliessen({Ende::Grund::gestoppt, zeile, m_halt_ursache, m_wer}, m_halt_ursache);
        },
        Qt::QueuedConnection);
}

void Spieler::getrennt_gemeldet()
{
    {
        const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
        if (!m_aktiv || m_halt)
            return;
        m_halt_getrennt = true;
    }
    stopp_gemeldet(Ursache::ablauf);
}

void Spieler::zeit_um()
{
    const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
    if (!m_aktiv || m_halt || m_index >= m_ablauf.schritte.size())
        return;
    m_halt = true;
    schliessen({Ende::Grund::zeit_um, m_ablauf.schritte.at(m_index).zeile, Ursache::ablauf, m_wer}, Ursache::ablauf);
}

void Spieler::schliessen(Ende ende, std::optional<Ursache> aus)
{
    {
        const std::lock_guard<std::recursive_mutex> sperre(m_sperre);
        m_aktiv = false;
        m_halt = true;
    }
    m_hoechstens.stop();
    m_warten = Warten::nicht;
    m_laeuft = false;
    if (!aus) {
        emit beendet(ende);
        return;
    }
    m_ende = ende;
    // Answered by aus_geschrieben(), at once when nothing is connected.
    m_sitzung->alle_aus(*aus);
}

void Spieler::aus_gemeldet()
{
    if (!m_ende)
        return;
    const Ende e = *std::exchange(m_ende, std::nullopt);
    emit beendet(e);
}

} // namespace bxablauf

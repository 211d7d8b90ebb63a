#include "session/sitzung.h"
#include "session/leitung.h"
#include "session/waechter.h"

#include "link/interface_link.h"

#include <QSemaphore>
#include <QTimer>

#include <algorithm>

namespace bxsession {

Sitzung::Sitzung(QObject *parent, Leitungen leitungen) : QObject(parent), Timer1(new QTimer(this))
{
    qRegisterMetaType<Auftrag>();
    qRegisterMetaType<Messung>();
    qRegisterMetaType<Verbindungsergebnis>();
    qRegisterMetaType<Trennung>();
    qRegisterMetaType<Richtung>();
    qRegisterMetaType<Auftraggeber>();
    qRegisterMetaType<Ursache>();
    qRegisterMetaType<Sperre>();
    qRegisterMetaType<QList<Sperre>>();
    m_richtungen.fill(Richtung::aus);
    m_gesetzt_von.fill({Auftraggeber::Art::sitzung});
    if (leitungen == Leitungen::nebeneinander)
        m_leitung2 = std::make_unique<Leitung>(QStringLiteral("Leitung 2"));
    m_uhr.start();
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Sitzung::takt);
}

Sitzung::~Sitzung() = default;

QList<Sperre> Sitzung::richtung_setzen(int nr, Richtung richtung, const Auftraggeber &wer)
{
    if (nr < 1 || nr > 8)
        return {};
    Wunsch w;
    w[std::size_t(nr)] = richtung;
    return richtungen_setzen(w, wer);
}

QList<Sperre> Sitzung::richtungen_setzen(const Wunsch &wunsch, const Auftraggeber &wer)
{
    QList<Sperre> gesperrt;
    setzen(wunsch, wer, std::nullopt, nullptr, &gesperrt);
    // A held motor stays as it was: nothing stopped, nothing to report.
    QList<Sperre> gestoppte;
    QList<int> motoren;
    for (const Sperre &g : std::as_const(gesperrt))
        if (!g.gehalten) {
            gestoppte << g;
            motoren << g.motor;
        }
    if (!gestoppte.isEmpty())
        emit gestoppt(gestoppte.constFirst().ursache, motoren, gestoppte);
    return gesperrt;
}

std::optional<Sperre> Sitzung::sperre(const Modell &modell, std::size_t i, Richtung r, qint64 jetzt) const
{
    const auto seit = m_richtungen[i] != Richtung::aus ? m_laeuft_seit[i] : std::nullopt;
    return pruefen(modell, m_lage, int(i), r, seit, jetzt);
}

void Sitzung::waechter(const Messung &m)
{
    const auto modell = this->modell();
    QList<Sperre> gesperrt;
    {
        const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
        m_lage = lage_von(m);
        const qint64 jetzt = jetzt_ms();
        for (std::size_t i = 1; i < m_richtungen.size(); ++i)
            if (auto g = this->sperre(*modell, i, m_richtungen[i], jetzt))
                gesperrt << *g;
    }
    anhalten(gesperrt);
    // What the guards switched off goes out now, not with the next cycle.
    aus_schreiben();
}

void Sitzung::anhalten(const QList<Sperre> &gesperrt)
{
    if (gesperrt.isEmpty())
        return;
    // Each cause its own report, as each has its own words.
    for (const Ursache u : {Ursache::endschalter, Ursache::grenze}) {
        Wunsch aus;
        QList<Sperre> diese;
        for (const Sperre &g : gesperrt)
            if (g.ursache == u) {
                aus[std::size_t(g.motor)] = Richtung::aus;
                diese << g;
            }
        if (diese.isEmpty())
            continue;
        QList<int> angehalten;
        setzen(aus, {Auftraggeber::Art::sitzung}, std::nullopt, &angehalten, nullptr, u);
        // A wish since the reading may have stopped it already.
        QList<Sperre> gemeldet;
        for (const Sperre &g : diese)
            if (angehalten.contains(g.motor))
                gemeldet << g;
        if (!angehalten.isEmpty())
            emit gestoppt(u, angehalten, gemeldet);
    }
}

void Sitzung::eingang_gelesen(int eingang, std::optional<bool> rot)
{
    const auto modell = this->modell();
    std::array<bool, 9> betroffen {};
    bool irgendeiner = false;
    for (std::size_t i = 1; i < modell->motoren.size(); ++i) {
        const Motormodell &mm = modell->motoren[i];
        betroffen[i] = mm.stop_r == eingang || mm.stop_l == eingang;
        irgendeiner = irgendeiner || betroffen[i];
    }
    if (!irgendeiner || eingang < 1 || eingang > 16)
        return;
    QList<Sperre> gesperrt;
    {
        const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
        const auto j = std::size_t(eingang - 1);
        m_lage.gelesen[j] = rot.has_value();
        // "0" (red) is open.
        m_lage.geschlossen[j] = rot.has_value() && !*rot;
        const qint64 jetzt = jetzt_ms();
        for (std::size_t i = 1; i < betroffen.size(); ++i)
            if (betroffen[i])
                if (auto g = this->sperre(*modell, i, m_richtungen[i], jetzt); g && g->ursache == Ursache::endschalter)
                    gesperrt << *g;
    }
    anhalten(gesperrt);
}

void Sitzung::grenzen_pruefen(int instanz)
{
    const auto modell = this->modell();
    const auto motor0 = std::size_t(bxlink::interface(instanz).motor0());
    bool begrenzt = false;
    for (std::size_t i = 1; i <= 4; ++i)
        begrenzt = begrenzt || modell->motoren[motor0 + i].max_s > 0;
    if (!begrenzt)
        return;
    QList<Sperre> gesperrt;
    {
        const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
        const qint64 jetzt = jetzt_ms();
        for (std::size_t i = motor0 + 1; i <= motor0 + 4; ++i)
            if (auto g = this->sperre(*modell, i, m_richtungen[i], jetzt); g && g->ursache == Ursache::grenze)
                gesperrt << *g;
    }
    anhalten(gesperrt);
}

bool Sitzung::aus_fuer(const Auftraggeber &wer)
{
    // Only where nobody has set the motor since: a newer wish stands.
    return stoppen(Ursache::wachhund, wer);
}

bool Sitzung::stoppen(Ursache ursache, const std::optional<Auftraggeber> &nur_von)
{
    if (!nur_von)
        emit stoppt(ursache);
    QList<int> angehalten;
    const bool betroffen
        = setzen(alle(Richtung::aus), {Auftraggeber::Art::sitzung}, nur_von, &angehalten, nullptr, ursache);
    if (!angehalten.isEmpty())
        emit gestoppt(ursache, angehalten);
    return betroffen;
}

void Sitzung::aus_melden(quint64 bis)
{
    m_abschaltungen.gemeldet(bis);
    emit aus_geschrieben(bis);
}

quint64 Sitzung::alle_aus(Ursache ursache)
{
    stoppen(ursache, std::nullopt);
    // Each line sends them as its next exchanges, a cycle under way or
    // not: the one in flight is the only one before them. Nothing to write
    // to, or a connect or close under way that leaves every motor off
    // itself: none.
    const int linien = m_verbunden && !m_beschaeftigt ? int(anz_interfaces) : 0;
    const quint64 nummer = m_abschaltungen.anmelden(linien);
    if (linien <= 0) {
        aus_melden(nummer);
        return nummer;
    }
    // Between two cycles nobody would take them until the next one.
    schreiben_planen();
    return nummer;
}

void Sitzung::senden(int instanz, int i, Richtung r)
{
    bxlink::Interface &link = bxlink::interface(instanz);
    link.motor_setzen(i, buchstabe(r));
    m_gesendet[std::size_t(instanz - 1)][std::size_t(i - 1)] = r;
    if (r == Richtung::aus)
        return;
    // The longest run counts from the command the interface has now
    // answered, not from the wish: the motor runs at least that long.
    const auto nr = std::size_t(link.motor0()) + std::size_t(i);
    const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
    if (m_richtungen[nr] != Richtung::aus && !m_laeuft_seit[nr])
        m_laeuft_seit[nr] = jetzt_ms();
}

void Sitzung::zwischen(int instanz, Richtungen &richtung, std::array<bool, 4> *aus_gesendet, bool aenderungen)
{
    const int linie = instanz - 1;
    grenzen_pruefen(instanz);
    bool stopp = false;
    if (!m_abschaltungen.nehmen(linie, &stopp))
        return;
    // A disconnect's last cycle switches every motor off and the ports
    // close after it: no wish since may reach the wire, neither between its
    // exchanges nor in its motor part.
    const bool schliesst = m_beschaeftigt;
    // Only the newest wish counts: two asks in one gap send the last.
    const Richtungen jetzt = richtungen();
    const int motor0 = bxlink::interface(instanz).motor0();
    for (int i = 1; i <= 4 && !schliesst; ++i) {
        const auto nr = std::size_t(motor0) + std::size_t(i);
        richtung[nr] = jetzt[nr];
    }
    if (stopp) {
        // A stop's offs go first and whole, whatever the line sent before;
        // a wish since follows them, never instead of them.
        for (int i = 1; i <= 4; ++i) {
            if (!m_halt)
                senden(instanz, i, Richtung::aus);
            if (aus_gesendet)
                (*aus_gesendet)[std::size_t(i - 1)] = true;
        }
        if (const auto bis = m_abschaltungen.geschrieben(linie))
            aus_melden(*bis);
    }
    if (!aenderungen || schliesst)
        return;
    const auto &gesendet = m_gesendet[std::size_t(linie)];
    for (int i = 1; i <= 4; ++i) {
        if (m_halt)
            return;
        const auto nr = std::size_t(motor0) + std::size_t(i);
        if (jetzt[nr] != gesendet[std::size_t(i - 1)])
            senden(instanz, i, jetzt[nr]);
    }
}

void Sitzung::aus_erledigt()
{
    if (const auto bis = m_abschaltungen.erledigt())
        aus_melden(*bis);
}

void Sitzung::aus_schreiben()
{
    if (!m_verbunden || m_beschaeftigt)
        return;
    const int n = anz_interfaces;
    // Nothing owed: no line need be woken.
    if (!m_abschaltungen.offen(0) && !(n == 2 && m_abschaltungen.offen(1)))
        return;
    Richtungen richtung = richtungen();
    je_interface(n, [&](int instanz) { zwischen(instanz, richtung, nullptr, true); });
}

void Sitzung::schreiben_planen()
{
    if (!m_verbunden || m_beschaeftigt || m_schreiben_geplant.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_schreiben_geplant = false;
            aus_schreiben();
        },
        Qt::QueuedConnection);
}

bool Sitzung::setzen(const Wunsch &wunsch, const Auftraggeber &wer, const std::optional<Auftraggeber> &nur_von,
                     QList<int> *angehalten, QList<Sperre> *gesperrt, std::optional<Ursache> halten)
{
    struct Bericht {
        Richtung richtung = Richtung::aus;
        quint64 folge = 0; // 0: nothing to report
    };
    std::array<Bericht, 9> berichte {};
    std::array<bool, 2> linien_geaendert {};
    bool betroffen = false;
    bool riegel_neu = false;
    const auto modell = this->modell();
    // Only the window is a person's hand; the session itself only ever
    // switches off.
    const bool programm = wer.art == Auftraggeber::Art::programm || wer.art == Auftraggeber::Art::ablauf;
    {
        const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
        const bool nur_aus = m_stillgelegt;
        const qint64 jetzt = jetzt_ms();
        if (halten == Ursache::programm)
            for (auto &r : m_riegel)
                riegel_neu = std::exchange(r, std::nullopt) || riegel_neu;
        for (std::size_t i = 1; i < m_richtungen.size(); ++i) {
            if (!wunsch[i] || (nur_von && m_gesetzt_von[i] != *nur_von))
                continue;
            betroffen = true;
            Richtung gewuenscht = *wunsch[i];
            // Held in the same step as the off, so that no start slips in
            // between. A person's stop holds every motor, whether it ran
            // or not: whoever pressed it meant all of them.
            if (halten && *halten != Ursache::programm && gewuenscht == Richtung::aus
                && (m_richtungen[i] != Richtung::aus || von_person(*halten))) {
                const Richtung lief = *halten == Ursache::endschalter ? m_richtungen[i] : Richtung::aus;
                m_riegel[i] = Riegel {*halten, lief};
                riegel_neu = true;
            }
            if (wer.art == Auftraggeber::Art::fenster && m_riegel[i]) {
                // A click is a deliberate act: it releases and acts at once.
                m_riegel[i].reset();
                riegel_neu = true;
            }
            if (nur_aus && gewuenscht != Richtung::aus) {
                // Whoever asked may already show the wish: tell them what
                // the motor keeps.
                berichte[i] = {m_richtungen[i], ++m_folge};
                continue;
            }
            // A guarded direction is never sent: the motor goes off instead,
            // and whoever asked is told what it keeps.
            // (The run's time is the cycle's to check.)
            if (auto g = this->sperre(*modell, i, gewuenscht, jetzt); g && g->ursache == Ursache::endschalter) {
                if (gesperrt)
                    gesperrt->append(*g);
                gewuenscht = Richtung::aus;
                m_gesetzt_von[i] = wer;
                if (m_richtungen[i] != Richtung::aus && angehalten)
                    angehalten->append(int(i));
                linien_geaendert[(i - 1) / 4] = true;
                m_richtungen[i] = Richtung::aus;
                berichte[i] = {Richtung::aus, ++m_folge};
                continue;
            }
            if (programm && m_riegel[i]) {
                const Riegel r = *m_riegel[i];
                if (gewuenscht == Richtung::aus) {
                    if (!von_person(r.ursache)) {
                        m_riegel[i].reset();
                        riegel_neu = true;
                    }
                } else if (r.richtung == Richtung::aus || r.richtung == gewuenscht) {
                    // Nothing changes, not even who set it last.
                    if (gesperrt) {
                        Sperre g {int(i), gewuenscht, r.ursache, 0, true, 0};
                        g.gehalten = true;
                        gesperrt->append(g);
                    }
                    continue;
                } else {
                    // Away from the end switch: that ends the hold.
                    m_riegel[i].reset();
                    riegel_neu = true;
                }
            }
            m_gesetzt_von[i] = wer;
            if (gewuenscht == m_richtungen[i])
                continue;
            if (angehalten && gewuenscht == Richtung::aus)
                angehalten->append(int(i));
            // The run's clock starts when the line sends it.
            if (m_richtungen[i] == Richtung::aus)
                m_laeuft_seit[i].reset();
            linien_geaendert[(i - 1) / 4] = true;
            m_richtungen[i] = gewuenscht;
            berichte[i] = {gewuenscht, ++m_folge};
        }
    }
    // Each changed line sends it after the exchange in flight.
    bool geaendert = false;
    for (int linie = 0; linie < 2; ++linie)
        if (linien_geaendert[std::size_t(linie)]) {
            m_abschaltungen.aendern(linie);
            geaendert = true;
        }
    if (geaendert)
        schreiben_planen();
    for (std::size_t i = 1; i < berichte.size(); ++i)
        if (berichte[i].folge != 0)
            emit richtung_geaendert(int(i), berichte[i].richtung, berichte[i].folge);
    if (riegel_neu)
        emit riegel_geaendert();
    return betroffen;
}

Riegelstand Sitzung::riegel() const
{
    const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
    return m_riegel;
}

void Sitzung::alle_freigeben()
{
    bool war = false;
    {
        const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
        for (auto &r : m_riegel)
            war = std::exchange(r, std::nullopt) || war;
    }
    if (war)
        emit riegel_geaendert();
}

bool Sitzung::eingaenge_gelesen() const
{
    const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
    return m_lage.irgendeins_gelesen();
}

Auftraggeber Sitzung::gesetzt_von(int nr) const
{
    if (nr < 1 || nr > 8)
        return {Auftraggeber::Art::sitzung};
    const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
    return m_gesetzt_von[std::size_t(nr)];
}

void Sitzung::modell_setzen(const Modell &modell)
{
    {
        const std::lock_guard<std::mutex> sperre(m_modell_sperre);
        m_modell = std::make_shared<const Modell>(modell);
    }
    emit modell_geaendert();
}

std::shared_ptr<const Modell> Sitzung::modell() const
{
    const std::lock_guard<std::mutex> sperre(m_modell_sperre);
    return m_modell;
}

QList<int> Sitzung::ports() const
{
    if (!m_verbunden)
        return {};
    QList<int> p {m_pnr[0]};
    if (m_pnr[1])
        p << m_pnr[1];
    return p;
}

Richtungen Sitzung::richtungen() const
{
    const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
    return m_richtungen;
}

void Sitzung::lebenszeichen()
{
    // Never 0, which means nobody is watched.
    m_lebenszeichen_ms = m_uhr.elapsed() + 1;
}

template <typename F> void Sitzung::je_interface(int n, F f)
{
    if (n == 2 && m_leitung2) {
        m_leitung2->starten([&f] { f(2); });
        f(1);
        m_leitung2->warten();
        return;
    }
    for (int instanz = 1; instanz <= n; ++instanz)
        f(instanz);
}

std::uint8_t Sitzung::oeffnen(int instanz, int pnr)
{
    // A line is opened on the thread that will use and close it.
    std::uint8_t r = 1;
    auto auf
        = [&r, instanz, pnr] { r = instanz == 2 ? port2_oeffnen(std::uint8_t(pnr)) : port_oeffnen(std::uint8_t(pnr)); };
    if (instanz == 2 && m_leitung2)
        m_leitung2->ausfuehren(auf);
    else
        auf();
    return r;
}

void Sitzung::verbinden(const Auftrag &auftrag)
{
    Verbindungsergebnis e;
    e.auftraggeber = auftrag.auftraggeber;
    if (m_verbunden || m_halt || m_stillgelegt) {
        e.fehler = m_halt || m_stillgelegt ? Fehler::halt : Fehler::schon_verbunden;
        emit fehlgeschlagen(e);
        return;
    }
    m_beschaeftigt = true;
    // Whatever was chosen before belongs to no connection: a connect never
    // starts a motor.
    richtungen_setzen(alle(Richtung::aus), {Auftraggeber::Art::sitzung});

    auto abgelehnt = [&e](Fehler fehler, int instanz, int pnr) {
        e.fehler = fehler;
        e.pnr = pnr;
        e.diagnose = bxlink::diagnose(instanz);
        e.gesucht = bxlink::gesuchte_geraete(pnr);
        if (e.diagnose.geraet.isEmpty()) {
            e.gefunden = bxsession::ports_jetzt();
            e.ports_ordner = bxsession::ports_ordner();
        }
        // A root process's open files are hidden from a user: a busy or
        // silent device may be one of these programs'.
        if (e.diagnose.inhaber_pid == 0)
            e.verdaechtige = bxsession::verdaechtige_jetzt();
    };
    // The probes stay one after the other, so the boxes come in their order.
    const int r = oeffnen(1, auftrag.pnr);
    if (r == 1)
        abgelehnt(Fehler::falscher_port, 1, auftrag.pnr);
    else if (r == 2)
        abgelehnt(Fehler::keine_antwort, 1, auftrag.pnr);
    if (e.fehler == Fehler::keiner && auftrag.zwei) {
        if (auftrag.pnr2 == auftrag.pnr) {
            e.fehler = Fehler::gleiche_ports;
        } else {
            const int r2 = oeffnen(2, auftrag.pnr2);
            if (r2 == 1)
                abgelehnt(Fehler::falscher_port2, 2, auftrag.pnr2);
            else if (r2 == 2)
                abgelehnt(Fehler::keine_antwort2, 2, auftrag.pnr2);
        }
        if (e.fehler != Fehler::keiner)
            port_schliessen();
    }
    if (e.fehler != Fehler::keiner) {
        m_beschaeftigt = false;
        emit fehlgeschlagen(e);
        return;
    }

    {
        // No reading yet: every guarded direction waits for the first cycle.
        const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
        m_lage = {};
    }
    // Nothing runs after a connect: every motor's last letter is an off.
    for (auto &l : m_gesendet)
        l.fill(Richtung::aus);
    m_pnr[0] = auftrag.pnr;
    m_pnr[1] = auftrag.zwei ? auftrag.pnr2 : 0;
    m_verbunden = true;
    m_beschaeftigt = false;
    m_ansicht_gemeldet = false;
    // The stall clock runs on: only the view itself says it is alive. A
    // view that has been stuck since before the connect is stuck still.
    m_seit_verbinden.start();
    // The first cycle comes one interval after connecting, like every other.
    m_letzter_start.start();
    planen();
    const int n = anz_interfaces;
    emit verbunden_mit(auftrag, n);
    emit verbunden(n);
}

void Sitzung::planen()
{
    const qint64 bis = intervall_ms - m_letzter_start.elapsed();
    Timer1->start(int(std::max<qint64>(0, bis)));
}

void Sitzung::ansicht_pruefen()
{
    const qint64 zuletzt = m_lebenszeichen_ms;
    if (!zuletzt || m_uhr.elapsed() + 1 - zuletzt < m_ansicht_grenze_ms) {
        m_ansicht_gemeldet = false;
        return;
    }
    if (m_ansicht_gemeldet)
        return;
    // Nobody can see or stop what the motors do: stop them.
    m_ansicht_gemeldet = true;
    stoppen(Ursache::fenster, std::nullopt);
    emit ansicht_stand_still();
}

void Sitzung::takt()
{
    if (!m_verbunden)
        return;
    m_letzter_start.start();
    ansicht_pruefen();
    abfrage();
    if (bxlink::interface_verloren(1) || bxlink::interface_verloren(2)) {
        stoppen(Ursache::verlust, std::nullopt);
        emit getrennt(schliessen(Ende::geordnet));
        return;
    }
    planen();
}

void Sitzung::teilzyklus(int instanz, const Richtungen &richtung, Messung &m)
{
    // The cycle's order on each line: every motor, every digital input, then
    // the two analog channels.
    bxlink::Interface &link = bxlink::interface(instanz);
    const int motor0 = link.motor0(), eingang0 = link.eingang0(), analog0 = link.analog0();
    // Between any two exchanges the line first sends what it owes: a
    // stop's offs, then every motor asked for something other than it
    // last got. The cycle then goes on in its order, with the directions as
    // they are now; the motors a stop's offs wrote in this cycle already
    // need no second exchange. At the cycle's start the motor part itself
    // carries every change.
    Richtungen r = richtung;
    std::array<bool, 4> aus_gesendet {};
    zwischen(instanz, r, &aus_gesendet, false);
    for (int i = 1; i <= 4; ++i) {
        if (m_halt)
            return;
        if (i > 1)
            zwischen(instanz, r, &aus_gesendet, true);
        const auto nr = std::size_t(motor0) + std::size_t(i);
        if (aus_gesendet[std::size_t(i - 1)] && r[nr] == Richtung::aus)
            continue;
        senden(instanz, i, r[nr]);
    }
    for (int j = 1; j <= 8; ++j) {
        if (m_halt)
            return;
        zwischen(instanz, r, nullptr, true);
        const std::optional<bool> rot = link.eingang_rot(j);
        m.rot[std::size_t(eingang0 + j - 1)] = rot.value_or(false);
        m.eingang_gueltig[std::size_t(eingang0 + j - 1)] = rot.has_value();
        // An end switch that closes stops its motor before the next query.
        eingang_gelesen(eingang0 + j, rot);
    }
    // Each interface's own X and Y are the panel's X, Y or Z, T.
    const char kanaele[] = {'X', 'Y'};
    for (int k = analog0; k < analog0 + 2; ++k) {
        if (m_halt)
            return;
        zwischen(instanz, r, nullptr, true);
        const std::optional<std::uint8_t> wert = link.analog_wert(kanaele[k - analog0]);
        m.analog[std::size_t(k)] = wert.value_or(0);
        m.analog_gueltig[std::size_t(k)] = wert.has_value();
    }
    if (m_halt)
        return;
    zwischen(instanz, r, nullptr, true);
    // The letters the line sent last, a stop's offs and changes within the
    // cycle included.
    for (int i = 1; i <= 4; ++i) {
        const auto nr = std::size_t(motor0) + std::size_t(i);
        m.motoren[nr] = m_gesendet[std::size_t(instanz - 1)][std::size_t(i - 1)];
    }
}

Messung Sitzung::abfrage()
{
    const int n = anz_interfaces;
    const Richtungen richtung = richtungen();
    Messung m;
    m.anz_interfaces = n;
    m.zeit_ms = m_seit_verbinden.isValid() ? m_seit_verbinden.elapsed() : 0;
    m.uhr_ms = uhr_ms();
    je_interface(n, [&](int instanz) { teilzyklus(instanz, richtung, m); });
    if (!m_halt) {
        waechter(m);
        emit gemessen(m);
    }
    return m;
}

Trennung Sitzung::schliessen(Ende art)
{
    Timer1->stop();
    Trennung t;
    if (!m_verbunden) {
        t.war_getrennt = true;
        return t;
    }
    m_beschaeftigt = true;
    const int n = anz_interfaces;
    if (art == Ende::geordnet) {
        richtungen_setzen(alle(Richtung::aus), {Auftraggeber::Art::sitzung});
        // One last cycle: it switches every motor off.
        abfrage();
    }
    std::array<Notaus, 2> notaus {Notaus::bestaetigt, Notaus::bestaetigt};
    // An interface given up on may still be listening, and in a hurry there
    // is no time for a whole cycle: either way its motors get their "off"
    // without trusting it to answer. Even a device that seems gone gets it:
    // trying costs nothing.
    je_interface(n, [&](int instanz) {
        if (art == Ende::eilig || m_halt || bxlink::interface_verloren(instanz))
            notaus[std::size_t(instanz - 1)] = bxlink::motoren_aus_ohne_antwort(instanz);
    });
    for (int instanz = 1; instanz <= 2; ++instanz)
        if (bxlink::interface_verloren(instanz))
            t.verloren.append({instanz, m_pnr[std::size_t(instanz - 1)], bxlink::diagnose(instanz).geraet,
                               bxlink::verlust(instanz), notaus[std::size_t(instanz - 1)]});
    if (n == 2) {
        if (m_leitung2)
            m_leitung2->ausfuehren([] { port2_schliessen(); });
        else
            port2_schliessen();
    }
    port_schliessen();
    {
        const std::lock_guard<std::mutex> sperre(m_richtungen_sperre);
        m_lage = {};
    }
    m_verbunden = false;
    m_beschaeftigt = false;
    // Offs still waiting went out with the last cycle or the notaus.
    aus_erledigt();
    return t;
}

void Sitzung::trennen(const Auftraggeber &wer)
{
    Trennung t = schliessen(Ende::geordnet);
    t.auftraggeber = wer;
    emit getrennt(t);
}

void Sitzung::notaus_hier()
{
    m_halt = true;
    if (m_verbunden)
        emit getrennt(schliessen(Ende::eilig));
    // The request is met; the session may connect again (a cancelled logout).
    m_halt = false;
}

bool Sitzung::notaus(int grenze_ms)
{
    // A cycle or connect under way stops at its next exchange.
    m_halt = true;
    if (thread() == QThread::currentThread()) {
        notaus_hier();
        return true;
    }
    auto fertig = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, fertig] {
            notaus_hier();
            fertig->release();
        },
        Qt::QueuedConnection);
    return fertig->tryAcquire(1, grenze_ms);
}

} // namespace bxsession

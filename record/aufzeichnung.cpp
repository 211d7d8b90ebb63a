#include "record/aufzeichnung.h"

#include "record/schreibfaden.h"
#include "session/spalten.h"

#include <QFile>

#include <cstdlib>

Aufzeichnung::Aufzeichnung(QObject *parent) : QObject(parent), m_stau_ms(Schreibfaden::stau_ms_vorgabe)
{
    m_zeile.reserve(128);
}

Aufzeichnung::~Aufzeichnung()
{
    // Whoever listened may be gone already: end without a word.
    m_schreiber.reset();
}

QByteArray Aufzeichnung::kopfzeile(int anz_interfaces)
{
    return bxsession::kopfzeile(anz_interfaces);
}

void Aufzeichnung::stau_ms_setzen(int ms)
{
    m_stau_ms = ms;
    if (m_schreiber)
        m_schreiber->stau_ms_setzen(ms);
}

bool Aufzeichnung::starten(const QString &pfad, bool ueberschreiben, QString *fehler)
{
    return starten_roh(QFile::encodeName(pfad), ueberschreiben, fehler);
}

bool Aufzeichnung::starten_roh(const QByteArray &pfad, bool ueberschreiben, QString *fehler)
{
    beenden();
    m_anz = 0;
    QString grund;
    m_schreiber = Schreibfaden::oeffnen(pfad, ueberschreiben, &grund);
    if (!m_schreiber) {
        if (fehler)
            *fehler = grund;
        return false;
    }
    m_pfad = QFile::decodeName(pfad);
    m_schreiber->stau_ms_setzen(m_stau_ms);
    const unsigned nummer = ++m_nummer;
    // Called on the writer's thread; the window hears of it on its own.
    m_schreiber->bei_fehler([this, nummer](const QString &warum) {
        QMetaObject::invokeMethod(
            this,
            [this, nummer, warum] {
                if (nummer == m_nummer && laeuft())
                    scheitern(warum);
            },
            Qt::QueuedConnection);
    });
    emit gestartet(m_pfad);
    if (m_verbunden_anz > 0)
        neue_verbindung(m_verbunden_anz);
    return true;
}

void Aufzeichnung::folgen(bxsession::Sitzung *sitzung)
{
    using bxsession::Sitzung;
    m_sitzung = sitzung;
    connect(sitzung, &Sitzung::verbunden, this, [this](int anz) {
        m_verbunden_anz = anz;
        neue_verbindung(anz);
    });
    connect(sitzung, &Sitzung::getrennt, this, [this](const bxsession::Trennung &t) {
        if (!t.war_getrennt)
            m_verbunden_anz = 0;
    });
    connect(sitzung, &Sitzung::gemessen, this, &Aufzeichnung::hinzufuegen);
}

void Aufzeichnung::neue_verbindung(int anz_interfaces)
{
    if (!laeuft())
        return;
    m_anz = anz_interfaces >= 2 ? 2 : 1;
    m_modell.reset();
    if (m_kopf_namen && m_sitzung)
        m_modell = m_sitzung->modell();
    m_zeile = m_modell ? bxsession::kopfzeile(m_anz, [this](const QString &code) { return m_modell->spalte(code); })
                       : kopfzeile(m_anz);
    m_zeile.append('\n');
    schreiben(m_zeile);
}

void Aufzeichnung::hinzufuegen(const bxsession::Messung &m)
{
    if (!laeuft())
        return;
    if (m_anz == 0) {
        neue_verbindung(m.anz_interfaces);
        if (!laeuft())
            return;
    }
    // The header's count decides the columns, so every row has as many
    // fields as the header names, in its order (session/spalten.h).
    using bxsession::analog_je_interface;
    using bxsession::eingaenge_je_interface;
    m_zeile.truncate(0);
    bxsession::zeit_anhaengen(m_zeile, m.zeit_ms);
    for (int iface = 0; iface < m_anz; ++iface) {
        // The interface's own sense: 1 = closed. A reading that failed its
        // check is an empty field, never a value it did not have.
        for (int k = 0; k < eingaenge_je_interface; ++k) {
            const auto j = std::size_t(iface) * std::size_t(eingaenge_je_interface) + std::size_t(k);
            m_zeile.append(',');
            if (m.eingang_gueltig[j])
                m_zeile.append(m.geschlossen(j) ? '1' : '0');
        }
        for (int k = 0; k < analog_je_interface; ++k) {
            const auto x = std::size_t(iface) * std::size_t(analog_je_interface) + std::size_t(k);
            m_zeile.append(',');
            if (!m.analog_gueltig[x])
                continue;
            if (m_modell && m_modell->analog[x].skaliert)
                m_zeile.append(bxsession::dezimal(m_modell->wert(int(x), m.analog[x])).toLatin1());
            else
                bxsession::ziffern_anhaengen(m_zeile, m.analog[x]);
        }
    }
    m_zeile.append('\n');
    schreiben(m_zeile);
}

void Aufzeichnung::beenden()
{
    if (!laeuft())
        return;
    const QString grund = m_schreiber->beenden(ende_warten_ms);
    if (!grund.isEmpty()) {
        scheitern(grund);
        return;
    }
    schliessen();
}

void Aufzeichnung::schreiben(const QByteArray &zeile)
{
    QString grund;
    if (!m_schreiber->anhaengen(zeile, &grund))
        scheitern(grund);
}

void Aufzeichnung::scheitern(const QString &grund)
{
    schliessen();
    emit fehlgeschlagen(grund);
}

void Aufzeichnung::schliessen()
{
    // What is still queued gets the writer's last try; the window does not
    // wait for it.
    m_schreiber.reset();
    m_anz = 0;
    emit beendet();
}

#include "record/aufzeichnung.h"

#include "record/schreibfaden.h"

#include <QFile>

#include <cstdlib>

namespace {

// Appends n as decimal digits, without the locale's grouping or signs.
void ziffern(QByteArray &ziel, std::uint64_t n)
{
    char puffer[20];
    int i = 0;
    do {
        puffer[i++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (i > 0)
        ziel.append(puffer[--i]);
}

// Milliseconds as seconds with three decimals: 12345 -> "12.345".
void sekunden(QByteArray &ziel, std::int64_t ms)
{
    std::uint64_t betrag = ms < 0 ? std::uint64_t(0) - std::uint64_t(ms) : std::uint64_t(ms);
    if (ms < 0)
        ziel.append('-');
    ziffern(ziel, betrag / 1000);
    ziel.append('.');
    const auto rest = int(betrag % 1000);
    ziel.append(char('0' + rest / 100));
    ziel.append(char('0' + rest / 10 % 10));
    ziel.append(char('0' + rest % 10));
}

} // namespace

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
    QByteArray kopf("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY");
    if (anz_interfaces >= 2)
        kopf += ",E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET";
    return kopf;
}

void Aufzeichnung::setze_stau_ms(int ms)
{
    m_stau_ms = ms;
    if (m_schreiber)
        m_schreiber->setze_stau_ms(ms);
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
    m_schreiber->setze_stau_ms(m_stau_ms);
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
    m_zeile = kopfzeile(m_anz);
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
    // fields as the header names.
    m_zeile.truncate(0);
    sekunden(m_zeile, m.zeit_ms);
    for (int iface = 0; iface < m_anz; ++iface) {
        // The interface's own sense: 1 = closed. A reading that failed its
        // check is an empty field, never a value it did not have.
        for (int k = 0; k < 8; ++k) {
            const auto j = std::size_t(iface * 8 + k);
            m_zeile.append(',');
            if (m.eingang_gueltig[j])
                m_zeile.append(m.geschlossen(j) ? '1' : '0');
        }
        for (int k = 0; k < 2; ++k) {
            const auto x = std::size_t(iface * 2 + k);
            m_zeile.append(',');
            if (m.analog_gueltig[x])
                ziffern(m_zeile, m.analog[x]);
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

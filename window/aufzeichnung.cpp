#include "aufzeichnung.h"

#include <QFileInfo>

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

Aufzeichnung::Aufzeichnung(QObject *parent) : QObject(parent)
{
    // Picks up lines added less than a second before polling stopped, so
    // they reach the disk even if no further cycle comes.
    m_nachzuegler.setSingleShot(true);
    m_nachzuegler.setInterval(flush_ms);
    connect(&m_nachzuegler, &QTimer::timeout, this, &Aufzeichnung::flushen);
    m_zeile.reserve(128);
}

Aufzeichnung::~Aufzeichnung()
{
    // Whoever listened may be gone already: close without a word.
    schliessen();
}

QByteArray Aufzeichnung::kopfzeile(int anz_interfaces)
{
    QByteArray kopf("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY");
    if (anz_interfaces >= 2)
        kopf += ",E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET";
    return kopf;
}

bool Aufzeichnung::starten(const QString &pfad, bool ueberschreiben, QString *fehler)
{
    beenden();
    m_anz = 0;
    if (!ueberschreiben && QFileInfo::exists(pfad)) {
        if (fehler)
            *fehler = tr("Die Datei %1 gibt es schon.").arg(pfad);
        return false;
    }
    m_datei.setFileName(pfad);
    // Binary mode, so Windows writes "\n" as it is and not "\r\n".
    if (!m_datei.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (fehler)
            *fehler = tr("%1 lässt sich nicht zum Schreiben öffnen: %2").arg(pfad, m_datei.errorString());
        return false;
    }
    m_seit_flush.start();
    return true;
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
        for (int k = 0; k < 8; ++k) {
            m_zeile.append(',');
            m_zeile.append(m.rot[std::size_t(iface * 8 + k)] ? '1' : '0');
        }
        for (int k = 0; k < 2; ++k) {
            m_zeile.append(',');
            ziffern(m_zeile, m.analog[std::size_t(iface * 2 + k)]);
        }
    }
    m_zeile.append('\n');
    schreiben(m_zeile);
}

void Aufzeichnung::beenden()
{
    if (!laeuft())
        return;
    m_nachzuegler.stop();
    if (!m_datei.flush()) {
        scheitern();
        return;
    }
    schliessen();
}

void Aufzeichnung::schreiben(const QByteArray &zeile)
{
    // QFile keeps the line in its buffer; the system sees it at the next
    // flush, at most a second later.
    if (m_datei.write(zeile) != zeile.size()) {
        scheitern();
        return;
    }
    if (m_seit_flush.hasExpired(flush_ms))
        flushen();
    else if (!m_nachzuegler.isActive())
        m_nachzuegler.start();
}

void Aufzeichnung::flushen()
{
    if (!laeuft())
        return;
    m_nachzuegler.stop();
    m_seit_flush.start();
    if (!m_datei.flush())
        scheitern();
}

void Aufzeichnung::scheitern()
{
    const QString grund = m_datei.errorString();
    schliessen();
    emit fehlgeschlagen(grund);
}

void Aufzeichnung::schliessen()
{
    m_nachzuegler.stop();
    if (m_datei.isOpen()) {
        // What is still buffered after a failed write cannot be written
        // either; drop it rather than try again on close.
        m_datei.close();
    }
    m_anz = 0;
}

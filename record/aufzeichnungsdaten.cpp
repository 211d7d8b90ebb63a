#include "record/aufzeichnungsdaten.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <limits>

bool Aufzeichnungsdaten::laden(const QString &pfad, QString *fehler,
                               const std::function<void(qint64, qint64)> &fortschritt,
                               const std::atomic_bool *abbrechen)
{
    // A file refused halfway leaves nothing of it behind.
    if (lesen(pfad, fehler, fortschritt, abbrechen))
        return true;
    *this = Aufzeichnungsdaten();
    return false;
}

bool Aufzeichnungsdaten::lesen(const QString &pfad, QString *fehler,
                               const std::function<void(qint64, qint64)> &fortschritt,
                               const std::atomic_bool *abbrechen)
{
    *this = Aufzeichnungsdaten();
    m_pfad = pfad;
    const QString name = QDir::toNativeSeparators(pfad);
    const QLocale de(QLocale::German);
    const QString grenze = grenze_text();
    if (!passt(pfad, fehler))
        return false;
    Aufzeichnungsdatei d;
    if (!d.oeffnen(pfad, fehler))
        return false;
    m_format = d.format();
    m_anz = d.anz_interfaces();
    m_kopf = d.kopf();
    m_codes = d.codes();
    m_anz_motoren = int(m_kopf.size()) - 1 - int(m_codes.size());
    for (int i = 0; i < m_codes.size(); ++i)
        m_analog.push_back(d.ist_analog(i) ? 1 : 0);
    m_werte.resize(std::size_t(m_codes.size()));
    double lo = std::numeric_limits<double>::infinity();
    double hi = -lo;
    Aufzeichnungsdatei::Zeile z;
    qint64 gemeldet = -1;
    for (;;) {
        if (abbrechen && abbrechen->load()) {
            *fehler = QStringLiteral("Das Öffnen von %1 wurde abgebrochen.").arg(name);
            return false;
        }
        if (!d.naechste(&z, fehler)) {
            if (!fehler->isEmpty())
                return false;
            break;
        }
        if (qint64(m_zeit.size()) >= max_zeilen) {
            *fehler = QStringLiteral("%1 hat mehr als %2 Zeilen, zu viele zum Öffnen; %3.")
                          .arg(name, de.toString(max_zeilen), grenze);
            return false;
        }
        m_zeit.push_back(z.zeit_s);
        for (std::size_t i = 0; i < z.werte.size(); ++i) {
            const std::optional<double> &w = z.werte[i];
            m_werte[i].push_back(w ? float(*w) : std::numeric_limits<float>::quiet_NaN());
            if (w && m_analog[i]) {
                lo = std::min(lo, *w);
                hi = std::max(hi, *w);
            }
        }
        m_motoren.append(z.motoren.constData(), std::size_t(z.motoren.size()));
        // About every 64 KiB, so a large file moves the bar and a small one
        // costs nothing.
        if (fortschritt && d.gelesen_bytes() - gemeldet >= 65536) {
            gemeldet = d.gelesen_bytes();
            fortschritt(gemeldet, d.groesse());
        }
    }
    m_zerrissen = d.letzte_zerrissen();
    if (lo <= hi) {
        m_min = std::min(0.0, lo);
        m_max = std::max(255.0, hi);
    }
    if (fortschritt)
        fortschritt(d.groesse(), d.groesse());
    return true;
}

bool Aufzeichnungsdaten::passt(const QString &pfad, QString *fehler)
{
    const qint64 groesse = QFileInfo(pfad).size();
    if (groesse <= max_bytes)
        return true;
    *fehler = QStringLiteral("%1 ist mit %2 Bytes zu groß zum Öffnen; %3.")
                  .arg(QDir::toNativeSeparators(pfad), QLocale(QLocale::German).toString(groesse), grenze_text());
    return false;
}

bool Aufzeichnungsdaten::pruefen(const QString &pfad, QString *fehler)
{
    Aufzeichnungsdatei d;
    return passt(pfad, fehler) && d.oeffnen(pfad, fehler);
}

QString Aufzeichnungsdaten::grenze_text()
{
    const QLocale de(QLocale::German);
    return QStringLiteral("geöffnet werden Aufzeichnungen bis %1 MiB und %2 Zeilen (ein Schultag von Zyklen)")
        .arg(max_bytes / (1024LL * 1024))
        .arg(de.toString(max_zeilen));
}

std::size_t Aufzeichnungsdaten::ab(double t) const
{
    return std::size_t(std::lower_bound(m_zeit.begin(), m_zeit.end(), t) - m_zeit.begin());
}

std::optional<std::size_t> Aufzeichnungsdaten::naechste(double t) const
{
    if (m_zeit.empty())
        return std::nullopt;
    const std::size_t i = ab(t);
    if (i == 0)
        return 0;
    if (i >= m_zeit.size())
        return m_zeit.size() - 1;
    return t - m_zeit[i - 1] <= m_zeit[i] - t ? i - 1 : i;
}

std::size_t Aufzeichnungsdaten::speicher_bytes() const
{
    std::size_t n = m_zeit.capacity() * sizeof(double) + m_motoren.capacity();
    for (const auto &w : m_werte)
        n += w.capacity() * sizeof(float);
    return n;
}

#include "bruecke/kopplung.h"

#include <QElapsedTimer>
#include <QRandomGenerator>

namespace bxbruecke {

Kopplung::Kopplung(std::function<qint64()> uhr) : m_uhr(std::move(uhr))
{
    if (!m_uhr) {
        m_uhr = [start = QElapsedTimer()]() mutable {
            if (!start.isValid())
                start.start();
            return start.elapsed();
        };
    }
    neu();
}

void Kopplung::neu()
{
    // The system's source: a code must not follow from the time or an
    // earlier one.
    const quint32 zahl = QRandomGenerator::system()->bounded(1000000U);
    m_code = QStringLiteral("%1").arg(zahl, 6, 10, QLatin1Char('0'));
    m_zaehler.clear();
}

bool Kopplung::gesperrt(uint peer) const
{
    const auto it = m_zaehler.constFind(peer);
    return it != m_zaehler.constEnd() && it->sperre && m_uhr() < it->gesperrt_bis;
}

Kopplung::Ergebnis Kopplung::pruefen(const QString &code, uint peer)
{
    if (gesperrt(peer))
        return Ergebnis::gesperrt;
    // Every character compared, whatever the first wrong one: the time
    // an answer takes tells nothing of the code.
    bool gleich = code.size() == m_code.size();
    for (qsizetype i = 0; i < m_code.size(); ++i)
        gleich &= i < code.size() && code[i] == m_code[i];
    if (gleich) {
        m_zaehler.remove(peer);
        return Ergebnis::gepaart;
    }
    Zaehler &z = m_zaehler[peer];
    z.sperre = false;
    if (++z.fehlversuche < max_fehlversuche)
        return Ergebnis::falsch;
    z.fehlversuche = 0;
    z.sperre = true;
    z.gesperrt_bis = m_uhr() + sperre_ms;
    return Ergebnis::falsch_gesperrt;
}

} // namespace bxbruecke

#include "window/verlauf_modell.h"

#include "session/spalten.h"

#include <algorithm>

namespace bxwindow {

using bxsession::Messung;

QString Verlaufsmodell::analogname(int kanal)
{
    return bxsession::analogname(kanal);
}

void Verlaufsmodell::neue_serie(int anz_interfaces)
{
    m_anz = std::clamp(anz_interfaces, 1, 2);
    m_messungen.clear();
}

bool Verlaufsmodell::hinzufuegen(const Messung &m)
{
    if (m.anz_interfaces < 1 || m.anz_interfaces > 2)
        return false;
    bool neu = false;
    if (m.anz_interfaces != m_anz || (!m_messungen.empty() && m.zeit_ms < m_messungen.back().zeit_ms)) {
        neue_serie(m.anz_interfaces);
        neu = true;
    }
    m_messungen.push_back(m);
    if (m_messungen.size() > max_punkte)
        m_messungen.pop_front();
    while (m_messungen.front().zeit_ms < m.zeit_ms - max_alter_ms)
        m_messungen.pop_front();
    return neu;
}

QStringList Verlaufsmodell::reihen() const
{
    QStringList namen;
    if (m_anz == 0)
        return namen;
    for (int i = 0; i < bxsession::anz_analog(m_anz); ++i)
        namen << bxsession::analogname(i);
    for (int j = 0; j < spuren(); ++j)
        namen << bxsession::eingangsname(j);
    return namen;
}

int Verlaufsmodell::reihe_index(const QString &reihe)
{
    if (const std::optional<int> k = bxsession::analog_index(reihe))
        return *k;
    if (const std::optional<int> j = bxsession::eingang_index(reihe))
        return 100 + *j;
    return -1;
}

std::optional<int> Verlaufsmodell::wert(const Messung &m, int index)
{
    if (index >= 100 && index < 116) {
        const auto j = std::size_t(index - 100);
        if (!m.eingang_gueltig[j])
            return std::nullopt;
        return m.geschlossen(j) ? 1 : 0;
    }
    if (index >= 0 && index < 4) {
        const auto k = std::size_t(index);
        if (!m.analog_gueltig[k])
            return std::nullopt;
        return int(m.analog[k]);
    }
    return std::nullopt;
}

QList<QPointF> Verlaufsmodell::punkte(const QString &reihe) const
{
    QList<QPointF> liste;
    for (const QList<QPointF> &abschnitt : abschnitte(reihe))
        liste += abschnitt;
    return liste;
}

QList<QList<QPointF>> Verlaufsmodell::abschnitte(const QString &reihe) const
{
    QList<QList<QPointF>> teile;
    const int idx = reihe_index(reihe);
    if (idx < 0 || !reihen().contains(reihe))
        return teile;
    bool in_luecke = true;
    for (const Messung &m : m_messungen) {
        const std::optional<int> w = wert(m, idx);
        if (!w) {
            in_luecke = true;
            continue;
        }
        if (in_luecke)
            teile.append(QList<QPointF>());
        in_luecke = false;
        teile.last().append({m.zeit_ms / 1000.0, double(*w)});
    }
    return teile;
}

std::size_t Verlaufsmodell::ab(std::int64_t ms) const
{
    const auto it = std::lower_bound(m_messungen.begin(), m_messungen.end(), ms,
                                     [](const Messung &m, std::int64_t t) { return m.zeit_ms < t; });
    return std::size_t(it - m_messungen.begin());
}

std::optional<std::size_t> Verlaufsmodell::naechste(std::int64_t ms) const
{
    if (m_messungen.empty())
        return std::nullopt;
    const std::size_t i = ab(ms);
    if (i == 0)
        return 0;
    if (i == m_messungen.size())
        return i - 1;
    return ms - m_messungen[i - 1].zeit_ms <= m_messungen[i].zeit_ms - ms ? i - 1 : i;
}

} // namespace bxwindow

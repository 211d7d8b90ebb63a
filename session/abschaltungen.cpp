#include "session/abschaltungen.h"

namespace bxsession {

quint64 Abschaltungen::anmelden(int linien)
{
    const std::lock_guard<std::mutex> sperre(m_sperre);
    for (int i = 0; i < linien && i < 2; ++i) {
        m_linien |= 1 << i;
        m_stopp[std::size_t(i)] = true;
        m_offen[std::size_t(i)] = true;
    }
    return ++m_nummer;
}

void Abschaltungen::linie_anmelden(int linie)
{
    if (linie < 0 || linie > 1)
        return;
    const std::lock_guard<std::mutex> sperre(m_sperre);
    m_linien |= 1 << linie;
    m_stopp[std::size_t(linie)] = true;
    m_offen[std::size_t(linie)] = true;
}

void Abschaltungen::aendern(int linie)
{
    if (linie >= 0 && linie <= 1)
        m_offen[std::size_t(linie)] = true;
}

bool Abschaltungen::nehmen(int linie, bool *stopp)
{
    if (linie < 0 || linie > 1)
        return false;
    const auto l = std::size_t(linie);
    if (!stopp) {
        // Only a stop's offs: a change stays owed.
        if (!m_stopp[l].exchange(false))
            return false;
        return true;
    }
    if (!m_offen[l].exchange(false))
        return false;
    // A stop asked for after the exchange above is taken here or at the
    // next exchange, never lost: its flags are set stop first.
    *stopp = m_stopp[l].exchange(false);
    return true;
}

std::optional<quint64> Abschaltungen::geschrieben(int linie)
{
    const std::lock_guard<std::mutex> sperre(m_sperre);
    // A newer stop for this line is written at its next exchange.
    if (m_stopp[std::size_t(linie)] || !(m_linien & (1 << linie)))
        return std::nullopt;
    m_linien &= ~(1 << linie);
    if (m_linien != 0)
        return std::nullopt;
    // No line owes any stop's offs now, the newest one's included: a stop
    // since would have asked every line again.
    return m_nummer;
}

std::optional<quint64> Abschaltungen::erledigt()
{
    const std::lock_guard<std::mutex> sperre(m_sperre);
    for (auto &f : m_stopp)
        f = false;
    const bool offen = m_linien != 0;
    m_linien = 0;
    if (!offen)
        return std::nullopt;
    return m_nummer;
}

void Abschaltungen::gemeldet(quint64 bis)
{
    quint64 vorher = m_bis.load();
    while (vorher < bis && !m_bis.compare_exchange_weak(vorher, bis)) { }
}

} // namespace bxsession

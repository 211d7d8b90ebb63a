/*
 * Turns one cycle's measurement into the per-input view the guards use, and decides for one motor
 * and direction whether a limit switch or the model's longest run time forbids it. lage_von marks
 * an input read only when it lies on a connected interface and was valid. pruefen checks the
 * switch for that direction before the run time, so a closed or unread switch is reported ahead of
 * an overrun.
 */
#include "session/waechter.h"

#include <algorithm>

namespace bxsession {

bool Lage::irgendeins_gelesen() const
{
    return std::any_of(gelesen.begin(), gelesen.end(), [](bool g) { return g; });
}

Lage lage_von(const Messung &m)
{
    Lage l;
    // Eight inputs per interface, with the count clamped to 0..2: one interface gives n = 8, so
    // inputs 9..16 count as unread whatever eingang_gueltig says.
    const auto n = std::size_t(8 * std::clamp(m.anz_interfaces, 0, 2));
    for (std::size_t j = 0; j < l.gelesen.size(); ++j) {
        l.gelesen[j] = j < n && m.eingang_gueltig[j];
        l.geschlossen[j] = l.gelesen[j] && m.geschlossen(j);
    }
    return l;
}

std::optional<Sperre> pruefen(const Modell &modell, const Lage &lage, int nr, Richtung r,
                              std::optional<qint64> laeuft_seit, qint64 jetzt_ms)
{
    if (r == Richtung::aus || nr < 1 || nr > 8)
        return std::nullopt;
    // Indexed by the motor number itself, not by nr - 1.
    const Motormodell &m = modell.motoren[std::size_t(nr)];
    const int eingang = r == Richtung::rechts ? m.stop_r : m.stop_l;
    if (eingang >= 1 && eingang <= 16) {
        const auto j = std::size_t(eingang - 1);
        // A switch not validly read may be closed.
        if (!lage.gelesen[j] || lage.geschlossen[j])
            return Sperre {nr, r, Ursache::endschalter, eingang, lage.gelesen[j], 0};
    }
    // Example: max_s 30 gives 30000 ms; running since 1000 with jetzt_ms 31000 is 30000 ms, which
    // already blocks.
    if (m.max_s > 0 && laeuft_seit && jetzt_ms - *laeuft_seit >= qint64(m.max_s * 1000))
        return Sperre {nr, r, Ursache::grenze, 0, true, m.max_s};
    return std::nullopt;
}

} // namespace bxsession

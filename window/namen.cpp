#include "window/namen.h"

#include "session/spalten.h"

#include <QStringList>

namespace bxwindow {

using bxsession::Richtung;

QString motor_tipp(const bxsession::Modell &modell, int nr)
{
    if (nr < 1 || nr > 8)
        return {};
    const bxsession::Motormodell &m = modell.motoren[std::size_t(nr)];
    QStringList zeilen;
    if (!m.name.isEmpty())
        zeilen << m.name;
    if (!m.r.isEmpty() || !m.l.isEmpty())
        zeilen << QStringLiteral("rechts: %1, links: %2")
                      .arg(modell.richtung_name(nr, Richtung::rechts), modell.richtung_name(nr, Richtung::links));
    // The group's own words first: the user clicks "rechts", not "auf".
    for (const auto &[stopp, wort] :
         {std::pair {m.stop_r, QStringLiteral("rechts")}, {m.stop_l, QStringLiteral("links")}})
        if (stopp >= 1 && stopp <= 16)
            zeilen << QStringLiteral("Endschalter %1: %2").arg(wort, modell.eingang_name(stopp));
    if (m.max_s > 0)
        zeilen << QStringLiteral("höchstens %1 s am Stück").arg(bxsession::dezimal(m.max_s));
    return zeilen.join(QLatin1Char('\n'));
}

QString eingang_tipp(const bxsession::Modell &modell, int nr)
{
    if (nr < 1 || nr > 16)
        return {};
    return modell.eingaenge[std::size_t(nr)];
}

QString analog_tipp(const bxsession::Modell &modell, int index, std::optional<int> roh)
{
    if (index < 0 || index > 3)
        return {};
    const bxsession::Analogmodell &a = modell.analog[std::size_t(index)];
    if (a.name.isEmpty() && a.einheit.isEmpty() && !a.skaliert)
        return {};
    QString text = modell.analog_name(index);
    if (!a.einheit.isEmpty())
        text += QStringLiteral(" [%1]").arg(a.einheit);
    // The field shows the raw reading; the tip what it means.
    if (roh && (a.skaliert || !a.einheit.isEmpty()))
        text += QStringLiteral(": %1 (roh %2)").arg(modell.analog_text(index, *roh)).arg(*roh);
    return text;
}

} // namespace bxwindow

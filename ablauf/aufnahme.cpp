#include "ablauf/aufnahme.h"

#include <algorithm>

namespace bxablauf {

void Aufnahme::motor(int nr, bxsession::Richtung richtung, qint64 ms)
{
    if (nr < 1 || nr > 8)
        return;
    if (m_seit) {
        // To a tenth of a second, within what a "warte" may be.
        const qint64 zehntel = (ms - *m_seit + 50) / 100;
        const double s = std::min(warte_max_s, double(zehntel) / 10);
        if (s >= warte_min_s) {
            Schritt w;
            w.art = Schritt::Art::warte;
            w.sekunden = s;
            m_schritte.append(w);
        }
    }
    Schritt m;
    m.art = Schritt::Art::motoren;
    m.wunsch[std::size_t(nr)] = richtung;
    m_schritte.append(m);
    m_seit = ms;
}

void Aufnahme::eingang(int nr, bool geschlossen, qint64 ms)
{
    Q_UNUSED(ms);
    if (nr < 1 || nr > 16)
        return;
    Schritt s;
    s.art = Schritt::Art::warte_eingang;
    s.eingang = nr;
    s.geschlossen = geschlossen;
    m_schritte.append(s);
    m_seit.reset();
}

void Aufnahme::leeren()
{
    m_schritte.clear();
    m_seit.reset();
}

} // namespace bxablauf

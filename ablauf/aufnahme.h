#pragma once

// Teach-in: what a person does on the panel, written down as a sequence.
// Every motor change becomes a "motoren" step, the time since the change
// before it a "warte" step (to a tenth of a second), and a lamp pointed at
// a "warte bis" that input reaching its other state. Times are given by
// the caller, so that a script of clicks yields a file as it should.

#include "ablauf/ablaufdatei.h"

#include <QList>

namespace bxablauf {

class Aufnahme {
public:
    // Motor nr (1..8) was set to `richtung` at `ms`.
    void motor(int nr, bxsession::Richtung richtung, qint64 ms);
    // Input nr (1..16) is to become closed (or open) before the next step.
    void eingang(int nr, bool geschlossen, qint64 ms);
    const QList<Schritt> &schritte() const { return m_schritte; }
    void leeren();

private:
    QList<Schritt> m_schritte;
    // When the last motor change came; none after a "warte bis", which
    // waits for itself.
    std::optional<qint64> m_seit;
};

} // namespace bxablauf

#pragma once

// The chart's readings without any drawing: the history of one connection,
// bounded in age and count, and its series as the chart shows them. Inputs
// count in the interface's own sense, 1 = closed; a reading whose reply
// failed the check is no value, and its series has a gap there.

#include "session/messung.h"

#include <QList>
#include <QPointF>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <optional>

namespace bxwindow {

class Verlaufsmodell {
public:
    // The history kept: 300 s behind the newest sample, and never more
    // samples than this, so a burst of cycles cannot grow it either.
    static constexpr std::int64_t max_alter_ms = 300'000;
    static constexpr std::size_t max_punkte = 4096;

    // A new connection with 1 or 2 interfaces: forgets what was stored.
    void neue_serie(int anz_interfaces);
    // Stores one cycle's readings. Readings from a connection the model was
    // not told about (another count of interfaces, time running backwards)
    // start a series of their own; then it returns true.
    bool hinzufuegen(const bxsession::Messung &m);

    // 0 until the first series starts.
    int anz_interfaces() const { return m_anz; }
    int spuren() const { return m_anz >= 2 ? 16 : 8; }
    // The stored samples, oldest first.
    const std::deque<bxsession::Messung> &messungen() const { return m_messungen; }

    // The series for the current count: EX, EY (, EZ, ET), E1..E8 (, E9..E16).
    QStringList reihen() const;
    // Analog input 0..3's name: EX, EY, EZ or ET.
    static QString analogname(int kanal);
    // Which reading a series stands for: analog input 0..3, digital input
    // 0..15 as 100 + index, or -1.
    static int reihe_index(const QString &reihe);
    // One series' value in a sample: 0..255 for analog, 1 (closed) or 0
    // (open) for digital; none where the reply failed the check.
    static std::optional<int> wert(const bxsession::Messung &m, int index);
    // The valid points of one series as (seconds since connecting, value);
    // empty for a series not shown.
    QList<QPointF> punkte(const QString &reihe) const;
    // The same cut at every invalid reading: one run of points per stretch
    // the chart draws as one line.
    QList<QList<QPointF>> abschnitte(const QString &reihe) const;

    // The index of the first sample at or after `ms` (size() when none).
    std::size_t ab(std::int64_t ms) const;
    // The sample closest in time to `ms`; none while nothing is stored.
    std::optional<std::size_t> naechste(std::int64_t ms) const;

private:
    std::deque<bxsession::Messung> m_messungen;
    int m_anz = 0;
};

} // namespace bxwindow

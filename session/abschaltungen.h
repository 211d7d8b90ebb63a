#pragma once

// The bookkeeping of what a line owes between two exchanges: a stop's offs
// (which lines still owe them, the stops' numbers, and how far they have
// been written) and any other change of a motor's direction. Safe from any
// thread; the lines take what they owe on their own threads while a stop or
// a change is asked for on another. Whoever gets a number back reports it
// (Sitzung::aus_geschrieben).

#include <QtGlobal>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

namespace bxsession {

class Abschaltungen {
public:
    // A new stop, for lines 0..linien-1 (none: nothing to write to). Its
    // number; with no line, it is written as far as it can be: report it.
    quint64 anmelden(int linien);
    // Line `linie` owes offs (a guard's, under no number of its own).
    void linie_anmelden(int linie);
    // A motor of line `linie` was asked for a new direction: the line sends
    // it after the exchange in flight.
    void aendern(int linie);
    // Line `linie` is about to write what it owes, if anything: true then;
    // `stopp` (when given) says whether a stop's offs are among it. Without
    // `stopp`, a change alone is not taken.
    bool nehmen(int linie, bool *stopp = nullptr);
    // Whether line `linie` owes anything now.
    bool offen(int linie) const { return linie >= 0 && linie <= 1 && m_offen[std::size_t(linie)]; }
    // Line `linie` has written what nehmen() gave it: the number to report
    // when no line owes any stop's offs any more.
    std::optional<quint64> geschrieben(int linie);
    // Nobody waits for offs any more (a close sent them its own way): the
    // number to report if any were owed.
    std::optional<quint64> erledigt();
    // Records a report; the number never goes back, whichever line's
    // report comes first.
    void gemeldet(quint64 bis);
    // The highest number reported so far.
    quint64 bis() const { return m_bis; }

private:
    // Per line: something is owed. Whichever exchange comes next on that
    // line, in a cycle or between two, writes it first.
    std::array<std::atomic<bool>, 2> m_offen {};
    // Per line: among it a stop's offs, which go before any change.
    std::array<std::atomic<bool>, 2> m_stopp {};
    // Guards m_linien and m_nummer.
    std::mutex m_sperre;
    // The lines whose offs are still to be written, one bit each.
    int m_linien = 0;
    // The last stop's number.
    quint64 m_nummer = 0;
    std::atomic<quint64> m_bis {0};
};

} // namespace bxsession

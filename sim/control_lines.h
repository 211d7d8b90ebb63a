#pragma once

// Splits the simulator's standard input into control lines, in time linear
// in its length and with a cap on a line's length, so that a runaway writer
// neither stalls the simulated interfaces nor grows our memory.

#include <QByteArray>

#include <vector>

namespace sim {

class ControlLines {
public:
    static constexpr qsizetype maxLineBytes = 4096;

    struct Line {
        QByteArray text;      // without its newline
        bool tooLong = false; // longer than maxLineBytes: text is empty
    };

    // Takes the next bytes read; returns the lines they complete. An
    // over-long line is reported once, as soon as it is known, and the rest
    // of it up to its newline is skipped.
    std::vector<Line> feed(const char *data, qsizetype size);

private:
    QByteArray m_line;
    bool m_skipping = false;
};

} // namespace sim

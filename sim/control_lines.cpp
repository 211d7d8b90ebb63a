/*
 * Cuts standard input's bytes at newlines and keeps an unfinished line in m_line between calls.
 * Each piece up to the next newline (or the end of the data) is appended, dropped while an
 * over-long line is skipped, or reported once as too long; memchr keeps the scan linear.
 */
#include "sim/control_lines.h"

#include <cstring>

namespace sim {

std::vector<ControlLines::Line> ControlLines::feed(const char *data, qsizetype size)
{
    std::vector<Line> lines;
    const char *const end = data + size;
    while (data < end) {
        const auto *newline = static_cast<const char *>(std::memchr(data, '\n', std::size_t(end - data)));
        const char *const stop = newline ? newline : end;
        const qsizetype part = stop - data;
        if (m_skipping) {
            // Skipping ends only at the piece that reaches a newline.
            m_skipping = newline == nullptr;
        } else if (m_line.size() + part > maxLineBytes) {
            lines.push_back({{}, true});
            m_line.clear();
            m_skipping = newline == nullptr;
        } else {
            m_line.append(data, part);
            if (newline) {
                lines.push_back({m_line, false});
                m_line.clear();
            }
        }
        data = newline ? newline + 1 : end;
    }
    return lines;
}

} // namespace sim

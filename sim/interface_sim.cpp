/*
 * Parses the host's bytes into two- and three-byte commands, answers each as the simulated
 * interface would, and bends the answer by the chosen fault. feed keeps unfinished bytes in
 * m_pending. answer updates motor state, builds the healthy reply and counts exchanges, and
 * setFault uses that count to delay a fault's start. faultNames serves both name lookups and gives
 * allFaults its order.
 */
#include "sim/interface_sim.h"

#include <utility>

namespace sim {

namespace {

const std::pair<Fault, const char *> faultNames[] = {
    {Fault::none, "none"},   {Fault::silent, "silent"},   {Fault::short_reply, "short"}, {Fault::trailing, "trailing"},
    {Fault::stray, "stray"}, {Fault::garbage, "garbage"}, {Fault::slow, "slow"},         {Fault::hang_up, "hangup"},
    {Fault::flood, "flood"}, {Fault::nul, "nul"},         {Fault::long_reply, "long"},   {Fault::spike, "spike"},
    {Fault::lag, "lag"},
};

// Second byte of an "E" query: a digital input 1..8, or analog channel X or Y.
bool isQuery(char c)
{
    return (c >= '1' && c <= '8') || c == 'X' || c == 'Y';
}
bool isMotor(char c)
{
    // Only four motors: a digit 5..8 after "M" is treated as noise.
    return c >= '1' && c <= '4';
}
bool isDirection(char c)
{
    return c == 'a' || c == 'r' || c == 'l';
}

} // namespace

std::optional<Fault> faultFromName(const QString &name)
{
    // Exact, case-sensitive match against the table.
    for (const auto &[fault, text] : faultNames)
        if (name == QLatin1String(text))
            return fault;
    return std::nullopt;
}

QString faultName(Fault fault)
{
    for (const auto &[f, text] : faultNames)
        if (f == fault)
            return QString::fromLatin1(text);
    return {};
}

std::vector<Fault> allFaults()
{
    std::vector<Fault> all;
    for (const auto &entry : faultNames)
        all.push_back(entry.first);
    return all;
}

std::vector<QByteArray> Interface::feed(const QByteArray &bytes)
{
    m_pending += bytes;
    std::vector<QByteArray> commands;
    // One pass with an index: dropping bytes one by one from the front would
    // take quadratic time on a line full of noise.
    const qsizetype size = m_pending.size();
    qsizetype i = 0;
    while (i < size) {
        const char kind = m_pending[i];
        // Resynchronise on the next byte that can start a command.
        if (kind != 'E' && kind != 'M') {
            ++i;
            continue;
        }
        // A lone "E" or "M" at the end may be completed by the next call, so it stays pending.
        if (i + 1 >= size)
            break;
        if (kind == 'E') {
            if (!isQuery(m_pending[i + 1])) {
                ++i;
                continue;
            }
            commands.push_back(m_pending.mid(i, 2));
            i += 2;
            continue;
        }
        if (!isMotor(m_pending[i + 1])) {
            ++i;
            continue;
        }
        if (i + 2 >= size)
            break;
        if (!isDirection(m_pending[i + 2])) {
            ++i;
            continue;
        }
        commands.push_back(m_pending.mid(i, 3));
        i += 3;
    }
    // Drops only what was consumed or skipped: "zzM2" leaves i at 2 and keeps "M2".
    m_pending.remove(0, i);
    return commands;
}

Reply Interface::answer(const QByteArray &command)
{
    QByteArray reply;
    // feed only passes well-formed commands, so the digit maps to index 0..3.
    if (command[0] == 'M') {
        const int nr = command[1] - '0';
        m_motors.at(nr - 1) = command[2];
        ++m_motorCommands.at(nr - 1);
        reply = "k";
    } else if (command[1] == 'X' || command[1] == 'Y') {
        // The analog value as one raw byte; setAnalog has already masked it to 0..255.
        reply = static_cast<char>(analog(command[1])) + QByteArray("OK");
    } else {
        reply = QByteArray(input(command[1] - '0') ? "1" : "0") + "OK";
    }

    // Both are taken before the count moves on, so the first faulty exchange has sinceFault 0.
    const bool faulty = faultActive();
    const int sinceFault = m_exchanges - m_faultFrom;
    ++m_exchanges;
    if (!faulty)
        return {reply};
    switch (m_fault) {
    case Fault::none:
        break;
    case Fault::silent:
        return {};
    case Fault::short_reply:
        // A motor's "k" becomes empty.
        reply.chop(1);
        break;
    case Fault::trailing:
        reply += 'x';
        break;
    case Fault::stray:
        reply.prepend('x');
        break;
    case Fault::garbage:
        reply = "#?!";
        break;
    case Fault::slow:
        return {reply, m_delayMs};
    case Fault::hang_up:
        return {{}, 0, true};
    case Fault::flood:
        // The line carries the flood; no reply stands out of it.
        return {};
    case Fault::nul:
        reply = QByteArray(3, '\0');
        break;
    case Fault::long_reply:
        // The same padded "0OK" whatever the command asked.
        reply = QByteArray("0OK").leftJustified(longReplyBytes, '~');
        break;
    case Fault::spike:
        // With spikeEvery 25, the 25th, 50th, ... faulty replies are delayed; the others go out on
        // time.
        if ((sinceFault + 1) % spikeEvery == 0)
            return {reply, m_delayMs > 0 ? m_delayMs : spikeDefaultMs};
        break;
    case Fault::lag:
        // The first reply after setFault is empty, because setFault clears m_lagging; each later
        // one is the reply to the command before.
        std::swap(reply, m_lagging);
        break;
    }
    return {reply};
}

void Interface::setFault(Fault fault, int after, int delayMs)
{
    m_fault = fault;
    // Counted from the exchanges answered so far, so after = 0 starts at the next reply.
    m_faultFrom = m_exchanges + after;
    m_delayMs = delayMs;
    m_lagging.clear();
}

} // namespace sim

#include "interface_sim.h"

#include <utility>

namespace sim {

namespace {

const std::pair<Fault, const char *> faultNames[] = {
    {Fault::None, "none"},       {Fault::Silent, "silent"}, {Fault::Short, "short"},
    {Fault::Trailing, "trailing"}, {Fault::Stray, "stray"}, {Fault::Garbage, "garbage"},
    {Fault::Slow, "slow"},       {Fault::HangUp, "hangup"},
};

bool isQuery(char c) { return (c >= '1' && c <= '8') || c == 'X' || c == 'Y'; }
bool isMotor(char c) { return c >= '1' && c <= '4'; }
bool isDirection(char c) { return c == 'a' || c == 'r' || c == 'l'; }

} // namespace

std::optional<Fault> faultFromName(const QString &name)
{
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

std::vector<QByteArray> Interface::feed(const QByteArray &bytes)
{
    m_pending += bytes;
    std::vector<QByteArray> commands;
    for (;;) {
        // Resynchronise on the next byte that can start a command.
        while (!m_pending.isEmpty() && m_pending[0] != 'E' && m_pending[0] != 'M')
            m_pending.remove(0, 1);
        if (m_pending.size() < 2)
            break;
        const char kind = m_pending[0];
        if (kind == 'E') {
            if (!isQuery(m_pending[1])) {
                m_pending.remove(0, 1);
                continue;
            }
            commands.push_back(m_pending.left(2));
            m_pending.remove(0, 2);
        } else {
            if (!isMotor(m_pending[1])) {
                m_pending.remove(0, 1);
                continue;
            }
            if (m_pending.size() < 3)
                break;
            if (!isDirection(m_pending[2])) {
                m_pending.remove(0, 1);
                continue;
            }
            commands.push_back(m_pending.left(3));
            m_pending.remove(0, 3);
        }
    }
    return commands;
}

Reply Interface::answer(const QByteArray &command)
{
    QByteArray reply;
    if (command[0] == 'M') {
        const int nr = command[1] - '0';
        m_motors.at(nr - 1) = command[2];
        ++m_motorCommands.at(nr - 1);
        reply = "k";
    } else if (command[1] == 'X' || command[1] == 'Y') {
        reply = static_cast<char>(analog(command[1])) + QByteArray("OK");
    } else {
        reply = QByteArray(input(command[1] - '0') ? "1" : "0") + "OK";
    }

    const bool faulty = faultActive();
    ++m_exchanges;
    if (!faulty)
        return {reply};
    switch (m_fault) {
    case Fault::None:
        break;
    case Fault::Silent:
        return {};
    case Fault::Short:
        reply.chop(1);
        break;
    case Fault::Trailing:
        reply += 'x';
        break;
    case Fault::Stray:
        reply.prepend('x');
        break;
    case Fault::Garbage:
        reply = "#?!";
        break;
    case Fault::Slow:
        return {reply, m_delayMs};
    case Fault::HangUp:
        return {{}, 0, true};
    }
    return {reply};
}

void Interface::setFault(Fault fault, int after, int delayMs)
{
    m_fault = fault;
    m_faultFrom = m_exchanges + after;
    m_delayMs = delayMs;
}

} // namespace sim

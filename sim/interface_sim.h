#pragma once

// The protocol core of the simulated interface: what it holds and how it
// answers. It knows nothing of ptys or timing, so the headless simulator,
// its window and the tests all share it.

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace sim {

enum class Fault {
    none,        // answers as a healthy interface does
    silent,      // takes commands, answers nothing
    short_reply, // answers one byte too few
    trailing,    // adds one byte after each reply
    stray,       // puts one byte ahead of each reply
    garbage,     // answers three bytes without "OK"
    slow,        // answers after an extra delay
    hang_up,     // hangs up the line
    flood,       // writes reply-like bytes without end, as fast as the line takes them
    nul,         // answers every command with three NUL bytes
    long_reply,  // answers every command with 100 bytes: "0OK" and filler
    spike,       // every 25th reply comes late (by the delay, 1500 ms unless given)
    lag,         // answers each command with the reply meant for the one before
};

// "silent", "short", ... and back; std::nullopt for an unknown name.
std::optional<Fault> faultFromName(const QString &name);
QString faultName(Fault fault);
// Every fault, None first.
std::vector<Fault> allFaults();

struct Reply {
    QByteArray bytes;
    int extraDelayMs = 0;
    bool hangUp = false;
};

class Interface {
public:
    // Appends received bytes; returns the complete commands they finish, in
    // order. Bytes that cannot start a command are dropped, so at most the
    // start of one command is kept between calls.
    std::vector<QByteArray> feed(const QByteArray &bytes);
    // Carries out one command and says how to answer it.
    Reply answer(const QByteArray &command);

    char motor(int nr) const { return m_motors.at(nr - 1); }
    int motorCommands(int nr) const { return m_motorCommands.at(nr - 1); }
    bool input(int nr) const { return m_inputs.at(nr - 1); }
    void setInput(int nr, bool closed) { m_inputs.at(nr - 1) = closed; }
    int analog(char channel) const { return m_analog.at(channel == 'Y' ? 1 : 0); }
    void setAnalog(char channel, int value) { m_analog.at(channel == 'Y' ? 1 : 0) = value & 0xff; }

    // The fault starts after `after` more exchanges have been answered well.
    void setFault(Fault fault, int after = 0, int delayMs = 0);
    Fault fault() const { return m_fault; }
    // Whether the line is to be flooded now: the flood has started.
    bool floods() const { return m_fault == Fault::flood && faultActive(); }

    static constexpr int longReplyBytes = 100;
    static constexpr int spikeEvery = 25;
    static constexpr int spikeDefaultMs = 1500;

private:
    bool faultActive() const { return m_fault != Fault::none && m_exchanges >= m_faultFrom; }

    QByteArray m_pending;
    std::array<char, 4> m_motors {'a', 'a', 'a', 'a'};
    std::array<int, 4> m_motorCommands {};
    std::array<bool, 8> m_inputs {};
    std::array<int, 2> m_analog {};
    Fault m_fault = Fault::none;
    int m_faultFrom = 0;
    int m_delayMs = 0;
    int m_exchanges = 0;
    QByteArray m_lagging; // the reply the lagging interface still owes
};

} // namespace sim

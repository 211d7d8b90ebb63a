#pragma once

// A scripted port instance with its own millisecond clock, for driving the
// link without hardware. Replies arrive at chosen times after each command;
// the fake's waits move its clock on, so no test ever sleeps.

#include "port/port.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fake {

// Pieces of a reply: each arrives `delayMs` after the command was sent.
struct Piece {
    int delayMs = 0;
    QByteArray bytes;
};
using Script = std::function<std::vector<Piece>(const QByteArray &command)>;

struct Clock {
    std::uint32_t now = 0;
};

class Port final : public port::Instance {
public:
    explicit Port(Clock &clock) : m_clock(clock) { }

    int opencom(const char *settings) override
    {
        settings_.append(QByteArray(settings));
        if (openResult > 0) {
            open = true;
            gone = false;
            ++opens;
        }
        m_clock.now += openTakesMs;
        return openResult;
    }
    void dtr(int state) override { dtrState = state; }
    bool sendstring(const char *text) override
    {
        ++writes;
        attempted.append(QByteArray(text));
        if (!open || writeFailures != 0) {
            if (writeFailures > 0)
                --writeFailures;
            if (open)
                fail();
            return false;
        }
        sent.append(QByteArray(text));
        note(QByteArray(text));
        if (!script)
            return true;
        for (const Piece &p : script(QByteArray(text)))
            m_arrivals.emplace_back(m_clock.now + std::uint32_t(p.delayMs), p.bytes);
        return true;
    }
    int lesen(char *buffer, int max) override
    {
        ++reads;
        if (!open || gone)
            return 0;
        if (readFailures != 0 && readsBeforeFailure-- <= 0) {
            if (readFailures > 0)
                --readFailures;
            fail();
            return -1;
        }
        arrive();
        const int n = std::min({max, port::Instance::readBytesMax, int(m_buffer.size())});
        std::copy_n(m_buffer.constData(), n, buffer);
        m_buffer.remove(0, n);
        return n;
    }
    void clearbuffer() override
    {
        ++clears;
        arrive();
        m_buffer.clear();
    }
    void closecom() override
    {
        open = false;
        ++closes;
        note("close");
    }
    // Like poll(): at once when bytes are waiting, else until the next
    // arrival or `ms`, whichever is first.
    void waitForInput(int ms) override
    {
        ++waits;
        if (!open || gone)
            return;
        arrive();
        if (!m_buffer.isEmpty())
            return;
        std::uint32_t next = m_clock.now + std::uint32_t(ms);
        for (const auto &a : m_arrivals)
            if (std::int32_t(a.first - m_clock.now) > 0 && std::int32_t(a.first - next) < 0)
                next = a.first;
        m_clock.now = next;
    }
    bool vanished() const override { return gone; }
    QString device() const override { return QStringLiteral("/dev/fake"); }
    QString failureReason() const override { return reason; }
    bool accessDenied() const override { return denied; }

    // Bytes that turn up on their own, without a command.
    void inject(const QByteArray &bytes) { m_buffer += bytes; }
    QByteArray waiting() const { return m_buffer; }

    Script script;
    // Reads and writes that fail (-1: every one from now on), and what the
    // port layer finds about the device each time one does.
    int readFailures = 0;
    int readsBeforeFailure = 0; // reads that still succeed before they fail
    int writeFailures = 0;
    port::FailureEvidence evidence {EIO};
    int openResult = 1;
    std::uint32_t openTakesMs = 0;
    bool open = false;
    bool gone = false;
    bool denied = false;
    QString reason;
    int dtrState = -1;
    int opens = 0, closes = 0, clears = 0, waits = 0, reads = 0, writes = 0;
    QList<QByteArray> settings_;
    // What reached the device, and what the link tried to write.
    QList<QByteArray> sent;
    QList<QByteArray> attempted;
    // Shared by both instances of a rig: what each did, in order, as
    // "1 E2", "2 close", ...
    QStringList *journal = nullptr;
    QString name;

private:
    // A failed read or write: the device is gone when the evidence says so.
    void fail() { gone = gone || port::deviceGone(evidence); }

    void note(const QByteArray &what)
    {
        if (journal)
            journal->append(name + QLatin1Char(' ') + QString::fromLatin1(what));
    }

    void arrive()
    {
        for (auto it = m_arrivals.begin(); it != m_arrivals.end();) {
            if (std::int32_t(it->first - m_clock.now) <= 0) {
                m_buffer += it->second;
                it = m_arrivals.erase(it);
            } else {
                ++it;
            }
        }
    }

    Clock &m_clock;
    std::deque<std::pair<std::uint32_t, QByteArray>> m_arrivals;
    QByteArray m_buffer;
};

// Puts two fake instances and the fake clock in place for one test and
// restores the real ones afterwards.
struct Rig {
    Clock clock;
    Port *first = nullptr;
    Port *second = nullptr;
    QStringList journal;

    explicit Rig(std::uint32_t start = 1000)
    {
        clock.now = start;
        auto a = std::make_unique<Port>(clock);
        auto b = std::make_unique<Port>(clock);
        first = a.get();
        second = b.get();
        first->journal = second->journal = &journal;
        first->name = QStringLiteral("1");
        second->name = QStringLiteral("2");
        port::setInstance(1, std::move(a));
        port::setInstance(2, std::move(b));
        port::setClock([this] { return clock.now; });
    }
    ~Rig()
    {
        port::setInstance(1, nullptr);
        port::setInstance(2, nullptr);
        port::setClock({});
    }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;
};

// A healthy interface: inputs all "0", analog readings 7 and 200, motor
// replies of one byte, each after `delayMs`.
inline Script healthy(int delayMs = 10)
{
    return [delayMs](const QByteArray &c) -> std::vector<Piece> {
        if (c.startsWith('M'))
            return {{delayMs, "k"}};
        if (c == "EX")
            return {{delayMs, QByteArray(1, char(7)) + "OK"}};
        if (c == "EY")
            return {{delayMs, QByteArray(1, char(200)) + "OK"}};
        return {{delayMs, "0OK"}};
    };
}

// An interface that takes every command and answers none.
inline Script silent()
{
    return [](const QByteArray &) { return std::vector<Piece> {}; };
}

} // namespace fake

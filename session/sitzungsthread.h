#pragma once

// Runs a session on a thread of its own and ends it with the thread.

#include "session/sitzung.h"

#include <QThread>

#include <mutex>

namespace bxsession {

// The destructor switches every motor off and closes the ports if that has
// not happened yet. While one lives, leaving the program through exit() does
// the same (a lost display connection ends Qt programs that way).
class Sitzungsthread {
public:
    Sitzungsthread();
    ~Sitzungsthread();
    Sitzungsthread(const Sitzungsthread &) = delete;
    Sitzungsthread &operator=(const Sitzungsthread &) = delete;

    Sitzung *sitzung() const { return m_sitzung; }

    // Ends the session now: stops a cycle under way, switches the motors
    // off, closes the ports and ends the thread. Safe to call twice, and
    // from any thread.
    void beenden();
    // From any thread: every motor off and the ports closed, the session
    // kept (Sitzung::notaus()). False when that did not finish within
    // `grenze_ms`, or the session is being ended by someone else.
    bool notaus(int grenze_ms);
    // The same for a program on its way out: the session is shut for good
    // first (Sitzung::stilllegen()), so that nobody starts a motor or
    // connects again while it ends.
    bool stilllegen(int grenze_ms);

private:
    bool notaus(int grenze_ms, bool fuer_immer);

    QThread m_thread;
    std::mutex m_ende;
    Sitzung *m_sitzung;
};

} // namespace bxsession

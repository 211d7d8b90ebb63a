#pragma once

// The session's one protocol service on a thread of its own, so that a
// busy window never holds a program or a tab up. Made once by the
// program's owner with the sequence runner; the control socket's listener
// and the browser bridge hand it their clients. Tests make one each.

#include <QThread>

#include <functional>

namespace bxablauf {
class Spieler;
}
namespace bxsession {
class Sitzung;
}

namespace bxcontrol {

class Steuerdienst;

class Dienstthread {
public:
    // With `spieler`, programs may run sequences (`run`).
    explicit Dienstthread(bxsession::Sitzung *sitzung, bxablauf::Spieler *spieler = nullptr);
    // Every client closed (their watchdogs act), then the thread ended.
    ~Dienstthread();
    Dienstthread(const Dienstthread &) = delete;
    Dienstthread &operator=(const Dienstthread &) = delete;

    Steuerdienst *dienst() const { return m_dienst; }
    // Runs `f` on the service's thread and waits for it.
    void ausfuehren(const std::function<void()> &f) const;

private:
    QThread m_thread;
    Steuerdienst *m_dienst;
};

} // namespace bxcontrol

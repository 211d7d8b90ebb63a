#pragma once

// A thread of its own for one interface's line, so that the second
// interface's exchanges run beside the first's instead of after them. The
// line is opened, used and closed on this thread only.

#include <QSemaphore>
#include <QThread>

#include <functional>

namespace bxsession {

class Leitung {
public:
    explicit Leitung(const QString &name);
    ~Leitung();
    Leitung(const Leitung &) = delete;
    Leitung &operator=(const Leitung &) = delete;

    // Starts `auftrag` on the line's thread; warten() waits for its end.
    // One job at a time.
    void starten(std::function<void()> auftrag);
    void warten();
    // Both in one.
    void ausfuehren(std::function<void()> auftrag);

private:
    QThread m_thread;
    QObject *m_empfaenger;
    QSemaphore m_fertig;
    bool m_laeuft = false;
};

} // namespace bxsession

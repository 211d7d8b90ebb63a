#pragma once

// The pairing of browser clients: the code the panel shows, and the
// lock-out after wrong codes. A page that reaches the bridge without the
// user's code learns nothing and drives nothing; guessing is slow, since
// three wrong codes, from whichever clients, shut every pairing out for a
// while. Pure state with a clock of its own, so that tests can run its
// time.

#include <QString>

#include <functional>

namespace bxbruecke {

class Kopplung {
public:
    static constexpr int max_fehlversuche = 3;
    static constexpr qint64 sperre_ms = 10000;

    enum class Ergebnis {
        gepaart,
        falsch,
        // Wrong, and the last try: the client is to be closed.
        falsch_gesperrt,
        gesperrt,
    };

    // Milliseconds of a steady clock; the default is the system's.
    explicit Kopplung(std::function<qint64()> uhr = {});

    // A new code from the system's random source; the count of wrong
    // codes and any lock-out start anew.
    void neu();
    QString code() const { return m_code; }
    // For tests: a code of one's own.
    void code_setzen(const QString &code) { m_code = code; }

    Ergebnis pruefen(const QString &code);
    bool gesperrt() const;

private:
    std::function<qint64()> m_uhr;
    QString m_code;
    int m_fehlversuche = 0;
    qint64 m_gesperrt_bis = 0;
    bool m_sperre = false;
};

} // namespace bxbruecke

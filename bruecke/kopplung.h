#pragma once

// The pairing of browser clients: the code the panel shows, and the
// lock-out after wrong codes. A page that reaches the bridge without the
// user's code learns nothing and drives nothing; guessing is slow, since a
// few wrong codes from one peer shut that peer's pairing out for a while.
// The count is per peer (the user owning the other end): only the user's
// own programs reach the pairing at all, so nobody else can lock the user
// out. Pure state with a clock of its own, so that tests can run its time.

#include "session/konstanten.h"

#include <QHash>
#include <QString>

#include <functional>

namespace bxbruecke {

class Kopplung {
public:
    static constexpr int max_fehlversuche = bxsession::kopplung_max_fehlversuche;
    static constexpr qint64 sperre_ms = bxsession::kopplung_sperre_ms;

    enum class Ergebnis {
        gepaart,
        falsch,
        // Wrong, and the last try: the client is to be closed.
        falsch_gesperrt,
        gesperrt,
    };

    // Milliseconds of a steady clock; the default is the system's.
    explicit Kopplung(std::function<qint64()> uhr = {});

    // A new code from the system's random source; the counts of wrong
    // codes and any lock-out start anew.
    void neu();
    QString code() const { return m_code; }
    // For tests: a code of one's own.
    void code_setzen(const QString &code) { m_code = code; }

    // `peer`: who is on the other end (its uid where the system tells).
    Ergebnis pruefen(const QString &code, uint peer = 0);
    bool gesperrt(uint peer = 0) const;

private:
    struct Zaehler {
        int fehlversuche = 0;
        qint64 gesperrt_bis = 0;
        bool sperre = false;
    };

    std::function<qint64()> m_uhr;
    QString m_code;
    QHash<uint, Zaehler> m_zaehler;
};

} // namespace bxbruecke

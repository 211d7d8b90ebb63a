#pragma once

// A motor's direction, and what a driver of the motors asks for. Whatever
// the way in (a group, the control socket, a script's text), text becomes a
// direction only here, so that a character is never taken for one by its
// low byte.

#include <QChar>
#include <QMetaType>
#include <QString>

#include <array>
#include <optional>

namespace bxsession {

// The value is the letter the interfaces take.
enum class Richtung : char { aus = 'a', rechts = 'r', links = 'l' };

constexpr char buchstabe(Richtung r)
{
    return static_cast<char>(r);
}

// The direction that `zeichen` is, as a whole character; nothing for any
// other.
inline std::optional<Richtung> richtung_von(QChar zeichen)
{
    switch (zeichen.unicode()) {
    case u'a':
        return Richtung::aus;
    case u'r':
        return Richtung::rechts;
    case u'l':
        return Richtung::links;
    default:
        return std::nullopt;
    }
}

// Motors 1..8 at index 1..8; index 0 is unused.
using Richtungen = std::array<Richtung, 9>;
// What a driver asks of motors 1..8: a direction, or nothing where a motor
// is to stay as it is.
using Wunsch = std::array<std::optional<Richtung>, 9>;

// The letters of motors 1..anz, as the control socket shows them ("rlaa").
inline QString buchstaben(const Richtungen &r, int anz)
{
    QString s;
    for (int i = 1; i <= anz && i < int(r.size()); ++i)
        s += QLatin1Char(buchstabe(r[std::size_t(i)]));
    return s;
}

constexpr Wunsch alle(Richtung r)
{
    return {std::nullopt, r, r, r, r, r, r, r, r};
}

// Who asked the session for something: its answers and reports name them.
struct Auftraggeber {
    enum class Art {
        fenster,  // the window, or the window-less mode where it stands instead
        sitzung,  // the session itself (a loss, a stalled view, a new connection)
        programm, // a program on the control socket
        ablauf,   // a sequence being replayed
    };
    Art art = Art::fenster;
    // The program's number on the socket; 0 otherwise.
    int nummer = 0;

    friend bool operator==(const Auftraggeber &a, const Auftraggeber &b)
    {
        return a.art == b.art && a.nummer == b.nummer;
    }
    friend bool operator!=(const Auftraggeber &a, const Auftraggeber &b) { return !(a == b); }
};

// Why the session switched motors off that were running, other than by a
// driver's own wish for a motor.
enum class Ursache {
    taste,       // F12
    knopf,       // the panel's button "Alle Motoren aus"
    menue,       // the menu's "Alle Motoren aus"
    editor,      // the sequence editor's "Stopp"
    programm,    // a program's stop on the control socket
    wachhund,    // a program's watchdog: only its motors
    fenster,     // the view stopped answering
    verlust,     // an interface was given up
    signal,      // the program was asked to end by a signal
    ende,        // the program ended
    endschalter, // a model's end switch closed, or its reading was not valid
    grenze,      // a motor ran the model's longest time without a pause
    ablauf,      // a sequence ended, or a step of it ran out of time
    klasse,      // the class's stop from the broker: a person's stop, as F12
};

// A motor the model's guards switched off or kept from starting: which
// direction it was to run, why, and for an end switch which input.
struct Sperre {
    int motor = 0;
    Richtung richtung = Richtung::aus;
    Ursache ursache = Ursache::endschalter;
    // endschalter: the input (1..16), and whether its reading was valid
    // (false: not valid, or no reading yet).
    int eingang = 0;
    bool gelesen = true;
    // grenze: the model's longest time, in seconds.
    double max_s = 0;
    // Refused because the motor is held off since a stop for `ursache`
    // (see Riegel), not by the guards' present reading.
    bool gehalten = false;
};

// A motor the session switched off and holds off against programs until it
// is released: a stop stays a stop for a driver that keeps asking.
struct Riegel {
    Ursache ursache = Ursache::taste;
    // endschalter: the direction the switch guards, the other one is free;
    // aus: every direction.
    Richtung richtung = Richtung::aus;
};

// Only a person's stop (F12, the button, the menu, the sequence editor's
// "Stopp") outlasts a program's "aus": it takes a click on the motor in the
// window, or the program's own stop, to release it. Such a stop stops every
// motor and needs no attention in the status line.
constexpr bool von_person(Ursache ursache)
{
    return ursache == Ursache::taste || ursache == Ursache::knopf || ursache == Ursache::menue
        || ursache == Ursache::editor || ursache == Ursache::klasse;
}

// Motors 1..8 at index 1..8; nothing where a motor is free.
using Riegelstand = std::array<std::optional<Riegel>, 9>;

inline Auftraggeber programm(int nummer)
{
    return {Auftraggeber::Art::programm, nummer};
}

} // namespace bxsession

Q_DECLARE_METATYPE(bxsession::Richtung)
Q_DECLARE_METATYPE(bxsession::Ursache)
Q_DECLARE_METATYPE(bxsession::Sperre)

#pragma once

// A model: what a class calls the motors, inputs and analog values of what
// it built, and the guards the session enforces for every driver of the
// motors. Without a model (an empty one) everything is named by its code.

#include "session/richtung.h"

#include <QString>

#include <array>
#include <optional>

namespace bxsession {

struct Motormodell {
    QString name;
    // What the two directions are called ("auf", "ab"); empty: by letter.
    QString r;
    QString l;
    // The input (1..16) that stops that direction when it is closed; 0: none.
    int stop_r = 0;
    int stop_l = 0;
    // The longest a motor may run without a pause, in seconds; 0: no limit.
    double max_s = 0;
};

struct Analogmodell {
    QString name;
    QString einheit;
    // value = raw × skala + versatz; skaliert when the file gave either.
    double skala = 1;
    double versatz = 0;
    bool skaliert = false;
};

// The analog values' codes, in their order in a reading (EX, EY, then the
// second interface's EZ, ET).
inline constexpr std::array<const char *, 4> analog_codes {"EX", "EY", "EZ", "ET"};

struct Modell {
    QString name;
    // Index 1..8 and 1..16; index 0 is unused.
    std::array<Motormodell, 9> motoren;
    std::array<QString, 17> eingaenge;
    std::array<Analogmodell, 4> analog;

    bool leer() const;

    // What a person reads: the model's name where it has one, else the code
    // ("E3", "Motor 2", "EX").
    QString eingang_name(int nr) const;
    QString motor_name(int nr) const;
    QString analog_name(int index) const;
    // A direction as the model calls it ("auf"), else its letter.
    QString richtung_name(int motor, Richtung richtung) const;

    // What a person typed, by the model's name or by code, case as
    // written: "oben" or "E3" → 3; "Kabine" or "M1" or "1" → 1; "Temperatur"
    // or "EX" → 0. Nothing for anything else.
    std::optional<int> eingang(const QString &wort) const;
    std::optional<int> motor(const QString &wort) const;
    std::optional<int> analog_index(const QString &wort) const;
    // "auf"/"ab" as the model names motor nr's directions, or the letters
    // "r", "l", "a" and the words "rechts", "links", "aus".
    std::optional<Richtung> richtung(int motor, const QString &wort) const;

    // A raw reading 0..255 in the model's unit.
    double wert(int index, int roh) const;

    // A column of the recording by its code ("E3", "EX", "M2") as the
    // model names it, a value's unit in brackets ("Temperatur [°C]"); the
    // code where the model has no name.
    QString spalte(const QString &code) const;
    // What a person reads of analog value index's raw reading: the value
    // in the model's unit with a decimal comma ("21,5 °C"), or the raw
    // number.
    QString analog_text(int index, int roh) const;
};

} // namespace bxsession

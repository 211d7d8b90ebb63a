#pragma once

// A sequence: the steps a class teaches the model by hand and replays, one
// per line of a plain text file, in the panel's German words. Reading one
// is all or nothing: a file with one wrong line is refused as a whole, and
// the refusal names that line.

#include "session/modell.h"
#include "session/richtung.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

namespace bxablauf {

// A file's bounds: nobody writes more steps by hand, and a file of any
// size would have to be read whole before the first line can be refused.
constexpr int max_zeilen = 1000;
constexpr qsizetype max_bytes = 64 * 1024;
// A wait's bounds in seconds, also those of "höchstens".
constexpr double warte_min_s = 0.1;
constexpr double warte_max_s = 3600;
// How often "wiederhole N" may run the sequence at most.
constexpr int max_runden = 100000;

struct Schritt {
    enum class Art {
        motoren,       // set motors, '-' keeps one as it is
        warte,         // a time
        warte_eingang, // until an input is closed (1) or open (0)
        warte_analog,  // until an analog value is below or above a value
        wiederhole,    // the whole sequence again; the last line only
    };
    Art art = Art::motoren;
    // The step's line in the file, from 1.
    int zeile = 0;
    // motoren: what it asks of motors 1..8.
    bxsession::Wunsch wunsch;
    // warte: how long; the others: the bound of "höchstens", 0 for none.
    double sekunden = 0;
    // warte_eingang: input 1..16 and whether it is to be closed.
    int eingang = 0;
    bool geschlossen = false;
    // warte_analog: index 0..3 (EX, EY, EZ, ET), whether it is to be above
    // the value (else below), the value in the model's unit.
    int analog = 0;
    bool groesser = false;
    double wert = 0;
    // wiederhole: how many times the sequence runs in all; 0 until stopped.
    int runden = 0;
};

struct Ablauf {
    QList<Schritt> schritte;
    // The last step is "wiederhole".
    bool wiederholt() const { return !schritte.isEmpty() && schritte.constLast().art == Schritt::Art::wiederhole; }
};

struct Gelesen {
    std::optional<Ablauf> ablauf;
    // Why the file was refused: "Zeile 2: …", or a line about the file as
    // a whole; `zeile` is 0 for those.
    QString fehler;
    int zeile = 0;
};

// Reads a sequence file's bytes. Names are the model's (`modell`) or codes.
Gelesen lesen(QByteArrayView text, const bxsession::Modell &modell);

// Reads the file at `pfad`, no more than max_bytes of it and within the
// same bounds; a file that cannot be read is refused with the system's
// reason.
Gelesen datei_lesen(const QString &pfad, const bxsession::Modell &modell);

// Whether every step fits `anz_interfaces` (1 or 2) connected: nothing
// when it does, else why not ("Zeile 3: …").
std::optional<QString> passt(const Ablauf &ablauf, int anz_interfaces, int *zeile = nullptr);

// One step as a line of the file, in the model's names where it has them.
QString zeile_von(const Schritt &schritt, const bxsession::Modell &modell);
// "motoren r---": the motors that `wunsch` asks for, the others '-', four
// letters per interface that `wunsch` touches.
QString motoren_zeile(const bxsession::Wunsch &wunsch);
// A number as the file writes it: "2.5", "15".
QString zahl(double wert);

} // namespace bxablauf

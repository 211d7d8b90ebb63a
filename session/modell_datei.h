#pragma once

// A model as a file: JSON in UTF-8, at most modell_max_bytes. A file that
// breaks any rule is refused as a whole with one sentence that names the
// file, the key and the rule; nothing of it is taken.

#include "session/modell.h"

#include <QByteArray>
#include <QString>

#include <variant>

namespace bxsession {

inline constexpr qsizetype modell_max_bytes = qsizetype(64) * 1024;
// Names, directions' names and units: 1 to this many characters.
inline constexpr int modell_max_zeichen = 32;
// The bounds of max_s, in seconds.
inline constexpr double modell_min_s = 0.1;
inline constexpr double modell_hoechst_s = 3600;
// The largest size of a scaled analog value (raw 0 to 255 through scale and
// offset): far beyond any reading, and short enough that every view, the
// socket and the recording write it as a plain number.
inline constexpr double modell_max_wert = 1e9;

struct Modellfehler {
    QString text;
};

using Modellergebnis = std::variant<Modell, Modellfehler>;

// `inhalt` is the file's bytes; `datei` is what the message calls it (the
// path as the user gave it).
Modellergebnis modell_lesen(const QByteArray &inhalt, const QString &datei);

// The file at `pfad`: a regular file of at most modell_max_bytes, read
// within that bound, then as modell_lesen.
Modellergebnis modell_laden(const QString &pfad);

// The model as a file in the same format, indented; what it holds is
// written as it is, so modell_lesen(modell_schreiben(m)) is how to check a
// model made elsewhere (an editor) against the rules.
QByteArray modell_schreiben(const Modell &modell);

class Sitzung;

// Where the model in use is kept for the next start: modell.json in the
// settings folder (QStandardPaths::AppConfigLocation).
QString modell_ablage();
// The kept model: an empty one where none is kept, a Modellfehler where
// the kept file is broken (the caller says so and goes on without one).
Modellergebnis modell_gemerkt();
// Checks `modell` against the file's rules, sets it on the session and
// keeps it for the next start (an empty model: nothing kept). False with
// the reason in *fehler where it breaks a rule (nothing is set) or cannot
// be kept (it is set nonetheless, for this run).
bool modell_uebernehmen(Sitzung &sitzung, const Modell &modell, QString *fehler);

} // namespace bxsession

#pragma once

// The panel's command line: read before any QApplication exists, so that
// --help, --version and a wrong value are answered without a display, and
// applied to the window once it stands.

#include "klasse/klassenlink.h"
#include "session/konstanten.h"
#include "session/modell.h"
#include "session/spalten.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace bxwindow {
class TF_BXUSB;
}

struct Kommandozeile {
    // Presets for the port fields (1..9); unset leaves the field as it is.
    std::optional<int> port;
    std::optional<int> port2;
    // Connect at start, as a click on "Port öffnen" would.
    bool verbinden = false;
    // Record every cycle to this CSV file, from the first connection on;
    // an existing file only with `ueberschreiben` (--force).
    QString aufzeichnung;
    // The same name as the system spells it, byte for byte; a name that is
    // not valid UTF-8 has no faithful QString.
    QByteArray aufzeichnung_roh;
    bool ueberschreiben = false;
    // --record-header names: the recordings' headers name the columns as
    // the model does; the codes otherwise.
    bool kopf_namen = false;
    // --append: an existing file is continued where its header is the one
    // this recording writes.
    bool fortsetzen = false;
    // --record-format: the standard CSV, or the one for German spreadsheets.
    bxsession::Csvformat format = bxsession::Csvformat::standard;
    // The control socket's address (empty: the default), or none at all.
    QString steuerung;
    bool keine_steuerung = false;
    // --model: the model read from the file, to use and keep; unset: the
    // one kept from before, if any.
    std::optional<bxsession::Modell> modell;
    // --sequence: run this sequence file once the connection stands, then
    // end; with --headless only.
    QString ablauf;
    // --bridge: the browser bridge on from the start, at this port.
    bool bruecke = false;
    quint16 bruecke_port = bxsession::bruecke_standard_port;
    // --klasse with --station, --klasse-passwort, --klasse-ca: the class
    // link, checked (the password file read) before anything starts.
    std::optional<bxklasse::Klassenvorgaben> klasse;
    // --open: this recording shown in a chart window of its own, beside
    // the panel.
    QString oeffnen;
    // --headless: no window, the session and the socket only; needs --port.
    bool fensterlos = false;
    // "-platform NAME" was given; Qt's own option, passed on to QApplication.
    bool plattform = false;

    // Set when the program is to end at once: `ausgabe` goes to standard
    // output for exit code 0 (help, version) and to standard error
    // otherwise, and the program exits with `exit_code`.
    bool beenden = false;
    int exit_code = 0;
    QString ausgabe;
};

// The exit code of a malformed command line, as is usual for a usage error.
constexpr int exit_aufruf = 2;
// The exit code when the panel has no display to open its window on.
constexpr int exit_kein_bildschirm = 1;

// Reads the arguments, the program's name first (as in argv).
Kommandozeile lese_kommandozeile(const QStringList &args);
// The same from argv's own bytes, which keeps the recording's file name as
// it was given.
Kommandozeile lese_kommandozeile(const QList<QByteArray> &roh);

// The line to print when the window has nowhere to appear, or an empty
// string. Only Unix systems with X11 or Wayland can lack one.
QString kein_bildschirm(const Kommandozeile &k);

// Presets the window's fields and starts a recording; with `verbinden` it
// connects as soon as the event loop runs, so a failure shows the same
// boxes as a click. False, with one line on standard error, when the
// recording cannot be started.
bool kommandozeile_anwenden(const Kommandozeile &k, bxwindow::TF_BXUSB &fenster);

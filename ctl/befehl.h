#pragma once

// bautrix-ctl's command line, read into one request of the panel's control
// protocol (version 1) and what to do with its reply. Plain functions, so
// the tests can read every form without a panel.

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace ctl {

// The exit statuses, as the manual page lists them.
constexpr int exit_ok = 0;
constexpr int exit_abgelehnt = 1; // the panel refused (not connected, among others)
constexpr int exit_aufruf = 2;    // bad usage
constexpr int exit_kein_pult = 3; // no panel at the address, or it did not answer
// read: a reading that failed its check this cycle. Apart from the
// refusal, so that a script asks again for this one and ends for that.
constexpr int exit_ungueltig = 4;

// How long the panel may take for any one answer.
constexpr int antwort_ms = 5000;
// The longest request line the panel's control socket takes, in bytes,
// its end of line not counted (the protocol's bound, as protocol(7) gives
// it). A sequence for `run` travels inside one.
constexpr qsizetype anfrage_max_bytes = 4096;

enum class Art { status, verbinden, trennen, motor, motoren, lesen, beobachten, stoppen, ablauf };

struct Befehl {
    Art art = Art::status;
    // The control socket's address; empty: the panel's default.
    QString adresse;
    // The panel's replies (for watch: the cycle events) as JSON lines.
    bool json = false;
    // The request as it goes to the panel, without its id.
    QJsonObject anfrage;
    // motor: the words the user gave for the motor and the direction where
    // they were the model's names, so the answer uses them too.
    QString motor_name;
    QString richtung_name;
    // read: the readings asked for ("E3", "EX", ...), none for all.
    QStringList namen;
    // watch: cycles to print, 0 for no end.
    int anzahl = 0;
    // watch --excel: the rows as the recording's format for German
    // spreadsheets writes them.
    bool excel = false;

    // Set when the program ends without asking the panel: `ausgabe` goes
    // to standard output for exit 0 (help, version) and to standard error
    // otherwise.
    bool beenden = false;
    int exit_code = exit_ok;
    QString ausgabe;
    // The usage error was a word that may be a name of the panel's model:
    // worth reading again with the model ({"cmd":"model"}).
    bool modell_fragen = false;
};

// Reads the arguments, the program's name first (as in argv). With the
// panel's model (as its "model" reply gives it), a motor, a direction and
// a reading may also be given by the model's names; they go out as codes.
Befehl lese_befehl(const QStringList &args, const QJsonObject &modell = {});

// The usage text that --help prints and a usage error follows with.
QString hilfetext();

// The address the panel serves by default: on Unix the socket
// bautrix-usb/control in the user's runtime folder, on Windows the pipe
// bautrix-usb-control-<user name>.
QString standard_adresse();
// An address as the panel's --control takes it: on Unix a bare name (no
// '/') is a socket in the same private folder as the default.
QString adresse_aufloesen(const QString &adresse);

} // namespace ctl

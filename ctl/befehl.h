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

enum class Art { status, verbinden, trennen, motor, motoren, lesen, beobachten, stoppen };

struct Befehl {
    Art art = Art::status;
    // The control socket's address; empty: the panel's default.
    QString adresse;
    // The panel's replies (for watch: the cycle events) as JSON lines.
    bool json = false;
    // The request as it goes to the panel, without its id.
    QJsonObject anfrage;
    // read: the readings asked for ("E3", "EX", ...), none for all.
    QStringList namen;
    // watch: cycles to print, 0 for no end.
    int anzahl = 0;

    // Set when the program ends without asking the panel: `ausgabe` goes
    // to standard output for exit 0 (help, version) and to standard error
    // otherwise.
    bool beenden = false;
    int exit_code = exit_ok;
    QString ausgabe;
};

// Reads the arguments, the program's name first (as in argv).
Befehl lese_befehl(const QStringList &args);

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

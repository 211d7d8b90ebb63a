#pragma once

// What bautrix-ctl prints of the panel's replies: German lines for people,
// one fact each, and the cycles as the recording's CSV.

#include "ctl/befehl.h"
#include "session/spalten.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

namespace ctl {

struct Ausgabe {
    QStringList zeilen; // for standard output
    QString fehler;     // one line for standard error, or empty
    int exit_code = exit_ok;
};

// The lines for the reply to `b`'s request (not for watch). A refusal is
// exit 1 with the panel's code and message; --json prints the reply as it
// came.
Ausgabe ausgeben(const Befehl &b, const QJsonObject &antwort);

// connect, refused as already connected, with the panel's status reply:
// success (exit 0) where the panel serves just the ports asked for, so that
// a script's "connect || exit" goes on; otherwise the refusal, with the
// ports the panel does serve.
Ausgabe schon_verbunden(const Befehl &b, const QJsonObject &antwort, const QJsonObject &status);
// The recording's header for 1 or 2 interfaces, without the line end (and
// without the mark the spreadsheets' format begins with).
QByteArray csv_kopf(int anz_interfaces, bxsession::Csvformat format = bxsession::Csvformat::standard);
// A cycle event (or read reply) as the recording's row: seconds with three
// decimals, inputs 1 closed / 0 open, analog 0..255, an empty field where
// the reading was not valid, then each motor's letter as the cycle sent it.
QByteArray csv_zeile(const QJsonObject &zyklus, int anz_interfaces,
                     bxsession::Csvformat format = bxsession::Csvformat::standard);
// How many interfaces a cycle's fields stand for: 2 where E9 is there.
int anz_interfaces(const QJsonObject &zyklus);

// The German word for a direction letter.
QString richtung_wort(QChar richtung);

} // namespace ctl

#pragma once

// The control socket's protocol, version 1: one JSON object per line. Pure
// functions only: a request line read into a command, replies and events
// written as lines. Nothing here knows sockets, threads or the session.

#include "session/messung.h"
#include "session/sitzung.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

namespace bxcontrol {

constexpr int protokoll_version = 1;
// A request line's bound in bytes, its end of line not counted.
constexpr qsizetype max_zeile = 4096;

enum class Befehl { status, motor, motors, read, watch, connect, disconnect, watchdog, stop, model, run, pair };

enum class Code {
    bad_request,
    unknown_cmd,
    too_long,
    bad_value,
    not_connected,
    no_reading,
    already_connected,
    busy,
    wrong_port,
    no_answer,
    same_ports,
    wrong_port2,
    no_answer2,
    interlock, // the model's end switch keeps that direction from starting
    // The browser bridge's pairing: a request before it, a wrong code, and
    // a pairing asked for while the bridge takes none after wrong codes.
    not_paired,
    wrong_code,
    locked,
};

// The code as it goes on the wire ("bad_request").
QString code_name(Code code);
// What the code tells a person, in German: the session's words
// (session/texte.h), the same the window's boxes use for a failed connect.
QString code_text(Code code);
// The code and text for a connect the session refused.
Code code_von(bxsession::Fehler fehler);
QString text_von(bxsession::Fehler fehler);

// A watchdog of 0 acts when the connection ends; these bound a silence.
constexpr int wachhund_min_ms = 50;
constexpr int wachhund_max_ms = 60000;
constexpr int wachhund_aus = -1;

struct Anfrage {
    Befehl befehl = Befehl::status;
    // Echoed in the reply; undefined when the request had none.
    QJsonValue id = QJsonValue(QJsonValue::Undefined);
    // motor: by number, or by the model's name (nr 0); a direction that is
    // no letter is a word for the model to resolve (richtung_wort)
    int nr = 0;
    bxsession::Richtung richtung = bxsession::Richtung::aus;
    QString motor_name;
    QString richtung_wort;
    // read: one value by the model's name or its code; empty: all
    QString messwert;
    // read, watch: add the model's scaled values
    bool skaliert = false;
    // motors: one wish per motor from 1 on, for the first `anz_gewuenscht`
    bxsession::Wunsch wunsch;
    int anz_gewuenscht = 0;
    // watch
    bool an = false;
    // connect: port2 is 0 with one interface
    int port = 0;
    int port2 = 0;
    // watchdog
    int ms = wachhund_aus;
    // run: the sequence file's text, read against the model in use
    QString ablauf;
    // pair: the code as typed, at most max_code characters
    QString code;
};

// A pairing code's bound in characters; the bridge's codes have 6 digits.
constexpr qsizetype max_code = 16;

// A line that is no usable request: the reply's code, a German message,
// and the id where the line had one.
struct Abgelehnt {
    Code code = Code::bad_request;
    QString text;
    QJsonValue id = QJsonValue(QJsonValue::Undefined);
};

struct Gelesen {
    std::optional<Anfrage> anfrage;
    Abgelehnt fehler;
};

// Reads one line, its '\n' already taken off (a '\r' before it is allowed).
// Checks what needs no state: the JSON, the command's name and each value's
// type and fixed range. Whether a motor exists is for the caller to check.
Gelesen lesen(QByteArrayView zeile);

// Whether a motor `nr` and a `motors` request fit `anz_motoren` (4 or 8).
bool motor_passt(int nr, int anz_motoren);
bool richtungen_passen(const Anfrage &a, int anz_motoren);

// Replies and events, each a whole line ending in '\n'.
QByteArray antwort(const QJsonValue &id, QJsonObject felder = {});
// `detail`, where not empty, says what was found and what to do ("detail").
QByteArray fehler(const QJsonValue &id, Code code, const QString &text = {}, const QString &detail = {});
// A refusal of a held motor: its code is the stop's cause (ursache_name()).
QByteArray fehler(const QJsonValue &id, const QString &code, const QString &text);
QByteArray ereignis(const QString &name, QJsonObject felder = {});
QByteArray hallo(const QString &version);

// A cycle's readings as `read` and the cycle event give them: "t", "E1".."E8"
// (..."E16"), "EX", "EY" (, "EZ", "ET"); 1 closed, 0 open, null invalid;
// and "motors", the letters the cycle sent, one per motor as in status.
QJsonObject messwerte(const bxsession::Messung &m);
// The same with "units": each analog value the model scales, in its unit
// ({"EX": {"value": 30, "unit": "°C"}}); null for a reading not valid.
QJsonObject messwerte(const bxsession::Messung &m, const bxsession::Modell &modell);
// The longest model name or word a request may carry, in UTF-16 units: a
// model's names have 32 characters at most, each one or two units.
constexpr qsizetype max_name = 64;
// What an interface lost was lost to, as the protocol names it.
QString grund_name(bxsession::Verlustgrund grund);
QJsonObject verloren(const bxsession::Verlorenes &v);
// Why motors were stopped, as the "stopped" event names it ("watchdog").
QString ursache_name(bxsession::Ursache ursache);

// The protocol's words as its tables hold them, in their order: requests,
// error codes, events, the error events that close a connection, and the
// causes of a stop. For the test that holds them against the manual page.
QStringList befehlsnamen();
QStringList codenamen();
QStringList ereignisnamen();
QStringList fehlerereignisnamen();
QStringList ursachennamen();

} // namespace bxcontrol

#pragma once

// What the link finds of an interface, in words that the session passes on
// to its views unchanged.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace bxlink {

// No reply is longer than a few bytes; more than this is garbage.
constexpr int antwort_max_bytes = 64;

// Why an interface was given up.
enum class Verlustgrund {
    keiner,
    schweigt,     // no reply in time, or none could be read
    unsinn,       // replies that fail the check, overflow, or a line that never goes quiet
    verschwunden, // the device has gone (unplugged, hung up)
};

struct Verlust {
    Verlustgrund grund = Verlustgrund::keiner;
    // Commands sent to the interface since it was opened.
    int befehle = 0;
};

// How far the "off" of an interface's motors got.
enum class Notaus {
    bestaetigt,     // every off was answered
    gesendet,       // written, but not every one answered
    nicht_gesendet, // nothing could be written: the device is gone or the port closed
};

// What the open of a port found, for the user.
struct Diagnose {
    QString geraet; // the device path the port number stood for
    QString grund;  // the system's reason for a refusal, in German
    bool zugriff_verweigert = false;
    // The group the refused device belongs to, where rights were missing.
    QString gruppe;
    // The process that has the device, where another one does.
    int inhaber_pid = 0;
    QString inhaber;
    // The probe of a port that opened: how long it waited for the reply,
    // how many bytes came (the first of them kept; more than
    // antwort_max_bytes means it was cut off there), and whether a read
    // failed. gewartet_ms is 0 where no probe ran.
    std::uint32_t gewartet_ms = 0;
    int empfangen = 0;
    QByteArray antwort;
    bool lesefehler = false;
};

} // namespace bxlink

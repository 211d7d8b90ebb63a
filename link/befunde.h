#pragma once

// What the link finds of an interface, in words that the session passes on
// to its views unchanged.

#include <QString>

namespace bxlink {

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
    QString grund;  // the system's reason for a refusal
    bool zugriff_verweigert = false;
};

} // namespace bxlink

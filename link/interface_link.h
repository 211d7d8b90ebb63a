#pragma once

// The interface link: the only code that talks to the interfaces. The window
// numbers motors 1..8, inputs 1..16 and analog channels X, Y, Z, T across
// both interfaces; the link maps them onto the first and second port.
//
// Every call is synchronous and bounded in time and bytes. Each instance
// belongs to one thread at a time (the one that opens it uses and closes
// it); the first and the second may run on two threads side by side. They
// share nothing but the atomic count below and the bounds, read atomically.

#include "link/befunde.h"

#include "port/port.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>

// Interfaces that are open and answered the probe, 0..2.
extern std::atomic<std::int32_t> anz_interfaces;

// 0: open and answered; 1: the port was refused; 2: no valid reply (the port
// is closed again, so neither we nor another program finds it taken).
std::uint8_t port_oeffnen(std::uint8_t pnr);
std::uint8_t port2_oeffnen(std::uint8_t pnr);
void port_schliessen();
void port2_schliessen();

bool eingang_lesen(std::uint8_t nr);
std::uint8_t analog_lesen(char kanal);
void motor_setzen(std::uint8_t nr, char richtung);

namespace bxlink {

// The link's time bounds, in milliseconds.
struct Grenzen {
    // How long the probe may take, counted from before the open.
    std::uint32_t probe_grenze_ms = 2500;
    // How long a query or motor command waits for its reply. A reply takes
    // about 12 ms at 4800 baud, but Bluetooth adapters, USB passed through
    // to a virtual machine or a loaded hub add hundreds of milliseconds; a
    // second covers them.
    std::uint32_t antwort_grenze_ms = 1000;
    // After a failed exchange the line must have been quiet this long before
    // the next command goes out, so that a reply up to 1.6 s late is dropped
    // rather than taken for the reply to the next command...
    std::uint32_t ruhe_ms = 600;
    // ...but a line that never goes quiet within this long is no interface.
    std::uint32_t ruhe_grenze_ms = 2000;
    // An interface from which not one byte has come for this long, while
    // commands went unanswered, has fallen silent: it is given up without
    // waiting for a third failure, so the user hears of it within seconds.
    std::uint32_t stumm_grenze_ms = 3000;
    // How long each "off" of a lost interface waits for its reply.
    std::uint32_t notaus_grenze_ms = 50;
};
// The bounds in force.
Grenzen grenzen();
// Sets the bounds (for tests that scale time down). Only while no interface
// is connected; they are not changed while one is.
void grenzen_setzen(const Grenzen &neu);

// Failed exchanges in a row (no reply in time, a read or write that failed,
// or garbage) after which an interface counts as lost, silent or not.
constexpr int verloren_nach = 3;

// True once interface 1 or 2 has stopped answering or its device has gone.
// Every exchange with it then returns at once, until it is closed.
bool interface_verloren(int instanz);
Verlust verlust(int instanz);

// Switches the four motors of an interface off without trusting it to
// answer, whatever it was lost for: M1a..M4a are written even to a device
// that has gone (it costs nothing), each waiting only briefly for its
// reply, which is not looked at.
Notaus motoren_aus_ohne_antwort(int instanz);

// What the last open of instance 1 or 2 found, for the user.
Diagnose diagnose(int instanz);

// The readings with their validity: empty where the reply failed the check
// (no reply in time, garbage, a lost interface, a number out of range).
// eingang_rot() is true where the input answered "0" (open).
std::optional<bool> eingang_rot(std::uint8_t nr);
std::optional<std::uint8_t> analog_wert(char kanal);

// Makes the port instances now, so that they outlive whatever is made after
// (an exit handler that still switches motors off).
void anschluesse_anlegen();
// The open descriptor of interface 1 or 2 for writing an "off" from a signal
// handler, -1 when closed or where there is none. Lock-free.
int descriptor_fuer_notaus(int instanz);

// Where a device for pnr is looked for, in order.
QStringList gesuchte_geraete(int pnr);
// What the system says of port number pnr's device, and of every serial
// port there is now.
port::PortInfo port_angabe(int pnr);
QList<port::PortInfo> ports_jetzt();

} // namespace bxlink

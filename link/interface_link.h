#pragma once

// The interface link: the only code that talks to the interfaces. The window
// numbers motors 1..8, inputs 1..16 and analog channels X, Y, Z, T across
// both interfaces; the link maps them onto the first and second port.

#include <QString>
#include <QStringList>

#include <cstdint>

// Interfaces that are open and answered the probe, 0..2.
extern std::int32_t anz_interfaces;

// 0: open and answered; 1: the port was refused; 2: open, but no valid reply.
std::uint8_t port_oeffnen(std::uint8_t pnr);
std::uint8_t port2_oeffnen(std::uint8_t pnr);
void port_schliessen();
void port2_schliessen();

bool eingang_lesen(std::uint8_t nr);
std::uint8_t analog_lesen(char kanal);
void motor_setzen(std::uint8_t nr, char richtung);

namespace bxlink {

// How long the probe may take, counted from before the open.
constexpr std::uint32_t probe_grenze_ms = 2500;
// How long a query or motor command waits for its reply. A reply takes about
// 12 ms at 4800 baud, under 30 ms with adapter latency: twice that is ample.
// It is short enough that even two cycles of 14 replies each just inside it
// (a tick, then the final cycle of a disconnect) stay within 1.5 s.
constexpr std::uint32_t antwort_grenze_ms = 60;
// Timed-out exchanges in a row after which an interface counts as lost.
constexpr int verloren_nach = 3;

// True once interface 1 or 2 has stopped answering or its device has gone.
// Every exchange with it then returns at once, until it is closed.
bool interface_verloren(int instanz);

// What the last open of instance 1 or 2 found, for the user.
struct Diagnose {
    QString geraet;     // the device path the port number stood for
    QString grund;      // the system's reason for a refusal
    bool zugriff_verweigert = false;
};
Diagnose diagnose(int instanz);

// The device that port number pnr stands for right now (empty if none).
QString geraet_fuer(int pnr);
// Where a device for pnr is looked for, in order.
QStringList gesuchte_geraete(int pnr);

} // namespace bxlink

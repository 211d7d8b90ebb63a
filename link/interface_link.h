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

struct Antwort;

// One interface: its port, what its probe found, how its exchanges went,
// and its share of the panel's numbering (its motors 1..4 are the panel's
// 1..4 or 5..8, its inputs 1..8 the panel's 1..8 or 9..16, its X and Y the
// panel's X, Y or Z, T). Touched only by the thread that has its port.
class Interface {
public:
    explicit Interface(int instanz);
    Interface(const Interface &) = delete;
    Interface &operator=(const Interface &) = delete;

    int instanz() const { return m_instanz; }
    // The panel's number of its motor 1, input 1 and analog channel X, less one.
    int motor0() const { return 4 * (m_instanz - 1); }
    int eingang0() const { return 8 * (m_instanz - 1); }
    int analog0() const { return 2 * (m_instanz - 1); }

    // As port_oeffnen().
    std::uint8_t oeffnen(std::uint8_t pnr);
    void schliessen();
    bool verloren() const;
    Verlust verlust() const { return m_zustand.verlust; }
    // As motoren_aus_ohne_antwort() and diagnose() below.
    Notaus motoren_aus_ohne_antwort();
    Diagnose diagnose() const;
    // In its own numbering: input 1..8, channel 'X' or 'Y', motor 1..4.
    std::optional<bool> eingang_rot(int j);
    std::optional<std::uint8_t> analog_wert(char kanal);
    void motor_setzen(int i, char richtung);

    // The interface that drives the panel's motor nr (1..8) and its own
    // number for it; nothing where no interface connected does.
    struct Motor {
        Interface *interface;
        int nr;
    };
    static std::optional<Motor> motor_von(int nr);

    struct Zustand {
        // Open and counted in anz_interfaces.
        bool gezaehlt = false;
        int fehler_in_folge = 0;
        Verlust verlust;
        int befehle = 0;
        // When a byte last came from the interface.
        std::uint32_t zuletzt_gehoert = 0;
    };
    // What the last probe saw, for the user.
    struct Probebefund {
        std::uint32_t gewartet_ms = 0;
        int empfangen = 0;
        QByteArray antwort;
        bool lesefehler = false;
    };

private:
    bool austausch(const char *befehl, int anzahl, bool pruefen, Antwort &a);
    bool abfragen(char zeichen, Antwort &a);

    int m_instanz;
    Zustand m_zustand;
    Probebefund m_befund;
};

// Interface 1 or 2, made once for the program's life.
Interface &interface(int instanz);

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

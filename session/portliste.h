#pragma once

// What the system says of the serial ports, for a view to show.

#include <QList>
#include <QString>

namespace bxsession {

struct Portangabe {
    int nummer = 0; // the port number that reaches it; 0 when none does
    QString geraet;
    QString beschreibung;
    QString hersteller;
    QString seriennummer;
    int hersteller_id = -1; // USB ids, -1 when unknown
    int produkt_id = -1;
};

// A running program known to take serial adapters for itself (brltty,
// ModemManager), seen by its name even where the system hides which
// devices it holds.
struct Verdaechtiger {
    int pid = 0;
    QString name;
};

// Port number pnr's device, as far as the system knows it.
Portangabe port_angabe(int pnr);
// The serial ports there are now, those reached by a number first.
QList<Portangabe> ports_jetzt();
// Those programs that run now.
QList<Verdaechtiger> verdaechtige_jetzt();
// The folder whose links com1 … com9 name the devices the port numbers
// stand for.
QString ports_ordner();

} // namespace bxsession

#include "interface_link.h"

#include <port.h>

#include <QByteArray>

#include <algorithm>
#include <array>

std::int32_t anz_interfaces = 0;

namespace bxlink {

namespace {

struct Zustand {
    int zeitueberschreitungen = 0;
    bool verloren = false;
};
std::array<Zustand, 2> zustand;

Zustand &zustand_von(int instanz) { return zustand[instanz == 2 ? 1 : 0]; }

// Waits until at least `anzahl` bytes are waiting or more than `grenze` ms
// have passed since `start`. Each pass asks for the byte count first and
// reads the clock second; between passes it sleeps on the port.
bool warte_auf(port::Instance &p, int anzahl, std::uint32_t start, std::uint32_t grenze)
{
    for (;;) {
        if (p.inbuffer() >= anzahl)
            return true;
        const std::uint32_t vergangen = port::GetTickCount() - start;
        if (vergangen > grenze || p.vanished())
            return false;
        p.waitForInput(static_cast<int>(grenze - vergangen + 1));
    }
}

// After a time-out the reply may still be on its way. Give it as long again
// and drop whatever comes, so it is never taken for the reply to the next
// command.
void nachzuegler_verwerfen(port::Instance &p)
{
    const std::uint32_t start = port::GetTickCount();
    for (;;) {
        const std::uint32_t vergangen = port::GetTickCount() - start;
        if (vergangen >= antwort_grenze_ms || p.vanished())
            break;
        p.waitForInput(static_cast<int>(antwort_grenze_ms - vergangen));
        while (p.inbuffer() > 0)
            p.readbyte();
    }
    p.clearbuffer();
}

QByteArray sammle(port::Instance &p)
{
    QByteArray antwort;
    while (p.inbuffer() > 0)
        antwort.append(static_cast<char>(p.readbyte()));
    return antwort;
}

bool antwort_gueltig(const QByteArray &antwort)
{
    return antwort.size() >= 3 && antwort.mid(1, 2) == "OK";
}

std::uint8_t oeffnen(int instanz, std::uint8_t pnr)
{
    port::Instance &p = port::instance(instanz);
    const std::uint32_t start = port::GetTickCount();
    const QByteArray einstellungen = "COM" + QByteArray::number(pnr) + ":4800,n,8,1";
    if (p.opencom(einstellungen.constData()) <= 0)
        return 1;
    zustand_von(instanz) = {};
    p.dtr(1);
    p.sendstring("E2");
    warte_auf(p, 3, start, probe_grenze_ms);
    if (!antwort_gueltig(sammle(p)))
        return 2;
    ++anz_interfaces;
    return 0;
}

void schliessen(int instanz)
{
    --anz_interfaces;
    port::instance(instanz).closecom();
    zustand_von(instanz) = {};
}

// One exchange: sends `befehl` and waits, within the reply bound, for at
// least `anzahl` bytes. Returns what arrived; empty when the interface is
// lost or did not answer in time.
QByteArray austausch(int instanz, const QByteArray &befehl, int anzahl)
{
    Zustand &z = zustand_von(instanz);
    if (z.verloren)
        return {};
    port::Instance &p = port::instance(instanz);
    p.sendstring(befehl.constData());
    const bool rechtzeitig = warte_auf(p, anzahl, port::GetTickCount(), antwort_grenze_ms);
    QByteArray antwort = sammle(p);
    if (p.vanished()) {
        z.verloren = true;
        return {};
    }
    if (!rechtzeitig) {
        nachzuegler_verwerfen(p);
        if (++z.zeitueberschreitungen >= verloren_nach)
            z.verloren = true;
        return {};
    }
    z.zeitueberschreitungen = 0;
    return antwort;
}

QByteArray abfragen(int instanz, const QByteArray &befehl)
{
    QByteArray antwort = austausch(instanz, befehl, 3);
    return antwort_gueltig(antwort) ? antwort : QByteArray();
}

} // namespace

bool interface_verloren(int instanz)
{
    return zustand_von(instanz).verloren;
}

Diagnose diagnose(int instanz)
{
    const port::Instance &p = port::instance(instanz);
    return {p.device(), p.failureReason(), p.accessDenied()};
}

QString geraet_fuer(int pnr)
{
    return port::deviceForPort(pnr);
}

QStringList gesuchte_geraete(int pnr)
{
    return port::candidatesForPort(pnr);
}

} // namespace bxlink

std::uint8_t port_oeffnen(std::uint8_t pnr) { return bxlink::oeffnen(1, pnr); }
std::uint8_t port2_oeffnen(std::uint8_t pnr) { return bxlink::oeffnen(2, pnr); }
void port_schliessen() { bxlink::schliessen(1); }
void port2_schliessen() { bxlink::schliessen(2); }

bool eingang_lesen(std::uint8_t nr)
{
    if (nr == 0 || nr > 16)
        return false;
    int instanz = 1;
    if (nr > 8) {
        if (anz_interfaces == 1)
            return false;
        instanz = 2;
        nr -= 8;
    }
    const QByteArray antwort = bxlink::abfragen(instanz, "E" + QByteArray::number(nr));
    return !antwort.isEmpty() && antwort.at(0) == '0';
}

std::uint8_t analog_lesen(char kanal)
{
    int instanz = 1;
    char gesendet = kanal;
    if (kanal == 'X' || kanal == 'Y') {
        instanz = 1;
    } else if (anz_interfaces == 2 && (kanal == 'Z' || kanal == 'T')) {
        instanz = 2;
        gesendet = kanal == 'Z' ? 'X' : 'Y';
    } else {
        return 0;
    }
    const QByteArray antwort = bxlink::abfragen(instanz, QByteArray("E") + gesendet);
    return antwort.isEmpty() ? 0 : static_cast<std::uint8_t>(antwort.at(0));
}

void motor_setzen(std::uint8_t nr, char richtung)
{
    int instanz = 1;
    if (nr >= 1 && nr <= 4) {
        instanz = 1;
    } else if (anz_interfaces == 2 && nr >= 5 && nr <= 8) {
        instanz = 2;
        nr -= 4;
    } else {
        return;
    }
    bxlink::austausch(instanz, "M" + QByteArray::number(nr) + richtung, 1);
    port::instance(instanz).clearbuffer();
}

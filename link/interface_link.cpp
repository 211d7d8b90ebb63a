#include "interface_link.h"

#include <port.h>

#include <QByteArray>

#include <algorithm>
#include <array>

std::int32_t anz_interfaces = 0;

namespace bxlink {

namespace {

struct Zustand {
    // Open and counted in anz_interfaces.
    bool offen = false;
    int fehler_in_folge = 0;
    Verlust verlust;
    int befehle = 0;
    // When a byte last came from the interface.
    std::uint32_t zuletzt_gehoert = 0;
};
std::array<Zustand, 2> zustand;

Zustand &zustand_von(int instanz) { return zustand[instanz == 2 ? 1 : 0]; }

std::uint32_t jetzt() { return port::GetTickCount(); }

// Waits until at least `anzahl` bytes are waiting or more than `grenze` ms
// have passed since `start`. Each pass asks for the byte count first and
// reads the clock second; between passes it sleeps on the port.
bool warte_auf(port::Instance &p, int anzahl, std::uint32_t start, std::uint32_t grenze)
{
    for (;;) {
        if (p.inbuffer() >= anzahl)
            return true;
        const std::uint32_t vergangen = jetzt() - start;
        if (vergangen > grenze || p.vanished())
            return false;
        p.waitForInput(static_cast<int>(grenze - vergangen + 1));
    }
}

// Drops whatever is waiting; true when there was something. Asking first
// keeps the common case, nothing waiting, to one cheap call.
bool verwerfen(port::Instance &p)
{
    if (p.inbuffer() <= 0)
        return false;
    p.clearbuffer();
    return true;
}

// Reads what is waiting, but never more than a reply can hold plus one, so
// a flooding device cannot make us read for ever.
QByteArray sammle(port::Instance &p, bool *ueberlauf)
{
    QByteArray antwort;
    while (antwort.size() <= antwort_max_bytes && p.inbuffer() > 0)
        antwort.append(static_cast<char>(p.readbyte()));
    *ueberlauf = antwort.size() > antwort_max_bytes;
    return antwort;
}

// After a failed exchange the reply may still be on its way, or the device
// may be babbling. Drop everything until the line has been quiet for a
// while, so nothing of it is taken for the reply to the next command.
// False when the line never went quiet or the device vanished.
bool nachsynchronisieren(port::Instance &p, std::uint32_t *gehoert)
{
    const std::uint32_t start = jetzt();
    std::uint32_t ruhig_seit = start;
    for (;;) {
        if (verwerfen(p))
            ruhig_seit = *gehoert = jetzt();
        if (p.vanished())
            return false;
        const std::uint32_t t = jetzt();
        if (t - ruhig_seit >= ruhe_ms)
            return true;
        if (t - start >= ruhe_grenze_ms)
            return false;
        p.waitForInput(static_cast<int>(std::min(ruhe_ms - (t - ruhig_seit), ruhe_grenze_ms - (t - start))));
    }
}

bool antwort_gueltig(const QByteArray &antwort)
{
    return antwort.size() >= 3 && antwort.mid(1, 2) == "OK";
}

void verlieren(Zustand &z, Verlustgrund grund)
{
    z.verlust.grund = grund;
    z.verlust.befehle = z.befehle;
}

std::uint8_t oeffnen(int instanz, std::uint8_t pnr)
{
    Zustand &z = zustand_von(instanz);
    port::Instance &p = port::instance(instanz);
    const std::uint32_t start = jetzt();
    // Opening again closes first, so the count never takes one interface twice.
    if (z.offen)
        --anz_interfaces;
    z = {};
    const QByteArray einstellungen = "COM" + QByteArray::number(pnr) + ":4800,n,8,1";
    if (p.opencom(einstellungen.constData()) <= 0)
        return 1;
    p.dtr(1);
    p.sendstring("E2");
    warte_auf(p, 3, start, probe_grenze_ms);
    bool ueberlauf = false;
    const QByteArray antwort = sammle(p, &ueberlauf);
    if (ueberlauf || !antwort_gueltig(antwort)) {
        // Holding on to a port that no interface answers on would lock it
        // away from other programs and from our own other instance.
        p.closecom();
        return 2;
    }
    z.offen = true;
    z.zuletzt_gehoert = jetzt();
    ++anz_interfaces;
    return 0;
}

void schliessen(int instanz)
{
    Zustand &z = zustand_von(instanz);
    if (z.offen)
        --anz_interfaces;
    port::instance(instanz).closecom();
    z = {};
}

// One exchange: sends `befehl` and waits, within the reply bound, for at
// least `anzahl` bytes. Returns what arrived; empty when the interface is
// lost, not open, or did not answer well. With `pruefen`, a reply that
// fails the check counts as a failure too.
QByteArray austausch(int instanz, const QByteArray &befehl, int anzahl, bool pruefen)
{
    Zustand &z = zustand_von(instanz);
    if (!z.offen || z.verlust.grund != Verlustgrund::keiner)
        return {};
    port::Instance &p = port::instance(instanz);
    // Whatever is still waiting belongs to no command of ours.
    verwerfen(p);
    p.sendstring(befehl.constData());
    ++z.befehle;
    const bool rechtzeitig = warte_auf(p, anzahl, jetzt(), antwort_grenze_ms);
    bool ueberlauf = false;
    QByteArray antwort = sammle(p, &ueberlauf);
    if (!antwort.isEmpty())
        z.zuletzt_gehoert = jetzt();
    if (p.vanished()) {
        verlieren(z, Verlustgrund::verschwunden);
        return {};
    }
    Verlustgrund fehler = Verlustgrund::keiner;
    if (!rechtzeitig)
        fehler = Verlustgrund::schweigt;
    else if (ueberlauf || (pruefen && !antwort_gueltig(antwort)))
        fehler = Verlustgrund::unsinn;
    if (fehler == Verlustgrund::keiner) {
        z.fehler_in_folge = 0;
        return antwort;
    }
    // A complete but wrong reply leaves the line in step; anything else may
    // have more on its way.
    if (!rechtzeitig || ueberlauf) {
        if (!nachsynchronisieren(p, &z.zuletzt_gehoert)) {
            verlieren(z, p.vanished() ? Verlustgrund::verschwunden : Verlustgrund::unsinn);
            return {};
        }
    }
    const bool stumm = jetzt() - z.zuletzt_gehoert >= stumm_grenze_ms;
    if (++z.fehler_in_folge >= verloren_nach || stumm)
        verlieren(z, fehler);
    return {};
}

QByteArray abfragen(int instanz, const QByteArray &befehl)
{
    return austausch(instanz, befehl, 3, true);
}

} // namespace

bool interface_verloren(int instanz)
{
    return zustand_von(instanz).verlust.grund != Verlustgrund::keiner;
}

Verlust verlust(int instanz)
{
    return zustand_von(instanz).verlust;
}

Notaus motoren_aus_ohne_antwort(int instanz)
{
    const Zustand &z = zustand_von(instanz);
    port::Instance &p = port::instance(instanz);
    if (!z.offen || p.vanished())
        return Notaus::nicht_gesendet;
    int beantwortet = 0;
    for (int i = 1; i <= 4; ++i) {
        verwerfen(p);
        p.sendstring(("M" + QByteArray::number(i) + "a").constData());
        beantwortet += warte_auf(p, 1, jetzt(), notaus_grenze_ms);
    }
    verwerfen(p);
    return beantwortet == 4 ? Notaus::bestaetigt : Notaus::gesendet;
}

Diagnose diagnose(int instanz)
{
    const port::Instance &p = port::instance(instanz);
    return {p.device(), p.failureReason(), p.accessDenied()};
}

void anschluesse_anlegen()
{
    port::instance(1);
    port::instance(2);
}

int descriptor_fuer_notaus(int instanz)
{
    return port::descriptorForSignalHandler(instanz);
}

QString geraet_fuer(int pnr)
{
    return port::deviceForPort(pnr);
}

QStringList gesuchte_geraete(int pnr)
{
    return port::candidatesForPort(pnr);
}

port::PortInfo port_angabe(int pnr)
{
    return port::describePort(pnr);
}

QList<port::PortInfo> ports_jetzt()
{
    return port::portsFoundNow();
}

} // namespace bxlink

std::uint8_t port_oeffnen(std::uint8_t pnr) { return bxlink::oeffnen(1, pnr); }
std::uint8_t port2_oeffnen(std::uint8_t pnr) { return bxlink::oeffnen(2, pnr); }
void port_schliessen() { bxlink::schliessen(1); }
void port2_schliessen() { bxlink::schliessen(2); }

bool eingang_lesen(std::uint8_t nr) { return bxlink::eingang_rot(nr).value_or(false); }

std::uint8_t analog_lesen(char kanal) { return bxlink::analog_wert(kanal).value_or(0); }

std::optional<bool> bxlink::eingang_rot(std::uint8_t nr)
{
    if (nr == 0 || nr > 16)
        return std::nullopt;
    int instanz = 1;
    if (nr > 8) {
        if (anz_interfaces == 1)
            return std::nullopt;
        instanz = 2;
        nr -= 8;
    }
    const QByteArray antwort = abfragen(instanz, "E" + QByteArray::number(nr));
    if (antwort.isEmpty())
        return std::nullopt;
    return antwort.at(0) == '0';
}

std::optional<std::uint8_t> bxlink::analog_wert(char kanal)
{
    int instanz = 1;
    char gesendet = kanal;
    if (kanal == 'X' || kanal == 'Y') {
        instanz = 1;
    } else if (anz_interfaces == 2 && (kanal == 'Z' || kanal == 'T')) {
        instanz = 2;
        gesendet = kanal == 'Z' ? 'X' : 'Y';
    } else {
        return std::nullopt;
    }
    const QByteArray antwort = abfragen(instanz, QByteArray("E") + gesendet);
    if (antwort.isEmpty())
        return std::nullopt;
    return static_cast<std::uint8_t>(antwort.at(0));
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
    if (bxlink::austausch(instanz, "M" + QByteArray::number(nr) + richtung, 1, false).isEmpty())
        return;
    port::instance(instanz).clearbuffer();
}

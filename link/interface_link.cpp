#include "link/interface_link.h"

#include "port/port.h"

#include <QByteArray>

#include <algorithm>
#include <array>

std::atomic<std::int32_t> anz_interfaces {0};

namespace bxlink {

namespace {

// The bounds in force. Atomic, so that the two instances' threads read them
// while a test may have set them before connecting.
struct GeteilteGrenzen {
    std::atomic<std::uint32_t> probe, antwort, ruhe, ruhe_grenze, stumm, notaus;

    explicit GeteilteGrenzen(const Grenzen &g) { setzen(g); }
    void setzen(const Grenzen &g)
    {
        probe = g.probe_grenze_ms;
        antwort = g.antwort_grenze_ms;
        ruhe = g.ruhe_ms;
        ruhe_grenze = g.ruhe_grenze_ms;
        stumm = g.stumm_grenze_ms;
        notaus = g.notaus_grenze_ms;
    }
    Grenzen lesen() const
    {
        constexpr auto r = std::memory_order_relaxed;
        return {probe.load(r), antwort.load(r), ruhe.load(r), ruhe_grenze.load(r), stumm.load(r), notaus.load(r)};
    }
};

GeteilteGrenzen &geteilte_grenzen()
{
    static GeteilteGrenzen g {Grenzen {}};
    return g;
}

std::uint32_t jetzt()
{
    return port::GetTickCount();
}

} // namespace

// The bytes of one reply, in a buffer of our own: never more than a reply
// may hold plus one, so a flooding device can neither make us read for
// ever nor hold more.
struct Antwort {
    std::array<char, antwort_max_bytes + 1> bytes {};
    int anzahl = 0;
    bool lesefehler = false;

    bool voll() const { return anzahl > antwort_max_bytes; }
    // Characters 2 and 3 are "OK".
    bool gueltig() const { return anzahl >= 3 && bytes[1] == 'O' && bytes[2] == 'K'; }
};

namespace {

// Takes in what has arrived, as far as the reply has room: one read.
void nimm(port::Instance &p, Antwort &a)
{
    if (a.voll() || a.lesefehler)
        return;
    const int n = p.lesen(a.bytes.data() + a.anzahl, int(a.bytes.size()) - a.anzahl);
    if (n < 0)
        a.lesefehler = true;
    else
        a.anzahl += n;
}

// Waits until at least `anzahl` bytes have come or more than `grenze` ms
// have passed since `start`. Each pass looks at what has come first and at
// the clock second; between passes it sleeps on the port and then reads
// once, so a reply that comes whole costs one wait and one read.
bool warte_auf(port::Instance &p, Antwort &a, int anzahl, std::uint32_t start, std::uint32_t grenze)
{
    for (;;) {
        if (a.anzahl >= anzahl)
            return true;
        const std::uint32_t vergangen = jetzt() - start;
        if (vergangen > grenze || a.lesefehler || a.voll() || p.vanished())
            return false;
        p.waitForInput(static_cast<int>(std::min<std::uint32_t>(grenze - vergangen + 1, 0x7fffffff)));
        nimm(p, a);
    }
}

struct Verwurf {
    bool etwas = false; // there were bytes, now dropped
    bool lesefehler = false;
};

// Drops whatever is waiting. In the common case, nothing waiting, that is
// one read that finds nothing; only when there was something does the
// driver drop the rest as well. A read that fails drops the input too, so
// that bytes no read can take do not keep every wait awake.
Verwurf verwerfen(port::Instance &p)
{
    std::array<char, antwort_max_bytes + 1> rest;
    const int n = p.lesen(rest.data(), int(rest.size()));
    if (n == 0)
        return {};
    p.clearbuffer();
    return {n > 0, n < 0};
}

// After a failed exchange the reply may still be on its way, or the device
// may be babbling. Drop everything until the line has been quiet for a
// while, so nothing of it is taken for the reply to the next command.
// False when the line never went quiet or the device vanished.
bool nachsynchronisieren(port::Instance &p, const Grenzen &g, std::uint32_t *gehoert)
{
    const std::uint32_t start = jetzt();
    std::uint32_t ruhig_seit = start;
    for (;;) {
        if (verwerfen(p).etwas)
            ruhig_seit = *gehoert = jetzt();
        if (p.vanished())
            return false;
        const std::uint32_t t = jetzt();
        if (t - ruhig_seit >= g.ruhe_ms)
            return true;
        if (t - start >= g.ruhe_grenze_ms)
            return false;
        p.waitForInput(static_cast<int>(std::min(g.ruhe_ms - (t - ruhig_seit), g.ruhe_grenze_ms - (t - start))));
    }
}

void verlieren(Interface::Zustand &z, Verlustgrund grund)
{
    z.verlust.grund = grund;
    z.verlust.befehle = z.befehle;
}

} // namespace

Grenzen grenzen()
{
    return geteilte_grenzen().lesen();
}

void grenzen_setzen(const Grenzen &neu)
{
    geteilte_grenzen().setzen(neu);
}

Interface::Interface(int instanz) : m_instanz(instanz == 2 ? 2 : 1) { }

std::uint8_t Interface::oeffnen(std::uint8_t pnr)
{
    Zustand &z = m_zustand;
    port::Instance &p = port::instance(m_instanz);
    const std::uint32_t start = jetzt();
    // Opening again closes first, so the count never takes one interface twice.
    if (z.gezaehlt)
        --anz_interfaces;
    z = {};
    Probebefund &befund = m_befund;
    befund = {};
    const QByteArray einstellungen = "COM" + QByteArray::number(pnr) + ":4800,n,8,1";
    if (p.opencom(einstellungen.constData()) <= 0)
        return 1;
    p.dtr(1);
    Antwort a;
    const std::uint32_t grenze = grenzen().probe_grenze_ms;
    if (p.sendstring("E2") && !warte_auf(p, a, 3, start, grenze))
        nimm(p, a); // whatever has arrived is read, also after the time-out
    befund = {grenze, a.anzahl, QByteArray(a.bytes.data(), std::min(a.anzahl, antwort_max_bytes)), a.lesefehler};
    if (a.voll() || a.lesefehler || !a.gueltig()) {
        // Holding on to a port that no interface answers on would lock it
        // away from other programs and from our own other instance.
        p.closecom();
        return 2;
    }
    z.gezaehlt = true;
    z.zuletzt_gehoert = jetzt();
    ++anz_interfaces;
    return 0;
}

void Interface::schliessen()
{
    Zustand &z = m_zustand;
    if (z.gezaehlt)
        --anz_interfaces;
    port::instance(m_instanz).closecom();
    z = {};
}

// One exchange: sends `befehl` and waits, within the reply bound, for at
// least `anzahl` bytes into `a`. False when the interface is lost, not
// open, or did not answer well. With `pruefen`, a reply that fails the
// check counts as a failure too. A read or write that fails is one failed
// exchange like a time-out; only a device that has gone is lost at once.
bool Interface::austausch(const char *befehl, int anzahl, bool pruefen, Antwort &a)
{
    Zustand &z = m_zustand;
    if (!z.gezaehlt || z.verlust.grund != Verlustgrund::keiner)
        return false;
    port::Instance &p = port::instance(m_instanz);
    const Grenzen g = grenzen();
    // Whatever is still waiting belongs to no command of ours. If not even
    // that could be read, the command is not sent: its reply could not be.
    const bool ungelesen = verwerfen(p).lesefehler;
    bool gesendet = false;
    bool rechtzeitig = false;
    if (!ungelesen) {
        ++z.befehle;
        gesendet = p.sendstring(befehl);
        if (gesendet) {
            rechtzeitig = warte_auf(p, a, anzahl, jetzt(), g.antwort_grenze_ms);
            if (!rechtzeitig)
                nimm(p, a);
        }
    }
    if (a.anzahl > 0)
        z.zuletzt_gehoert = jetzt();
    if (p.vanished()) {
        verlieren(z, Verlustgrund::verschwunden);
        return false;
    }
    const bool io_fehler = ungelesen || !gesendet || a.lesefehler;
    Verlustgrund fehler = Verlustgrund::keiner;
    if (io_fehler || !rechtzeitig)
        fehler = Verlustgrund::schweigt;
    else if (a.voll() || (pruefen && !a.gueltig()))
        fehler = Verlustgrund::unsinn;
    if (fehler == Verlustgrund::keiner) {
        z.fehler_in_folge = 0;
        return true;
    }
    // A complete but wrong reply leaves the line in step; anything else that
    // went out may have more on its way.
    if (gesendet && (!rechtzeitig || a.voll() || a.lesefehler)) {
        if (a.lesefehler)
            p.clearbuffer();
        if (!nachsynchronisieren(p, g, &z.zuletzt_gehoert)) {
            verlieren(z, p.vanished() ? Verlustgrund::verschwunden : Verlustgrund::unsinn);
            return false;
        }
    }
    const bool stumm = jetzt() - z.zuletzt_gehoert >= g.stumm_grenze_ms;
    if (++z.fehler_in_folge >= verloren_nach || stumm)
        verlieren(z, fehler);
    return false;
}

// A query: "E" and one character, a three-byte reply that passes the check.
bool Interface::abfragen(char zeichen, Antwort &a)
{
    const char befehl[] = {'E', zeichen, '\0'};
    return austausch(befehl, 3, true, a);
}

bool Interface::verloren() const
{
    return m_zustand.verlust.grund != Verlustgrund::keiner;
}

Notaus Interface::motoren_aus_ohne_antwort()
{
    const Zustand &z = m_zustand;
    if (!z.gezaehlt)
        return Notaus::nicht_gesendet;
    port::Instance &p = port::instance(m_instanz);
    const std::uint32_t grenze = grenzen().notaus_grenze_ms;
    int geschrieben = 0;
    int beantwortet = 0;
    for (char i = '1'; i <= '4'; ++i) {
        verwerfen(p);
        const char befehl[] = {'M', i, 'a', '\0'};
        if (!p.sendstring(befehl))
            continue;
        ++geschrieben;
        Antwort a;
        beantwortet += warte_auf(p, a, 1, jetzt(), grenze) ? 1 : 0;
    }
    verwerfen(p);
    if (geschrieben == 0)
        return Notaus::nicht_gesendet;
    return beantwortet == 4 ? Notaus::bestaetigt : Notaus::gesendet;
}

Diagnose Interface::diagnose() const
{
    const port::Instance &p = port::instance(m_instanz);
    const Probebefund &befund = m_befund;
    Diagnose d;
    d.geraet = p.device();
    d.grund = p.failureReason();
    d.zugriff_verweigert = p.accessDenied();
    d.gruppe = p.deviceGroup();
    d.inhaber_pid = p.holderPid();
    d.inhaber = p.holderName();
    d.gewartet_ms = befund.gewartet_ms;
    d.empfangen = befund.empfangen;
    d.antwort = befund.antwort;
    d.lesefehler = befund.lesefehler;
    return d;
}

std::optional<bool> Interface::eingang_rot(int j)
{
    if (j < 1 || j > 8)
        return std::nullopt;
    Antwort a;
    if (!abfragen(char('0' + j), a))
        return std::nullopt;
    return a.bytes[0] == '0';
}

std::optional<std::uint8_t> Interface::analog_wert(char kanal)
{
    if (kanal != 'X' && kanal != 'Y')
        return std::nullopt;
    Antwort a;
    if (!abfragen(kanal, a))
        return std::nullopt;
    return static_cast<std::uint8_t>(a.bytes[0]);
}

void Interface::motor_setzen(int i, char richtung)
{
    if (i < 1 || i > 4)
        return;
    // The reply is read and dropped. Whatever of it comes after that one
    // read is dropped before the next command, so no flush is needed here.
    const char befehl[] = {'M', char('0' + i), richtung, '\0'};
    Antwort a;
    austausch(befehl, 1, false, a);
}

Interface &interface(int instanz)
{
    // Made once, like the ports under them, so that they outlive whatever
    // is made after (an exit handler that still switches motors off).
    static Interface erstes(1);
    static Interface zweites(2);
    return instanz == 2 ? zweites : erstes;
}

std::optional<Interface::Motor> Interface::motor_von(int nr)
{
    if (nr >= 1 && nr <= 4)
        return Motor {&interface(1), nr};
    if (anz_interfaces == 2 && nr >= 5 && nr <= 8)
        return Motor {&interface(2), nr - 4};
    return std::nullopt;
}

bool interface_verloren(int instanz)
{
    return interface(instanz).verloren();
}

Verlust verlust(int instanz)
{
    return interface(instanz).verlust();
}

Notaus motoren_aus_ohne_antwort(int instanz)
{
    return interface(instanz).motoren_aus_ohne_antwort();
}

Diagnose diagnose(int instanz)
{
    return interface(instanz).diagnose();
}

void anschluesse_anlegen()
{
    port::instance(1);
    port::instance(2);
    interface(1);
    interface(2);
}

int descriptor_fuer_notaus(int instanz)
{
    return port::descriptorForSignalHandler(instanz);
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

std::uint8_t port_oeffnen(std::uint8_t pnr)
{
    return bxlink::interface(1).oeffnen(pnr);
}
std::uint8_t port2_oeffnen(std::uint8_t pnr)
{
    return bxlink::interface(2).oeffnen(pnr);
}
void port_schliessen()
{
    bxlink::interface(1).schliessen();
}
void port2_schliessen()
{
    bxlink::interface(2).schliessen();
}

bool eingang_lesen(std::uint8_t nr)
{
    return bxlink::eingang_rot(nr).value_or(false);
}

std::uint8_t analog_lesen(char kanal)
{
    return bxlink::analog_wert(kanal).value_or(0);
}

std::optional<bool> bxlink::eingang_rot(std::uint8_t nr)
{
    if (nr == 0 || nr > 16)
        return std::nullopt;
    if (nr <= 8)
        return interface(1).eingang_rot(nr);
    if (anz_interfaces == 1)
        return std::nullopt;
    return interface(2).eingang_rot(nr - 8);
}

std::optional<std::uint8_t> bxlink::analog_wert(char kanal)
{
    if (kanal == 'X' || kanal == 'Y')
        return interface(1).analog_wert(kanal);
    // The second interface's X and Y are Z and T.
    if (anz_interfaces == 2 && (kanal == 'Z' || kanal == 'T'))
        return interface(2).analog_wert(kanal == 'Z' ? 'X' : 'Y');
    return std::nullopt;
}

void motor_setzen(std::uint8_t nr, char richtung)
{
    if (const auto m = bxlink::Interface::motor_von(nr))
        m->interface->motor_setzen(m->nr, richtung);
}

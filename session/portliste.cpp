/*
 * Copies what the port library and bxlink report into the session's own Portangabe and
 * Verdaechtiger, one entry for each reported port or program.
 */
#include "session/portliste.h"

#include "link/interface_link.h"

namespace bxsession {

namespace {

Portangabe angabe(const port::PortInfo &p)
{
    // The braces follow Portangabe's field order, from nummer to produkt_id.
    return {p.number, p.device, p.description, p.manufacturer, p.serialNumber, p.vendorId, p.productId};
}

} // namespace

Portangabe port_angabe(int pnr)
{
    return angabe(bxlink::port_angabe(pnr));
}

QList<Verdaechtiger> verdaechtige_jetzt()
{
    QList<Verdaechtiger> alle;
    for (const port::Suspect &s : port::suspectsRunning())
        alle.append({s.pid, s.name});
    return alle;
}

QString ports_ordner()
{
    return port::portsFolder();
}

QList<Portangabe> ports_jetzt()
{
    QList<Portangabe> alle;
    for (const port::PortInfo &p : bxlink::ports_jetzt())
        alle.append(angabe(p));
    return alle;
}

} // namespace bxsession

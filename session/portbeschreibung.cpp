/*
 * Builds the tool-tip text for port number pnr. The first line is that port's device or a note
 * that there is none, followed by what the system says of it, then a blank line and one line for
 * each serial port found now.
 */
#include "portbeschreibung.h"

#include <port.h>

#include <QStringList>

namespace bxsession {

namespace {

// Description and manufacturer appear once when they are equal; USB ids appear only when both are
// known, as four hex digits each, e.g. "USB 0403:6001".
QString zeile(const port::PortInfo &p)
{
    QStringList was;
    for (const QString &t : {p.description, p.manufacturer})
        if (!t.isEmpty() && !was.contains(t))
            was << t;
    if (!p.serialNumber.isEmpty())
        was << QStringLiteral("Seriennummer %1").arg(p.serialNumber);
    if (p.vendorId >= 0 && p.productId >= 0)
        was << QStringLiteral("USB %1:%2").arg(p.vendorId, 4, 16, QLatin1Char('0')).arg(p.productId, 4, 16, QLatin1Char('0'));
    return was.join(QStringLiteral(", "));
}

} // namespace

QString port_beschreibung(int pnr)
{
    const port::PortInfo p = port::describePort(pnr);
    QStringList text;
    if (p.device.isEmpty()) {
        text << QStringLiteral("COM%1: kein Gerät gefunden").arg(pnr);
    } else {
        text << QStringLiteral("COM%1 = %2").arg(pnr).arg(p.device);
        if (const QString z = zeile(p); !z.isEmpty())
            text << z;
    }
    text << QString() << QStringLiteral("Serielle Ports jetzt:");
    const QList<port::PortInfo> alle = port::portsFoundNow();
    if (alle.isEmpty())
        text << QStringLiteral("keine");
    for (const port::PortInfo &q : alle) {
        // A number of 0 means that no port number reaches the device.
        QString z = q.number ? QStringLiteral("COM%1 = %2").arg(q.number).arg(q.device)
                             : QStringLiteral("%1 (keine Portnummer)").arg(q.device);
        if (const QString w = zeile(q); !w.isEmpty())
            z += QStringLiteral(": ") + w;
        text << z;
    }
    return text.join(QLatin1Char('\n'));
}

} // namespace bxsession

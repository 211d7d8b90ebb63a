#pragma once

// The words the panel uses for a failed connect, shared by every view that
// reports one (the window's boxes, the control socket's messages).

#include "sitzung.h"

#include <QString>

namespace bxsession {

// The German text for why a connect failed; empty where there is none to
// show (nothing failed, someone connected first, the program is ending).
inline QString fehler_text(Fehler f)
{
    switch (f) {
    case Fehler::falscher_port:
        return QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?");
    case Fehler::keine_antwort:
        return QStringLiteral("Interface reagiert nicht! Stromversorgung ok?");
    case Fehler::gleiche_ports:
        return QStringLiteral("Zwei gleiche Portnummern sind nicht möglich!");
    case Fehler::falscher_port2:
        return QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer?");
    case Fehler::keine_antwort2:
        return QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?");
    case Fehler::schon_verbunden:
    case Fehler::halt:
    case Fehler::keiner:
        break;
    }
    return {};
}

} // namespace bxsession

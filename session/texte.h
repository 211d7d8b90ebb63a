#pragma once

// The words the panel uses for a failed connect, the same in every view:
// the window's boxes, the control socket's messages, the window-less mode.

#include "session/sitzung.h"

#include <QString>

namespace bxsession {

inline const QString text_falscher_port = QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?");
inline const QString text_keine_antwort = QStringLiteral("Interface reagiert nicht! Stromversorgung ok?");
inline const QString text_gleiche_ports = QStringLiteral("Zwei gleiche Portnummern sind nicht möglich!");
inline const QString text_falscher_port2 = QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer?");
inline const QString text_keine_antwort2 = QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?");

// The box's text for a failed connect; empty where no box is shown.
inline QString fehlertext(Fehler fehler)
{
    switch (fehler) {
    case Fehler::falscher_port:
        return text_falscher_port;
    case Fehler::keine_antwort:
        return text_keine_antwort;
    case Fehler::gleiche_ports:
        return text_gleiche_ports;
    case Fehler::falscher_port2:
        return text_falscher_port2;
    case Fehler::keine_antwort2:
        return text_keine_antwort2;
    case Fehler::schon_verbunden:
    case Fehler::halt:
    case Fehler::keiner:
        break;
    }
    return {};
}

} // namespace bxsession

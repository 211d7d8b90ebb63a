#pragma once

// The words the panel uses for a failed connect, the same in every view:
// the window's boxes, the control socket's messages, the window-less mode;
// and what the control socket says when it refuses a request, beside the
// code its reply carries. With the boxes' lines (meldungen.h), every
// sentence the program says to a person is in this folder; only the
// window's own captions stay with their widgets.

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

// The control socket's messages for the codes that need no more words.
inline const QString text_keine_anfrage
    = QStringLiteral("Keine Anfrage: erwartet wird ein JSON-Objekt mit \"cmd\" als Text.");
inline const QString text_unbekannter_befehl = QStringLiteral("Unbekannter Befehl.");
inline const QString text_ungueltiger_wert = QStringLiteral("Ungültiger Wert.");
inline const QString text_nicht_verbunden = QStringLiteral("Nicht verbunden.");
inline const QString text_keine_messung = QStringLiteral("Noch keine Messung seit dem Verbinden.");
inline const QString text_schon_verbunden = QStringLiteral("Schon verbunden.");
inline const QString text_verbindung_im_gang = QStringLiteral("Eine Verbindung wird gerade auf- oder abgebaut.");
inline const QString text_endschalter = QStringLiteral("Diese Richtung sperrt ein Endschalter.");
// A connect or any request while the program ends.
inline const QString text_programm_endet = QStringLiteral("Das Programm wird beendet.");

// The same with what was wrong: a line longer than `max_bytes`, a command
// the socket does not know (its name as sent, already cut to length).
QString zu_lang_text(qsizetype max_bytes);
QString unbekannter_befehl_text(const QString &name);
// A request's value out of its type or range: `feld` not a whole number
// in von..bis; a motor's direction ("dir"), the motors' directions
// ("dirs"), the switch ("on") or the watchdog's time ("ms") not as they
// must be.
QString ganzzahl_text(const QString &feld, int von, int bis);
QString richtung_text();
QString richtungen_text();
QString schalter_text();
QString wachhund_text(int min_ms, int max_ms);
// A model's name in `feld` not a text of 1 to 64 characters, "scaled" not
// true or false, and a name the model in use does not know.
QString name_text(const QString &feld);
QString skaliert_text();
QString unbekannter_name_text(const QString &was, const QString &name);

// Every cause of a stop, once: its name on the control socket (the same
// "key" for every stop by hand, so that programs need not tell them
// apart: von_person()), and the words that follow "aus: " or "beendet in
// Zeile 3: " for a person.
struct Ursachenwort {
    Ursache ursache;
    QLatin1String name;
    QString wort;
};
const QList<Ursachenwort> &ursachen();
const Ursachenwort &ursache_eintrag(Ursache ursache);
inline QString ursache_wort(Ursache ursache)
{
    return ursache_eintrag(ursache).wort;
}

// The class's stop as stopp_text() says it, with who sent it where the
// message named them: "Alle Motoren aus: Stopp der Klasse (Lehrerpult)".
QString klassenstopp_text(const QString &von);

// What stopped the motors that were running, in one short line for any
// view: "Motoren 1, 3 aus: Wachhund eines Programms".
QString stopp_text(Ursache ursache, const QList<int> &motoren);
// The same with the model's names, and for its guards which input or time
// stopped each motor: "Kabine aus: Endschalter oben".
QString stopp_text(Ursache ursache, const QList<int> &motoren, const Modell &modell, const QList<Sperre> &sperren);
// What the control socket says when the guards refused a start: the same.
QString sperre_text(const Sperre &sperre, const Modell &modell);
// What a program is told when it asks a held motor to run, with what
// releases it: "Motor 2 ist gestoppt (Laufzeit): erst „aus“, dann wieder an."
QString riegel_text(int motor, const Riegel &riegel, const Modell &modell);
// The short word for why a motor is held, for the window's tool tip:
// "Laufzeit", "F12".
QString riegel_grund(Ursache ursache);
// The window's tool tip line for a held motor.
QString riegel_tipp(const Riegel &riegel);

} // namespace bxsession

#pragma once

// What the panel offers beside its fixed layout: the chart, the recording
// (the program's recorder, which follows the session) with its mark in the
// window, the context menu and the About box. The chart follows the
// window's readings and connections through the window's signals; the
// window only owns it.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class Aufzeichnung;
class QLabel;
class QMenu;
namespace bxsession {
struct Messung;
}

namespace bxwindow {

class Statuszeile;
class TF_BXUSB;
class Verlaufsfenster;

class Werkzeuge : public QObject {
    Q_OBJECT
public:
    Werkzeuge(TF_BXUSB *fenster, Aufzeichnung *aufzeichnung);

    Verlaufsfenster *verlauf() const { return m_verlauf; }
    Aufzeichnung *aufzeichnung() const { return m_aufzeichnung; }
    // "● Aufzeichnung" in the window while a recording runs.
    QLabel *aufzeichnung_marke() const { return m_marke; }
    // The line beside it: cycles, failed replies, the recording, notices.
    Statuszeile *statuszeile() const { return m_status; }

    // Shows the chart, beside the window the first time.
    void verlauf_zeigen();
    bool aufzeichnung_starten(const QString &pfad, QString *fehler, bool ueberschreiben);
    bool aufzeichnung_starten_roh(const QByteArray &pfad, QString *fehler, bool ueberschreiben);
    void aufzeichnung_beenden();
    // Asks for a file and starts the recording there.
    void aufzeichnung_fragen();
    void ueber_zeigen();
    QMenu *menue_erstellen();

    // What the menu shows of remote control, from whoever serves it: its
    // state in words, whether it is allowed, and a way to allow it or not.
    struct Fernsteuerung {
        std::function<QString()> zustand;
        std::function<bool()> erlaubt;
        std::function<void(bool)> erlauben;
    };
    void fernsteuerung_anbinden(Fernsteuerung f) { m_fernsteuerung = std::move(f); }
    // The same for the browser bridge, and its pairing code while it is on.
    struct Bruecke {
        Fernsteuerung schalter;
        std::function<QString()> code;
    };
    void bruecke_anbinden(Bruecke b);
    // Shows the bridge's code in the status line, or why it does not
    // listen; called whenever the bridge reports a change.
    void bruecke_zeigen();

    // The name "Aufzeichnung starten…" offers: the time in the user's
    // documents folder, e.g. bautrix-20261216-143000.csv.
    static QString vorschlag(const QDateTime &jetzt);
    // The README the About box names: the one installed beside the program
    // in `programmordner` (…/bin), or none.
    static QString anleitung(const QString &programmordner);

private:
    void verbindung_neu(int anz);
    void verbindung_beendet();
    void gemessen(const bxsession::Messung &m);
    void marke_setzen(bool an);

    TF_BXUSB *m_fenster;
    Verlaufsfenster *m_verlauf;
    Aufzeichnung *m_aufzeichnung;
    QLabel *m_marke;
    Statuszeile *m_status;
    Fernsteuerung m_fernsteuerung;
    Bruecke m_bruecke;
};

} // namespace bxwindow

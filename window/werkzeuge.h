#pragma once

// What the panel offers beside its fixed layout: the chart, the recording
// (the program's recorder, which follows the session) with its mark in the
// window, the context menu with its button, the manual (F1) and the About
// box. The chart follows the window's readings and connections through the
// window's signals; the window only owns it.

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class Aufzeichnung;
class Mappenschreiber;
class QLabel;
class QMenu;
class QPushButton;
namespace bxsession {
struct Messung;
}
namespace bxablauf {
class Spieler;
}

namespace bxwindow {

class Anleitungsfenster;
class Modelleditor;
class Ablaufeditor;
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
    // Asks for a file and starts the recording there, in the format of the
    // file type chosen.
    void aufzeichnung_fragen();
    // The file types "Aufzeichnung starten…" offers, and the one of them for
    // German spreadsheets.
    static QString aufzeichnung_filter();
    static QString excel_filter();
    // The file type that records to a CSV file and, at its end, writes
    // the workbook of the same name beside it.
    static QString mappe_filter();
    // "Aufzeichnung als Arbeitsmappe…": an earlier recording's workbook.
    void arbeitsmappe_fragen();
    Mappenschreiber *mappenschreiber() const { return m_mappen; }
    // The dialog's check box for a header in the model's names.
    static const QString namen_option;
    void ueber_zeigen();
    // The model's editor, beside the panel, made the first time (modelleditor.h).
    void modell_bearbeiten();
    Modelleditor *modelleditor();
    QMenu *menue_erstellen();
    // "Menü" in the window's top right corner: the context menu for those
    // who do not look for it under the right mouse button.
    QPushButton *menueknopf() const { return m_menueknopf; }
    // Opens the context menu below the button.
    void menue_zeigen();
    // The manual, also F1 wherever the program has the keyboard. Opened
    // from a modal box or dialog it belongs to that, as the box would block
    // any other window; otherwise it is the panel's one window of it.
    Anleitungsfenster *anleitung_zeigen();
    static constexpr Qt::Key anleitung_taste = Qt::Key_F1;

    // What the menu shows of remote control, from whoever serves it: its
    // state in words, whether it is allowed, and a way to allow it or not.
    struct Fernsteuerung {
        std::function<QString()> zustand;
        std::function<bool()> erlaubt;
        std::function<void(bool)> erlauben;
    };
    void fernsteuerung_anbinden(Fernsteuerung f) { m_fernsteuerung = std::move(f); }
    // The runner that "Ablauf…" runs sequences on; without one the menu
    // has no such entry.
    void ablauf_anbinden(bxablauf::Spieler *spieler) { m_spieler = spieler; }
    // Shows the sequence editor, made the first time.
    Ablaufeditor *ablauf_zeigen();
    // The same for the browser bridge, and its pairing code while it is on.
    struct Bruecke {
        Fernsteuerung schalter;
        std::function<QString()> code;
    };
    void bruecke_anbinden(Bruecke b);
    // What "Klasse…" opens: the class link's dialog, from whoever owns the
    // link; without one the menu has no such entry.
    void klasse_anbinden(std::function<void()> dialog) { m_klasse = std::move(dialog); }
    // Shows the bridge's code in the status line, or why it does not
    // listen; called whenever the bridge reports a change.
    void bruecke_zeigen();

    // The name "Aufzeichnung starten…" offers: the time in the user's
    // documents folder, e.g. bautrix-20261216-143000.csv.
    static QString vorschlag(const QDateTime &jetzt);
    // The manual's file the About box names: the one installed beside the
    // program in `programmordner` (…/bin), or none.
    static QString anleitung(const QString &programmordner);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The status line's place, for the panel's width now.
    void zeile_legen();
    // The menu's button in the top right corner, likewise.
    void menueknopf_setzen();

    void verbindung_neu(int anz);
    void verbindung_beendet();
    void gemessen(const bxsession::Messung &m);
    void marke_setzen(bool an);

    TF_BXUSB *m_fenster;
    Verlaufsfenster *m_verlauf;
    Aufzeichnung *m_aufzeichnung;
    QLabel *m_marke;
    Statuszeile *m_status;
    QPushButton *m_menueknopf;
    QPointer<Anleitungsfenster> m_anleitung;
    Modelleditor *m_editor = nullptr;
    Fernsteuerung m_fernsteuerung;
    bxablauf::Spieler *m_spieler = nullptr;
    Ablaufeditor *m_ablaufeditor = nullptr;
    Bruecke m_bruecke;
    std::function<void()> m_klasse;
    Mappenschreiber *m_mappen;
    // The workbook the running recording ends in, if any.
    QString m_mappe_ziel;
    QString m_mappe_csv;
    QDateTime m_mappe_beginn;
    QString m_mappe_modell;
};

} // namespace bxwindow

#pragma once

// The control panel's main window: fixed controls, the hidden two-interface
// option and the panel of motor groups and input lamps. What the user does
// goes to the session; what the session reports is shown here.

#include "window/steuerelemente.h"

#include "session/messung.h"
#include "session/sitzung.h"

#include "window/portfeld.h"

#include <QWidget>

#include <array>
#include <memory>

class Aufzeichnung;
class QCheckBox;
class QContextMenuEvent;
class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;

namespace bxwindow {

class Verlaufsfenster;
class Werkzeuge;
class Lampe;
class Motorgruppe;

// The direction letter for a motor group's selected item.
char richtung_zeichen(int index);

class TF_BXUSB : public QWidget {
    Q_OBJECT
public:
    // Shows `sitzung` and tells it what the user does; `aufzeichnung` is the
    // recorder that follows it. Both belong to the caller and outlive the
    // window.
    TF_BXUSB(bxsession::Sitzung *sitzung, Aufzeichnung *aufzeichnung, QWidget *parent = nullptr);
    ~TF_BXUSB() override;

    // The letter that, typed into the EX field, reveals the option.
    static constexpr char freigabe_zeichen = 'Z';
    // Outer frame that the window's outer sizes include.
    static constexpr int rahmen_breite = 8;
    static constexpr int rahmen_hoehe = 34;

    void panel_aufbauen(bool zwei);

    void FormCreate();
    void CheckBox1Click();
    void e_exKeyPress(QChar key);
    void b_oeffnenClick();
    void b_schliessenClick();

    // The window's outer width, frame included.
    int aussen_breite() const { return width() + rahmen_breite; }
    // Between "Port öffnen" and the session's answer.
    bool verbindet() const { return m_verbindet; }
    // Between "Port schließen" and the ports being closed.
    bool trennt() const { return m_trennt; }

    bxsession::Sitzung *sitzung() const { return m_sitzung; }

    // Every motor off at once, before the next cycle's exchanges, and every
    // group to "aus". Also the key F12, wherever the program has the
    // keyboard (stopptaste.h); `wer` says which of them was pressed.
    void alle_motoren_aus(bxsession::Ursache wer = bxsession::Ursache::taste);
    static constexpr Qt::Key alle_aus_taste = Qt::Key_F12;

    // The chart, the recording, the menu and About (werkzeuge.h).
    Werkzeuge *werkzeuge() const { return m_werkzeuge; }
    // The readings over time, in a window of their own (Ctrl+G).
    void verlauf_zeigen();
    Verlaufsfenster *verlauf() const;
    // Records every cycle's readings to a CSV file, from the next (or the
    // running) connection until it ends, "Aufzeichnung beenden" or the end
    // of the program. An existing file is replaced only with `ueberschreiben`.
    bool aufzeichnung_starten(const QString &pfad, QString *fehler, bool ueberschreiben = true);
    // The same for a file name as the system spells it.
    bool aufzeichnung_starten_roh(const QByteArray &pfad, QString *fehler, bool ueberschreiben = true);
    void aufzeichnung_beenden();
    Aufzeichnung *aufzeichnung() const;
    // The context menu of the window's free area, as it would open now.
    QMenu *menue_erstellen();

    bool verbunden = false;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    Portfeld *SpE_pnr;
    QLineEdit *e_ex, *e_ey;
    QPushButton *b_schliessen, *b_oeffnen;
    QCheckBox *CheckBox1;
    QLineEdit *e_ez, *e_et;
    Portfeld *SpE_2pnr;
    // "Alle Motoren aus", while connected.
    QPushButton *b_alle_aus;

    // Slots 1..8 and 1..16; index 0 is unused. Empty until the first connection.
    std::array<Motorgruppe *, 9> motoren {};
    std::array<Lampe *, 17> lampen {};
    std::array<QLabel *, 17> lampen_texte {};

signals:
    // Each cycle's readings, as shown.
    void gemessen(const bxsession::Messung &messung);
    // A connection with anz interfaces stands, or has ended.
    void verbindung_neu(int anz);
    void verbindung_beendet();
    // verbunden, verbindet() or trennt() has changed.
    void zustand_geaendert();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void breite_setzen(int aussen);
    void zweite_controls_zeigen(bool zeigen);
    void zweites_panel_zeigen(bool zeigen);
    // The lamps and analog fields of n interfaces: a cycle's readings, or
    // with none, the disconnected look.
    void eingaenge_zeigen(int n, const bxsession::Messung *m);
    void motor_verbinden(int nr);
    // The model's names in the panel's tool tips (namen.h).
    void namen_zeigen();
    void verbunden_gemeldet(const bxsession::Auftrag &a, int anz);
    void richtung_gemeldet(int nr, bxsession::Richtung richtung, quint64 folge);
    void fehlgeschlagen_gemeldet(const bxsession::Verbindungsergebnis &e);
    void gemessen_gemeldet(const bxsession::Messung &m);
    void getrennt_gemeldet(const bxsession::Trennung &t);
    void wartecursor(bool an);
    void gruppen_freigeben(bool frei);
    void ansicht_stand_still_gemeldet();
    void verbinden_vorbei();
    void gruppen_auf_aus();
    void verlust_melden(const bxsession::Trennung &t);
    void fehler_zeigen(const QString &text, const QString &hinweis = {});
    template <typename F> void an_sitzung(F auftrag);

    Werkzeuge *m_werkzeuge;
    bxsession::Sitzung *m_sitzung;
    int m_anz = 0;
    // The newest report shown of each motor (Sitzung::richtung_geaendert).
    std::array<quint64, 9> m_richtung_folge {};
    bool m_verbindet = false;
    bool m_trennt = false;
    // The window was asked to close while a connection was being made or
    // ended; it closes once the ports are.
    bool m_schliessen_danach = false;
};

} // namespace bxwindow

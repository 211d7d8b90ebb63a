#pragma once

// The control panel's main window: fixed controls, the hidden two-interface
// option, the panel of motor groups and input lamps, the poll cycle, and
// connecting and disconnecting.

#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class Lampe;
class Motorgruppe;

// The direction letter for a motor group's selected item.
char richtung_zeichen(int index);

class TF_BXUSB : public QWidget {
    Q_OBJECT
public:
    explicit TF_BXUSB(QWidget *parent = nullptr);
    ~TF_BXUSB() override;

    // The letter that, typed into the EX field, reveals the option.
    static constexpr char freigabe_zeichen = 'Z';
    // Outer frame that the window's outer sizes include.
    static constexpr int rahmen_breite = 8;
    static constexpr int rahmen_hoehe = 34;

    void panel_aufbauen(bool zwei);
    void abfrage();

    void FormCreate();
    void CheckBox1Click();
    void e_exKeyPress(QChar key);
    void Timer1Timer();
    void b_oeffnenClick();
    void b_schliessenClick();

    // The window's outer width, frame included.
    int aussen_breite() const { return width() + rahmen_breite; }

    bool verbunden = false;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7;
    QSpinBox *SpE_pnr;
    QLineEdit *e_ex, *e_ey;
    QPushButton *b_schliessen, *b_oeffnen;
    QCheckBox *CheckBox1;
    QLineEdit *e_ez, *e_et;
    QSpinBox *SpE_2pnr;
    QTimer *Timer1;

    // Slots 1..8 and 1..16; index 0 is unused. Empty until the first connection.
    std::array<Motorgruppe *, 9> motoren {};
    std::array<Lampe *, 17> lampen {};
    std::array<QLabel *, 17> lampen_texte {};

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setze_breite(int aussen);
    void zweite_controls_zeigen(bool zeigen);
    void zweites_panel_zeigen();
    // Everything "Port schließen" does. Returns the interface (1 or 2) found
    // lost on the way, or 0.
    int trennen();
    void verlust_melden(int instanz);
    void fehler(const QString &text, const QString &hinweis = {});
    QString port_hinweis(int instanz, int pnr) const;
};

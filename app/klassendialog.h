#pragma once

// "Klasse…": the class link's settings in a dialog that never blocks the
// panel (F12 and every stop stay at hand), and the settings kept for the
// next start. The password file's name is kept, never the password.

#include "klasse/klassenlink.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// What the settings hold; nothing where the link is not to start.
struct Klasseneinstellung {
    bool an = false;
    QString adresse, station, passwortdatei, ca;
    int messungen_pro_s = bxklasse::max_messungen_pro_s;
};
Klasseneinstellung klasse_gemerkt();
void klasse_merken(const Klasseneinstellung &e);

class Klassendialog : public QDialog {
    Q_OBJECT
public:
    // `anwenden` starts the link with what was checked, or (nothing) ends it.
    Klassendialog(std::function<void(const std::optional<bxklasse::Klassenvorgaben> &)> anwenden,
                  QWidget *parent = nullptr);

private:
    void uebernehmen();

    std::function<void(const std::optional<bxklasse::Klassenvorgaben> &)> m_anwenden;
    QCheckBox *m_an;
    QLineEdit *m_adresse, *m_station, *m_passwort, *m_ca;
    QSpinBox *m_messungen;
    QLabel *m_fehler;
};

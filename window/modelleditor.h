#pragma once

// The model's editor: a window of its own beside the panel, never modal,
// with a table of the motors' names, directions, end switches and limits,
// the inputs' names and the analog values' names, units and scales. What
// it applies or saves has passed the same reader as a model file, so it
// can hold nothing a file could not; the reader's message shows in the
// editor itself, and nothing changes then.

#include "session/modell.h"

#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace bxsession {
class Sitzung;
}

namespace bxwindow {

class Modelleditor : public QWidget {
    Q_OBJECT
public:
    // Applies to `sitzung`, which outlives the editor.
    Modelleditor(bxsession::Sitzung *sitzung, QWidget *parent);

    // Shows the editor with the model in use, or raises it as it is.
    void zeigen();

    // The table shows `modell`; the message goes.
    void fuellen(const bxsession::Modell &modell);
    // What the table says, unchecked.
    bxsession::Modell tabelle() const;
    // The table as the model file's reader takes it: the model, or none and
    // the reader's message in the editor.
    std::optional<bxsession::Modell> pruefen();
    // Checks the table and makes it the session's model.
    bool uebernehmen();
    // Checks the table and writes it as a model file; reads a file into the
    // table. Either says what went wrong in the editor, and changes nothing
    // then.
    bool speichern_nach(const QString &pfad);
    bool laden_von(const QString &pfad);

    // The line the editor shows its message in (empty when all is well).
    QString meldung() const;

    QLineEdit *modellname() const { return m_name; }
    QTabWidget *seiten() const { return m_seiten; }
    // Rows M1..M8: name, the two directions' names, end switch right and
    // left (combo boxes "—", E1..E16), the longest run in s (a spin box).
    QTableWidget *motoren() const { return m_motoren; }
    // Rows E1..E16: name.
    QTableWidget *eingaenge() const { return m_eingaenge; }
    // Rows EX, EY, EZ, ET: name, unit, scale and offset (spin boxes).
    QTableWidget *analog() const { return m_analog; }
    QPushButton *laden_knopf() const { return m_laden; }
    QPushButton *speichern_knopf() const { return m_speichern; }
    QPushButton *uebernehmen_knopf() const { return m_uebernehmen; }

    // Whether the table says anything the model in use, the last file
    // loaded or saved does not.
    bool geaendert() const;
    // The question a close with changes asks, in the editor itself: never a
    // box, so that the panel's button and F12 stay at hand while it shows.
    QWidget *schliessfrage() const { return m_frage; }

    // The columns of motoren() and analog().
    enum Motorspalte { m_name_spalte, m_r_spalte, m_l_spalte, m_stop_r_spalte, m_stop_l_spalte, m_max_spalte };
    enum Analogspalte { a_name_spalte, a_einheit_spalte, a_skala_spalte, a_versatz_spalte };

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void melden(const QString &text, bool fehler);
    void laden_fragen();
    void speichern_fragen();

    bxsession::Sitzung *m_sitzung;
    QLineEdit *m_name;
    QTabWidget *m_seiten;
    QTableWidget *m_motoren;
    QTableWidget *m_eingaenge;
    QTableWidget *m_analog;
    QLabel *m_meldung;
    QPushButton *m_laden;
    QPushButton *m_speichern;
    QPushButton *m_uebernehmen;
    // Where the last file was loaded from or saved to.
    QString m_pfad;
    QWidget *m_frage;
    // The table as last filled, applied or saved, as a model file has it.
    QByteArray m_stand;
    // "Verwerfen" was chosen: the next close asks nothing.
    bool m_verwerfen = false;
    bool m_platziert = false;
};

} // namespace bxwindow

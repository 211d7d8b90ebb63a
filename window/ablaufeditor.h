#pragma once

// The sequence editor: a window of its own beside the panel, never modal,
// so that the stop stays at hand. It keeps the steps as a list of lines,
// teaches them in from the panel's clicks, loads and saves them, and runs
// them on the one runner; the step that runs is marked, here and in the
// panel's status line.

#include "ablauf/aufnahme.h"
#include "ablauf/spieler.h"

#include <QElapsedTimer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace bxwindow {

class TF_BXUSB;

class Ablaufeditor : public QWidget {
    Q_OBJECT
public:
    // Runs on `spieler`; names and teach-in come from `fenster`'s panel.
    Ablaufeditor(TF_BXUSB *fenster, bxablauf::Spieler *spieler);

    // The steps as the file has them, one per line.
    QString text() const;
    void text_setzen(const QString &text);
    bool laden(const QString &pfad, QString *fehler);
    bool speichern(const QString &pfad, QString *fehler) const;

    // Teach-in with a clock of the caller's, for a script of clicks.
    bxablauf::Aufnahme &aufnahme() { return m_aufnahme; }
    // What the buttons do.
    void starten();
    void stoppen();
    void aufnehmen(bool an);
    void hinzufuegen();
    void aendern();
    void verschieben(int um);
    void loeschen();

    QListWidget *liste() const { return m_liste; }
    QLineEdit *zeile() const { return m_zeile; }
    QLabel *meldung() const { return m_meldung; }
    QPushButton *aufnahme_knopf() const { return m_aufnehmen; }
    // The row marked as running, or -1.
    int laufende_zeile() const { return m_laufend; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void laden_fragen();
    void speichern_fragen();
    void markieren(int zeile);
    void beendet(const bxablauf::Ende &ende);
    void knoepfe_zeigen();
    void aufnahme_uebernehmen();
    void sagen(const QString &text);

    TF_BXUSB *m_fenster;
    bxablauf::Spieler *m_spieler;
    QListWidget *m_liste;
    QLineEdit *m_zeile;
    QLabel *m_meldung;
    QPushButton *m_aufnehmen;
    QPushButton *m_start;
    QPushButton *m_stopp;
    bxablauf::Aufnahme m_aufnahme;
    QElapsedTimer m_uhr;
    // The teach-in's steps already in the list.
    qsizetype m_aufgenommen = 0;
    QList<QMetaObject::Connection> m_klicks;
    int m_laufend = -1;
    bool m_laeuft = false;
    // The last run's end as shown, taken back when the next one starts.
    QString m_ende_text;
};

} // namespace bxwindow

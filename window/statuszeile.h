#pragma once

// The line at the bottom of the panel: the cycles per second and the
// replies that failed since connecting, the programs on the control socket,
// the recording while it runs, and notices that need no box of their own. A notice that wants attention
// stays until the next click on the panel; others
// give way after a few seconds. The tool tip has the line whole.

#include "session/richtung.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QList>
#include <QTimer>

#include <deque>

namespace bxsession {
struct Messung;
}

namespace bxwindow {

class Statuszeile : public QLabel {
    Q_OBJECT
public:
    // How long a notice that needs no attention stays.
    static constexpr int kurz_ms = 5000;

    explicit Statuszeile(QWidget *panel);

    void verbunden();
    void getrennt();
    // One cycle's readings: counts it and its fields without a valid reply.
    void zyklus(const bxsession::Messung &m);
    // The recording's file while it runs, or none.
    void aufzeichnung(const QString &pfad);
    void hinweis(const QString &text, bool wichtig);
    // Takes back the notice `text` if it is still shown: one that no longer
    // holds (an ended run's, when a new one starts).
    void hinweis_zuruecknehmen(const QString &text);
    // The browser bridge's pairing code while it is on, or none.
    void bruecke(const QString &code);
    QString bruecke_code() const { return m_bruecke; }
    // How many programs are connected through the control socket.
    void programme(int anzahl);
    // Where the wider panel has room of its own for the figures, so that a
    // notice does not hide them; an empty one: they share the line.
    void zahlen_ort_setzen(const QRect &ort);
    // The model in use, named in the line so that one kept from an earlier
    // lesson is seen: its name, or none for no model.
    void modell(const QString &name);
    // The step of a sequence that runs ("Ablauf: Zeile 3"), or none.
    void ablauf(const QString &text);

    // The notice shown now, or none.
    QString hinweis_text() const { return m_hinweis; }
    // The figures as shown, in the line or in their own place.
    QString zahlen_text() const;
    int fehler() const { return m_fehler; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void zeigen();
    void hinweis_weg();
    // The cycles of the last second.
    int zyklen_pro_sekunde();

    bool m_verbunden = false;
    QElapsedTimer m_uhr;
    // When the cycles of the last second came, in ms of m_uhr.
    std::deque<qint64> m_zyklen;
    int m_fehler = 0;
    int m_programme = 0;
    // The figures' own place on the wider panel; hidden on the narrow one.
    QLabel *m_zahlen;
    QString m_aufzeichnung;
    QString m_ablauf;
    QString m_modell;
    QString m_bruecke;
    QString m_hinweis;
    bool m_wichtig = false;
    QTimer m_kurz;
    // Shows the rate falling when the cycles stop coming.
    QTimer m_takt;
};

} // namespace bxwindow

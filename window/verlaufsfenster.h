#pragma once

// The chart's own top-level window: the time span, "Anhalten" and "Bild
// speichern…" above the chart. It remembers its size, place and span
// between runs. Whoever owns it calls neue_serie() at each connect and
// hinzufuegen() every cycle whether it is shown or not (hidden, it only
// stores), and simply stops adding at disconnect, which leaves the traces.

#include "window/verlauf.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QPushButton;

namespace bxwindow {

class Verlaufsfenster : public QWidget {
    Q_OBJECT
public:
    explicit Verlaufsfenster(QWidget *parent = nullptr);
    ~Verlaufsfenster() override;

    void neue_serie(int anz_interfaces) { m_verlauf->neue_serie(anz_interfaces); }
    void hinzufuegen(const bxsession::Messung &m) { m_verlauf->hinzufuegen(m); }

    Verlauf *verlauf() const { return m_verlauf; }
    QComboBox *zeitraum() const { return m_zeitraum; }
    QPushButton *pause() const { return m_pause; }
    QPushButton *speichern() const { return m_speichern; }
    QPushButton *oeffnen() const { return m_oeffnen; }
    // Opens a recording in a chart window of its own, beside the panel; the
    // window is returned while it loads.
    class Dateiverlaufsfenster *aufzeichnung_oeffnen(const QString &pfad);

    // Shows the window: where it was last time, or else beside `neben`
    // (the main window's frame), on the same screen, never over it.
    void zeigen_neben(QWidget *panel);
    // Where the window goes the first time: right of `neben` where the
    // screen has room, else left of it (narrowed down to `kleinste` to fit
    // there), else below it.
    static QRect platz_neben(const QRect &neben, const QSize &groesse, const QSize &kleinste, const QRect &bildschirm);

    // Saves the picture to pfad; a failure shows one box saying why.
    bool speichern_nach(const QString &pfad);
    // Where a picture that could not be saved is told, instead of a box
    // of its own: the panel's status line.
    void melden_ueber(std::function<void(const QString &)> melden) { m_melden = std::move(melden); }
    // The name "Bild speichern…" offers, in the user's pictures folder.
    static QString vorschlag(const QDateTime &jetzt);

    // Writes size, place and span to the settings now (also done when the
    // window closes and when it is destroyed).
    void einstellungen_sichern() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    std::function<void(const QString &)> m_melden;
    void speichern_fragen();

    Verlauf *m_verlauf;
    QComboBox *m_zeitraum;
    QPushButton *m_pause;
    QPushButton *m_speichern;
    QPushButton *m_oeffnen;
    bool m_platziert = false;
};

} // namespace bxwindow

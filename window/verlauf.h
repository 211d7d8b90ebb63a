#pragma once

// The chart of a connection's readings over time: the analog inputs on a
// 0..255 axis, below them the digital inputs as step traces, high where the
// input is closed (the lamp green). A reading that failed its check leaves
// a gap. Moving the mouse over it reads every trace off at that moment.
// Drawn with QPainter; the window around it (verlaufsfenster.h) picks the
// time span, pauses the view and saves the picture.

#include "window/verlauf_modell.h"

#include "session/modell.h"

#include <QColor>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;

namespace bxwindow {

class Verlauf : public QWidget {
    Q_OBJECT
public:
    static constexpr std::int64_t max_alter_ms = Verlaufsmodell::max_alter_ms;
    static constexpr int max_punkte = int(Verlaufsmodell::max_punkte);
    // Repaints follow new samples at most this often.
    static constexpr int bild_abstand_ms = 40;
    // Pixels between the analog plot's frame and the values 0 and 255, so a
    // trace at either end is not hidden under the frame.
    static constexpr int einzug = 3;
    // The widest a lane's label may make the left margin.
    static constexpr int spurtext_max_px = 110;

    explicit Verlauf(QWidget *parent = nullptr);

    // A new connection with 1 or 2 interfaces: clears the traces and ends a
    // pause.
    void neue_serie(int anz_interfaces);
    // Stores one cycle's readings; the picture follows within
    // bild_abstand_ms. See Verlaufsmodell::hinzufuegen().
    void hinzufuegen(const bxsession::Messung &m);

    // The names, units and scales the legend, the lanes and the readout
    // show; without a model, the codes and the raw values.
    void modell_setzen(std::shared_ptr<const bxsession::Modell> modell);
    const bxsession::Modell &modell() const { return *m_modell; }
    // What the legend calls an analog series ("Temperatur [°C]") and the
    // label of digital lane n (1..16), cut to fit the margin.
    QString legendentext(int kanal) const;
    QString spurtext(int eingang) const;

    int anz_interfaces() const { return m_live.anz_interfaces(); }
    int anzahl() const { return int(m_live.messungen().size()); }
    const bxsession::Messung &messung(int i) const { return m_live.messungen()[std::size_t(i)]; }
    QStringList reihen() const { return m_live.reihen(); }
    QList<QPointF> punkte(const QString &reihe) const { return m_live.punkte(reihe); }

    // The time span shown, in seconds, ending at the newest sample.
    int fenster_s() const { return m_fenster_s; }
    void zeitraum_setzen(int sekunden);
    // Paused, the picture keeps what it showed while samples are still
    // stored.
    bool angehalten() const { return m_angehalten; }
    void anhalten(bool an);

    // Saves the picture as PNG. On failure says why in *fehler (when given).
    bool bild_speichern(const QString &pfad, QString *fehler = nullptr);

    // Where the picture puts things at the current size: the analog plot
    // and digital input n's lane (1..16), and the height of an analog value.
    QRect analog_rechteck() const;
    QRect spur_rechteck(int eingang) const;
    double analog_y(int wert) const;
    // The moment shown at pixel column x, in ms since connecting.
    double zeit_bei(int x) const;
    // What the readout says for pixel column x: the time, then each trace
    // as the model names it ("EX: 42", "Temperatur: 21.5 °C",
    // "E1: geschlossen", "oben: offen", "E3: —" for no reading). Empty where
    // x is outside the plot or no sample is near.
    QStringList ablesung(int x) const;
    static QColor farbe(const QString &reihe);
    static Qt::PenStyle strich(const QString &reihe);
    // The fill of a digital lane where the input is closed.
    static QColor hochfarbe() { return {190, 235, 190}; }
    // How often the picture was painted, to check repaints are coalesced.
    int bilder_gemalt() const { return m_bilder; }

    QSize sizeHint() const override { return {820, 560}; }
    QSize minimumSizeHint() const override { return {420, 360}; }

signals:
    void angehalten_geaendert(bool an);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Raster {
        QRect analog;
        QRect digital;
        int spur_h = 0;
    };
    // Where a picture puts time and values.
    struct Mass {
        Raster r;
        std::int64_t beginn_ms = 0;
        std::int64_t ende_ms = 0;
        double px_pro_ms = 1;
        // The first sample drawn: the last one before the span, so a trace
        // enters from the left edge instead of starting inside.
        std::size_t erster = 0;
        double x(std::int64_t ms) const { return r.analog.left() + double(ms - beginn_ms) * px_pro_ms; }
        double y(int wert) const { return Verlauf::y_in(r.analog, wert); }
        double zeit(int x) const { return beginn_ms + (x - r.analog.left()) / px_pro_ms; }
    };
    static double y_in(const QRect &analog, int wert)
    {
        return analog.top() + einzug + (analog.height() - 1 - 2 * einzug) * (255 - wert) / 255.0;
    }
    const Verlaufsmodell &ansicht() const { return m_angehalten ? m_standbild : m_live; }
    Raster raster() const;
    Mass mass() const;
    void legende_malen(QPainter &p) const;
    void achsen_malen(QPainter &p, const Mass &m) const;
    void spuren_malen(QPainter &p, const Mass &m) const;
    void linien_malen(QPainter &p, const Mass &m) const;
    void ablesung_malen(QPainter &p, const Mass &m) const;
    void bild_planen();

    std::shared_ptr<const bxsession::Modell> m_modell = std::make_shared<const bxsession::Modell>();
    Verlaufsmodell m_live;
    Verlaufsmodell m_standbild;
    int m_fenster_s = 60;
    bool m_angehalten = false;
    int m_bilder = 0;
    std::optional<int> m_maus_x;
    QTimer m_bildtakt;
};

} // namespace bxwindow

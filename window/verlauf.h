#pragma once

// The chart of a connection's readings over time: the analog inputs on a
// 0..255 axis, below them the digital inputs as step traces, high where the
// lamp shows red. Drawn with QPainter; the window around it picks the time
// span, pauses the view and saves the picture.

#include <messung.h>

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <vector>

class QComboBox;
class QPushButton;

class Verlauf : public QWidget {
    Q_OBJECT
public:
    // The history kept: 300 s behind the newest sample, and never more
    // samples than this, so a burst of cycles cannot grow it either.
    static constexpr std::int64_t max_alter_ms = 300'000;
    static constexpr int max_punkte = 4096;
    // Repaints follow new samples at most this often.
    static constexpr int bild_abstand_ms = 40;

    explicit Verlauf(QWidget *parent = nullptr);

    // A new connection with 1 or 2 interfaces: clears the traces and ends a
    // pause.
    void neue_serie(int anz_interfaces);
    // Stores one cycle's readings; the picture follows within
    // bild_abstand_ms. Readings from a connection the chart was not told
    // about (another count of interfaces, time running backwards) start a
    // series of their own.
    void hinzufuegen(const bxsession::Messung &m);

    // 0 until the first series starts.
    int anz_interfaces() const { return m_anz; }
    // The stored samples, oldest first.
    int anzahl() const { return int(m_anzahl); }
    const bxsession::Messung &messung(int i) const;
    // The series shown for the current count: EX, EY (, EZ, ET), E1..E8
    // (, E9..E16).
    QStringList reihen() const;
    // One stored series as (seconds since connecting, value): 0..255 for the
    // analog inputs, 1 (lamp red) or 0 for the digital ones. Empty for a
    // series not shown.
    QList<QPointF> punkte(const QString &reihe) const;

    // The time span shown, in seconds, ending at the newest sample.
    int fenster_s() const { return m_fenster_s; }
    void setze_fenster(int sekunden);
    // Paused, the picture keeps what it showed while samples are still
    // stored.
    bool angehalten() const { return m_angehalten; }
    void anhalten(bool an);

    // Saves the picture as PNG. On failure says why in *fehler (when given).
    bool bild_speichern(const QString &pfad, QString *fehler = nullptr);

    // Where the picture puts things at the current size: the analog plot
    // (value 0 on its bottom pixel row, 255 on its top one) and digital
    // input n's lane (1..16).
    QRect analog_rechteck() const;
    QRect spur_rechteck(int eingang) const;
    static QColor farbe(const QString &reihe);
    // The fill of a digital lane where the lamp is red.
    static QColor hochfarbe() { return {255, 190, 190}; }
    // How often the picture was painted, to check repaints are coalesced.
    int bilder_gemalt() const { return m_bilder; }

    QSize sizeHint() const override { return {820, 560}; }
    QSize minimumSizeHint() const override { return {420, 360}; }

signals:
    void angehalten_geaendert(bool an);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // The samples a picture is drawn from: the live ring (two runs) or the
    // copy taken at a pause (one run).
    struct Ansicht {
        const bxsession::Messung *a = nullptr;
        std::size_t na = 0;
        const bxsession::Messung *b = nullptr;
        std::size_t nb = 0;
        std::size_t size() const { return na + nb; }
        const bxsession::Messung &operator[](std::size_t i) const { return i < na ? a[i] : b[i - na]; }
    };
    struct Raster {
        QRect analog;
        QRect digital;
        int spur_h = 0;
    };
    Ansicht live() const;
    Ansicht ansicht() const;
    int spuren() const { return m_anz >= 2 ? 16 : 8; }
    Raster raster() const;
    void bild_planen();
    void leeren();

    std::vector<bxsession::Messung> m_ring;
    std::size_t m_anfang = 0;
    std::size_t m_anzahl = 0;
    std::vector<bxsession::Messung> m_standbild;
    int m_anz = 0;
    int m_fenster_s = 60;
    bool m_angehalten = false;
    int m_bilder = 0;
    QTimer m_bildtakt;
};

// The chart's own top-level window. The main window keeps one, calls
// neue_serie() at each connect and hinzufuegen() every cycle whether it is
// shown or not (hidden, it only stores), and simply stops adding at
// disconnect, which leaves the traces in place.
class Verlaufsfenster : public QWidget {
    Q_OBJECT
public:
    explicit Verlaufsfenster(QWidget *parent = nullptr);

    void neue_serie(int anz_interfaces);
    void hinzufuegen(const bxsession::Messung &m) { m_verlauf->hinzufuegen(m); }

    Verlauf *verlauf() const { return m_verlauf; }
    QComboBox *zeitraum() const { return m_zeitraum; }
    QPushButton *pause() const { return m_pause; }
    QPushButton *speichern() const { return m_speichern; }

    // Saves the picture to pfad; a failure shows one box saying why.
    bool speichern_nach(const QString &pfad);

private:
    void speichern_fragen();

    Verlauf *m_verlauf;
    QComboBox *m_zeitraum;
    QPushButton *m_pause;
    QPushButton *m_speichern;
};

#pragma once

// A recording opened from its file, in a chart window of its own: the
// whole time span or a part of it scrolled through, the analog readings
// above, the digital inputs as step traces below them, then the motors'
// letters, each named as the file's header names it. A reading not taken
// is a gap. The file is read on a worker thread, with a progress bar, so
// the window (and the stop key) stays responsive however large it is.

#include "record/aufzeichnungsdaten.h"

#include <QImage>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QComboBox;
class QPainter;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;

namespace bxwindow {

class Dateiverlauf : public QWidget {
    Q_OBJECT
public:
    explicit Dateiverlauf(QWidget *parent = nullptr);

    void daten_setzen(std::shared_ptr<const Aufzeichnungsdaten> daten);
    const Aufzeichnungsdaten *daten() const { return m_daten.get(); }

    // The span shown, in seconds (0: the whole recording), and where it
    // begins.
    double fenster_s() const;
    void zeitraum_setzen(double sekunden);
    double beginn_s() const { return m_beginn_s; }
    void beginn_setzen(double sekunden);
    double dauer_s() const;

    QRect analog_rechteck() const { return raster().analog; }
    QRect spur_rechteck(int spur) const;
    QRect motor_rechteck(int motor) const;
    // The moment at pixel column x, in seconds.
    double zeit_bei(int x) const;
    // The pixel column of moment t.
    int x_bei(double t) const;
    // The readout at pixel column x: the time, then each column as the
    // header names it ("EX: 42", "Temperatur [°C]: 21,5", "E1: geschlossen",
    // "M1: r", "E3: —" for none). Empty outside the plot.
    QStringList ablesung(int x) const;

    QSize sizeHint() const override { return {900, 600}; }
    QSize minimumSizeHint() const override { return {420, 360}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct Raster {
        QRect analog;
        QRect digital;
        QRect motoren;
        int spur_h = 0;
    };
    struct Bildschluessel {
        QSize groesse;
        double beginn_s = 0;
        double fenster_s = 0;
        const void *daten = nullptr;
        bool operator==(const Bildschluessel &o) const
        {
            return groesse == o.groesse && beginn_s == o.beginn_s && fenster_s == o.fenster_s && daten == o.daten;
        }
    };
    void malen(QPainter &p) const;
    void ablesung_malen(QPainter &p) const;
    Raster raster() const;
    double y(const QRect &analog, double wert) const;
    std::shared_ptr<const Aufzeichnungsdaten> m_daten;
    double m_fenster_s = 0;
    double m_beginn_s = 0;
    std::optional<int> m_maus_x;
    QImage m_bild;
    Bildschluessel m_schluessel;
};

// Reads a recording on a thread of its own; its signals arrive queued on
// the window's thread.
class Dateilader : public QThread {
    Q_OBJECT
public:
    explicit Dateilader(QString pfad, QObject *parent = nullptr) : QThread(parent), m_pfad(std::move(pfad)) { }
    ~Dateilader() override;
    void abbrechen() { m_abbrechen = true; }
    std::shared_ptr<Aufzeichnungsdaten> daten() const { return m_daten; }
    QString fehler() const { return m_fehler; }

signals:
    void fortschritt(qint64 gelesen, qint64 groesse);

protected:
    void run() override;

private:
    QString m_pfad;
    std::atomic_bool m_abbrechen {false};
    std::shared_ptr<Aufzeichnungsdaten> m_daten;
    QString m_fehler;
};

class Dateiverlaufsfenster : public QWidget {
    Q_OBJECT
public:
    explicit Dateiverlaufsfenster(QWidget *parent = nullptr);
    ~Dateiverlaufsfenster() override;

    // Starts reading pfad on the worker; geladen() follows.
    void oeffnen(const QString &pfad);
    bool laedt() const { return m_lader != nullptr; }
    // Why the last file was refused (empty when it opened).
    QString fehler() const { return m_fehler; }

    Dateiverlauf *verlauf() const { return m_verlauf; }
    QComboBox *zeitraum() const { return m_zeitraum; }
    QScrollBar *rollbalken() const { return m_rollbalken; }
    QProgressBar *fortschritt() const { return m_fortschritt; }
    QPushButton *oeffnen_knopf() const { return m_oeffnen; }
    // Shows the window beside the panel, as the other windows open.
    void zeigen_neben(QWidget *panel);
    // Errors appear in the window's own line, never in a modal box: a box
    // would stand between the user and the stop key's window.
    QLabel *meldung() const { return m_meldung; }

signals:
    void geladen(bool ok);
    void fortschritt_gemeldet(qint64 gelesen, qint64 groesse);

private:
    void fragen();
    void fertig();
    void rollbalken_anpassen();

    Dateiverlauf *m_verlauf;
    QComboBox *m_zeitraum;
    QScrollBar *m_rollbalken;
    QProgressBar *m_fortschritt;
    QPushButton *m_oeffnen;
    QLabel *m_meldung;
    Dateilader *m_lader = nullptr;
    int m_ladung = 0;
    QString m_fehler;
};

} // namespace bxwindow

#pragma once

// The simulator's window: one panel per simulated interface, showing what
// the control panel does to it and letting the user play the model.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class QTimer;

namespace sim {

class Simulator;
struct Simulated;

class SimWindow : public QWidget {
    Q_OBJECT
public:
    explicit SimWindow(Simulator &simulator, QWidget *parent = nullptr);

    struct Panel {
        Simulated *sim = nullptr;
        QLabel *port = nullptr;
        QLabel *motors[4] {};
        QCheckBox *inputs[8] {};
        QSlider *analog[2] {};
        QLabel *analogValue[2] {};
        QComboBox *fault = nullptr;
        bool inUse = false; // as the last look into /proc found
    };
    std::vector<Panel> &panels() { return m_panels; }
    QCheckBox *lineTiming() const { return m_lineTiming; }

    // The fault selector's entries, in order.
    static const std::vector<std::pair<QString, int>> &faultChoices();

    // Where the window with outer size `frame` goes on a screen whose free
    // area is `available`: beside the control panel at its fixed place, or
    // below it where the screen is too narrow, never over it.
    static QPoint besideThePanel(const QRect &available, const QSize &frame);
    // The panel's fixed place and its outer size with two interfaces.
    static constexpr QPoint panelPosition {194, 108};
    static constexpr QSize panelSize {810, 348};
    static constexpr int scanIntervalMs = 1000;

    // How often the window has looked through /proc for programs holding
    // its ports.
    int portScans() const { return m_portScans; }

public slots:
    void refresh();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildPanel(std::size_t index);
    void chooseFault(std::size_t index, int choiceIndex);
    void showFault(Panel &p);
    void scanPortStatus();
    void showPortStatus();

    Simulator &m_simulator;
    std::vector<Panel> m_panels;
    QCheckBox *m_lineTiming = nullptr;
    QTimer *m_coalesce = nullptr;
    QTimer *m_portStatus = nullptr;
    int m_portScans = 0;
};

} // namespace sim

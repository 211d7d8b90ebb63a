#pragma once

// The simulator's window: one panel per simulated interface, showing what
// the control panel does to it and letting the user play the model.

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
    };
    std::vector<Panel> &panels() { return m_panels; }
    QCheckBox *lineTiming() const { return m_lineTiming; }

    // The fault selector's entries, in order.
    static const std::vector<std::pair<QString, int>> &faultChoices();

public slots:
    void refresh();

private:
    QWidget *buildPanel(Panel &panel);
    void chooseFault(Panel &panel, int index);
    void refreshPortStatus();

    Simulator &m_simulator;
    std::vector<Panel> m_panels;
    QCheckBox *m_lineTiming = nullptr;
    QTimer *m_coalesce = nullptr;
    QTimer *m_portStatus = nullptr;
};

} // namespace sim

#pragma once

// The whole simulator: one interface and one pty line per port number, and
// the text commands that steer it from outside (stdin in headless mode).

#include "sim/interface_sim.h"
#include "sim/pty_line.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace sim {

struct Simulated {
    int portNumber = 0;
    Interface core;
    std::unique_ptr<PtyLine> line;
};

class Simulator : public QObject {
    Q_OBJECT
public:
    explicit Simulator(QObject *parent = nullptr);

    // Opens one line per port number; false with the reason on failure.
    bool open(const QList<int> &portNumbers, bool lineTiming, QString *error);
    std::vector<std::unique_ptr<Simulated>> &interfaces() { return m_interfaces; }
    Simulated *find(int portNumber);
    // Brings a hung-up line back, as plugging the adapter in again would.
    bool reopen(int portNumber, QString *error);

    // Applies "N:mode[=ms][@after]" as given to --fault.
    bool applyFaultOption(const QString &option, QString *error);
    // Carries out one control line:
    //   input N k 0|1, analog N X|Y v, fault N mode [after [ms]], timing on|off
    bool control(const QString &line, QString *error);

signals:
    void commandReceived(int portNumber, const QByteArray &command);
    void changed();

private:
    std::vector<std::unique_ptr<Simulated>> m_interfaces;
};

} // namespace sim

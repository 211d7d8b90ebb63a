#pragma once

// One simulated interface on a pty: the pty itself, its com<n> link in the
// ports folder, the optional line timing, and the delivery of replies.

#include "sim/interface_sim.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <deque>

class QSocketNotifier;

namespace sim {

class PtyLine : public QObject {
    Q_OBJECT
public:
    PtyLine(int portNumber, Interface &core, QObject *parent = nullptr);
    ~PtyLine() override;

    // Creates the pty in raw mode and links it as com<n>. On failure returns
    // false with the reason in `error`.
    bool open(QString *error);
    // Drops the line as an unplugged adapter does: the pty and its link go.
    void hangUp();

    int portNumber() const { return m_portNumber; }
    bool isOpen() const { return m_master >= 0; }
    QString linkPath() const;
    QString ptyPath() const { return m_ptyPath; }
    // Whether another process has the pty open (Linux; false elsewhere).
    bool inUseByOther() const;

    // Starts or stops the flood as the interface's fault now asks; to be
    // called whenever its fault was set from outside.
    void followFault();
    bool flooding() const { return m_floodNotifier != nullptr; }

    // What one read takes in at most, and how many replies may wait: a
    // client that writes megabytes of commands must not grow our memory.
    static constexpr int readChunkBytes = 4096;
    static constexpr std::size_t maxQueuedReplies = 64;

    // Each byte takes 10/4800 s on the wire, command and reply alike.
    void setLineTiming(bool on) { m_lineTiming = on; }
    bool lineTiming() const { return m_lineTiming; }

signals:
    void commandReceived(const QByteArray &command);
    void hungUp();

private:
    struct Pending {
        QByteArray bytes;
        qint64 dueNs = 0;
        bool hangUp = false;
    };

    void readMaster();
    void schedule(const QByteArray &command, const Reply &reply);
    void deliverDue();
    void armTimer();
    void closeAll();
    void writeFlood();

    int m_portNumber;
    Interface &m_core;
    int m_master = -1;
    int m_slave = -1;
    int m_timerFd = -1;
    QString m_ptyPath;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_timerNotifier = nullptr;
    QSocketNotifier *m_floodNotifier = nullptr;
    int m_floodOffset = 0; // where in "0OK" the flood goes on
    bool m_lineTiming = false;
    bool m_linked = false;
    QElapsedTimer m_clock;
    qint64 m_lineFreeNs = 0;
    std::deque<Pending> m_queue;
};

} // namespace sim

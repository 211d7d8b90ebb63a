#pragma once

// Runs bautrix-sim as a child process in a private ports folder, for the
// tests and the benchmark: start it, steer it, read its command log.

#include "tests/support/geduld.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace sim {

class SimProcess {
public:
    // `program` is the simulator's path; `args` come after --headless and,
    // unless `log` is false, --log.
    SimProcess(QString program, QStringList args, bool log = true);
    ~SimProcess();
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Points XDG_CONFIG_HOME of this process and the child at a fresh folder,
    // starts the child and waits until its ports are linked.
    bool start(int timeoutMs = geduld_ms);
    // Sends one control line and waits for its acknowledgement.
    bool control(const QString &line, int timeoutMs = geduld_ms);
    // Writes `bytes` as they are and returns the next line the simulator
    // answers (empty when none comes in time).
    QString controlReply(const QByteArray &bytes, int timeoutMs = 5000);
    // The commands logged since the last call, as "COM2 E1".
    QStringList takeLog();
    // Waits until the log holds at least `count` untaken lines.
    bool waitForLog(int count, int timeoutMs = geduld_ms);
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    void stop();
    // Sends the child a signal (SIGINT, SIGTERM, ...) and waits for its end.
    bool stopWith(int signal, int timeoutMs = 3000);

private:
    void readLines(int waitMs);

    QString m_program;
    QStringList m_args;
    bool m_logging;
    QTemporaryDir m_config;
    QProcess m_process;
    QByteArray m_partial;
    QStringList m_log;
    QStringList m_replies;
};

} // namespace sim

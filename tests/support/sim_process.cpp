#include "tests/support/sim_process.h"

#include <QDeadlineTimer>

#include <csignal>

namespace sim {

SimProcess::SimProcess(QString program, QStringList args, bool log)
    : m_program(std::move(program)), m_args(std::move(args)), m_logging(log)
{
}

SimProcess::~SimProcess()
{
    stop();
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(1000);
    }
}

bool SimProcess::stopWith(int signal, int timeoutMs)
{
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_process.processId()), signal);
    return m_process.waitForFinished(timeoutMs);
}

void SimProcess::readLines(int waitMs)
{
    if (m_process.bytesAvailable() == 0 && waitMs > 0)
        m_process.waitForReadyRead(waitMs);
    m_partial += m_process.readAllStandardOutput();
    int end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        if (line.startsWith(QLatin1String("COM")) && line.count(QLatin1Char(' ')) == 1)
            m_log.append(line);
        else
            m_replies.append(line);
    }
}

bool SimProcess::start(int timeoutMs)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    m_process.setProgram(m_program);
    QStringList args {QStringLiteral("--headless")};
    if (m_logging)
        args << QStringLiteral("--log");
    m_process.setArguments(args + m_args);
    m_process.start();
    if (!m_process.waitForStarted(timeoutMs)) {
        qWarning("bautrix-sim startet nicht: %s", qPrintable(m_process.errorString()));
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        readLines(int(deadline.remainingTime()));
        if (m_replies.contains(QStringLiteral("bereit"))) {
            m_replies.clear();
            return true;
        }
    }
    // A port it cannot have (a link that is not its own) ends it at once;
    // say what it said, so the test fails with the reason.
    const QString why = errors().trimmed();
    if (m_process.state() == QProcess::Running)
        qWarning("bautrix-sim meldet sich nicht bereit: %s", qPrintable(why));
    else
        qWarning("bautrix-sim endete vor dem Start: %s", qPrintable(why));
    return false;
}

bool SimProcess::control(const QString &line, int timeoutMs)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(timeoutMs);
    const QString ack = QStringLiteral("ok ") + line;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        readLines(int(deadline.remainingTime()));
        if (m_replies.removeOne(ack))
            return true;
        for (const QString &r : std::as_const(m_replies))
            if (r.startsWith(QLatin1String("fehler")))
                return false;
    }
    return false;
}

QString SimProcess::controlReply(const QByteArray &bytes, int timeoutMs)
{
    m_replies.clear();
    m_process.write(bytes);
    QDeadlineTimer deadline(timeoutMs);
    while (m_process.bytesToWrite() > 0 && !deadline.hasExpired())
        m_process.waitForBytesWritten(int(deadline.remainingTime()));
    while (m_replies.isEmpty() && !deadline.hasExpired())
        readLines(int(deadline.remainingTime()));
    return m_replies.isEmpty() ? QString() : m_replies.takeFirst();
}

QStringList SimProcess::takeLog()
{
    // Pull in everything the pipe holds by now, not just what the event
    // loop happened to read.
    while (m_process.waitForReadyRead(0))
        ;
    readLines(0);
    QStringList taken;
    taken.swap(m_log);
    return taken;
}

bool SimProcess::waitForLog(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        readLines(0);
        if (m_log.size() >= count)
            return true;
        readLines(int(std::min<qint64>(deadline.remainingTime(), 50)));
    } while (!deadline.hasExpired());
    return m_log.size() >= count;
}

} // namespace sim

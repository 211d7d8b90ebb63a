#pragma once

// The window-less panel as a child process, its events read line by line
// from standard error, and bautrix-ctl run against its control socket.

#include "tests/support/geduld.h"
#include "tests/support/programme.h"
#include "tests/support/prozess_helpers.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

class Pultprozess {
public:
    // `args` follow --headless; the control socket lies in a private
    // folder of this object's (adresse()).
    explicit Pultprozess(QStringList args) : m_args(std::move(args))
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        // No display of any kind, as on a small computer without a screen.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        m_process.setProcessEnvironment(env);
    }
    ~Pultprozess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    QString adresse() const { return m_ordner.filePath(QStringLiteral("control")); }

    void starten(bool mit_steuerung = true)
    {
        QStringList args {QStringLiteral("--headless")};
        if (mit_steuerung)
            args << QStringLiteral("--control") << adresse();
        m_process.start(QStringLiteral(BXUSB_PATH), args + m_args);
    }
    // Runs in the child after its standard channels are set up, just before
    // the program starts: async-signal-safe calls only (dup2, close).
    void im_kind(std::function<void()> vorbereiten) { m_process.setChildProcessModifier(std::move(vorbereiten)); }
    QProcess &prozess() { return m_process; }
    qint64 pid() const { return m_process.processId(); }

    // Waits for a line that contains `text`; every line read is kept.
    bool warte_auf(const QString &text, int ms = sim::geduld_ms)
    {
        QDeadlineTimer frist(ms);
        for (;;) {
            lesen();
            for (qsizetype i = m_gesehen; i < m_zeilen.size(); ++i) {
                if (m_zeilen.at(i).contains(text)) {
                    m_gesehen = i + 1;
                    return true;
                }
            }
            if (frist.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(int(std::min<qint64>(frist.remainingTime(), 100)));
        }
    }
    // Asks `erfuellt` again and again until it holds; false when `ms` have
    // passed or the program has ended first.
    bool warte_bis(const std::function<bool()> &erfuellt, int ms = sim::geduld_ms)
    {
        QDeadlineTimer frist(ms);
        for (;;) {
            if (erfuellt())
                return true;
            if (frist.hasExpired() || m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForFinished(int(std::min<qint64>(frist.remainingTime(), 50)));
        }
    }
    // Whether it still runs or how it ended, for a failure's message.
    QString zustand() const
    {
        if (m_process.state() != QProcess::NotRunning)
            return QStringLiteral("läuft");
        return m_process.exitStatus() == QProcess::CrashExit
            ? QStringLiteral("beendet durch Signal %1").arg(m_process.exitCode())
            : QStringLiteral("beendet mit Status %1").arg(m_process.exitCode());
    }
    // Every line of standard error so far.
    QStringList zeilen()
    {
        lesen();
        return m_zeilen;
    }
    bool ende_abwarten(int ms = sim::geduld_ms)
    {
        const bool ok = m_process.waitForFinished(ms);
        lesen();
        return ok;
    }

private:
    void lesen()
    {
        m_rest += m_process.readAllStandardError();
        qsizetype ende;
        while ((ende = m_rest.indexOf('\n')) >= 0) {
            m_zeilen << QString::fromLocal8Bit(m_rest.left(ende));
            m_rest.remove(0, ende + 1);
        }
    }

    QStringList m_args;
    QTemporaryDir m_ordner;
    QProcess m_process;
    QByteArray m_rest;
    QStringList m_zeilen;
    qsizetype m_gesehen = 0;
};

using Ctl_ergebnis = Prozessergebnis;

// Runs bautrix-ctl with `args` and waits for it (a little longer than its
// own bound of 5 s).
inline Ctl_ergebnis ctl_ausfuehren(const QStringList &args, int ms = 15000)
{
    return ausfuehren(QStringLiteral(BXCTL_PATH), args, ms);
}

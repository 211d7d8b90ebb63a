#pragma once

// Runs one of the built programs to its end, as a user's shell would, and
// keeps what it printed.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

struct Prozessergebnis {
    int exit_code = -1; // -1: it did not end by itself in time, or crashed
    QByteArray out, err;
};

// Waits at most `ms`; a program still running then is killed.
inline Prozessergebnis ausfuehren(const QString &programm, const QStringList &args, int ms,
                                  const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(programm, args);
    Prozessergebnis e;
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished();
        return e;
    }
    if (p.exitStatus() == QProcess::NormalExit)
        e.exit_code = p.exitCode();
    e.out = p.readAllStandardOutput();
    e.err = p.readAllStandardError();
    return e;
}

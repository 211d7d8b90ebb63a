#pragma once

// A private X server for one program run of the tests that click the real
// program as a user would, with xdotool.

#include <QDeadlineTimer>
#include <QFile>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class XServer {
public:
    // `bildschirm` as Xvfb takes it: width x height x depth; `weitere`:
    // more of Xvfb's options.
    explicit XServer(const QString &bildschirm = QStringLiteral("1240x560x24"), const QStringList &weitere = {})
    {
        // The server picks a free display itself and tells which: two tests
        // that each looked for a free number could both take the same one.
        server.start(QStringLiteral("Xvfb"),
                     QStringList {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                  QStringLiteral("0"), bildschirm, QStringLiteral("-nolisten"), QStringLiteral("tcp")}
                         + weitere);
        if (!server.waitForStarted(5000))
            return;
        QByteArray nummer;
        const QDeadlineTimer frist(10000);
        while (!nummer.contains('\n') && server.state() == QProcess::Running && !frist.hasExpired()) {
            server.waitForReadyRead(100);
            nummer += server.readAllStandardOutput();
        }
        bool ok = false;
        const int n = nummer.trimmed().toInt(&ok);
        if (!ok)
            return;
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
        for (int i = 0; i < 100 && !QFile::exists(socket) && server.state() == QProcess::Running; ++i)
            QTest::qWait(50);
        if (server.state() == QProcess::Running && QFile::exists(socket))
            display = QStringLiteral(":%1").arg(n);
    }
    ~XServer() { stop(); }
    void stop()
    {
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished(5000);
        }
    }
    // Runs xdotool on this server; true when it succeeded.
    bool xdotool(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    bool click(int x, int y) const
    {
        return xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                        QStringLiteral("1")});
    }

    QProcess server;
    QString display;
};

// Where the panel's controls are on screen: it sits at 194,108 with no
// window manager to frame it.
inline QPoint at(int x, int y)
{
    return {194 + x, 108 + y};
}
inline const QPoint oeffnen = at(184 + 37, 32 + 12);
inline const QPoint exFeld = at(136 + 20, 255 + 10);
inline const QPoint zweiInterfaces = at(232 + 8, 8 + 8);
// The "rechts" item of motor group n.
inline QPoint rechts(int n)
{
    return at(96 * n - 80 + 8 + 6, 72 + 15 + 18 + 8);
}
// "Alle Motoren aus", below the analog fields.
inline const QPoint alleAus = at(299 + 40, 284 + 12);

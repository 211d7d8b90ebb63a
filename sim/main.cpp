// bautrix-sim: plays one or two interfaces on ptys, linked as com<n> in the
// ports folder, for the panel, its tests and anyone without hardware.

#include "sim_window.h"
#include "simulator.h"

#include <QApplication>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <memory>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

void say(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Quits the event loop on SIGINT, SIGTERM or SIGHUP, so the links are
// removed on the way out.
void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

// The window is the default wherever there is a display to show it on.
bool wantsWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], "--headless") == 0)
            return false;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
           || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char *argv[])
{
    const bool window = wantsWindow(argc, argv);
    std::unique_ptr<QCoreApplication> application;
    if (window)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("bautrix-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulierte Interfaces auf ptys"));
    parser.addHelpOption();
    QCommandLineOption portsOpt(QStringLiteral("ports"), QStringLiteral("Portnummern, durch Komma getrennt (Vorgabe 2,3)"),
                                QStringLiteral("liste"), QStringLiteral("2,3"));
    QCommandLineOption timingOpt(QStringLiteral("line-timing"), QStringLiteral("Leitungszeit von 4800 Baud nachbilden"));
    QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Jeden empfangenen Befehl ausgeben"));
    QCommandLineOption faultOpt(QStringLiteral("fault"), QStringLiteral("Fehler: N:art[=ms][@nach] (art: silent, short, trailing, stray, garbage, slow, hangup)"),
                                QStringLiteral("fehler"));
    QCommandLineOption headlessOpt(QStringLiteral("headless"), QStringLiteral("Ohne Fenster laufen"));
    parser.addOptions({portsOpt, timingOpt, logOpt, faultOpt, headlessOpt});
    parser.process(app);

    QList<int> ports;
    for (const QString &p : parser.value(portsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int nr = p.toInt(&ok);
        if (!ok || nr < 1 || nr > 9) {
            std::fprintf(stderr, "bautrix-sim: ungültige Portnummer %s\n", qPrintable(p));
            return 2;
        }
        ports.append(nr);
    }
    if (ports.isEmpty() || ports.size() > 2) {
        std::fprintf(stderr, "bautrix-sim: ein oder zwei Portnummern angeben\n");
        return 2;
    }

    quitOnSignals(app);
    sim::Simulator simulator;
    QString error;
    if (!simulator.open(ports, parser.isSet(timingOpt), &error)) {
        std::fprintf(stderr, "bautrix-sim: %s\n", qPrintable(error));
        return 1;
    }
    for (const QString &f : parser.values(faultOpt)) {
        if (!simulator.applyFaultOption(f, &error)) {
            std::fprintf(stderr, "bautrix-sim: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (parser.isSet(logOpt)) {
        QObject::connect(&simulator, &sim::Simulator::commandReceived, &app,
                         [](int nr, const QByteArray &command) {
                             say(QStringLiteral("COM%1 %2").arg(nr).arg(QString::fromLatin1(command)));
                         });
    }

    // Control lines on stdin; each one is acknowledged, so a caller can wait.
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    QByteArray pendingInput;
    QObject::connect(input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        pendingInput.append(buffer, static_cast<int>(n));
        int end;
        while ((end = pendingInput.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pendingInput.left(end)).trimmed();
            pendingInput.remove(0, end + 1);
            if (line == QLatin1String("quit"))
                app.quit();
            else if (simulator.control(line, &error))
                say(QStringLiteral("ok ") + line);
            else
                say(QStringLiteral("fehler ") + error);
        }
    });

    for (auto &s : simulator.interfaces())
        say(QStringLiteral("COM%1 %2 %3").arg(s->portNumber).arg(s->line->linkPath(), s->line->ptyPath()));
    say(QStringLiteral("bereit"));

    std::unique_ptr<sim::SimWindow> simWindow;
    if (window) {
        simWindow = std::make_unique<sim::SimWindow>(simulator);
        simWindow->show();
    }
    return app.exec();
}

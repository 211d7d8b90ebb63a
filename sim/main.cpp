// bautrix-sim: plays one or two interfaces on ptys, linked as com<n> in the
// ports folder, for the panel, its tests and anyone without hardware.

#include "sim/control_lines.h"
#include "sim/sim_window.h"
#include "sim/simulator.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QScreen>
#include <QSocketNotifier>

#include "port/port.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Written from the signal handler and read by a QSocketNotifier, so the quit happens in the event
// loop rather than inside the handler.
int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // Only write() is called, which may be used inside a signal handler; the byte's value is never
    // read.
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// Writes one line. Whatever it echoes from a control line, a control byte
// (a NUL above all) shows as '?', so every acknowledgement stays exactly one
// whole line.
void say(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    // Only ASCII control bytes are caught; the bytes of multi-byte UTF-8 characters are all 0x80
    // or above and stay as they are.
    for (char &c : bytes)
        if ((c >= 0 && c < 0x20) || c == 0x7f)
            c = '?';
    bytes += '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Quits the event loop on SIGINT, SIGTERM, SIGHUP or SIGQUIT, so the links
// are removed on the way out.
void quitOnSignals(QCoreApplication &app)
{
    // SOCK_CLOEXEC keeps both ends out of any child processes. On failure no handler is installed
    // and the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::sigaction(s, &sa, nullptr);
}

// The window is the default wherever there is a display to show it on. Help
// and version need none, and must work where there is none.
bool wantsWindow(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        for (const char *plain : {"--headless", "-h", "--help", "-v", "--version"})
            if (qstrcmp(argv[i], plain) == 0)
                return false;
    // A set QT_QPA_PLATFORM counts as a display too, such as an offscreen platform in tests.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QString faultList()
{
    QStringList names;
    for (sim::Fault f : sim::allFaults())
        if (f != sim::Fault::none)
            names << sim::faultName(f);
    return names.join(QStringLiteral(", ")) + QStringLiteral(" (slow und spike mit =ms)");
}

QString helpText(const QList<QCommandLineOption> &options)
{
    QString text = QStringLiteral("Aufruf: bautrix-sim [Optionen]\n\n"
                                  "Spielt ein oder zwei Interfaces auf ptys und verlinkt jedes als com<n>\n"
                                  "im Port-Ordner %1.\n\nOptionen:\n")
                       .arg(port::portsFolder());
    for (const QCommandLineOption &o : options) {
        QStringList names;
        for (const QString &n : o.names())
            names << (n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n;
        QString left = names.join(QStringLiteral(", "));
        if (!o.valueName().isEmpty())
            left += QLatin1Char(' ') + o.valueName();
        // A width of -26 left-justifies the names in a 26-column field, so the descriptions line
        // up.
        text += QStringLiteral("  %1  %2\n").arg(left, -26).arg(o.description());
    }
    text += QStringLiteral("\nSteuerzeilen auf der Standardeingabe, jede mit einer Zeile quittiert\n"
                           "(\"ok …\" oder \"fehler …\"), höchstens %1 Bytes lang:\n"
                           "  input N k 0|1, analog N X|Y wert, fault N art [nach [ms]], timing on|off, quit\n")
                .arg(sim::ControlLines::maxLineBytes);
    return text;
}

} // namespace

int main(int argc, char *argv[])
{
    // Decided from the raw arguments before any Qt application exists, since a QApplication needs
    // a display to start.
    const bool window = wantsWindow(argc, argv);
    std::unique_ptr<QCoreApplication> application;
    if (window)
        application = std::make_unique<QApplication>(argc, argv);
    else
        application = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationName(QStringLiteral("bautrix-sim"));

    QCoreApplication::setApplicationVersion(QStringLiteral(BXUSB_VERSION));

    QCommandLineParser parser;
    const QCommandLineOption helpOpt({QStringLiteral("h"), QStringLiteral("help")},
                                     QStringLiteral("Diese Hilfe zeigen"));
    const QCommandLineOption versionOpt({QStringLiteral("v"), QStringLiteral("version")},
                                        QStringLiteral("Die Version zeigen"));
    const QCommandLineOption portsOpt(QStringLiteral("ports"),
                                      QStringLiteral("Portnummern, durch Komma getrennt (Vorgabe 2,3)"),
                                      QStringLiteral("liste"), QStringLiteral("2,3"));
    const QCommandLineOption timingOpt(QStringLiteral("line-timing"),
                                       QStringLiteral("Leitungszeit von 4800 Baud nachbilden"));
    const QCommandLineOption logOpt(QStringLiteral("log"), QStringLiteral("Jeden empfangenen Befehl ausgeben"));
    const QCommandLineOption faultOpt(
        QStringLiteral("fault"),
        QStringLiteral("Fehler von Interface N nach der angegebenen Zahl von Antworten; art: %1").arg(faultList()),
        QStringLiteral("N:art[=ms][@nach]"));
    const QCommandLineOption headlessOpt(QStringLiteral("headless"), QStringLiteral("Ohne Fenster laufen"));
    const QList<QCommandLineOption> options {portsOpt, timingOpt, logOpt, faultOpt, headlessOpt, helpOpt, versionOpt};
    parser.addOptions(options);
    // parse() rather than process(), so help and version go through this program's own text; an
    // unknown option exits with 2.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "bautrix-sim: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(helpOpt)) {
        std::fputs(qPrintable(helpText(options)), stdout);
        return 0;
    }
    if (parser.isSet(versionOpt)) {
        std::printf("bautrix-sim %s\n", BXUSB_VERSION);
        return 0;
    }

    QList<int> ports;
    for (const QString &p : parser.value(portsOpt).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int nr = p.toInt(&ok);
        // Port numbers 1..9 only, for the com<n> links.
        if (!ok || nr < 1 || nr > 9) {
            std::fprintf(stderr, "bautrix-sim: ungültige Portnummer %s\n", qPrintable(p));
            return 2;
        }
        ports.append(nr);
    }
    // An empty list, such as "--ports ,", is refused here, as is a third port.
    if (ports.isEmpty() || ports.size() > 2) {
        std::fprintf(stderr, "bautrix-sim: ein oder zwei Portnummern angeben\n");
        return 2;
    }

    // The signal handlers are installed before the ptys and links exist, so a signal from then on
    // ends through the event loop.
    quitOnSignals(app);
    sim::Simulator simulator;
    QString error;
    if (!simulator.open(ports, parser.isSet(timingOpt), &error)) {
        std::fprintf(stderr, "bautrix-sim: %s\n", qPrintable(error));
        return 1;
    }
    // Faults are applied only after open, since each names an interface that must already exist; a
    // bad one ends the program before "bereit" is printed.
    for (const QString &f : parser.values(faultOpt)) {
        if (!simulator.applyFaultOption(f, &error)) {
            std::fprintf(stderr, "bautrix-sim: %s\n", qPrintable(error));
            return 2;
        }
    }
    if (parser.isSet(logOpt)) {
        QObject::connect(&simulator, &sim::Simulator::commandReceived, &app, [](int nr, const QByteArray &command) {
            say(QStringLiteral("COM%1 %2").arg(nr).arg(QString::fromLatin1(command)));
        });
    }

    // Control lines on stdin; each one is acknowledged, so a caller can wait.
    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
    // Lives on main's stack and is captured by reference, which holds because the event loop runs
    // inside main.
    sim::ControlLines lines;
    QObject::connect(input, &QSocketNotifier::activated, &app, [&] {
        char buffer[65536];
        // One read per notification; any partial line is kept inside lines until its newline
        // comes.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input or on a read error the notifier is switched off; otherwise it would keep
        // firing on a stream that stays readable.
        if (n <= 0) {
            input->setEnabled(false);
            return;
        }
        for (const sim::ControlLines::Line &l : lines.feed(buffer, n)) {
            if (l.tooLong) {
                say(QStringLiteral("fehler Zeile länger als %1 Bytes").arg(sim::ControlLines::maxLineBytes));
                continue;
            }
            // trimmed() makes " quit " stop the program too, and strips the carriage return of a
            // CRLF line.
            const QString line = QString::fromUtf8(l.text).trimmed();
            // quit is acted on but never acknowledged; the caller sees the end of output instead.
            if (line == QLatin1String("quit"))
                app.quit();
            else if (simulator.control(line, &error))
                say(QStringLiteral("ok ") + line);
            else
                say(QStringLiteral("fehler ") + error);
        }
    });

    // One line per interface with its port number, link path and pty path, then "bereit", so a
    // caller can read the ports and then wait for that word.
    for (auto &s : simulator.interfaces())
        say(QStringLiteral("COM%1 %2 %3").arg(s->portNumber).arg(s->line->linkPath(), s->line->ptyPath()));
    say(QStringLiteral("bereit"));

    std::unique_ptr<sim::SimWindow> simWindow;
    // The window is built after stdin is wired up, so control lines work the same with or without
    // it.
    if (window) {
        simWindow = std::make_unique<sim::SimWindow>(simulator);
        simWindow->adjustSize();
        // Placed using the primary screen's free area and the window's own frame size; with no
        // screen it stays where the window system puts it.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            simWindow->move(sim::SimWindow::besideThePanel(screen->availableGeometry(), simWindow->frameSize()));
        simWindow->show();
    }
    return app.exec();
}

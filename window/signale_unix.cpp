// The POSIX part: signal handlers may only do what is async-signal-safe, so
// the orderly ones just write the signal's number to a socket that the event
// loop watches, and the fatal ones just write() to the ports.

#include "signale.h"

#include <port.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace signale {

namespace {

int paar[2] = {-1, -1};
volatile std::sig_atomic_t erstes_signal = 0;

void geordnet(int signal)
{
    const int gespeichert = errno;
    if (erstes_signal == 0)
        erstes_signal = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(paar[0], &byte, 1);
    errno = gespeichert;
}

void toedlich(int signal)
{
    // Best effort: the process is broken, but the ports' descriptors are
    // plain integers and write() is safe here.
    static const char aus[4][4] = {"M1a", "M2a", "M3a", "M4a"};
    for (int nr = 1; nr <= 2; ++nr) {
        const int fd = port::descriptorForSignalHandler(nr);
        if (fd < 0)
            continue;
        for (const char *befehl : aus) {
            [[maybe_unused]] const ssize_t n = ::write(fd, befehl, 3);
            ::tcdrain(fd);
        }
    }
    // The handler was reset on entry: the crash goes on as it would have,
    // with its report and its core.
    ::raise(signal);
}

void setze(int signal, void (*handler)(int), int flags)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    ::sigaction(signal, &sa, nullptr);
}

} // namespace

void einrichten(QWidget *fenster)
{
    if (paar[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar) != 0)
        return;
    auto *melder = new QSocketNotifier(paar[1], QSocketNotifier::Read, fenster);
    QPointer<QWidget> ziel(fenster);
    QObject::connect(melder, &QSocketNotifier::activated, fenster, [ziel] {
        unsigned char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(paar[1], &byte, 1);
        // A second signal while the motors are being switched off changes
        // nothing: the window closes once that is done.
        if (ziel)
            ziel->close();
    });
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT})
        setze(s, geordnet, SA_RESTART);
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        setze(s, toedlich, SA_RESETHAND | SA_NODEFER);
}

int beendet_durch()
{
    return erstes_signal;
}

void ende_wie_signal(int signal)
{
    setze(signal, SIG_DFL, 0);
    sigset_t frei;
    sigemptyset(&frei);
    sigaddset(&frei, signal);
    ::sigprocmask(SIG_UNBLOCK, &frei, nullptr);
    ::raise(signal);
    // Not reached for these signals; the conventional status otherwise.
    ::_exit(128 + signal);
}

} // namespace signale

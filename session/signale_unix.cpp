// The POSIX part: signal handlers may only do what is async-signal-safe, so
// the orderly ones just write the signal's number to a socket that a thread
// of ours waits on, and the fatal ones just write() to the ports.

#include "session/signale.h"
#include "session/sitzungsthread.h"

#include "link/interface_link.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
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
    const auto byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(paar[0], &byte, 1);
    errno = gespeichert;
}

// Every interface's "off", written straight to its descriptor: both lines
// get each command before either is waited for.
void aus_direkt()
{
    static const char aus[4][4] = {"M1a", "M2a", "M3a", "M4a"};
    int fd[2] = {bxlink::descriptor_fuer_notaus(1), bxlink::descriptor_fuer_notaus(2)};
    for (const char *befehl : aus) {
        for (int d : fd)
            if (d >= 0) [[maybe_unused]]
                const ssize_t n = ::write(d, befehl, 3);
        for (int d : fd)
            if (d >= 0)
                ::tcdrain(d);
    }
}

void toedlich(int signal)
{
    // Best effort: the process is broken, but the ports' descriptors are
    // plain integers and write() is safe here.
    aus_direkt();
    // The handler was reset on entry: the crash goes on as it would have,
    // with its report and its core.
    ::raise(signal);
}

void setze(int signal, void (*handler)(int), int flags)
{
    struct sigaction sa { };
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    ::sigaction(signal, &sa, nullptr);
}

std::int64_t jetzt_ms()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits for the first signal, then sees the motors off and the program out.
// Later signals change nothing.
void waechter(bxsession::Sitzungsthread *thread, const std::function<void()> &beenden)
{
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = ::read(paar[1], &byte, 1);
        if (n == 1)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p {paar[1], POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return;
    }
    const int signal = byte;
    // The session's own way is the thorough one (a cycle under way ends,
    // the ports are closed, and nobody connects or starts a motor again);
    // if it does not finish in time, the descriptors still take the "off".
    if (!thread->stilllegen(notaus_grenze_ms))
        aus_direkt();
    beenden();
    const std::int64_t frist = jetzt_ms() + nachlauf_ms;
    for (std::int64_t rest = nachlauf_ms; rest > 0; rest = frist - jetzt_ms()) {
        pollfd p {paar[1], POLLIN, 0};
        if (::poll(&p, 1, int(rest)) > 0) [[maybe_unused]]
            const ssize_t m = ::read(paar[1], &byte, 1);
    }
    ende_wie_signal(signal);
}

} // namespace

void einrichten(bxsession::Sitzungsthread *thread, std::function<void()> beenden)
{
    if (paar[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, paar) != 0)
        return;
    std::thread(waechter, thread, std::move(beenden)).detach();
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
    ::pthread_sigmask(SIG_UNBLOCK, &frei, nullptr);
    ::raise(signal);
    // Not reached for these signals; the conventional status otherwise.
    ::_exit(128 + signal);
}

} // namespace signale

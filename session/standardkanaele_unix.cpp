// The POSIX part: descriptors are numbers that open() hands out lowest
// first, and SIGPIPE ends a process by default.

#include "session/standardkanaele.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace standardkanaele {

void einrichten()
{
    // In order: with the lower ones open, open() gives the closed one its
    // own number back. Without /dev/null there is nothing to give it.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int neu = ::open("/dev/null", O_RDWR);
        if (neu > fd) {
            ::dup2(neu, fd);
            ::close(neu);
        }
    }
    // A write that nobody reads any more then fails like any other: a line
    // on standard error is lost, a recording into a FIFO ends with its
    // reason, and the session goes on.
    struct sigaction sa { };
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGPIPE, &sa, nullptr);
}

} // namespace standardkanaele

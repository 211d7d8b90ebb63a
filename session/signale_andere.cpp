// Where there are no POSIX signals, the session's end (log off, shut down)
// reaches the program as Qt's quit, which closes the window first.

#include "session/signale.h"

#include <cstdlib>

namespace signale {

void einrichten(bxsession::Sitzungsthread *, std::function<void()>) { }

int beendet_durch()
{
    return 0;
}

void ende_wie_signal(int signal)
{
    std::exit(128 + signal);
}

} // namespace signale

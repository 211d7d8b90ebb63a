// Where there are no POSIX descriptors and no SIGPIPE, the standard
// channels need nothing at the start.

#include "session/standardkanaele.h"

namespace standardkanaele {

void einrichten() { }

} // namespace standardkanaele

#pragma once

// The standard channels as the program finds them at its start. A service
// manager or a shell's `>&- 2>&-` may start it with some of descriptors 0,
// 1 and 2 closed; the next socket or file opened would then get such a
// number, and a line meant for standard error would go into it. And a
// reader that has gone (`2>&1 | head -1`) must cost a line, not the program
// with its motors and its recording.

namespace standardkanaele {

// Opens each of descriptors 0, 1 and 2 that is closed on /dev/null, and
// has a write to a pipe or socket without a reader fail with EPIPE instead
// of ending the program by SIGPIPE. Call first thing in main(), before
// anything opens a descriptor.
void einrichten();

} // namespace standardkanaele

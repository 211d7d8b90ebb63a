#pragma once

// The serial layer's Unix-only parts, kept in one place: a check of the
// device before it is opened, and cheap ways to ask and wait for input.
// Built on Unix systems only.

#include <QString>

namespace port::unix_device {

// Empty when `path` is a character device we may read and write; otherwise
// the reason it is refused, with `accessDenied` set for missing rights.
QString check(const QString &path, bool *accessDenied);
// Whether the device at `path` may be read and written by us.
bool accessible(const QString &path);
// Bytes the driver holds for reading, or -1 when it cannot say.
int pending(int fd);

enum class Wait { TimedOut, Readable, HungUp };
// Waits up to `ms` for input without reading it.
Wait waitReadable(int fd, int ms);

// Asks the driver not to hold short replies back (Linux USB-serial
// adapters wait up to 16 ms otherwise). A refusal is fine.
void requestLowLatency(int fd);

} // namespace port::unix_device

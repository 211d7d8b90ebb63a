#pragma once

// The serial layer's Unix-only parts beyond the port::device interface,
// for its own use and for tests. Built on Unix systems only.

#include <QString>

namespace port::unix_device {

// The lock file QSerialPort takes for the device at `path` (LCK..<name> in
// the first usable lock folder, /var/lock first), or empty when no folder
// can hold one.
QString lockFilePath(const QString &path);

// Whether the character device `rdev` at canonical `path` is a terminal of
// the system rather than a line: /dev/tty, /dev/console, /dev/ptmx, a
// virtual console, or the terminal this program runs in (its controlling
// terminal, or one its descriptors 0 to 2 lead to).
bool isSystemTerminal(unsigned long long rdev, const QString &path);

// A process that has a device open.
struct Holder {
    int pid = 0; // 0: none found
    QString name;
};
// The first process other than this one that has the character device
// `rdev` open, as far as /proc lets us see: all of
// them as root, a user's own otherwise. The owner of a pty who holds its
// master as well is the line's other end and not counted.
Holder findHolder(unsigned long long rdev);

} // namespace port::unix_device

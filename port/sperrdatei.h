#pragma once

// Other programs' lock files for a serial device (LCK..<name>), read before
// QSerialPort takes its own: QLockFile understands only its own format and
// declares any lock it cannot read, or whose program name it cannot match,
// stale after 30 s of wall-clock time, and would remove the lock of a live
// minicom or gpsd. Built on Unix systems only.

#include "port/device.h"

#include <QString>

#include <sys/types.h>

namespace port::sperrdatei {

struct Inhaber {
    enum class Art {
        Keiner,   // no lock file
        Lebend,   // the process named in it runs
        Verwaist, // the process named in it has ended
        Unlesbar, // no process id in it, or no regular file
    };
    Art art = Art::Keiner;
    pid_t pid = 0;
    // Which file was read, so that only that one is ever removed.
    dev_t dev = 0;
    ino_t ino = 0;
};

// Reads the lock file at `path`: at most a few hundred bytes, without
// following a link or waiting on a pipe. Knows an ASCII process id with or
// without text after it (UUCP's "%10d\n", "%10d minicom root\n", QLockFile's
// "pid\napp\nhost\n...") and a 4-byte binary one.
Inhaber lesen(const QString &path);

// The name the process `pid` runs under (/proc/PID/comm), with anything
// unprintable replaced; empty where the system does not say.
QString programm(pid_t pid);

// Removes the stale lock `inhaber` read at `path`, unless the file there is
// no longer the one that was read. True when it is gone.
bool verwaiste_entfernen(const QString &path, const Inhaber &inhaber);

// Whether the lock files for the device at `path` (and its canonical name,
// if another) let us open it: refuses while another program holds one,
// names a lock that cannot be read, and removes the lock of a process that
// has ended so that QSerialPort can take it.
device::Refusal pruefen(const QString &path, const QString &canonical);

} // namespace port::sperrdatei

#pragma once

// What the serial layer asks of the system beyond QSerialPort: which devices
// may be opened, the honest reason when one is refused, taking a device for
// us alone, and cheap ways to ask and wait for input. unix_device.cpp answers
// on Unix systems, other_device.cpp elsewhere.

#include <QString>

class QSerialPort;

namespace port::device {

struct Refusal {
    QString reason; // empty: nothing against it
    // Joining the device's group (dialout, uucp) would let us open it.
    bool accessDenied = false;

    explicit operator bool() const { return !reason.isEmpty(); }
};

// Before opening the device at `path`: refuses what is no serial line, and
// a device we may not read and write.
Refusal check(const QString &path);
// QSerialPort could not open `path`: says why, in words a user can act on.
Refusal explainFailure(const QString &path, const QSerialPort &serial);
// Right after a successful open: takes the device for us alone and asks the
// driver for short latency. A refusal means the port must be closed again.
Refusal claim(QSerialPort &serial);

// Whether the driver may hold bytes for reading; true when it cannot say.
bool mayHaveInput(const QSerialPort &serial);

enum class Wait { TimedOut, Readable, HungUp };
// Waits up to `ms` for input. Where the system allows, without reading it.
Wait waitForInput(QSerialPort &serial, int ms);

// The open port's descriptor for a signal handler, -1 where there is none.
int descriptor(const QSerialPort &serial);

} // namespace port::device

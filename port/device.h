#pragma once

// What the serial layer asks of the system beyond QSerialPort: which devices
// may be opened, the honest reason when one is refused, taking a device for
// us alone, and the line's own reads, writes and waits once it is open.
// unix_device.cpp and unix_line.cpp answer on Unix systems, other_device.cpp
// elsewhere and in the portable build (BXUSB_PORTABLE), which tries it here.

#include "port/port.h"

#include <QByteArray>
#include <QString>

#include <utility>

class QSerialPort;

namespace port::device {

struct Refusal {
    Refusal() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a reason is a refusal
    Refusal(QString why, bool denied = false) : reason(std::move(why)), accessDenied(denied) { }

    QString reason; // empty: nothing against it
    // Joining the device's group (dialout, uucp) would let us open it.
    bool accessDenied = false;
    // Where rights were missing: the group the device belongs to.
    QString group;
    // Where another process has the device: its id and name.
    int holderPid = 0;
    QString holderName;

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

enum class Wait { timed_out, readable, hung_up };
// Waits up to `ms` for input. Where the system allows, without reading it.
Wait waitForInput(QSerialPort &serial, int ms);

// Once the port is open and configured, the link's exchanges go straight to
// its descriptor: Qt's notifiers are switched off, so nothing reads behind
// our back or wakes the event loop between cycles, and the per-exchange
// path touches no Qt object. Returns what Qt had taken in already (at most
// its read buffer's size), so no byte is lost in the hand-over.
QByteArray takeOver(QSerialPort &serial);
// Reads what is waiting, at most `max` bytes, without waiting. Returns the
// count, 0 when nothing is waiting, -1 on failure with the errno in *error.
int readSome(QSerialPort &serial, char *buffer, int max, int *error);
// Writes all `size` bytes, waiting at most `ms` for room in the driver.
// False on failure, with the errno in *error (0 when it only ran out of time).
bool writeAll(QSerialPort &serial, const char *data, int size, int ms, int *error);
// Discards what the driver holds for reading.
void dropInput(QSerialPort &serial);

// Which device the open port is (its device number), to tell later whether
// its node still stands for it; 0 where the system cannot say.
unsigned long long identity(const QSerialPort &serial);
// After a read or write on the port failed with `error`: whether the node at
// `path` is still there and still the device `identity`, and whether the
// line has hung up.
FailureEvidence evidence(const QSerialPort &serial, const QString &path, unsigned long long identity, int error);

// The open port's descriptor for a signal handler, -1 where there is none.
int descriptor(const QSerialPort &serial);

} // namespace port::device

#include "device.h"

#include <QSerialPort>

// Systems without Unix descriptors: QSerialPort alone decides and waits.

namespace port::device {

Refusal check(const QString &) { return {}; }

Refusal explainFailure(const QString &, const QSerialPort &serial)
{
    // The system's own lock is all there is: a port another program holds
    // shows as access denied.
    if (serial.error() == QSerialPort::PermissionError)
        return {QStringLiteral("wird schon von einem anderen Programm benutzt")};
    return {serial.errorString()};
}

Refusal claim(QSerialPort &) { return {}; }

bool mayHaveInput(const QSerialPort &) { return true; }

Wait waitForInput(QSerialPort &serial, int ms)
{
    return serial.waitForReadyRead(ms) ? Wait::Readable : Wait::TimedOut;
}

int descriptor(const QSerialPort &) { return -1; }

} // namespace port::device

#include "port/device.h"

#include <QSerialPort>

#include <cerrno>

// Systems without Unix descriptors, and the portable build that tries this
// code on Unix: QSerialPort alone decides and waits.

namespace port {

QList<Suspect> suspectsRunning()
{
    return {};
}

} // namespace port

namespace port::device {

Refusal check(const QString &)
{
    return {};
}

Refusal explainFailure(const QString &, const QSerialPort &serial)
{
    // The system's own lock is all there is: a port another program holds
    // shows as access denied.
    if (serial.error() == QSerialPort::PermissionError)
        return {QStringLiteral("wird schon von einem anderen Programm benutzt")};
    // The system's message is in the system's language; the kind is enough.
    switch (serial.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {QStringLiteral("Gerät nicht vorhanden")};
    case QSerialPort::UnsupportedOperationError:
        return {QStringLiteral("der Treiber kann 4800 Baud, 8N1 nicht einstellen")};
    default:
        return {QStringLiteral("lässt sich nicht öffnen (Fehler %1)").arg(int(serial.error()))};
    }
}

Refusal claim(QSerialPort &)
{
    return {};
}

Wait waitForInput(QSerialPort &serial, int ms)
{
    if (serial.bytesAvailable() > 0)
        return Wait::readable;
    return serial.waitForReadyRead(ms) ? Wait::readable : Wait::timed_out;
}

// Without a descriptor of our own, the exchanges go through QSerialPort;
// the instance's thread opens it, so its objects are used where they live.
QByteArray takeOver(QSerialPort &)
{
    return {};
}

int readSome(QSerialPort &serial, char *buffer, int max, int *error)
{
    if (serial.bytesAvailable() <= 0)
        serial.waitForReadyRead(0);
    const qint64 n = serial.read(buffer, max);
    if (n >= 0)
        return int(n);
    *error = EIO;
    return -1;
}

bool writeAll(QSerialPort &serial, const char *data, int size, int ms, int *error)
{
    *error = 0;
    if (serial.write(data, size) != size) {
        *error = EIO;
        return false;
    }
    return serial.waitForBytesWritten(ms) || serial.bytesToWrite() == 0;
}

void dropInput(QSerialPort &serial)
{
    serial.readAll();
    serial.clear(QSerialPort::Input);
}

unsigned long long identity(const QSerialPort &)
{
    return 0;
}

FailureEvidence evidence(const QSerialPort &serial, const QString &, unsigned long long, int error)
{
    FailureEvidence e;
    e.error = error;
    // An unplugged adapter shows as a resource error.
    e.hungUp = serial.error() == QSerialPort::ResourceError || !serial.isOpen();
    return e;
}

int descriptor(const QSerialPort &)
{
    return -1;
}

} // namespace port::device

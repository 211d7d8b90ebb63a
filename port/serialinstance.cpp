#include "serialinstance.h"

#include <cstring>

#if defined(Q_OS_UNIX)
#include "unix_device.h"
#endif

namespace port {

void SerialInstance::refuse(const QString &reason, bool accessDenied)
{
    m_reason = reason;
    m_accessDenied = accessDenied;
}

int SerialInstance::opencom(const char *settings)
{
    // A retry after a failed probe finds our own handle still open.
    closecom();
    m_vanished = false;
    m_device.clear();
    refuse({});

    const int nr = portNumberFromSettings(settings);
    if (nr <= 0) {
        refuse(QStringLiteral("ungültige Einstellungen"));
        return 0;
    }
    m_device = deviceForPort(nr);
    if (m_device.isEmpty()) {
        refuse(QStringLiteral("kein Gerät gefunden"));
        return 0;
    }
#if defined(Q_OS_UNIX)
    bool denied = false;
    if (const QString why = unix_device::check(m_device, &denied); !why.isEmpty()) {
        refuse(why, denied);
        return 0;
    }
#endif

    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(m_device);
    serial->setBaudRate(QSerialPort::Baud4800);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!serial->open(QIODevice::ReadWrite)) {
        // Qt locks the device for exclusive use; a lock held elsewhere shows
        // as a permission error although we have the rights.
        const bool lockHeld = serial->error() == QSerialPort::PermissionError
#if defined(Q_OS_UNIX)
                              && unix_device::accessible(m_device)
#endif
            ;
        if (lockHeld)
            refuse(QStringLiteral("wird schon von einem anderen Programm benutzt"));
        else
            refuse(serial->errorString(), serial->error() == QSerialPort::PermissionError);
        return 0;
    }
#if defined(Q_OS_UNIX)
    unix_device::requestLowLatency(static_cast<int>(serial->handle()));
#endif
    // Whatever the device sent before we were listening is not an answer.
    serial->clear(QSerialPort::Input);
    serial->clearError();
    m_port = std::move(serial);
    return 1;
}

void SerialInstance::dtr(int state)
{
    if (!usable())
        return;
    // A pty has no modem lines; that is no reason to fail.
    m_port->setDataTerminalReady(state != 0);
    m_port->clearError();
}

void SerialInstance::noteError()
{
    if (!m_port)
        return;
    // An unplugged adapter shows as a resource error; a hung-up line fails
    // every read and write from then on.
    switch (m_port->error()) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
        m_vanished = true;
        break;
    default:
        m_vanished = m_vanished || !m_port->isOpen();
        break;
    }
    m_port->clearError();
}

void SerialInstance::sendstring(const char *text)
{
    if (!usable())
        return;
    m_port->write(text, static_cast<qint64>(std::strlen(text)));
    // Hand the bytes to the driver now: a few bytes go in one write, and only
    // a full driver buffer makes us wait for room.
    m_port->flush();
    if (m_port->bytesToWrite() > 0)
        m_port->waitForBytesWritten(100);
    noteError();
}

int SerialInstance::inbuffer()
{
    if (!usable())
        return 0;
    // Pull in what the driver holds, without waiting. Asking the driver how
    // much it holds is far cheaper than a poll, and this runs once a byte.
#if defined(Q_OS_UNIX)
    if (unix_device::pending(static_cast<int>(m_port->handle())) != 0) {
        m_port->waitForReadyRead(0);
        noteError();
    }
#else
    m_port->waitForReadyRead(0);
    noteError();
#endif
    return m_port ? static_cast<int>(m_port->bytesAvailable()) : 0;
}

void SerialInstance::waitForInput(int ms)
{
    if (!usable())
        return;
#if defined(Q_OS_UNIX)
    // A plain poll on the descriptor; the next inbuffer() pulls the bytes in.
    // Only a hang-up or error needs Qt to look, so it can report it.
    if (unix_device::waitReadable(static_cast<int>(m_port->handle()), ms) == unix_device::Wait::HungUp) {
        m_port->waitForReadyRead(0);
        noteError();
        m_vanished = true;
    }
#else
    m_port->waitForReadyRead(ms);
    noteError();
#endif
}

int SerialInstance::readbyte()
{
    if (!m_port || m_port->bytesAvailable() <= 0)
        return 0;
    char c = 0;
    m_port->getChar(&c);
    return static_cast<unsigned char>(c);
}

void SerialInstance::clearbuffer()
{
    if (!usable())
        return;
    m_port->readAll();
    m_port->clear(QSerialPort::Input);
    m_port->clearError();
}

void SerialInstance::closecom()
{
    if (m_port) {
        m_port->close();
        m_port.reset();
    }
}

} // namespace port

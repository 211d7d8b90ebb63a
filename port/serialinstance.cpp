#include "serialinstance.h"

#include <cstring>

namespace port {

void SerialInstance::refuse(const device::Refusal &why)
{
    m_reason = why.reason;
    m_accessDenied = why.accessDenied;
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
        refuse({QStringLiteral("ungültige Einstellungen")});
        return 0;
    }
    m_device = deviceForPort(nr);
    if (m_device.isEmpty()) {
        refuse({QStringLiteral("kein Gerät gefunden")});
        return 0;
    }
    if (const device::Refusal why = device::check(m_device)) {
        refuse(why);
        return 0;
    }

    auto serial = std::make_unique<QSerialPort>();
    serial->setPortName(m_device);
    // A device that floods must not grow our memory: Qt stops reading once
    // this much waits unread, and the driver's own buffer takes the rest.
    serial->setReadBufferSize(readBufferBytes);
    serial->setBaudRate(QSerialPort::Baud4800);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    serial->setFlowControl(QSerialPort::NoFlowControl);
    if (!serial->open(QIODevice::ReadWrite)) {
        refuse(device::explainFailure(m_device, *serial));
        return 0;
    }
    if (const device::Refusal why = device::claim(*serial)) {
        serial->close();
        refuse(why);
        return 0;
    }
    // Whatever the device sent before we were listening is not an answer.
    serial->clear(QSerialPort::Input);
    serial->clearError();
    m_port = std::move(serial);
    publishDescriptor(m_nr, device::descriptor(*m_port));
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
    // Pull in what the driver holds, without waiting: one read of at most
    // what the bounded buffer has room for, and none once it is full.
    if (m_port->bytesAvailable() < m_port->readBufferSize() && device::mayHaveInput(*m_port)) {
        m_port->waitForReadyRead(0);
        noteError();
    }
    return m_port ? static_cast<int>(m_port->bytesAvailable()) : 0;
}

void SerialInstance::waitForInput(int ms)
{
    if (!usable())
        return;
    if (device::waitForInput(*m_port, ms) == device::Wait::HungUp) {
        // Only a hang-up needs Qt to look, so it can report it.
        m_port->waitForReadyRead(0);
        noteError();
        m_vanished = true;
        return;
    }
    noteError();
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
        // Withdrawn first: a signal handler must never find a descriptor
        // that is already closed and maybe taken by something else.
        publishDescriptor(m_nr, -1);
        m_port->close();
        m_port.reset();
    }
}

} // namespace port

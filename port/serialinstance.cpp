#include "port/serialinstance.h"

#include <algorithm>
#include <cstring>

namespace port {

void SerialInstance::refuse(const device::Refusal &why)
{
    m_refusal = why;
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
    // A device that floods must not grow our memory where Qt does the
    // reads: it stops once this much waits unread, and the driver's own
    // buffer takes the rest.
    serial->setReadBufferSize(readBytesMax);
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
    // Whatever the device sent before we were listening is not an answer,
    // nor is anything Qt read of it before the hand-over.
    serial->clear(QSerialPort::Input);
    serial->clearError();
    device::takeOver(*serial);
    m_identity = device::identity(*serial);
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

void SerialInstance::noteFailure(int error)
{
    // A flaky adapter fails a read now and then and answers the next
    // command; only a device that is really gone is given up at once.
    if (m_port && !m_vanished && deviceGone(device::evidence(*m_port, m_device, m_identity, error)))
        m_vanished = true;
}

bool SerialInstance::sendstring(const char *text)
{
    // Tried even on a vanished device: a last "off" costs nothing.
    if (!m_port)
        return false;
    int error = 0;
    if (device::writeAll(*m_port, text, int(std::strlen(text)), writeWaitMs, &error))
        return true;
    if (error != 0)
        noteFailure(error);
    return false;
}

int SerialInstance::lesen(char *buffer, int max)
{
    if (!usable() || max <= 0)
        return 0;
    max = std::min(max, readBytesMax);
    int error = 0;
    const int n = device::readSome(*m_port, buffer, max, &error);
    if (n < 0)
        noteFailure(error);
    return n;
}

void SerialInstance::waitForInput(int ms)
{
    if (!usable())
        return;
    if (device::waitForInput(*m_port, ms) == device::Wait::hung_up)
        m_vanished = true;
}

void SerialInstance::clearbuffer()
{
    if (!usable())
        return;
    device::dropInput(*m_port);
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

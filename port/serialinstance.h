#pragma once

#include "device.h"
#include "port.h"

#include <QByteArray>
#include <QSerialPort>

#include <memory>

namespace port {

// A port instance on QSerialPort, used in blocking mode: nothing here relies
// on an event loop, so the link may run it on the GUI thread between events
// or on a worker thread. The QSerialPort lives in the thread that opened it.
class SerialInstance final : public Instance {
public:
    // What Qt holds unread at most; a flooding device waits in the driver.
    static constexpr qint64 readBufferBytes = 4096;

    // `nr` is the instance's number, 1 or 2, whose descriptor it publishes
    // for descriptorForSignalHandler(); 0 for one that is neither.
    explicit SerialInstance(int nr = 0) : m_nr(nr) {}

    int opencom(const char *settings) override;
    void dtr(int state) override;
    void sendstring(const char *text) override;
    int inbuffer() override;
    int readbyte() override;
    void clearbuffer() override;
    void closecom() override;

    void waitForInput(int ms) override;
    bool vanished() const override { return m_vanished; }

    QString device() const override { return m_device; }
    QString failureReason() const override { return m_reason; }
    bool accessDenied() const override { return m_accessDenied; }

private:
    bool usable() const { return m_port && m_port->isOpen() && !m_vanished; }
    void refuse(const device::Refusal &why);
    void noteError();

    int m_nr;
    std::unique_ptr<QSerialPort> m_port;
    bool m_vanished = false;
    QString m_device;
    QString m_reason;
    bool m_accessDenied = false;
};

// Keeps the descriptor of instance `nr` for descriptorForSignalHandler().
void publishDescriptor(int nr, int fd);

} // namespace port

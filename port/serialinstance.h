#pragma once

#include "port.h"

#include <QByteArray>
#include <QSerialPort>

#include <memory>

namespace port {

// A port instance on QSerialPort, used in blocking mode: the link runs on the
// GUI thread between events, so nothing here relies on an event loop.
class SerialInstance final : public Instance {
public:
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
    void refuse(const QString &reason, bool accessDenied = false);
    void noteError();

    std::unique_ptr<QSerialPort> m_port;
    bool m_vanished = false;
    QString m_device;
    QString m_reason;
    bool m_accessDenied = false;
};

} // namespace port

#pragma once

#include "port/device.h"
#include "port/port.h"

#include <QSerialPort>

#include <memory>

namespace port {

// A port instance on QSerialPort. Qt opens, configures, locks and closes
// the port; the exchanges in between read and write its descriptor
// directly (see device::takeOver()), with no notifier armed and nothing
// relying on an event loop. Its thread opens, uses and closes it.
class SerialInstance final : public Instance {
public:
    // How long a write waits for room in the driver.
    static constexpr int writeWaitMs = 100;

    // `nr` is the instance's number, 1 or 2, whose descriptor it publishes
    // for descriptorForSignalHandler(); 0 for one that is neither.
    explicit SerialInstance(int nr = 0) : m_nr(nr) { }

    int opencom(const char *settings) override;
    void dtr(int state) override;
    bool sendstring(const char *text) override;
    int lesen(char *buffer, int max) override;
    void clearbuffer() override;
    void closecom() override;

    void waitForInput(int ms) override;
    bool vanished() const override { return m_vanished; }

    QString device() const override { return m_device; }
    QString failureReason() const override { return m_refusal.reason; }
    bool accessDenied() const override { return m_refusal.accessDenied; }
    QString deviceGroup() const override { return m_refusal.group; }
    int holderPid() const override { return m_refusal.holderPid; }
    QString holderName() const override { return m_refusal.holderName; }

private:
    bool usable() const { return m_port && !m_vanished; }
    void refuse(const device::Refusal &why);
    // A read or write failed with `error`: gone, or just one bad exchange?
    void noteFailure(int error);

    int m_nr;
    std::unique_ptr<QSerialPort> m_port;
    unsigned long long m_identity = 0;
    bool m_vanished = false;
    QString m_device;
    device::Refusal m_refusal;
};

// Keeps the descriptor of instance `nr` for descriptorForSignalHandler().
void publishDescriptor(int nr, int fd);

} // namespace port

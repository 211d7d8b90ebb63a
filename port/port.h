#pragma once

// The serial port layer: two independent port instances with the classic
// DLL-style operations, plus the few extras the link needs to wait without
// spinning, to read without a notifier in between and to tell a device that
// has gone away from one whose line merely faltered.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace port {

// One port instance. The real one sits on QSerialPort; tests put a scripted
// fake in its place with setInstance(). An instance is opened, used and
// closed by one thread; the two instances may run on two threads at once.
class Instance {
public:
    virtual ~Instance() = default;

    // What one lesen() takes at most; a flooding device waits in the driver.
    static constexpr int readBytesMax = 4096;

    // > 0: open; <= 0: refused. Only "COM<n>:4800,n,8,1" is accepted.
    virtual int opencom(const char *settings) = 0;
    virtual void dtr(int state) = 0;
    // Hands the text to the driver. False when not all of it could be
    // written: the port is closed, or the write failed (then vanished()
    // says whether the device has gone). A device that has gone is still
    // tried: it costs nothing.
    virtual bool sendstring(const char *text) = 0;
    // Takes what has arrived, without waiting: at most `max` bytes (and at
    // most readBytesMax) into `buffer`. Returns the count, 0 when nothing is
    // waiting or the port is closed, and -1 when the read failed (then
    // vanished() says whether the device has gone).
    virtual int lesen(char *buffer, int max) = 0;
    // Discards all received bytes still waiting.
    virtual void clearbuffer() = 0;
    virtual void closecom() = 0;

    // Blocks until bytes can be read or `ms` milliseconds have passed,
    // whichever comes first. Returns at once on a closed or vanished port,
    // and when bytes are already waiting.
    virtual void waitForInput(int ms) = 0;
    // True once the device behind an open port has disappeared (unplugged,
    // hung up, its node gone or taken by another device). Cleared by the
    // next open.
    virtual bool vanished() const = 0;

    // Diagnostics of the last open: the device path it resolved to (empty if
    // none was found) and, if it was refused, the reason.
    virtual QString device() const = 0;
    virtual QString failureReason() const = 0;
    // True when the last open was refused for lack of access rights that
    // joining the device's group would give: the device belongs to the group
    // dialout (or uucp), that group may read and write it, and the user is
    // not in it. False for every other refusal, a root-only device included,
    // so that the hint to join the group is only given where it helps.
    virtual bool accessDenied() const = 0;
    // Where the last open was refused for want of rights: the device's
    // group. Where another process has the device: its id and name, as far
    // as the system lets us see (0 and empty otherwise).
    virtual QString deviceGroup() const { return {}; }
    virtual int holderPid() const { return 0; }
    virtual QString holderName() const { return {}; }
};

// What is known about a device right after a read or write on it failed.
struct FailureEvidence {
    int error = 0;            // the errno of the failed call
    bool nodeMissing = false; // its device node no longer exists
    bool otherDevice = false; // the node now stands for another device
    bool hungUp = false;      // the line reports a hang-up
};
// Whether that failure means the device has gone. A plain I/O error (a
// flaky USB adapter, a glitch on the bus) does not: the device is still
// there and may answer the next command.
bool deviceGone(const FailureEvidence &evidence);

// The instance with number 1 or 2; there are no others.
Instance &instance(int nr);
// Replaces instance 1 or 2 (for tests); nullptr restores the real one.
void setInstance(int nr, std::unique_ptr<Instance> replacement);

// The system's millisecond tick count: unsigned 32 bits, wrapping. Counted
// from the program's start; safe from any thread.
std::uint32_t GetTickCount();
// Replaces the clock (for tests, while no port is in use); an empty
// function restores the system's.
void setClock(std::function<std::uint32_t()> clock);

// The port number of a settings string of the exact form "COM<n>:4800,n,8,1",
// or 0 when the string is not of that form.
int portNumberFromSettings(const char *settings);

// The device that COM<nr> stands for right now. On Windows that is the
// system's COM<nr>. Elsewhere it is the first that exists of: the link
// com<nr> in portsFolder(), /dev/ttyUSB<nr-1>, /dev/ttyACM<nr-1>. Empty when
// there is none.
QString deviceForPort(int nr);
// What the system says of a serial port, as far as it knows.
struct PortInfo {
    int number = 0; // the port number that reaches it; 0 when none does
    QString device;
    QString description;
    QString manufacturer;
    QString serialNumber;
    int vendorId = -1; // USB ids, -1 when unknown
    int productId = -1;
};
// COM<nr>'s device and what the system says of it.
PortInfo describePort(int nr);
// The serial ports there are now, with the number 1..9 that reaches each,
// those reached by a number first.
QList<PortInfo> portsFoundNow();

// A running process known to take serial adapters for itself: brltty
// (Braille displays) claims many USB-serial adapters, ModemManager probes
// every new serial device as a modem. Found by name, which the system shows
// every user, also where it hides which devices a root process holds.
struct Suspect {
    int pid = 0;
    QString name;
};
// Those that run now; none on systems where we cannot tell.
QList<Suspect> suspectsRunning();

// The places deviceForPort() looks at for COM<nr>, in order.
QStringList candidatesForPort(int nr);
// $XDG_CONFIG_HOME/bautrix-usb/ports (by default ~/.config/bautrix-usb/ports).
QString portsFolder();

// The descriptors of the open instances, -1 when closed; read from a signal
// handler. `nr` is 1 or 2; anything else, and every instance on Windows, is
// -1. Lock-free: set after a successful opencom(), withdrawn before
// closecom() closes the port.
int descriptorForSignalHandler(int nr);

} // namespace port

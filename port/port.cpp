#include "port/port.h"
#include "port/serialinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSerialPortInfo>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace port {

namespace {

std::atomic<int> openDescriptors[2] {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only read lock-free atomics");

struct Instances {
    std::array<SerialInstance, 2> real {SerialInstance(1), SerialInstance(2)};
    std::array<std::unique_ptr<Instance>, 2> replacement;
};

Instances &instances()
{
    static Instances all;
    return all;
}

std::function<std::uint32_t()> &clockOverride()
{
    static std::function<std::uint32_t()> clock;
    return clock;
}

// Started before main(), so no thread ever finds it unstarted.
const QElapsedTimer programStart = [] {
    QElapsedTimer t;
    t.start();
    return t;
}();

} // namespace

void publishDescriptor(int nr, int fd)
{
    if (nr == 1 || nr == 2)
        openDescriptors[nr - 1].store(fd);
}

int descriptorForSignalHandler(int nr)
{
    if (nr != 1 && nr != 2)
        return -1;
    return openDescriptors[nr - 1].load();
}

Instance &instance(int nr)
{
    Q_ASSERT_X(nr == 1 || nr == 2, "port::instance", "only instances 1 and 2 exist");
    Instances &all = instances();
    const std::size_t i = nr == 2 ? 1 : 0;
    if (all.replacement[i])
        return *all.replacement[i];
    return all.real[i];
}

void setInstance(int nr, std::unique_ptr<Instance> replacement)
{
    Q_ASSERT_X(nr == 1 || nr == 2, "port::setInstance", "only instances 1 and 2 exist");
    instances().replacement[nr == 2 ? 1 : 0] = std::move(replacement);
}

std::uint32_t GetTickCount()
{
    if (const auto &clock = clockOverride())
        return clock();
    return static_cast<std::uint32_t>(programStart.elapsed());
}

void setClock(std::function<std::uint32_t()> clock)
{
    clockOverride() = std::move(clock);
}

bool deviceGone(const FailureEvidence &e)
{
    // ENODEV and ENXIO are what a driver says once its device is unbound.
    return e.nodeMissing || e.otherDevice || e.hungUp || e.error == ENODEV || e.error == ENXIO;
}

int portNumberFromSettings(const char *settings)
{
    // By hand rather than with a shared regular expression: both instances'
    // threads may open at once.
    if (!settings || std::strncmp(settings, "COM", 3) != 0)
        return 0;
    const char *p = settings + 3;
    if (*p < '1' || *p > '9')
        return 0;
    int nr = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits)
        nr = nr * 10 + (*p - '0');
    return std::strcmp(p, ":4800,n,8,1") == 0 ? nr : 0;
}

QString portsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/bautrix-usb/ports");
}

QStringList candidatesForPort(int nr)
{
    if (nr <= 0)
        return {};
#if defined(Q_OS_WIN)
    return {QStringLiteral("COM%1").arg(nr)};
#else
    // A user's own link comes first, so a number can be pinned to one adapter.
    return {portsFolder() + QStringLiteral("/com%1").arg(nr), QStringLiteral("/dev/ttyUSB%1").arg(nr - 1),
            QStringLiteral("/dev/ttyACM%1").arg(nr - 1)};
#endif
}

QString deviceForPort(int nr)
{
    const QStringList candidates = candidatesForPort(nr);
#if defined(Q_OS_WIN)
    return candidates.value(0);
#else
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isSymLink()) {
            // A dangling link still names the device it was meant for.
            const QString target = info.canonicalFilePath();
            return target.isEmpty() ? info.symLinkTarget() : target;
        }
        if (info.exists())
            return info.absoluteFilePath();
    }
    return {};
#endif
}

} // namespace port

namespace port {

namespace {

// The name a port goes by in deviceForPort()'s answers.
QString deviceOf(const QSerialPortInfo &info)
{
#if defined(Q_OS_WIN)
    return info.portName();
#else
    const QString canonical = QFileInfo(info.systemLocation()).canonicalFilePath();
    return canonical.isEmpty() ? info.systemLocation() : canonical;
#endif
}

PortInfo fromInfo(const QSerialPortInfo &info)
{
    PortInfo p;
    p.device = deviceOf(info);
    p.description = info.description();
    p.manufacturer = info.manufacturer();
    p.serialNumber = info.serialNumber();
    if (info.hasVendorIdentifier())
        p.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier())
        p.productId = info.productIdentifier();
    return p;
}

// Each device that a number 1..9 reaches now, with the lowest such number.
QHash<QString, int> reachedDevices()
{
    QHash<QString, int> reached;
    for (int n = 1; n <= 9; ++n) {
        const QString d = deviceForPort(n);
#if !defined(Q_OS_WIN)
        if (d.isEmpty() || !QFileInfo::exists(d))
            continue;
#endif
        if (!d.isEmpty() && !reached.contains(d))
            reached.insert(d, n);
    }
    return reached;
}

} // namespace

PortInfo describePort(int nr)
{
    PortInfo p;
    p.number = nr;
    p.device = deviceForPort(nr);
    if (p.device.isEmpty())
        return p;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        if (deviceOf(info).compare(p.device, Qt::CaseInsensitive) == 0) {
            p = fromInfo(info);
            p.number = nr;
            break;
        }
    }
    return p;
}

QList<PortInfo> portsFoundNow()
{
    QHash<QString, int> reached = reachedDevices();
    QList<PortInfo> found;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        PortInfo p = fromInfo(info);
        p.number = reached.take(p.device);
        found.append(p);
    }
    // Devices the system does not list as serial ports (ptys, say) that a
    // number reaches all the same.
    for (auto it = reached.cbegin(); it != reached.cend(); ++it) {
        PortInfo p;
        p.device = it.key();
        p.number = it.value();
        found.append(p);
    }
    std::sort(found.begin(), found.end(), [](const PortInfo &a, const PortInfo &b) {
        const int na = a.number ? a.number : 100, nb = b.number ? b.number : 100;
        return na != nb ? na < nb : a.device < b.device;
    });
    return found;
}

} // namespace port

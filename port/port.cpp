#include "port.h"
#include "serialinstance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>
#include <atomic>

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
    static QElapsedTimer since;
    if (!since.isValid())
        since.start();
    return static_cast<std::uint32_t>(since.elapsed());
}

void setClock(std::function<std::uint32_t()> clock)
{
    clockOverride() = std::move(clock);
}

int portNumberFromSettings(const char *settings)
{
    if (!settings)
        return 0;
    static const QRegularExpression form(QStringLiteral("^COM([1-9][0-9]{0,2}):4800,n,8,1$"));
    const auto m = form.match(QString::fromLatin1(settings));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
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

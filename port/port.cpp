#include "port.h"
#include "serialinstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <array>

namespace port {

namespace {

struct Instances {
    std::array<SerialInstance, 2> real;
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

Instance &instance(int nr)
{
    Instances &all = instances();
    const std::size_t i = nr == 2 ? 1 : 0;
    if (all.replacement[i])
        return *all.replacement[i];
    return all.real[i];
}

void setInstance(int nr, std::unique_ptr<Instance> replacement)
{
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
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/bautrix-usb/ports");
}

QString deviceForPort(int nr)
{
    if (nr <= 0)
        return {};
#if defined(Q_OS_WIN)
    return QStringLiteral("COM%1").arg(nr);
#else
    // A user's own link wins, so a number can be pinned to one adapter.
    const QFileInfo link(portsFolder() + QStringLiteral("/com%1").arg(nr));
    if (link.isSymLink()) {
        const QString target = link.canonicalFilePath();
        return target.isEmpty() ? link.symLinkTarget() : target;
    }
    if (link.exists())
        return link.absoluteFilePath();
    for (const char *stem : {"/dev/ttyUSB", "/dev/ttyACM"}) {
        const QString candidate = QString::fromLatin1(stem) + QString::number(nr - 1);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
#endif
}

} // namespace port

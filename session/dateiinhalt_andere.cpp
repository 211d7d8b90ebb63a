// Where there are no POSIX descriptors: the name is checked, then read
// within the bound.

#include "session/dateiinhalt.h"

#include <QFile>
#include <QFileInfo>

namespace bxsession {

bool systemdatei(int fd)
{
    Q_UNUSED(fd)
    return false;
}

QString systemdatei_text()
{
    return QStringLiteral("eine Datei des Systems, keine gewöhnliche Datei");
}

Dateiinhalt dateiinhalt(const QString &pfad, qsizetype max_bytes)
{
    Dateiinhalt d;
    const QFileInfo info(pfad);
    if (!info.exists()) {
        d.fehler = QStringLiteral("Datei nicht gefunden");
        return d;
    }
    if (!info.isFile()) {
        d.fehler = QStringLiteral("keine gewöhnliche Datei");
        return d;
    }
    QFile datei(pfad);
    if (!datei.open(QIODevice::ReadOnly)) {
        d.fehler = QStringLiteral("nicht lesbar (%1)").arg(datei.errorString());
        return d;
    }
    d.bytes = datei.read(max_bytes + 1);
    if (datei.error() != QFileDevice::NoError) {
        d.fehler = QStringLiteral("nicht lesbar (%1)").arg(datei.errorString());
        d.bytes.clear();
    }
    return d;
}

} // namespace bxsession

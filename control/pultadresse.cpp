#include "control/pultadresse.h"

#include <QStandardPaths>

namespace bxcontrol {

namespace {

#ifndef Q_OS_WIN
// The panel's private folder in the user's runtime folder.
QString pult_ordner()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) + QStringLiteral("/bautrix-usb");
}
#endif

} // namespace

QString standard_adresse()
{
#ifdef Q_OS_WIN
    QString benutzer = qEnvironmentVariable("USERNAME");
    if (benutzer.isEmpty())
        benutzer = QStringLiteral("unbekannt");
    return QStringLiteral("bautrix-usb-control-%1").arg(benutzer);
#else
    return pult_ordner() + QStringLiteral("/control");
#endif
}

QString adresse_aufloesen(const QString &adresse)
{
#ifndef Q_OS_WIN
    if (!adresse.contains(QLatin1Char('/')))
        return pult_ordner() + QLatin1Char('/') + adresse;
#endif
    return adresse;
}

} // namespace bxcontrol

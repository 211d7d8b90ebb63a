#include "app/uebersetzung.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator *qt_deutsch_laden(QCoreApplication &app)
{
    auto *uebersetzer = new QTranslator(&app);
    // By name, not by the user's locale: qtbase_de, whatever LANG says.
    if (!uebersetzer->load(QStringLiteral("qtbase_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(uebersetzer)) {
        delete uebersetzer;
        return nullptr;
    }
    return uebersetzer;
}

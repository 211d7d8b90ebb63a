#pragma once

// Keeps what the program remembers between runs (QSettings) out of the
// user's own settings for the whole test run.

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

inline QString einstellungen_umlenken()
{
    static QTemporaryDir ordner;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, ordner.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, ordner.path());
    return ordner.path();
}

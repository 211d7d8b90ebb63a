#pragma once

// Qt's own words (file dialogs, "Ja"/"Nein", "Strg+G", "Über Qt") in German.
// The panel speaks German whatever the user's locale, so Qt's part of it
// does too.

class QCoreApplication;
class QTranslator;

// Loads Qt's German translation from Qt's translations folder and installs
// it in `app`, which owns it then. Null when Qt has no German translation
// installed (Debian: qt6-translations-l10n); the texts stay English then.
QTranslator *qt_deutsch_laden(QCoreApplication &app);

#include "session/texte.h"

namespace bxsession {

namespace {

QString ungueltig(const QString &was)
{
    return QStringLiteral("Ungültiger Wert: %1.").arg(was);
}

} // namespace

QString zu_lang_text(qsizetype max_bytes)
{
    return QStringLiteral("Zeile länger als %1 Bytes.").arg(max_bytes);
}

QString unbekannter_befehl_text(const QString &name)
{
    return QStringLiteral("Unbekannter Befehl \"%1\".").arg(name);
}

QString ganzzahl_text(const QString &feld, int von, int bis)
{
    return ungueltig(QStringLiteral("\"%1\" muss eine ganze Zahl von %2 bis %3 sein")
                         .arg(feld, QString::number(von), QString::number(bis)));
}

QString richtung_text()
{
    return ungueltig(QStringLiteral("\"dir\" muss \"a\", \"r\" oder \"l\" sein"));
}

QString richtungen_text()
{
    return ungueltig(QStringLiteral("\"dirs\" muss 1 bis 8 Zeichen aus \"a\", \"r\", \"l\" und \"-\" haben"));
}

QString schalter_text()
{
    return ungueltig(QStringLiteral("\"on\" muss true oder false sein"));
}

QString wachhund_text(int min_ms, int max_ms)
{
    return ungueltig(QStringLiteral("\"ms\" muss -1, 0 oder %1 bis %2 sein").arg(min_ms).arg(max_ms));
}

} // namespace bxsession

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

QString stopp_text(Ursache ursache, const QList<int> &motoren)
{
    QString warum;
    switch (ursache) {
    case Ursache::taste:
        // Whoever pressed it stopped everything, not just what ran.
        return QStringLiteral("Alle Motoren aus: F12");
    case Ursache::programm:
        warum = QStringLiteral("Stopp von einem Programm");
        break;
    case Ursache::wachhund:
        warum = QStringLiteral("Wachhund eines Programms");
        break;
    case Ursache::fenster:
        warum = QStringLiteral("Anzeige reagiert nicht");
        break;
    case Ursache::verlust:
        warum = QStringLiteral("Interface verloren");
        break;
    case Ursache::signal:
        warum = QStringLiteral("Signal zum Beenden");
        break;
    case Ursache::ende:
        warum = QStringLiteral("Programmende");
        break;
    case Ursache::endschalter:
        warum = QStringLiteral("Endschalter");
        break;
    case Ursache::grenze:
        warum = QStringLiteral("Laufzeit überschritten");
        break;
    case Ursache::ablauf:
        warum = QStringLiteral("Ablauf");
        break;
    }
    QStringList nummern;
    for (int nr : motoren)
        nummern << QString::number(nr);
    const QString welche = motoren.size() == 1 ? QStringLiteral("Motor %1").arg(nummern.constFirst())
                                               : QStringLiteral("Motoren %1").arg(nummern.join(QStringLiteral(", ")));
    return QStringLiteral("%1 aus: %2").arg(welche, warum);
}

} // namespace bxsession

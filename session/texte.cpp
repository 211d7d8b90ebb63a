#include "session/texte.h"

#include <QLocale>

#include <algorithm>

namespace bxsession {

namespace {

QString ungueltig(const QString &was)
{
    return QStringLiteral("Ungültiger Wert: %1.").arg(was);
}

// Why motors were stopped, in a word or two.
QString ursache_wort(Ursache ursache)
{
    switch (ursache) {
    case Ursache::taste:
        return QStringLiteral("F12");
    case Ursache::programm:
        return QStringLiteral("Stopp von einem Programm");
    case Ursache::wachhund:
        return QStringLiteral("Wachhund eines Programms");
    case Ursache::fenster:
        return QStringLiteral("Anzeige reagiert nicht");
    case Ursache::verlust:
        return QStringLiteral("Interface verloren");
    case Ursache::signal:
        return QStringLiteral("Signal zum Beenden");
    case Ursache::ende:
        return QStringLiteral("Programmende");
    case Ursache::endschalter:
        return QStringLiteral("Endschalter");
    case Ursache::grenze:
        return QStringLiteral("Laufzeit überschritten");
    case Ursache::ablauf:
        return QStringLiteral("Ablauf");
    }
    return {};
}

} // namespace

QString riegel_grund(Ursache ursache)
{
    return ursache == Ursache::grenze ? QStringLiteral("Laufzeit") : ursache_wort(ursache);
}

QString riegel_tipp(const Riegel &riegel)
{
    return QStringLiteral(
               "Gestoppt (%1): Programme können ihn erst nach %2 wieder starten; ein Klick hier startet ihn.")
        .arg(riegel_grund(riegel.ursache),
             von_person(riegel.ursache) ? QStringLiteral("„bautrix-ctl stop“") : QStringLiteral("einem „aus“"));
}

QString riegel_text(int motor, const Riegel &riegel, const Modell &modell)
{
    if (von_person(riegel.ursache))
        return QStringLiteral("Alle Motoren wurden am Pult gestoppt (%1): freigeben mit „bautrix-ctl stop“ oder "
                              "einem Klick im Pult.")
            .arg(riegel_grund(riegel.ursache));
    const QString wie = riegel.richtung == Richtung::aus ? QStringLiteral("erst „aus“, dann wieder an")
                                                         : QStringLiteral("erst „aus“ oder die andere Richtung");
    return QStringLiteral("%1 ist gestoppt (%2): %3.").arg(modell.motor_name(motor), riegel_grund(riegel.ursache), wie);
}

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

QString name_text(const QString &feld)
{
    return ungueltig(QStringLiteral("\"%1\" muss ein Text von 1 bis 64 Zeichen sein").arg(feld));
}

QString skaliert_text()
{
    return ungueltig(QStringLiteral("\"scaled\" muss true oder false sein"));
}

QString unbekannter_name_text(const QString &was, const QString &name)
{
    return ungueltig(QStringLiteral("%1 \"%2\" gibt es nicht").arg(was, name.left(64)));
}

QString stopp_text(Ursache ursache, const QList<int> &motoren)
{
    return stopp_text(ursache, motoren, Modell {}, {});
}

QString sperre_text(const Sperre &sperre, const Modell &modell)
{
    QString warum;
    if (sperre.ursache == Ursache::grenze)
        warum = QStringLiteral("Laufzeit %1 s überschritten").arg(QLocale(QLocale::German).toString(sperre.max_s));
    else if (sperre.gelesen)
        warum = QStringLiteral("Endschalter %1").arg(modell.eingang_name(sperre.eingang));
    else
        warum = QStringLiteral("Endschalter %1 nicht lesbar").arg(modell.eingang_name(sperre.eingang));
    return QStringLiteral("%1 aus: %2").arg(modell.motor_name(sperre.motor), warum);
}

QString stopp_text(Ursache ursache, const QList<int> &motoren, const Modell &modell, const QList<Sperre> &sperren)
{
    if (!sperren.isEmpty()) {
        QStringList teile;
        for (const Sperre &s : sperren)
            teile << sperre_text(s, modell);
        return teile.join(QStringLiteral("; "));
    }
    // Whoever pressed it stopped everything, not just what ran.
    if (ursache == Ursache::taste)
        return QStringLiteral("Alle Motoren aus: F12");
    const QString warum = ursache_wort(ursache);
    QStringList nummern;
    QStringList namen;
    bool benannt = false;
    for (int nr : motoren) {
        nummern << QString::number(nr);
        namen << modell.motor_name(nr);
        benannt = benannt || !modell.motoren[std::size_t(std::clamp(nr, 0, 8))].name.isEmpty();
    }
    const QString welche = benannt ? namen.join(QStringLiteral(", "))
        : motoren.size() == 1      ? QStringLiteral("Motor %1").arg(nummern.constFirst())
                                   : QStringLiteral("Motoren %1").arg(nummern.join(QStringLiteral(", ")));
    return QStringLiteral("%1 aus: %2").arg(welche, warum);
}

} // namespace bxsession

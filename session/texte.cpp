#include "session/texte.h"

#include <QLocale>

#include <algorithm>

namespace bxsession {

namespace {

QString ungueltig(const QString &was)
{
    return QStringLiteral("Ungültiger Wert: %1.").arg(was);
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

const QList<Ursachenwort> &ursachen()
{
    static const QList<Ursachenwort> liste {
        {Ursache::taste, QLatin1String("key"), QStringLiteral("F12")},
        {Ursache::knopf, QLatin1String("key"), QStringLiteral("Knopf „Alle Motoren aus“")},
        {Ursache::menue, QLatin1String("key"), QStringLiteral("Menü „Alle Motoren aus“")},
        {Ursache::editor, QLatin1String("key"), QStringLiteral("„Stopp“ im Ablauf-Fenster")},
        {Ursache::programm, QLatin1String("client"), QStringLiteral("Stopp von einem Programm")},
        {Ursache::wachhund, QLatin1String("watchdog"), QStringLiteral("Wachhund eines Programms")},
        {Ursache::fenster, QLatin1String("window"), QStringLiteral("Anzeige reagiert nicht")},
        {Ursache::verlust, QLatin1String("lost"), QStringLiteral("Interface verloren")},
        {Ursache::signal, QLatin1String("signal"), QStringLiteral("Signal zum Beenden")},
        {Ursache::ende, QLatin1String("exit"), QStringLiteral("Programmende")},
        {Ursache::endschalter, QLatin1String("interlock"), QStringLiteral("Endschalter")},
        {Ursache::grenze, QLatin1String("limit"), QStringLiteral("Laufzeit überschritten")},
        {Ursache::ablauf, QLatin1String("sequence"), QStringLiteral("Ablauf")},
        {Ursache::klasse, QLatin1String("key"), QStringLiteral("Stopp der Klasse")},
    };
    return liste;
}

const Ursachenwort &ursache_eintrag(Ursache ursache)
{
    const QList<Ursachenwort> &alle = ursachen();
    const auto it
        = std::find_if(alle.begin(), alle.end(), [ursache](const Ursachenwort &u) { return u.ursache == ursache; });
    // Every cause has its row (the table's test checks them all).
    return it != alle.end() ? *it : alle.constLast();
}

QString klassenstopp_text(const QString &von)
{
    const QString text = stopp_text(Ursache::klasse, {});
    return von.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, von);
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
    const Ursachenwort &u = ursache_eintrag(ursache);
    // Whoever pressed it stopped everything, not just what ran.
    if (von_person(ursache))
        return QStringLiteral("Alle Motoren aus: %1").arg(u.wort);
    const QString &warum = u.wort;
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

#include "session/meldungen.h"

#include "session/texte.h"

#include <QStringList>

QString verlust_text(const bxsession::Verlorenes &v)
{
    QString was;
    switch (v.verlust.grund) {
    case bxsession::Verlustgrund::verschwunden:
        was = QStringLiteral("Gerät verschwunden (abgesteckt?)");
        break;
    case bxsession::Verlustgrund::unsinn:
        was = QStringLiteral("antwortet Unsinn");
        break;
    default:
        was = QStringLiteral("antwortet nicht mehr");
        break;
    }
    const QString wo = v.geraet.isEmpty() ? QStringLiteral("COM%1").arg(v.pnr)
                                          : QStringLiteral("COM%1 = %2").arg(v.pnr).arg(v.geraet);
    QString aus;
    switch (v.notaus) {
    case bxsession::Notaus::bestaetigt:
        aus = QStringLiteral("Motoren aus (bestätigt)");
        break;
    case bxsession::Notaus::gesendet:
        aus = QStringLiteral("„Motoren aus“ gesendet, aber nicht bestätigt: Motoren prüfen!");
        break;
    case bxsession::Notaus::nicht_gesendet:
        aus = QStringLiteral("„Motoren aus“ hat das Interface nicht erreicht: Motoren prüfen!");
        break;
    }
    const QString befehle
        = v.verlust.befehle == 1 ? QStringLiteral("1 Befehl") : QStringLiteral("%1 Befehlen").arg(v.verlust.befehle);
    return QStringLiteral("%1. Interface, %2: %3, nach %4; %5").arg(v.instanz).arg(wo, was, befehle, aus);
}

QString port_hinweis(const bxsession::Verbindungsergebnis &e)
{
    if (e.fehler != bxsession::Fehler::falscher_port && e.fehler != bxsession::Fehler::falscher_port2)
        return {};
    const bxsession::Diagnose &d = e.diagnose;
    // One device per line: a list joined by commas would be wrapped inside
    // a path.
    if (d.geraet.isEmpty())
        return QStringLiteral("COM%1: kein Gerät gefunden, gesucht:\n%2")
            .arg(e.pnr)
            .arg(e.gesucht.join(QLatin1Char('\n')));
    QString hinweis = QStringLiteral("COM%1 = %2: %3").arg(e.pnr).arg(d.geraet, d.grund);
    if (d.zugriff_verweigert)
        hinweis += QStringLiteral("\nZugriff auf serielle Ports haben Mitglieder der Gruppe „dialout“: "
                                  "sudo usermod -aG dialout $USER, danach neu anmelden.");
    return hinweis;
}

QString verlust_ueberschrift(const bxsession::Trennung &t)
{
    return !t.verloren.isEmpty() && t.verloren.first().instanz == 2 ? bxsession::text_keine_antwort2
                                                                    : bxsession::text_keine_antwort;
}

QString verlust_hinweis(const bxsession::Trennung &t)
{
    QStringList zeilen;
    for (const bxsession::Verlorenes &v : t.verloren)
        zeilen << verlust_text(v);
    return zeilen.join(QLatin1Char('\n'));
}

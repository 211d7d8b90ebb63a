#include "session/meldungen.h"

#include "session/texte.h"

#include <QStringList>

#include <cstdint>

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

namespace {

// Seconds with one decimal, as a German reader writes them: "2,5".
QString sekunden(std::uint32_t ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(','));
}

// At most this many received bytes are shown; the box must stay readable.
constexpr int gezeigte_bytes = 8;

// What the probe got back: nothing, or how many bytes and which.
QString empfangen_text(const bxsession::Diagnose &d)
{
    if (d.empfangen == 0)
        return d.lesefehler ? QStringLiteral("Lesefehler, nichts empfangen") : QStringLiteral("nichts empfangen");
    const QByteArray gezeigt = d.antwort.left(gezeigte_bytes);
    QString zeichen;
    for (const char c : gezeigt)
        zeichen += c >= 0x20 && c < 0x7f ? QChar::fromLatin1(c) : QLatin1Char('.');
    const bool mehr = d.empfangen > gezeigt.size();
    QString anzahl = d.empfangen > bxsession::antwort_max_bytes
        ? QStringLiteral("mehr als %1 Bytes").arg(bxsession::antwort_max_bytes)
        : d.empfangen == 1 ? QStringLiteral("1 Byte")
                           : QStringLiteral("%1 Bytes").arg(d.empfangen);
    QString text = QStringLiteral("%1 empfangen: %2%3 („%4“)")
                       .arg(anzahl, QString::fromLatin1(gezeigt.toHex(' ').toUpper()),
                            mehr ? QStringLiteral(" …") : QString(), zeichen);
    if (d.lesefehler)
        text += QStringLiteral(", dann Lesefehler");
    return text;
}

// What to do about a device that another process has.
QString inhaber_abhilfe(const QString &inhaber)
{
    if (inhaber == QLatin1String("brltty"))
        return QStringLiteral("brltty (für Braillezeilen) belegt USB-Seriell-Adapter. Ohne Braillezeile: "
                              "sudo systemctl mask --now brltty-udev.service brltty.service, "
                              "dann den Adapter neu einstecken.");
    if (inhaber == QLatin1String("ModemManager"))
        return QStringLiteral("ModemManager prüft das Gerät als Modem. Abhilfe: sudo systemctl stop ModemManager, "
                              "oder eine udev-Regel mit ENV{ID_MM_DEVICE_IGNORE}=\"1\" für das Gerät.");
    if (inhaber.isEmpty())
        return QStringLiteral("Abhilfe: das andere Programm beenden, dann neu verbinden.");
    return QStringLiteral("Abhilfe: %1 beenden, dann neu verbinden.").arg(inhaber);
}

// What follows the reason for a refused port: the group and what joining
// it takes, or the holder and how to be rid of it.
QString abhilfe(const bxsession::Diagnose &d)
{
    if (d.zugriff_verweigert)
        return QStringLiteral(
                   " (Gruppe „%1“).\nAbhilfe: sudo usermod -aG %1 \"$USER\", danach ab- und wieder anmelden.")
            .arg(d.gruppe.isEmpty() ? QStringLiteral("dialout") : d.gruppe);
    if (!d.gruppe.isEmpty())
        return QStringLiteral(" (Gruppe „%1“, ohne Zugriff für die Gruppe).\n"
                              "Abhilfe: eine udev-Regel mit GROUP=\"dialout\", MODE=\"0660\" für das Gerät.")
            .arg(d.gruppe);
    if (d.inhaber_pid > 0)
        return QLatin1String(".\n") + inhaber_abhilfe(d.inhaber);
    return {};
}

} // namespace

QString port_hinweis(const bxsession::Verbindungsergebnis &e)
{
    using bxsession::Fehler;
    const bxsession::Diagnose &d = e.diagnose;
    const QString wo = d.geraet.isEmpty() ? QStringLiteral("COM%1").arg(e.pnr)
                                          : QStringLiteral("COM%1 = %2").arg(e.pnr).arg(d.geraet);
    if (e.fehler == Fehler::keine_antwort || e.fehler == Fehler::keine_antwort2) {
        if (e.pnr == 0)
            return {};
        return QStringLiteral(
                   "%1: keine gültige Antwort in %2 s, %3.\n"
                   "Vielleicht ist das Gerät kein solches Interface; sonst Kabel und Stromversorgung prüfen.")
            .arg(wo, sekunden(d.gewartet_ms), empfangen_text(d));
    }
    if (e.fehler != Fehler::falscher_port && e.fehler != Fehler::falscher_port2)
        return {};
    // One device per line: a list joined by commas would be wrapped inside
    // a path.
    if (d.geraet.isEmpty())
        return QStringLiteral("COM%1: kein Gerät gefunden, gesucht:\n%2")
            .arg(e.pnr)
            .arg(e.gesucht.join(QLatin1Char('\n')));
    return QStringLiteral("%1: %2").arg(wo, d.grund) + abhilfe(d);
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

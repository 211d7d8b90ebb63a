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

// How the port layer begins its reason for a device another process has.
const QString benutzt = QStringLiteral("wird schon von einem anderen Programm benutzt");

// At most this many serial ports are listed: the box must stay readable.
constexpr int gezeigte_ports = 6;

// A port as the list of those found shows it: its number and device, and
// what the system says it is.
QString port_zeile(const bxsession::Portangabe &p)
{
    QString z = p.nummer ? QStringLiteral("COM%1 = %2").arg(p.nummer).arg(p.geraet) : p.geraet;
    QStringList was;
    for (const QString &t : {p.beschreibung, p.hersteller})
        if (!t.isEmpty() && !was.contains(t))
            was << t;
    if (!was.isEmpty())
        z += QStringLiteral(" (%1)").arg(was.join(QStringLiteral(", ")));
    return z;
}

// Where no device stands for the number asked for: the serial ports there
// are, and which number to enter. A port that no number reaches is worth
// naming only where the system knows what it is (a USB adapter); the
// built-in ports without anything behind them are many and never it.
QString gefunden_text(const bxsession::Verbindungsergebnis &e)
{
    QStringList mit_nummer, ohne_nummer;
    QList<int> nummern;
    for (const bxsession::Portangabe &p : e.gefunden) {
        if (p.nummer > 0 && mit_nummer.size() < gezeigte_ports) {
            mit_nummer << port_zeile(p);
            nummern << p.nummer;
        } else if (p.nummer == 0 && !p.beschreibung.isEmpty() && ohne_nummer.size() < gezeigte_ports) {
            ohne_nummer << port_zeile(p);
        }
    }
    if (mit_nummer.isEmpty() && ohne_nummer.isEmpty())
        return QStringLiteral("Kein serielles Gerät gefunden.\n"
                              "Abhilfe: den Adapter einstecken, ein paar Sekunden warten, dann neu verbinden.");
    QStringList text;
    for (const QString &z : mit_nummer + ohne_nummer)
        text << QStringLiteral("gefunden: %1").arg(z);
    if (nummern.size() == 1) {
        text << QStringLiteral("Abhilfe: als Portnummer %1 eintragen.").arg(nummern.constFirst());
    } else if (!nummern.isEmpty()) {
        QStringList n;
        for (int nr : nummern)
            n << QString::number(nr);
        text << QStringLiteral("Abhilfe: eine dieser Portnummern eintragen: %1.").arg(n.join(QStringLiteral(", ")));
    } else {
        text << QStringLiteral("Abhilfe: dem Gerät mit einem Link die Nummer %1 geben: ln -s GERÄT %2/com%1")
                    .arg(e.pnr)
                    .arg(e.ports_ordner.isEmpty() ? QStringLiteral("~/.config/bautrix-usb/ports") : e.ports_ordner);
    }
    return text.join(QLatin1Char('\n'));
}

// Programs that take serial adapters for themselves and run now: where no
// holder could be seen, they may well be it (a root process's open files
// are hidden from a user).
QString verdaechtige_text(const bxsession::Verbindungsergebnis &e)
{
    QStringList text;
    for (const bxsession::Verdaechtiger &v : e.verdaechtige)
        text << QStringLiteral("Vielleicht hat %1 (Prozess %2) das Gerät. %3")
                    .arg(v.name)
                    .arg(v.pid)
                    .arg(inhaber_abhilfe(v.name));
    return text.join(QLatin1Char('\n'));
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
        const QString antwort = QStringLiteral("%1: keine gültige Antwort in %2 s, %3.")
                                    .arg(wo, sekunden(d.gewartet_ms), empfangen_text(d));
        // Another program on the line makes it look silent or garbled:
        // name it before the cable.
        QString text = antwort;
        if (const QString v = verdaechtige_text(e); !v.isEmpty())
            text += QLatin1Char('\n') + v;
        return text
            + QStringLiteral(
                   "\nVielleicht ist das Gerät kein solches Interface; sonst Kabel und Stromversorgung prüfen.");
    }
    if (e.fehler != Fehler::falscher_port && e.fehler != Fehler::falscher_port2)
        return {};
    // One device per line: a list joined by commas would be wrapped inside
    // a path.
    if (d.geraet.isEmpty()) {
        // brltty takes some adapters as a Braille display, and their node
        // is gone.
        QString text = QStringLiteral("COM%1: kein Gerät gefunden, gesucht:\n%2\n%3")
                           .arg(e.pnr)
                           .arg(e.gesucht.join(QLatin1Char('\n')), gefunden_text(e));
        if (const QString v = verdaechtige_text(e); !v.isEmpty())
            text += QLatin1Char('\n') + v;
        return text;
    }
    QString text = QStringLiteral("%1: %2").arg(wo, d.grund) + abhilfe(d);
    // Busy, and nobody we could see has it.
    if (d.inhaber_pid == 0 && !d.zugriff_verweigert && d.gruppe.isEmpty() && d.grund.startsWith(benutzt))
        if (const QString v = verdaechtige_text(e); !v.isEmpty())
            text += QStringLiteral(".\n") + v;
    return text;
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

/*
 * Turns the panel's JSON replies into what bautrix-ctl prints: lines for standard output, text for
 * standard error and an exit code. ausgeben chooses by the command's kind and takes the refusal
 * path when ok is false. Read replies go through lesen_zeilen, which marks invalid readings with
 * exit_ungueltig. Status replies go through status_zeilen, which prefers the model's names.
 * csv_zeile lays out a cycle in the recording's columns through the session's spalten helpers, and
 * anz_interfaces decides from the fields present whether one interface's columns or two apply.
 */
#include "ctl/ausgabe.h"

#include "session/spalten.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace ctl {

namespace {

// One line with no indentation, for --json output.
QString kompakt(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A reading's value as text: the number, or empty where it was not valid
// (null) or not there at all.
QString wert(const QJsonValue &v)
{
    // A null and a missing key both fail isDouble, so an invalid reading and an absent one print
    // the same empty text.
    if (!v.isDouble())
        return {};
    return QString::number(v.toInteger());
}

// Seconds as the recording writes them: 12.345, never in exponent form.
QByteArray sekunden(double s, bxsession::Csvformat format = bxsession::Csvformat::standard)
{
    QByteArray text;
    // Rounded to whole milliseconds first: 12.3456 s becomes 12346 ms, which zeit_anhaengen writes
    // in the given format.
    bxsession::zeit_anhaengen(text, std::llround(s * 1000.0), format);
    return text;
}

QStringList status_zeilen(const QJsonObject &a)
{
    // Without connected, no other field is read.
    if (!a.value(QStringLiteral("connected")).toBool())
        return {QStringLiteral("verbunden: nein")};
    QStringList ports;
    for (const auto &p : a.value(QStringLiteral("ports")).toArray())
        ports << QStringLiteral("COM%1").arg(p.toInt());
    QStringList z {QStringLiteral("verbunden: ja"),
                   QStringLiteral("Interfaces: %1").arg(a.value(QStringLiteral("interfaces")).toInt()),
                   QStringLiteral("Ports: %1").arg(ports.join(QStringLiteral(", ")))};
    const QString motoren = a.value(QStringLiteral("motors")).toString();
    // With a model: its name, and each motor and direction as it calls them.
    const QJsonArray namen = a.value(QStringLiteral("motor_names")).toArray();
    const QJsonArray richtungen = a.value(QStringLiteral("dir_names")).toArray();
    if (a.contains(QStringLiteral("model")))
        z << QStringLiteral("Modell: %1").arg(a.value(QStringLiteral("model")).toString());
    // One entry per letter of motors. Example: with motors "ra", motor_names ["Band","Tor"] and
    // dir_names ["vor","a"], the result is "Band: vor" and, because "a" is only the letter itself,
    // "Tor: aus"; a third motor with no name would be "Motor 3: …".
    for (qsizetype i = 0; i < motoren.size(); ++i) {
        if (i < namen.size() && i < richtungen.size() && richtungen.at(i).toString() != motoren.mid(i, 1))
            z << QStringLiteral("%1: %2").arg(namen.at(i).toString(), richtungen.at(i).toString());
        else if (i < namen.size())
            z << QStringLiteral("%1: %2").arg(namen.at(i).toString(), richtung_wort(motoren.at(i)));
        else
            z << QStringLiteral("Motor %1: %2").arg(i + 1).arg(richtung_wort(motoren.at(i)));
    }
    return z;
}

Ausgabe lesen_zeilen(const Befehl &b, const QJsonObject &a)
{
    Ausgabe aus;
    // With no names given, every column for the reply's interface count is listed, and invalid
    // readings show as "ungültig".
    if (b.namen.isEmpty()) {
        aus.zeilen << QStringLiteral("t: %1").arg(
            QString::fromLatin1(sekunden(a.value(QStringLiteral("t")).toDouble())));
        for (const QString &name : bxsession::spalten(anz_interfaces(a))) {
            const QString w = wert(a.value(name));
            aus.zeilen << QStringLiteral("%1: %2").arg(name, w.isEmpty() ? QStringLiteral("ungültig") : w);
        }
        return aus;
    }
    for (const QString &name : b.namen) {
        // A missing name sets exit_abgelehnt and the message; a later missing name overwrites the
        // message, while the names that are present are still printed.
        if (!a.contains(name)) {
            aus.fehler = QStringLiteral("bautrix-ctl: %1 gibt es nur mit zwei Interfaces").arg(name);
            aus.exit_code = exit_abgelehnt;
            continue;
        }
        const QString w = wert(a.value(name));
        // Nothing on standard output for an invalid reading, so that
        // $(bautrix-ctl read E3) is empty and the status says why; a name
        // the panel cannot have (status 1) says more than a bad cycle.
        if (w.isEmpty() && aus.exit_code == exit_ok)
            aus.exit_code = exit_ungueltig;
        // A single name prints the bare value for scripts; several names are labelled.
        if (b.namen.size() == 1) {
            if (!w.isEmpty())
                aus.zeilen << w;
        } else {
            aus.zeilen << QStringLiteral("%1: %2").arg(name, w.isEmpty() ? QStringLiteral("ungültig") : w);
        }
    }
    return aus;
}

} // namespace

QString richtung_wort(QChar richtung)
{
    // Any other letter, and a character outside Latin-1 (which toLatin1 turns into 0), reads as
    // unchanged.
    switch (richtung.toLatin1()) {
    case 'r':
        return QStringLiteral("rechts");
    case 'l':
        return QStringLiteral("links");
    case 'a':
        return QStringLiteral("aus");
    default:
        return QStringLiteral("wie bisher");
    }
}

Ausgabe ausgeben(const Befehl &b, const QJsonObject &antwort)
{
    Ausgabe aus;
    // On a read, no_reading gives exit_ungueltig like an invalid reading; any other refusal gives
    // exit_abgelehnt, and a missing code shows as "?".
    if (!antwort.value(QStringLiteral("ok")).toBool()) {
        // No cycle has ended yet since connecting: no reading is valid yet,
        // and asking again will give one.
        const bool noch_keine
            = b.art == Art::lesen && antwort.value(QStringLiteral("error")).toString() == QLatin1String("no_reading");
        aus.exit_code = noch_keine ? exit_ungueltig : exit_abgelehnt;
        aus.fehler = QStringLiteral("bautrix-ctl: %1: %2")
                         .arg(antwort.value(QStringLiteral("error")).toString(QStringLiteral("?")),
                              antwort.value(QStringLiteral("message")).toString());
        // What was found and what to do, below the headline, as the
        // window's box says it.
        const QString detail = antwort.value(QStringLiteral("detail")).toString();
        if (!detail.isEmpty())
            aus.fehler += QLatin1Char('\n') + detail;
        // With --json the reply also goes to standard output, beside the message on standard
        // error.
        if (b.json)
            aus.zeilen << kompakt(antwort);
        return aus;
    }
    if (b.json) {
        // The reply as it came, with the status it has without --json.
        if (b.art == Art::lesen)
            aus = lesen_zeilen(b, antwort);
        aus.zeilen = QStringList {kompakt(antwort)};
        return aus;
    }
    switch (b.art) {
    case Art::status:
        aus.zeilen = status_zeilen(antwort);
        break;
    case Art::verbinden: {
        const int n = antwort.value(QStringLiteral("interfaces")).toInt();
        aus.zeilen << QStringLiteral("verbunden mit %1 %2")
                          .arg(n)
                          .arg(n == 1 ? QStringLiteral("Interface") : QStringLiteral("Interfaces"));
        break;
    }
    case Art::trennen:
        aus.zeilen << QStringLiteral("getrennt");
        break;
    case Art::stoppen:
        aus.zeilen << QStringLiteral("alle Motoren aus");
        break;
    case Art::motor: {
        // In the words the user gave: the model's names where they were.
        const QString dir = b.anfrage.value(QStringLiteral("dir")).toString();
        const QString motor = b.motor_name.isEmpty()
            ? QStringLiteral("Motor %1").arg(b.anfrage.value(QStringLiteral("nr")).toInt())
            : b.motor_name;
        aus.zeilen << QStringLiteral("%1: %2").arg(
            motor, b.richtung_name.isEmpty() ? richtung_wort(dir.at(0)) : b.richtung_name);
        break;
    }
    case Art::motoren:
        aus.zeilen << QStringLiteral("Motoren: %1").arg(b.anfrage.value(QStringLiteral("dirs")).toString());
        break;
    case Art::lesen:
        return lesen_zeilen(b, antwort);
    // Watch and sequence get no line here and keep exit_ok.
    case Art::beobachten:
    case Art::ablauf:
        break;
    }
    return aus;
}

Ausgabe schon_verbunden(const Befehl &b, const QJsonObject &antwort, const QJsonObject &status)
{
    // The ports asked for, in request order: port, then port2 where given. They must equal the
    // status ports element by element, order included. Example: asking for 3 while the panel is
    // connected at [3] gives "schon verbunden mit 1 Interface an COM3".
    QList<int> gefragt {b.anfrage.value(QStringLiteral("port")).toInt()};
    if (b.anfrage.contains(QStringLiteral("port2")))
        gefragt << b.anfrage.value(QStringLiteral("port2")).toInt();
    QList<int> bedient;
    QStringList namen;
    for (const auto &p : status.value(QStringLiteral("ports")).toArray()) {
        bedient << p.toInt();
        namen << QStringLiteral("COM%1").arg(p.toInt());
    }
    const bool verbunden
        = status.value(QStringLiteral("ok")).toBool() && status.value(QStringLiteral("connected")).toBool();
    if (verbunden && bedient == gefragt) {
        Ausgabe aus;
        if (b.json) {
            aus.zeilen << kompakt(status);
        } else {
            const int n = status.value(QStringLiteral("interfaces")).toInt();
            aus.zeilen << QStringLiteral("schon verbunden mit %1 %2 an %3")
                              .arg(n)
                              .arg(n == 1 ? QStringLiteral("Interface") : QStringLiteral("Interfaces"))
                              .arg(namen.join(QStringLiteral(", ")));
        }
        return aus;
    }
    // Otherwise the refusal as ausgeben builds it, with the served ports added only when the
    // status shows a connection.
    Ausgabe aus = ausgeben(b, antwort);
    if (verbunden)
        aus.fehler += QStringLiteral(" (verbunden an %1)").arg(namen.join(QStringLiteral(", ")));
    return aus;
}

QByteArray csv_kopf(int anz_interfaces, bxsession::Csvformat format)
{
    return bxsession::kopfzeile(anz_interfaces, format);
}

QByteArray csv_zeile(const QJsonObject &zyklus, int anz_interfaces, bxsession::Csvformat format)
{
    // The row is the time, then one field per spalten column (empty where wert finds no number),
    // then anz_motoren motor fields.
    const char trenner = bxsession::trennzeichen(format);
    QByteArray zeile = sekunden(zyklus.value(QStringLiteral("t")).toDouble(), format);
    for (const QString &name : bxsession::spalten(anz_interfaces)) {
        zeile += trenner;
        zeile += wert(zyklus.value(name)).toLatin1();
    }
    // One letter per motor; a panel that sent none leaves the fields empty.
    const QString motoren = zyklus.value(QStringLiteral("motors")).toString();
    for (int i = 0; i < bxsession::anz_motoren(anz_interfaces); ++i) {
        zeile += trenner;
        // Only a, r and l are written; a missing or other letter leaves the field empty, so motors
        // "rx" gives "r" and then an empty field.
        const QChar c = i < motoren.size() ? motoren.at(i) : QChar();
        if (c == QLatin1Char('a') || c == QLatin1Char('r') || c == QLatin1Char('l'))
            zeile += char(c.unicode());
    }
    return zeile;
}

// A reply with no input fields at all counts as one interface.
int anz_interfaces(const QJsonObject &zyklus)
{
    // The second interface's first input.
    return zyklus.contains(bxsession::eingangsname(bxsession::eingaenge_je_interface)) ? 2 : 1;
}

} // namespace ctl

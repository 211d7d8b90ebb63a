#include "ctl/ausgabe.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace ctl {

namespace {

QString kompakt(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The recording's names in its column order, for n interfaces.
QStringList spalten(int anz)
{
    QStringList namen;
    for (int iface = 0; iface < anz; ++iface) {
        for (int k = 1; k <= 8; ++k)
            namen << QStringLiteral("E%1").arg(iface * 8 + k);
        namen << (iface == 0 ? QStringList {QStringLiteral("EX"), QStringLiteral("EY")}
                             : QStringList {QStringLiteral("EZ"), QStringLiteral("ET")});
    }
    return namen;
}

// A reading's value as text: the number, or empty where it was not valid
// (null) or not there at all.
QString wert(const QJsonValue &v)
{
    if (!v.isDouble())
        return {};
    return QString::number(v.toInteger());
}

// Seconds as the recording writes them: 12.345, never in exponent form.
QByteArray sekunden(double s)
{
    const qint64 ms = std::llround(s * 1000.0);
    const qint64 betrag = ms < 0 ? -ms : ms;
    QByteArray text = ms < 0 ? QByteArray("-") : QByteArray();
    text += QByteArray::number(betrag / 1000) + '.' + QByteArray::number(betrag % 1000).rightJustified(3, '0');
    return text;
}

QStringList status_zeilen(const QJsonObject &a)
{
    if (!a.value(QStringLiteral("connected")).toBool())
        return {QStringLiteral("verbunden: nein")};
    QStringList ports;
    for (const QJsonValue &p : a.value(QStringLiteral("ports")).toArray())
        ports << QStringLiteral("COM%1").arg(p.toInt());
    QStringList z {QStringLiteral("verbunden: ja"),
                   QStringLiteral("Interfaces: %1").arg(a.value(QStringLiteral("interfaces")).toInt()),
                   QStringLiteral("Ports: %1").arg(ports.join(QStringLiteral(", ")))};
    const QString motoren = a.value(QStringLiteral("motors")).toString();
    for (qsizetype i = 0; i < motoren.size(); ++i)
        z << QStringLiteral("Motor %1: %2").arg(i + 1).arg(richtung_wort(motoren.at(i)));
    return z;
}

Ausgabe lesen_zeilen(const Befehl &b, const QJsonObject &a)
{
    Ausgabe aus;
    if (b.namen.isEmpty()) {
        aus.zeilen << QStringLiteral("t: %1").arg(QString::fromLatin1(sekunden(a.value(QStringLiteral("t")).toDouble())));
        for (const QString &name : spalten(anz_interfaces(a))) {
            const QString w = wert(a.value(name));
            aus.zeilen << QStringLiteral("%1: %2").arg(name, w.isEmpty() ? QStringLiteral("ungültig") : w);
        }
        return aus;
    }
    for (const QString &name : b.namen) {
        if (!a.contains(name)) {
            aus.fehler = QStringLiteral("bautrix-ctl: %1 gibt es nur mit zwei Interfaces").arg(name);
            aus.exit_code = exit_abgelehnt;
            continue;
        }
        const QString w = wert(a.value(name));
        // Nothing on standard output for an invalid reading, so that
        // $(bautrix-ctl read E3) is empty and the status says why.
        if (w.isEmpty())
            aus.exit_code = exit_abgelehnt;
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
    if (!antwort.value(QStringLiteral("ok")).toBool()) {
        aus.exit_code = exit_abgelehnt;
        aus.fehler = QStringLiteral("bautrix-ctl: %1: %2")
                         .arg(antwort.value(QStringLiteral("error")).toString(QStringLiteral("?")),
                              antwort.value(QStringLiteral("message")).toString());
        if (b.json)
            aus.zeilen << kompakt(antwort);
        return aus;
    }
    if (b.json) {
        aus.zeilen << kompakt(antwort);
        return aus;
    }
    switch (b.art) {
    case Art::status:
        aus.zeilen = status_zeilen(antwort);
        break;
    case Art::verbinden: {
        const int n = antwort.value(QStringLiteral("interfaces")).toInt();
        aus.zeilen << QStringLiteral("verbunden mit %1 %2").arg(n).arg(n == 1 ? QStringLiteral("Interface") : QStringLiteral("Interfaces"));
        break;
    }
    case Art::trennen:
        aus.zeilen << QStringLiteral("getrennt");
        break;
    case Art::motor: {
        const QString dir = b.anfrage.value(QStringLiteral("dir")).toString();
        aus.zeilen << QStringLiteral("Motor %1: %2").arg(b.anfrage.value(QStringLiteral("nr")).toInt()).arg(richtung_wort(dir.at(0)));
        break;
    }
    case Art::motoren:
        aus.zeilen << QStringLiteral("Motoren: %1").arg(b.anfrage.value(QStringLiteral("dirs")).toString());
        break;
    case Art::lesen:
        return lesen_zeilen(b, antwort);
    case Art::beobachten:
        break;
    }
    return aus;
}

QByteArray csv_kopf(int anz_interfaces)
{
    return "zeit_s," + spalten(anz_interfaces >= 2 ? 2 : 1).join(QLatin1Char(',')).toLatin1();
}

QByteArray csv_zeile(const QJsonObject &zyklus, int anz_interfaces)
{
    QByteArray zeile = sekunden(zyklus.value(QStringLiteral("t")).toDouble());
    for (const QString &name : spalten(anz_interfaces >= 2 ? 2 : 1)) {
        zeile += ',';
        zeile += wert(zyklus.value(name)).toLatin1();
    }
    return zeile;
}

int anz_interfaces(const QJsonObject &zyklus)
{
    return zyklus.contains(QStringLiteral("E9")) ? 2 : 1;
}

} // namespace ctl

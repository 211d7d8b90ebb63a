#include "session/spalten.h"

#include <algorithm>

namespace bxsession {

namespace {

int interfaces(int anz)
{
    return anz >= 2 ? 2 : 1;
}

} // namespace

int anz_eingaenge(int anz_interfaces)
{
    return eingaenge_je_interface * interfaces(anz_interfaces);
}

int anz_analog(int anz_interfaces)
{
    return analog_je_interface * interfaces(anz_interfaces);
}

QString eingangsname(int index)
{
    return QStringLiteral("E%1").arg(index + 1);
}

QString analogname(int kanal)
{
    return QLatin1String(analognamen[std::size_t(std::clamp(kanal, 0, int(analognamen.size()) - 1))]);
}

std::optional<int> eingang_index(const QString &name)
{
    if (name.size() < 2 || name.front() != QLatin1Char('E'))
        return std::nullopt;
    bool ok = false;
    const int n = name.mid(1).toInt(&ok);
    // Only the spelling eingangsname() gives: "E3", never "E03" or "E+3".
    if (!ok || n < 1 || n > anz_eingaenge(2) || name != eingangsname(n - 1))
        return std::nullopt;
    return n - 1;
}

std::optional<int> analog_index(const QString &name)
{
    for (std::size_t i = 0; i < analognamen.size(); ++i)
        if (name == QLatin1String(analognamen[i]))
            return int(i);
    return std::nullopt;
}

QStringList spalten(int anz_interfaces)
{
    QStringList namen;
    for (int iface = 0; iface < interfaces(anz_interfaces); ++iface) {
        for (int k = 0; k < eingaenge_je_interface; ++k)
            namen << eingangsname(iface * eingaenge_je_interface + k);
        for (int k = 0; k < analog_je_interface; ++k)
            namen << analogname(iface * analog_je_interface + k);
    }
    return namen;
}

QByteArray kopfzeile(int anz_interfaces)
{
    return "zeit_s," + spalten(anz_interfaces).join(QLatin1Char(',')).toLatin1();
}

QByteArray kopfzeile(int anz_interfaces, const std::function<QString(const QString &code)> &name)
{
    QByteArray zeile = "zeit_s";
    for (const QString &code : spalten(anz_interfaces)) {
        QString feld = name(code);
        // A name may hold what ends a field or a line; quoted, it stays one
        // field of the one header line.
        if (feld.contains(QLatin1Char(',')) || feld.contains(QLatin1Char('"')) || feld.contains(QLatin1Char('\n'))
            || feld.contains(QLatin1Char('\r')))
            feld = QLatin1Char('"') + feld.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
        zeile += ',' + feld.toUtf8();
    }
    return zeile;
}

QString dezimal(double wert)
{
    QString text = QString::number(wert, 'f', 4);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

void ziffern_anhaengen(QByteArray &ziel, std::uint64_t n)
{
    char puffer[20];
    int i = 0;
    do {
        puffer[i++] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (i > 0)
        ziel.append(puffer[--i]);
}

void zeit_anhaengen(QByteArray &ziel, std::int64_t ms)
{
    // The magnitude without overflow, also for the most negative value.
    const std::uint64_t betrag = ms < 0 ? std::uint64_t(0) - std::uint64_t(ms) : std::uint64_t(ms);
    if (ms < 0)
        ziel.append('-');
    ziffern_anhaengen(ziel, betrag / 1000);
    ziel.append('.');
    const auto rest = int(betrag % 1000);
    ziel.append(char('0' + rest / 100));
    ziel.append(char('0' + rest / 10 % 10));
    ziel.append(char('0' + rest % 10));
}

} // namespace bxsession

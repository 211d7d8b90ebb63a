#include "session/modell.h"

#include "session/spalten.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace bxsession {

namespace {

// "E3" → 3 within 1..hoechstens, by code only.
std::optional<int> nummer_nach(const QString &wort, QChar vorsilbe, int hoechstens)
{
    if (wort.size() < 2 || wort.at(0) != vorsilbe)
        return std::nullopt;
    bool ok = false;
    const int nr = wort.mid(1).toInt(&ok);
    if (!ok || nr < 1 || nr > hoechstens || wort.mid(1) != QString::number(nr))
        return std::nullopt;
    return nr;
}

} // namespace

bool Modell::leer() const
{
    if (!name.isEmpty())
        return false;
    for (const auto &m : motoren)
        if (!m.name.isEmpty() || !m.r.isEmpty() || !m.l.isEmpty() || m.stop_r || m.stop_l || m.max_s > 0)
            return false;
    for (const auto &e : eingaenge)
        if (!e.isEmpty())
            return false;
    for (const auto &a : analog)
        if (!a.name.isEmpty() || !a.einheit.isEmpty() || a.skaliert)
            return false;
    return true;
}

QString Modell::eingang_name(int nr) const
{
    if (nr >= 1 && nr <= 16 && !eingaenge[std::size_t(nr)].isEmpty())
        return eingaenge[std::size_t(nr)];
    return QStringLiteral("E%1").arg(nr);
}

QString Modell::motor_name(int nr) const
{
    if (nr >= 1 && nr <= 8 && !motoren[std::size_t(nr)].name.isEmpty())
        return motoren[std::size_t(nr)].name;
    return QStringLiteral("Motor %1").arg(nr);
}

QString Modell::analog_name(int index) const
{
    if (index < 0 || index > 3)
        return {};
    const auto &a = analog[std::size_t(index)];
    return a.name.isEmpty() ? QLatin1String(analog_codes[std::size_t(index)]) : a.name;
}

QString Modell::richtung_name(int motor, Richtung richtung) const
{
    if (motor >= 1 && motor <= 8) {
        const auto &m = motoren[std::size_t(motor)];
        if (richtung == Richtung::rechts && !m.r.isEmpty())
            return m.r;
        if (richtung == Richtung::links && !m.l.isEmpty())
            return m.l;
    }
    return QString(QLatin1Char(buchstabe(richtung)));
}

std::optional<int> Modell::eingang(const QString &wort) const
{
    for (int nr = 1; nr <= 16; ++nr)
        if (!eingaenge[std::size_t(nr)].isEmpty() && eingaenge[std::size_t(nr)] == wort)
            return nr;
    return nummer_nach(wort, QLatin1Char('E'), 16);
}

std::optional<int> Modell::motor(const QString &wort) const
{
    for (int nr = 1; nr <= 8; ++nr)
        if (!motoren[std::size_t(nr)].name.isEmpty() && motoren[std::size_t(nr)].name == wort)
            return nr;
    if (const auto nr = nummer_nach(wort, QLatin1Char('M'), 8))
        return nr;
    bool ok = false;
    const int nr = wort.toInt(&ok);
    if (ok && nr >= 1 && nr <= 8 && wort == QString::number(nr))
        return nr;
    return std::nullopt;
}

std::optional<int> Modell::analog_index(const QString &wort) const
{
    for (int i = 0; i < 4; ++i)
        if (!analog[std::size_t(i)].name.isEmpty() && analog[std::size_t(i)].name == wort)
            return i;
    for (int i = 0; i < 4; ++i)
        if (wort == QLatin1String(analog_codes[std::size_t(i)]))
            return i;
    return std::nullopt;
}

std::optional<Richtung> Modell::richtung(int motor, const QString &wort) const
{
    if (motor >= 1 && motor <= 8) {
        const auto &m = motoren[std::size_t(motor)];
        if (!m.r.isEmpty() && wort == m.r)
            return Richtung::rechts;
        if (!m.l.isEmpty() && wort == m.l)
            return Richtung::links;
    }
    if (wort == QLatin1String("rechts"))
        return Richtung::rechts;
    if (wort == QLatin1String("links"))
        return Richtung::links;
    if (wort == QLatin1String("aus"))
        return Richtung::aus;
    if (wort.size() == 1)
        return richtung_von(wort.at(0));
    return std::nullopt;
}

double Modell::wert(int index, int roh) const
{
    if (index < 0 || index > 3)
        return roh;
    const auto &a = analog[std::size_t(index)];
    return a.skaliert ? roh * a.skala + a.versatz : double(roh);
}

QString Modell::spalte(const QString &code) const
{
    // By code only: a model that calls input 5 "E3" still has its own E3.
    if (const auto nr = nummer_nach(code, QLatin1Char('E'), 16))
        return eingang_name(*nr);
    if (const auto nr = nummer_nach(code, QLatin1Char('M'), 8))
        return motoren[std::size_t(*nr)].name.isEmpty() ? code : motoren[std::size_t(*nr)].name;
    for (int i = 0; i < 4; ++i) {
        if (code != QLatin1String(analog_codes[std::size_t(i)]))
            continue;
        const QString &einheit = analog[std::size_t(i)].einheit;
        return einheit.isEmpty() ? analog_name(i) : QStringLiteral("%1 [%2]").arg(analog_name(i), einheit);
    }
    return code;
}

QString Modell::analog_text(int index, int roh) const
{
    if (index < 0 || index > 3)
        return QString::number(roh);
    const auto &a = analog[std::size_t(index)];
    if (!a.skaliert)
        return a.einheit.isEmpty() ? QString::number(roh) : QStringLiteral("%1 %2").arg(roh).arg(a.einheit);
    // As many decimals as one step of the reading moves the value (0.05 V:
    // two), at least one, in the German way of writing them.
    const double schritt = std::abs(a.skala);
    const int stellen = schritt > 0 ? std::clamp(int(std::ceil(-std::log10(schritt) - 1e-9)), 1, 4) : 1;
    const double w = wert(index, roh);
    const double gerundet = std::round(w * std::pow(10, stellen)) == 0 ? 0.0 : w;
    const QString zahl = QLocale(QLocale::German).toString(gerundet, 'f', stellen);
    return a.einheit.isEmpty() ? zahl : QStringLiteral("%1 %2").arg(zahl, a.einheit);
}

} // namespace bxsession

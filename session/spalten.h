#pragma once

// The readings' names and the recording's columns, the same in every view:
// the CSV file, the chart, the control socket and bautrix-ctl. Qt Core only,
// so that bautrix-ctl uses it without the session.
//
// Each interface has eight digital inputs and two analog ones: the first
// E1..E8, EX and EY, the second E9..E16, EZ and ET.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace bxsession {

inline constexpr int eingaenge_je_interface = 8;
inline constexpr int analog_je_interface = 2;
// The analog inputs 0..3 in order, the first interface's two first.
inline constexpr std::array<const char *, 4> analognamen {"EX", "EY", "EZ", "ET"};

// How many readings of each kind 1 or 2 interfaces have (any count above
// one counts as two, any below as one).
int anz_eingaenge(int anz_interfaces);
int anz_analog(int anz_interfaces);

// Digital input 0..15's name: E1..E16.
QString eingangsname(int index);
// Analog input 0..3's name: EX, EY, EZ or ET (beyond the ends, the nearest).
QString analogname(int kanal);

// A name as eingangsname() and analogname() spell it, back to its index;
// none for anything else.
std::optional<int> eingang_index(const QString &name);
std::optional<int> analog_index(const QString &name);

// The recording's columns after the time, for 1 or 2 interfaces: each
// interface's E1..E8 then its two analog inputs.
QStringList spalten(int anz_interfaces);
// The recording's header line, without the line end: "zeit_s," and the
// columns.
QByteArray kopfzeile(int anz_interfaces);
// The same line with every column after the time as `name` calls it (from
// its code, "E3", to what a person reads), in UTF-8, each quoted where CSV
// needs it.
QByteArray kopfzeile(int anz_interfaces, const std::function<QString(const QString &code)> &name);
// A scaled value as the recording and the views write it: a decimal point,
// at most four decimals, no trailing zeros, never in exponent form
// (21.5, -3, 0.0125).
QString dezimal(double wert);

// Appends n as decimal digits, without the locale's grouping or signs.
void ziffern_anhaengen(QByteArray &ziel, std::uint64_t n);
// Appends a time in milliseconds as the recording writes it: seconds with
// three decimals, never in exponent form (12345 -> "12.345").
void zeit_anhaengen(QByteArray &ziel, std::int64_t ms);

} // namespace bxsession

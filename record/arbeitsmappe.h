#pragma once

// A recording as a workbook (.xlsx): its rows as typed cells (the time in
// seconds, inputs 0/1, analog values as recorded, the motors' letters), the
// header as recorded, frozen and set off, a line chart of the analog
// values over time, and a second sheet saying what was recorded. Written
// from the CSV, which stays the recording: row by row, in libxlsxwriter's
// constant-memory mode, so a long recording takes no more memory than a
// short one. Blocking: call it off the window's thread.

#include <QDateTime>
#include <QString>

#include <functional>

namespace arbeitsmappe {

// What the CSV itself does not say; unknown fields stay empty and the
// sheet says so.
struct Angaben {
    QDateTime beginn;
    QString modellname;
};

// As many data rows as a worksheet has, below its header.
inline constexpr qint64 max_zeilen = 1048575;

// Writes `xlsx` from the recording `csv`. `fortschritt` (when given) hears
// the share done, 0..1, now and then. On failure says why in *fehler
// (a file that is not a recording: the line and why) and leaves no
// workbook behind.
bool schreiben(const QString &csv, const QString &xlsx, const Angaben &angaben, QString *fehler,
               const std::function<void(double)> &fortschritt = {});

// The workbook's name for a recording: its name with .xlsx for .csv.
QString name_fuer(const QString &csv);

} // namespace arbeitsmappe

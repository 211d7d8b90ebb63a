#pragma once

// Reads a recording back, in either format (session/spalten.h), row by row
// and bounded: the workbook and the chart take their cycles from here. A
// file that is not a recording of this program is refused with the line
// and why; a last line torn by a crash (no line end) counts for nothing.

#include "session/spalten.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class Aufzeichnungsdatei {
public:
    // Longer than any header or row this program writes (a header of long
    // names included); a longer line is no recording's.
    static constexpr qsizetype max_zeile_bytes = 16384;

    // One row: the time, then each reading as recorded (none: an empty
    // field, a reading not taken or failed), then each motor's letter
    // (a, r, l; '\0' for an empty field).
    struct Zeile {
        double zeit_s = 0;
        std::vector<std::optional<double>> werte;
        QByteArray motoren;
    };

    // Opens the file and reads its header. On failure says why in *fehler.
    bool oeffnen(const QString &pfad, QString *fehler);

    bxsession::Csvformat format() const { return m_format; }
    int anz_interfaces() const { return m_anz; }
    // The header's fields as recorded: "zeit_s", then every reading's and
    // every motor's name (the codes, or the model's names and units).
    const QStringList &kopf() const { return m_kopf; }
    // The readings' columns, as spalten() names them: E1…E8, EX, EY, …
    int anz_werte() const { return int(m_werte_codes.size()); }
    const QStringList &codes() const { return m_werte_codes; }
    // Whether reading `index` is an analog input.
    bool ist_analog(int index) const;

    // The next row into *z; false at the end (with *fehler empty) or on a
    // line that is not a row (with the line and why in *fehler).
    bool naechste(Zeile *z, QString *fehler);
    // How far reading has come, for a progress bar.
    qint64 gelesen_bytes() const { return m_gelesen; }
    qint64 groesse() const { return m_groesse; }
    // The line last read, counting the header as 1.
    qint64 zeilennummer() const { return m_zeile_nr; }
    // The file's last row was cut off (a crash while writing): skipped.
    bool letzte_zerrissen() const { return m_zerrissen; }

private:
    bool zeile_lesen(QByteArray *zeile, bool *mit_ende, QString *fehler);
    QString fehler_in_zeile(const QString &warum) const;

    QFile m_datei;
    QString m_name;
    bxsession::Csvformat m_format = bxsession::Csvformat::standard;
    int m_anz = 0;
    QStringList m_kopf;
    QStringList m_werte_codes;
    qint64 m_gelesen = 0;
    qint64 m_groesse = 0;
    qint64 m_zeile_nr = 0;
    bool m_zerrissen = false;
    double m_letzte_zeit = -1;
};

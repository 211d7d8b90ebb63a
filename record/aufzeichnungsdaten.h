#pragma once

// A whole recording held in memory for the chart, read with
// Aufzeichnungsdatei and bounded: a file larger than max_bytes or with more
// rows than max_zeilen is refused before it fills the memory. Both bounds
// hold a school day of cycles (8 h at about 7 cycles a second, ~200,000
// rows). Loading is meant for a worker thread: it reports progress through
// a callback and stops when asked to.

#include "record/aufzeichnungsdatei.h"

#include <atomic>
#include <cmath>
#include <functional>
#include <string>

class Aufzeichnungsdaten {
public:
    static constexpr qint64 max_bytes = 64LL * 1024 * 1024;
    static constexpr qint64 max_zeilen = 300'000;

    // Reads the file at pfad whole. fortschritt (when given) hears the bytes
    // read and the file's size now and then; abbrechen (when given) set
    // stops the load. On failure says why in *fehler (German, with the line
    // for a file that is not a recording).
    bool laden(const QString &pfad, QString *fehler, const std::function<void(qint64, qint64)> &fortschritt = {},
               const std::atomic_bool *abbrechen = nullptr);

    // Whether pfad is a recording within the bounds, by its size and its
    // header alone (bounded, quick); on failure says why in *fehler.
    static bool pruefen(const QString &pfad, QString *fehler);

    QString pfad() const { return m_pfad; }
    bxsession::Csvformat format() const { return m_format; }
    int anz_interfaces() const { return m_anz; }
    // The header as recorded: "zeit_s", the readings' names, the motors'.
    const QStringList &kopf() const { return m_kopf; }
    const QStringList &codes() const { return m_codes; }
    int anz_werte() const { return int(m_codes.size()); }
    int anz_motoren() const { return m_anz_motoren; }
    bool ist_analog(int spalte) const { return m_analog.at(std::size_t(spalte)) != 0; }
    bool letzte_zerrissen() const { return m_zerrissen; }

    std::size_t zeilen() const { return m_zeit.size(); }
    double zeit_s(std::size_t zeile) const { return m_zeit[zeile]; }
    // Reading `spalte` in a row; NaN where none was taken (a gap).
    float wert(std::size_t zeile, int spalte) const { return m_werte[std::size_t(spalte)][zeile]; }
    bool hat_wert(std::size_t zeile, int spalte) const { return !std::isnan(wert(zeile, spalte)); }
    // Motor m's (0-based) letter in a row: a, r, l, or '\0' for none.
    char motor(std::size_t zeile, int m) const
    {
        return m_motoren[zeile * std::size_t(m_anz_motoren) + std::size_t(m)];
    }

    // The first row at or after t (zeilen() when none), and the row nearest
    // to t (none when empty).
    std::size_t ab(double t) const;
    std::optional<std::size_t> naechste(double t) const;
    // The smallest and largest analog value recorded (0 and 255 when none).
    double analog_min() const { return m_min; }
    double analog_max() const { return m_max; }
    // Memory the rows take, for the figures.
    std::size_t speicher_bytes() const;
    // The bounds in words, for the messages.
    static QString grenze_text();

private:
    static bool passt(const QString &pfad, QString *fehler);
    bool lesen(const QString &pfad, QString *fehler, const std::function<void(qint64, qint64)> &fortschritt,
               const std::atomic_bool *abbrechen);
    QString m_pfad;
    bxsession::Csvformat m_format = bxsession::Csvformat::standard;
    int m_anz = 0;
    int m_anz_motoren = 0;
    QStringList m_kopf;
    QStringList m_codes;
    std::vector<char> m_analog;
    std::vector<double> m_zeit;
    std::vector<std::vector<float>> m_werte;
    std::string m_motoren;
    double m_min = 0;
    double m_max = 255;
    bool m_zerrissen = false;
};

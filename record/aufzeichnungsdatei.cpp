/*
 * Reads a recording back one row per call. oeffnen reads the first line, drops the spreadsheet
 * format's file mark, takes the format from the byte after "zeit_s", and takes the interface count
 * from how many header fields there are. naechste then reads rows through zeile_lesen, which
 * bounds each line and counts lines and bytes; felder splits a line and zahl reads its numbers.
 * Every row is checked against the header before it is handed out. Once a torn line sets
 * m_zerrissen, every later call returns false.
 */
#include "record/aufzeichnungsdatei.h"

#include <QDir>

#include <cmath>

namespace {

// A line's fields at `trenner`; a field in quotes may hold the separator and
// doubled quotes. False for a quote that is never closed.
bool felder(const QByteArray &zeile, char trenner, QList<QByteArray> *aus)
{
    // The last field is appended after the loop, so a line with n separators gives n+1 fields and
    // an empty line gives one empty field.
    aus->clear();
    QByteArray feld;
    bool in_anfuehrung = false;
    for (qsizetype i = 0; i < zeile.size(); ++i) {
        const char c = zeile.at(i);
        if (in_anfuehrung) {
            // Inside quotes a doubled quote stands for one, and its second half is skipped:
            // `a,"b,""c"""` gives the fields a and b,"c".
            if (c == '"' && i + 1 < zeile.size() && zeile.at(i + 1) == '"') {
                feld.append('"');
                ++i;
            } else if (c == '"') {
                in_anfuehrung = false;
            } else {
                feld.append(c);
            }
        } else if (c == '"') {
            in_anfuehrung = true;
        } else if (c == trenner) {
            aus->append(feld);
            feld.clear();
        } else {
            feld.append(c);
        }
    }
    aus->append(feld);
    return !in_anfuehrung;
}

// The quotes are already gone by now, so in the spreadsheet format a field "0,141" arrives as
// 0,141 and is read as 0.141.
std::optional<double> zahl(QByteArray feld, bxsession::Csvformat format)
{
    if (format == bxsession::Csvformat::excel)
        feld.replace(',', '.');
    bool ok = false;
    const double wert = feld.toDouble(&ok);
    if (!ok || !std::isfinite(wert))
        return std::nullopt;
    return wert;
}

} // namespace

bool Aufzeichnungsdatei::ist_analog(int index) const
{
    return bxsession::analog_index(m_werte_codes.value(index)).has_value();
}

QString Aufzeichnungsdatei::fehler_in_zeile(const QString &warum) const
{
    return QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile %2 %3.")
        .arg(m_name)
        .arg(m_zeile_nr)
        .arg(warum);
}

bool Aufzeichnungsdatei::zeile_lesen(QByteArray *zeile, bool *mit_ende, QString *fehler)
{
    // One byte more than allowed tells a line too long from one that fits.
    *zeile = m_datei.readLine(max_zeile_bytes + 2);
    // At the end of the file this returns false with *fehler left alone, which is how callers tell
    // the end from a bad line.
    if (zeile->isEmpty())
        return false;
    ++m_zeile_nr;
    m_gelesen += zeile->size();
    *mit_ende = zeile->endsWith('\n');
    // A line without its end that is longer than the limit is refused; a short one without its end
    // can only be the file's last line.
    if (!*mit_ende && zeile->size() > max_zeile_bytes) {
        *fehler = fehler_in_zeile(QStringLiteral("ist länger als %1 Bytes").arg(max_zeile_bytes));
        return false;
    }
    if (*mit_ende)
        zeile->chop(1);
    // A "\r\n" line end is taken as well as "\n".
    if (zeile->endsWith('\r'))
        zeile->chop(1);
    return true;
}

bool Aufzeichnungsdatei::oeffnen(const QString &pfad, QString *fehler)
{
    m_name = QDir::toNativeSeparators(pfad);
    m_datei.setFileName(pfad);
    if (!m_datei.open(QIODevice::ReadOnly)) {
        *fehler = QStringLiteral("%1 lässt sich nicht lesen: %2").arg(m_name, m_datei.errorString());
        return false;
    }
    m_groesse = m_datei.size();
    QByteArray zeile;
    bool mit_ende = false;
    // Cleared so that an empty file, where zeile_lesen leaves *fehler empty, can be told from a
    // header line that was too long.
    fehler->clear();
    if (!zeile_lesen(&zeile, &mit_ende, fehler)) {
        if (fehler->isEmpty())
            *fehler = QStringLiteral("%1 ist leer, keine Aufzeichnung.").arg(m_name);
        return false;
    }
    const QByteArray marke = bxsession::dateianfang(bxsession::Csvformat::excel);
    // The mark is removed whichever format the header turns out to have, so "zeit_s" is matched
    // from the first byte.
    const bool mit_marke = zeile.startsWith(marke);
    if (mit_marke)
        zeile.remove(0, marke.size());
    const QByteArray zeit = "zeit_s";
    // The byte after "zeit_s" decides the format: "zeit_s;E1;…" is the spreadsheet format,
    // "zeit_s,E1,…" the standard one.
    const char trenner = zeile.size() > zeit.size() ? zeile.at(zeit.size()) : '\0';
    if (!zeile.startsWith(zeit) || (trenner != ',' && trenner != ';')) {
        *fehler = fehler_in_zeile(QStringLiteral("ist nicht die Kopfzeile einer Aufzeichnung (sie beginnt nicht "
                                                 "mit „zeit_s“ und einem Trennzeichen)"));
        return false;
    }
    m_format = trenner == ';' ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
    QList<QByteArray> f;
    if (!felder(zeile, trenner, &f)) {
        *fehler = fehler_in_zeile(QStringLiteral("hat ein Anführungszeichen, das nicht schließt"));
        return false;
    }
    // Only the number of fields is checked, not their names, so a header that uses a model's names
    // and units still fits.
    for (int anz : {1, 2})
        if (f.size() == 1 + bxsession::spalten(anz).size() + bxsession::motorspalten(anz).size())
            m_anz = anz;
    if (m_anz == 0) {
        *fehler = fehler_in_zeile(
            QStringLiteral("hat %1 Spalten; eine Aufzeichnung hat %2 (ein Interface) oder %3 (zwei Interfaces)")
                .arg(f.size())
                .arg(1 + bxsession::spalten(1).size() + bxsession::motorspalten(1).size())
                .arg(1 + bxsession::spalten(2).size() + bxsession::motorspalten(2).size()));
        return false;
    }
    for (const QByteArray &feld : f)
        m_kopf.append(QString::fromUtf8(feld));
    // The codes come from spalten(), not from the header's text, so ist_analog still knows the
    // analog columns when the header holds a model's names.
    m_werte_codes = bxsession::spalten(m_anz);
    if (!mit_ende) {
        // A header alone, torn: nothing to read after it.
        m_zerrissen = true;
    }
    return true;
}

bool Aufzeichnungsdatei::naechste(Zeile *z, QString *fehler)
{
    fehler->clear();
    const char trenner = bxsession::trennzeichen(m_format);
    for (;;) {
        QByteArray zeile;
        bool mit_ende = false;
        if (m_zerrissen || !zeile_lesen(&zeile, &mit_ende, fehler))
            return false;
        // The torn last line is dropped, and because m_zerrissen is now set, no call reads past
        // it.
        if (!mit_ende && m_datei.atEnd()) {
            // Cut off by a crash while it was written: its fields cannot be
            // trusted, and what came before stands.
            m_zerrissen = true;
            return false;
        }
        // Blank lines are skipped, but they still count in the line numbers that errors report.
        if (zeile.isEmpty())
            continue;
        QList<QByteArray> f;
        if (!felder(zeile, trenner, &f)) {
            *fehler = fehler_in_zeile(QStringLiteral("hat ein Anführungszeichen, das nicht schließt"));
            return false;
        }
        if (f.size() != m_kopf.size()) {
            *fehler
                = fehler_in_zeile(QStringLiteral("hat %1 Felder, die Kopfzeile %2").arg(f.size()).arg(m_kopf.size()));
            return false;
        }
        const std::optional<double> t = zahl(f.at(0), m_format);
        if (!t || *t < 0 || *t > 1e9) {
            *fehler = fehler_in_zeile(QStringLiteral("beginnt nicht mit einer Zeit in Sekunden"));
            return false;
        }
        z->zeit_s = *t;
        // There is one entry per reading column, each none until its field is read, so an empty
        // field stays none.
        z->werte.assign(std::size_t(m_werte_codes.size()), std::nullopt);
        for (int i = 0; i < m_werte_codes.size(); ++i) {
            const QByteArray &feld = f.at(1 + i);
            if (feld.isEmpty())
                continue;
            const std::optional<double> w = zahl(feld, m_format);
            const bool analog = ist_analog(i);
            // Inputs must be exactly 0 or 1, so a "2" under E1 is refused; an analog column takes
            // any finite number, which includes scaled values.
            if (!w || (!analog && *w != 0 && *w != 1)) {
                *fehler = fehler_in_zeile(QStringLiteral("hat in Spalte %1 („%2“) %3 statt %4")
                                              .arg(2 + i)
                                              .arg(m_kopf.at(1 + i), QString::fromUtf8(feld.left(40)),
                                                   analog ? QStringLiteral("einer Zahl") : QStringLiteral("0 oder 1")));
                return false;
            }
            z->werte[std::size_t(i)] = w;
        }
        // The header check leaves exactly the motor columns here: one '\0' for each, overwritten
        // where the field holds a letter.
        z->motoren.fill('\0', f.size() - 1 - m_werte_codes.size());
        for (int m = 0; m < z->motoren.size(); ++m) {
            const QByteArray &feld = f.at(1 + m_werte_codes.size() + m);
            if (feld.isEmpty())
                continue;
            if (feld != "a" && feld != "r" && feld != "l") {
                *fehler = fehler_in_zeile(
                    QStringLiteral("hat in Spalte %1 („%2“) %3 statt a, r oder l")
                        .arg(2 + m_werte_codes.size() + m)
                        .arg(m_kopf.at(1 + m_werte_codes.size() + m), QString::fromUtf8(feld.left(40))));
                return false;
            }
            z->motoren[m] = feld.at(0);
        }
        m_letzte_zeit = z->zeit_s;
        return true;
    }
}

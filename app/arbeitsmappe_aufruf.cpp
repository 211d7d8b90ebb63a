/*
 * Handles the "--workbook" call before anything else runs. It checks the shape of the arguments
 * and derives the output name when none is given. It refuses an output that equals the input, then
 * has arbeitsmappe::schreiben write the workbook.
 */
#include "app/arbeitsmappe_aufruf.h"

#include "record/arbeitsmappe.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

void zeile(FILE *wohin, const QString &text)
{
    // Converted to the local 8-bit encoding for the terminal, and flushed at once so the line is
    // out even if the process ends right after.
    const QByteArray b = (text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(b.constData(), 1, std::size_t(b.size()), wohin);
    std::fflush(wohin);
}

} // namespace

std::optional<int> arbeitsmappe_aufruf(const QList<QByteArray> &args)
{
    if (args.size() < 2 || args.at(1) != "--workbook")
        return std::nullopt;
    // Only one or two values may follow the flag, and a value starting with '-' counts as a stray
    // option, so "--workbook -x" ends with 2.
    if (args.size() < 3 || args.size() > 4 || args.at(2).startsWith('-')
        || (args.size() == 4 && args.at(3).startsWith('-'))) {
        zeile(stderr, QStringLiteral("bautrix-usb: --workbook erwartet AUFZEICHNUNG.csv [ARBEITSMAPPE.xlsx]"));
        return 2;
    }
    const QString ein = QFile::decodeName(args.at(2));
    const QString aus = args.size() == 4 ? QFile::decodeName(args.at(3)) : arbeitsmappe::name_fuer(ein);
    // The output name is round-tripped through encodeName and decodeName before it is compared
    // with the decoded input, so "a.csv a.csv" is refused with 2.
    if (QFile::decodeName(QFile::encodeName(aus)) == ein) {
        zeile(stderr, QStringLiteral("bautrix-usb: die Arbeitsmappe darf nicht die Aufzeichnung selbst sein"));
        return 2;
    }
    QString fehler;
    if (!arbeitsmappe::schreiben(ein, aus, {}, &fehler)) {
        zeile(stderr, QStringLiteral("bautrix-usb: %1").arg(fehler));
        return 1;
    }
    zeile(stdout, aus);
    return 0;
}

#include "record/arbeitsmappe.h"

#include "record/aufzeichnungsdatei.h"
#include "session/spalten.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <memory>

namespace arbeitsmappe {

namespace {

constexpr const char *blatt_daten = "Aufzeichnung";
constexpr const char *blatt_angaben = "Angaben";

struct Mappe_zu {
    void operator()(lxw_workbook *m) const
    {
        if (m)
            workbook_close(m);
    }
};

QString lxw_text(lxw_error e)
{
    return QString::fromUtf8(lxw_strerror(e));
}

} // namespace

QString name_fuer(const QString &csv)
{
    const QFileInfo info(csv);
    const QString basis = info.suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0
        ? info.completeBaseName()
        : info.fileName();
    return info.dir().filePath(basis + QStringLiteral(".xlsx"));
}

bool schreiben(const QString &csv, const QString &xlsx, const Angaben &angaben, QString *fehler,
               const std::function<void(double)> &fortschritt)
{
    if (QFileInfo(csv).absoluteFilePath() == QFileInfo(xlsx).absoluteFilePath()) {
        *fehler = QStringLiteral("Die Arbeitsmappe darf nicht die Aufzeichnung %1 selbst sein.")
                      .arg(QDir::toNativeSeparators(csv));
        return false;
    }
    Aufzeichnungsdatei datei;
    if (!datei.oeffnen(csv, fehler))
        return false;
    // Written beside its target under another name and renamed at the end,
    // so a failure leaves no half workbook and an old one stands until then.
    const QString ziel = QFileInfo(xlsx).absoluteFilePath();
    const QString zwischen = ziel + QStringLiteral(".entsteht");
    {
        // Whether the folder takes a file, before any work and in this
        // program's words.
        QFile probe(zwischen);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *fehler = QStringLiteral("%1 lässt sich nicht anlegen: %2")
                          .arg(QDir::toNativeSeparators(ziel), probe.errorString());
            return false;
        }
    }
    QTemporaryDir tmp;
    const QByteArray zwischen_roh = QFile::encodeName(zwischen);
    const QByteArray tmp_roh = QFile::encodeName(tmp.path());
    lxw_workbook_options optionen {};
    optionen.constant_memory = LXW_TRUE;
    optionen.tmpdir = tmp.isValid() ? const_cast<char *>(tmp_roh.constData()) : nullptr;
    std::unique_ptr<lxw_workbook, Mappe_zu> mappe(workbook_new_opt(zwischen_roh.constData(), &optionen));
    if (!mappe) {
        *fehler = QStringLiteral("%1 lässt sich nicht anlegen.").arg(QDir::toNativeSeparators(zwischen));
        return false;
    }
    lxw_worksheet *daten = workbook_add_worksheet(mappe.get(), blatt_daten);
    lxw_worksheet *info = workbook_add_worksheet(mappe.get(), blatt_angaben);

    lxw_format *kopf = workbook_add_format(mappe.get());
    format_set_bold(kopf);
    format_set_bg_color(kopf, 0xDDE4EE);
    format_set_bottom(kopf, LXW_BORDER_THIN);
    format_set_text_wrap(kopf);
    format_set_align(kopf, LXW_ALIGN_VERTICAL_TOP);
    lxw_format *zeit = workbook_add_format(mappe.get());
    format_set_num_format(zeit, "0.000");
    lxw_format *mitte = workbook_add_format(mappe.get());
    format_set_align(mitte, LXW_ALIGN_CENTER);
    lxw_format *fett = workbook_add_format(mappe.get());
    format_set_bold(fett);

    const QStringList &k = datei.kopf();
    const int anz_werte = datei.anz_werte();
    for (int s = 0; s < k.size(); ++s) {
        const QByteArray name = k.at(s).toUtf8();
        worksheet_write_string(daten, 0, lxw_col_t(s), name.constData(), kopf);
        const bool analog = s >= 1 && s <= anz_werte && datei.ist_analog(s - 1);
        const double breite = s == 0 ? 10
            : analog                 ? std::clamp<double>(double(k.at(s).size()) + 2, 8, 24)
                                     : std::clamp<double>(double(k.at(s).size()) + 2, 5, 16);
        lxw_format *f = s == 0 ? zeit : s > anz_werte ? mitte : nullptr;
        worksheet_set_column(daten, lxw_col_t(s), lxw_col_t(s), breite, f);
    }
    worksheet_freeze_panes(daten, 1, 0);
    // Printed, every page has the header and all columns, the chart beside
    // the first rows.
    worksheet_set_landscape(daten);
    worksheet_repeat_rows(daten, 0, 0);
    worksheet_fit_to_pages(daten, 1, 0);

    Aufzeichnungsdatei::Zeile z;
    lxw_row_t zeile = 0;
    double erste = 0;
    double letzte = 0;
    QString warum;
    char buchstabe[2] = {0, 0};
    while (datei.naechste(&z, &warum)) {
        if (qint64(zeile) >= max_zeilen) {
            *fehler = QStringLiteral("%1 hat mehr als %2 Zeilen, mehr als ein Arbeitsblatt fasst.")
                          .arg(QDir::toNativeSeparators(csv))
                          .arg(max_zeilen);
            mappe.reset();
            QFile::remove(zwischen);
            return false;
        }
        ++zeile;
        if (zeile == 1)
            erste = z.zeit_s;
        letzte = z.zeit_s;
        worksheet_write_number(daten, zeile, 0, z.zeit_s, nullptr);
        // An empty field stays an empty cell: a gap in the chart, not a 0.
        for (int i = 0; i < anz_werte; ++i)
            if (z.werte[std::size_t(i)])
                worksheet_write_number(daten, zeile, lxw_col_t(1 + i), *z.werte[std::size_t(i)], nullptr);
        for (int m = 0; m < z.motoren.size(); ++m) {
            if (!z.motoren.at(m))
                continue;
            buchstabe[0] = z.motoren.at(m);
            worksheet_write_string(daten, zeile, lxw_col_t(1 + anz_werte + m), buchstabe, nullptr);
        }
        if (fortschritt && zeile % 4096 == 0 && datei.groesse() > 0)
            fortschritt(double(datei.gelesen_bytes()) / double(datei.groesse()));
    }
    if (!warum.isEmpty()) {
        *fehler = warum;
        mappe.reset();
        QFile::remove(zwischen);
        return false;
    }

    // The analog values over time, each input a line of its own.
    if (zeile > 0) {
        lxw_chart *diagramm = workbook_add_chart(mappe.get(), LXW_CHART_SCATTER_STRAIGHT);
        for (int i = 0; i < anz_werte; ++i) {
            if (!datei.ist_analog(i))
                continue;
            lxw_chart_series *reihe = chart_add_series(diagramm, nullptr, nullptr);
            chart_series_set_categories(reihe, blatt_daten, 1, 0, zeile, 0);
            chart_series_set_values(reihe, blatt_daten, 1, lxw_col_t(1 + i), zeile, lxw_col_t(1 + i));
            chart_series_set_name_range(reihe, blatt_daten, 0, lxw_col_t(1 + i));
        }
        chart_title_set_name(diagramm, "Analogwerte");
        chart_axis_set_name(diagramm->x_axis, "Zeit (s)");
        chart_axis_set_min(diagramm->x_axis, erste);
        chart_axis_set_max(diagramm->x_axis, std::max(letzte, erste + 0.001));
        chart_legend_set_position(diagramm, LXW_CHART_LEGEND_BOTTOM);
        chart_show_blanks_as(diagramm, LXW_CHART_BLANKS_AS_GAP);
        lxw_chart_options lage {};
        lage.x_offset = 10;
        lage.y_offset = 10;
        lage.x_scale = 1.6;
        lage.y_scale = 1.4;
        worksheet_insert_chart_opt(daten, 1, lxw_col_t(k.size() + 1), diagramm, &lage);
    }

    // What was recorded, as far as it is known.
    worksheet_set_column(info, 0, 0, 24, fett);
    worksheet_set_column(info, 1, 1, 48, nullptr);
    QDateTime beginn = angaben.beginn;
    QString beginn_text;
    if (!beginn.isValid() && zeile > 0) {
        // The file was last written at its last row.
        beginn = QFileInfo(csv).lastModified().addMSecs(-qint64(letzte * 1000.0));
        beginn_text = beginn.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            + QStringLiteral(" (aus dem Änderungsdatum der Datei)");
    } else if (beginn.isValid()) {
        beginn_text = beginn.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    const QString interfaces = datei.anz_interfaces() == 2 ? QStringLiteral("2 (E1…E16, EX…ET, M1…M8)")
                                                           : QStringLiteral("1 (E1…E8, EX, EY, M1…M4)");
    const QList<QPair<QString, QString>> zeilen {
        {QStringLiteral("Aufzeichnung"), QDir::toNativeSeparators(QFileInfo(csv).absoluteFilePath())},
        {QStringLiteral("Beginn"), beginn_text.isEmpty() ? QStringLiteral("unbekannt") : beginn_text},
        {QStringLiteral("Dauer (s)"), QString()},
        {QStringLiteral("Zeilen"), QString()},
        {QStringLiteral("Interfaces"), interfaces},
        {QStringLiteral("Modell"),
         angaben.modellname.isEmpty() ? QStringLiteral("nicht vermerkt (die Spaltennamen stehen im Kopf)")
                                      : angaben.modellname},
        {QStringLiteral("Format der CSV-Datei"),
         datei.format() == bxsession::Csvformat::excel ? QStringLiteral("für Excel (Semikolon, Dezimalkomma)")
                                                       : QStringLiteral("Standard (Komma, Dezimalpunkt)")},
        {QStringLiteral("Programmversion"), QStringLiteral("bautrix-usb " BXUSB_VERSION)},
    };
    for (int r = 0; r < zeilen.size(); ++r) {
        worksheet_write_string(info, lxw_row_t(r), 0, zeilen.at(r).first.toUtf8().constData(), nullptr);
        if (r == 2)
            worksheet_write_number(info, lxw_row_t(r), 1, zeile > 0 ? letzte - erste : 0, nullptr);
        else if (r == 3)
            worksheet_write_number(info, lxw_row_t(r), 1, double(zeile), nullptr);
        else
            worksheet_write_string(info, lxw_row_t(r), 1, zeilen.at(r).second.toUtf8().constData(), nullptr);
    }

    const lxw_error e = workbook_close(mappe.release());
    if (e != LXW_NO_ERROR) {
        QFile::remove(zwischen);
        *fehler = QStringLiteral("%1 ließ sich nicht schreiben: %2").arg(QDir::toNativeSeparators(ziel), lxw_text(e));
        return false;
    }
    QFile::remove(ziel);
    if (!QFile::rename(zwischen, ziel)) {
        QFile::remove(zwischen);
        *fehler = QStringLiteral("%1 ließ sich nicht anlegen.").arg(QDir::toNativeSeparators(ziel));
        return false;
    }
    if (fortschritt)
        fortschritt(1.0);
    return true;
}

} // namespace arbeitsmappe

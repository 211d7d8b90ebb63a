// A recording read back: the workbook made from it (read by openpyxl), the
// command line that makes it, files that are not recordings, and both CSV
// formats opened by LibreOffice Calc as a German user opens them.

#include "tests/support/messung_helpers.h"
#include "tests/support/programme.h"

#include "record/arbeitsmappe.h"
#include "record/aufzeichnung.h"
#include "record/aufzeichnungsdatei.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using bxsession::Messung;

namespace {

// Replaces the file with the given bytes. The QVERIFY returns only from this helper, so the
// calling test goes on even if the open failed.
void schreiben(const QString &pfad, const QByteArray &text)
{
    QFile f(pfad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Cycles as the recorder gets them: inputs, analog values, motors' letters,
// and a failed reading now and then.
QList<Messung> zyklen(int anz)
{
    // The cycles come out the same on every call, so a test can record zyklen(n) and later call
    // zyklen(n) again to get the expected rows. Cycle i is at i*143 ms; for example i = 2 is at
    // 286 ms and reads back as 0.286 s. Its two analog values are i%256 and 255 - i%256.
    QList<Messung> z;
    for (int i = 0; i < anz; ++i) {
        Messung m
            = mit_motoren(messung(i * 143, 1, {1 + i % 8}, {std::uint8_t(i % 256), std::uint8_t(255 - i % 256), 0, 0}),
                          i % 3 == 0 ? "raal" : "aaaa");
        // This marks cycles 5, 22, 39 and so on. The lesen test checks E2 (value index 1) and EX
        // (value index 8) of these rows against the validity flags.
        if (i % 17 == 5)
            m = ungueltig(m, {2}, {0});
        z.append(m);
    }
    return z;
}

// A recording the recorder itself writes.
QString aufnehmen(const QTemporaryDir &dir, const QString &name, bxsession::Csvformat format, int anz)
{
    const QString pfad = dir.filePath(name);
    // This goes through the recorder's own start, connect, add and finish calls.
    // neue_verbindung(1) comes before the first hinzufuegen, so the header has one interface's
    // columns. A failed start calls qFatal, which ends the whole test run, not only this test.
    Aufzeichnung a;
    Aufzeichnung::Einstellung e;
    e.format = format;
    QString fehler;
    if (!a.starten(pfad, e, &fehler))
        qFatal("%s", qPrintable(fehler));
    a.neue_verbindung(1);
    for (const Messung &m : zyklen(anz))
        a.hinzufuegen(m);
    a.beenden();
    return pfad;
}

// A Python that has openpyxl: the one the build found, or the system's.
QString python_mit_openpyxl()
{
    // The build's interpreter is tried first and the system one second. Each gets up to 30 s to
    // import openpyxl, and the first that exits 0 is used.
    for (const QString &p : {QStringLiteral(PYTHON3_PATH), QStringLiteral("/usr/bin/python3")}) {
        QProcess pr;
        pr.start(p, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (pr.waitForFinished(30000) && pr.exitStatus() == QProcess::NormalExit && pr.exitCode() == 0)
            return p;
    }
    // An empty result means neither interpreter has openpyxl. python_json then stops the run with
    // a hint on how to install it.
    return {};
}

// Runs a helper script and parses its stdout as one JSON object. A hang longer than ms, or a
// nonzero exit, stops the run with the script's stderr. Output that is not a JSON object gives an
// empty object, so the caller's comparisons fail.
QJsonObject python_json(const QStringList &args, int ms)
{
    const QString python = python_mit_openpyxl();
    if (python.isEmpty())
        qFatal("python3-openpyxl fehlt (bash scripts/deps.sh installiert es)");
    QProcess pr;
    pr.start(python, args);
    if (!pr.waitForFinished(ms))
        qFatal("%s hängt", qPrintable(args.value(0)));
    const QByteArray aus = pr.readAllStandardOutput();
    if (pr.exitCode() != 0)
        qFatal("%s: %s", qPrintable(args.value(0)), pr.readAllStandardError().constData());
    return QJsonDocument::fromJson(aus).object();
}

// This is the directory that holds mappe_lesen.py and tabelle_pruefen.py.
const QString skripte = QStringLiteral(BXRECORD_TESTS_DIR);

} // namespace

class TestArbeitsmappe : public QObject {
    Q_OBJECT
private slots:
    // The reader takes back what the recorder wrote, in either format:
    // each value, each failed reading as none, each letter.
    void lesen_data()
    {
        QTest::addColumn<bool>("excel");
        QTest::newRow("Standard") << false;
        QTest::newRow("Excel") << true;
    }
    // The reader is driven row by row with naechste(). Each row is compared with the cycle of the
    // same index that aufnehmen wrote.
    void lesen()
    {
        QFETCH(bool, excel);
        QTemporaryDir dir;
        const auto format = excel ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
        const QString pfad = aufnehmen(dir, QStringLiteral("a.csv"), format, 300);
        Aufzeichnungsdatei d;
        QString fehler;
        QVERIFY2(d.oeffnen(pfad, &fehler), qPrintable(fehler));
        QCOMPARE(d.format(), format);
        QCOMPARE(d.anz_interfaces(), 1);
        const QList<Messung> soll = zyklen(300);
        Aufzeichnungsdatei::Zeile z;
        int n = 0;
        while (d.naechste(&z, &fehler)) {
            const Messung &m = soll.at(n);
            // Seconds are turned back into whole milliseconds by rounding, so 0.286 becomes 286,
            // the cycle's uhr_ms.
            QCOMPARE(qRound(z.zeit_s * 1000), int(m.uhr_ms));
            QCOMPARE(z.werte.at(0).has_value(), true);
            // E1 is never marked failed in zyklen, so it must always have a value.
            QCOMPARE(*z.werte.at(0), m.geschlossen(0) ? 1.0 : 0.0);
            QCOMPARE(z.werte.at(1).has_value(), m.eingang_gueltig[1]);
            QCOMPARE(z.werte.at(8).has_value(), m.analog_gueltig[0]);
            if (m.analog_gueltig[0])
                QCOMPARE(*z.werte.at(8), double(m.analog[0]));
            // The second analog value is read without a validity check. zyklen passes only the
            // first analog value to ungueltig.
            QCOMPARE(*z.werte.at(9), double(m.analog[1]));
            QCOMPARE(z.motoren, QByteArray(n % 3 == 0 ? "raal" : "aaaa"));
            ++n;
        }
        // naechste returns false both at the end and on an error, and only an empty fehler tells
        // the two apart.
        QVERIFY2(fehler.isEmpty(), qPrintable(fehler));
        QCOMPARE(n, 300);
    }

    // What is not a recording of this program is refused, naming the line
    // and why; a header alone and a last line torn by a crash are fine.
    void fremde_dateien_data()
    {
        QTest::addColumn<QByteArray>("inhalt");
        // Each expected message has %1 for the input path, which the test fills in with arg().
        QTest::addColumn<QString>("fehler"); // empty: accepted
        QTest::addColumn<int>("zeilen");
        const QByteArray kopf = Aufzeichnung::kopfzeile(1) + '\n';
        // This row has 15 fields, the width of a one-interface header, so it is a valid row after
        // kopf.
        const QByteArray zeile = "0.143,0,1,1,1,1,1,1,1,12,7,r,a,a,a\n";
        QTest::newRow("leer") << QByteArray() << QStringLiteral("%1 ist leer, keine Aufzeichnung.") << 0;
        QTest::newRow("nur die Kopfzeile") << kopf << QString() << 0;
        QTest::newRow("Kopfzeile ohne Zeilenende") << Aufzeichnung::kopfzeile(1) << QString() << 0;
        // The third row has no line end and is dropped, which leaves 2 rows in the workbook.
        QTest::newRow("zerrissene letzte Zeile") << kopf + zeile + zeile + "0.429,0,1,1" << QString() << 2;
        QTest::newRow("Excel mit Anführungszeichen")
            << "\xEF\xBB\xBF" + Aufzeichnung::kopfzeile(1, bxsession::Csvformat::excel)
                + "\n\"0,143\";0;1;1;1;1;1;1;1;\"21,5\";7;r;a;a;a\n"
            << QString() << 1;
        QTest::newRow("anderes Programm")
            << QByteArray("Name,Alter\nAnna,12\n")
            << QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile 1 ist nicht die Kopfzeile einer "
                              "Aufzeichnung (sie beginnt nicht mit „zeit_s“ und einem Trennzeichen).")
            << 0;
        QTest::newRow("andere Spalten")
            << QByteArray("zeit_s,E1,E2\n0.000,1,0\n")
            << QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile 1 hat 3 Spalten; eine Aufzeichnung "
                              "hat 15 (ein Interface) oder 29 (zwei Interfaces).")
            << 0;
        QTest::newRow("binär") << kopf + zeile + QByteArray("\x00\x01\xff\xfe\x80,,,\n", 10) + zeile
                               << QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile 3 hat 4 Felder, "
                                                 "die Kopfzeile 15.")
                               << 0;
        QTest::newRow("Eingang nicht 0 oder 1")
            << kopf + zeile + "0.286,0,2,1,1,1,1,1,1,12,7,r,a,a,a\n"
            << QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile 3 hat in Spalte 3 („E2“) 2 statt "
                              "0 oder 1.")
            << 0;
        QTest::newRow("fremder Buchstabe")
            << kopf + "0.286,0,1,1,1,1,1,1,1,12,7,x,a,a,a\n"
            << QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile 2 hat in Spalte 12 („M1“) x statt "
                              "a, r oder l.")
            << 0;
        QTest::newRow("keine Zeit") << kopf + "gestern,0,1,1,1,1,1,1,1,12,7,a,a,a,a\n"
                                    << QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile 2 beginnt "
                                                      "nicht mit einer Zeit in Sekunden.")
                                    << 0;
        // The line is 1 << 20 = 1048576 bytes, far above the 16384-byte limit that the message
        // states.
        QTest::newRow("riesige Zeile")
            << kopf + QByteArray(1 << 20, '7') + '\n'
            << QStringLiteral("%1 ist keine Aufzeichnung dieses Programms: Zeile 2 ist länger als 16384 Bytes.") << 0;
    }
    void fremde_dateien()
    {
        QFETCH(QByteArray, inhalt);
        QFETCH(QString, fehler);
        QFETCH(int, zeilen);
        QTemporaryDir dir;
        const QString ein = dir.filePath(QStringLiteral("a.csv"));
        schreiben(ein, inhalt);
        const QString aus = dir.filePath(QStringLiteral("a.xlsx"));
        QString warum;
        // The empty third argument is passed as it stands. Only the result, the reason and the
        // files left on disk are checked.
        const bool gut = arbeitsmappe::schreiben(ein, aus, {}, &warum);
        QCOMPARE(warum, fehler.isEmpty() ? QString() : fehler.arg(ein));
        QCOMPARE(gut, fehler.isEmpty());
        // Refused, it leaves nothing behind.
        QCOMPARE(QFileInfo::exists(aus), gut);
        // The .entsteht name must be gone both after success and after refusal, so no half-written
        // workbook is ever left behind.
        QCOMPARE(QFileInfo::exists(aus + QStringLiteral(".entsteht")), false);
        if (gut) {
            // Only accepted inputs are opened, and the number of data rows in the workbook must
            // match the rows that survived.
            const QJsonObject m = python_json({skripte + QStringLiteral("/mappe_lesen.py"), aus}, 60000);
            QCOMPARE(m.value(QStringLiteral("zeilen")).toArray().size(), zeilen);
        }
    }

    // The workbook has what was recorded as numbers and letters, the header
    // as recorded (the model's names and units), frozen and set off, a
    // chart of the analog values, and what was recorded on a second sheet.
    void mappe_data()
    {
        QTest::addColumn<bool>("excel");
        QTest::newRow("aus dem Standardformat") << false;
        QTest::newRow("aus dem Format für Excel") << true;
    }
    void mappe()
    {
        QFETCH(bool, excel);
        QTemporaryDir dir;
        // The header as a model names it, a scaled input in its unit.
        const char t = excel ? ';' : ',';
        const QByteArray kopf
            = QByteArray("zeit_s,oben,unten,E3,E4,E5,E6,E7,E8,Temperatur [°C],Licht,M1,M2,M3,M4").replace(',', t);
        // The Excel format starts with the UTF-8 byte order mark, as the recorder writes it.
        QByteArray text = excel ? QByteArray("\xEF\xBB\xBF") + kopf + '\n' : kopf + '\n';
        QList<QList<QVariant>> soll;
        for (int i = 0; i < 50; ++i) {
            const double zeit = i * 0.143;
            const double grad = 20 + i * 0.25;
            // Row 7 gets an empty temperature field, which stands for a failed reading.
            const bool luecke = i == 7;
            QByteArray z = QByteArray::number(zeit, 'f', 3);
            // Six significant digits drop a trailing zero. For example, i = 4 gives 21 with no
            // point, so that value is not quoted in the Excel format.
            QByteArray g = QByteArray::number(grad, 'g', 6);
            if (excel) {
                // In the Excel format the decimal point becomes a comma, and the field is quoted
                // so that a comma-splitting import keeps it whole.
                z = '"' + z.replace('.', ',') + '"';
                if (g.contains('.'))
                    g = '"' + g.replace('.', ',') + '"';
            }
            QList<QByteArray> felder {z, i % 2 ? "1" : "0", "0", "1", "1", "1", "1", "1", "1"};
            felder << (luecke ? QByteArray() : g) << QByteArray::number(100 + i) << (i % 5 == 0 ? "r" : "a") << "a"
                   << "a"
                   << "l";
            text += felder.join(t) + '\n';
            // The expected row keeps only time, E1, temperature, light and M1, the columns that
            // are checked below.
            soll.append({zeit, i % 2, luecke ? QVariant() : QVariant(grad), 100 + i, i % 5 == 0 ? "r" : "a"});
        }
        const QString ein = dir.filePath(QStringLiteral("versuch.csv"));
        schreiben(ein, text);

        QProcess p;
        // This runs the real program in command-line mode. It must print the path of the .xlsx
        // next to the input and nothing on stderr.
        p.start(QStringLiteral(BXUSB_PATH), {QStringLiteral("--workbook"), ein});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.readAllStandardError(), QByteArray());
        QCOMPARE(p.exitCode(), 0);
        const QString aus = dir.filePath(QStringLiteral("versuch.xlsx"));
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), aus);

        const QJsonObject m = python_json({skripte + QStringLiteral("/mappe_lesen.py"), aus}, 60000);
        QCOMPARE(m.value(QStringLiteral("blaetter")).toVariant().toStringList(),
                 QStringList({QStringLiteral("Aufzeichnung"), QStringLiteral("Angaben")}));
        QStringList k = QString::fromUtf8(kopf).split(QLatin1Char(t));
        // The header cells must be the recorded names unchanged, including the unit in brackets.
        QCOMPARE(m.value(QStringLiteral("kopf")).toVariant().toStringList(), k);
        QVERIFY(m.value(QStringLiteral("kopf_fett")).toBool());
        // A freeze at A2 keeps the header row in view while scrolling.
        QCOMPARE(m.value(QStringLiteral("fixiert")).toString(), QStringLiteral("A2"));
        const QJsonArray diagramme = m.value(QStringLiteral("diagramme")).toArray();
        QCOMPARE(diagramme.size(), 1);
        // The chart has two series, one for each analog column (temperature and light).
        QCOMPARE(diagramme.at(0).toObject().value(QStringLiteral("reihen")).toInt(), 2);
        const QJsonArray zeilen = m.value(QStringLiteral("zeilen")).toArray();
        QCOMPARE(zeilen.size(), soll.size());
        for (int i = 0; i < soll.size(); ++i) {
            const QJsonArray z = zeilen.at(i).toArray();
            // Each cell comes back from the script as a pair of value and Python type name, such
            // as "int", "float", "str" or "NoneType".
            auto zelle = [&z](int s) { return z.at(s).toArray(); };
            QCOMPARE(zelle(0).at(0).toDouble(), soll.at(i).at(0).toDouble());
            // The time 0.000 may be stored as the integer 0, so either numeric type is accepted.
            QVERIFY(zelle(0).at(1).toString() == QLatin1String("float")
                    || zelle(0).at(1).toString() == QLatin1String("int"));
            QCOMPARE(zelle(1).at(0).toInt(), soll.at(i).at(1).toInt());
            QCOMPARE(zelle(1).at(1).toString(), QStringLiteral("int"));
            if (soll.at(i).at(2).isValid()) {
                QCOMPARE(zelle(9).at(0).toDouble(), soll.at(i).at(2).toDouble());
            } else {
                // A failed reading: an empty cell, a gap in the chart.
                QCOMPARE(zelle(9).at(1).toString(), QStringLiteral("NoneType"));
            }
            QCOMPARE(zelle(10).at(0).toInt(), soll.at(i).at(3).toInt());
            QCOMPARE(zelle(11).at(0).toString(), soll.at(i).at(4).toString());
            QCOMPARE(zelle(11).at(1).toString(), QStringLiteral("str"));
            QCOMPARE(zelle(14).at(0).toString(), QStringLiteral("l"));
        }
        QMap<QString, QString> angaben;
        for (const QJsonValue &v : m.value(QStringLiteral("angaben")).toArray())
            angaben[v.toArray().at(0).toString()] = v.toArray().at(1).toVariant().toString();
        QCOMPARE(angaben.value(QStringLiteral("Zeilen")), QStringLiteral("50"));
        QCOMPARE(angaben.value(QStringLiteral("Interfaces")), QStringLiteral("1 (E1…E8, EX, EY, M1…M4)"));
        QVERIFY(angaben.value(QStringLiteral("Programmversion")).startsWith(QStringLiteral("bautrix-usb ")));
        // Only the mention of the modification date is checked, not the time value itself.
        QVERIFY(angaben.value(QStringLiteral("Beginn")).contains(QStringLiteral("Änderungsdatum")));
        // The duration is the last row's time minus the first row's: 49 * 0.143 = 7.007 s.
        QCOMPARE(angaben.value(QStringLiteral("Dauer (s)")).toDouble(), 49 * 0.143);
    }

    // The command line's exit status: 0 written, 1 not a recording or not
    // writable, 2 a malformed call; each failure one line on stderr.
    void aufruf_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("ohne Datei") << QStringList {} << 2 << "--workbook erwartet";
        // "@" stands for the temporary directory. aufruf replaces it before the call.
        QTest::newRow("drei Dateien") << QStringList {"@a.csv", "@b.xlsx", "@c"} << 2 << "--workbook erwartet";
        // Naming the recording itself as the target is a malformed call with status 2, so the
        // input cannot be overwritten.
        QTest::newRow("Ziel ist die Aufzeichnung") << QStringList {"@a.csv", "@a.csv"} << 2 << "nicht die Aufzeichnung";
        QTest::newRow("keine Aufzeichnung") << QStringList {"@fremd.csv"} << 1 << "keine Aufzeichnung dieses Programms";
        QTest::newRow("gibt es nicht") << QStringList {"@fehlt.csv"} << 1 << "lässt sich nicht lesen";
        // The directory fehlt does not exist, so the target cannot be written. The message then
        // names the file.
        QTest::newRow("Ziel nicht schreibbar") << QStringList {"@a.csv", "@fehlt/x.xlsx"} << 1 << "x.xlsx";
    }
    void aufruf()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, meldung);
        QTemporaryDir dir;
        // Each row gets a real 10-cycle recording and a file from another program, so the
        // arguments can point at either.
        aufnehmen(dir, QStringLiteral("a.csv"), bxsession::Csvformat::standard, 10);
        schreiben(dir.filePath(QStringLiteral("fremd.csv")), "Name,Alter\nAnna,12\n");
        for (QString &a : args)
            a.replace(QLatin1Char('@'), dir.path() + QLatin1Char('/'));
        QProcess p;
        p.start(QStringLiteral(BXUSB_PATH), QStringList {QStringLiteral("--workbook")} + args);
        QVERIFY(p.waitForFinished(60000));
        const QString fehler = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(fehler.contains(meldung), qPrintable(fehler));
        // Exactly one newline means the failure is reported as a single line.
        QCOMPARE(fehler.count(QLatin1Char('\n')), 1);
        QCOMPARE(p.exitCode(), status);
    }

    // Both formats as a German LibreOffice opens them with the import
    // dialog's defaults (tests/record/tabelle_pruefen.py says which): the
    // spreadsheets' format right cell for cell, the standard format right
    // with the import language English, as the manual says.
    void libreoffice()
    {
        // A missing soffice fails the test instead of skipping it, so the check cannot pass
        // unseen.
        if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
            QFAIL("soffice fehlt (libreoffice-calc-nogui; bash scripts/deps.sh installiert es)");
        QTemporaryDir dir;
        const QString standard = aufnehmen(dir, QStringLiteral("standard.csv"), bxsession::Csvformat::standard, 300);
        const QString excel = aufnehmen(dir, QStringLiteral("excel.csv"), bxsession::Csvformat::excel, 300);
        // The script gets a fresh profile directory and an output directory inside the temporary
        // directory. It has five minutes, since it starts LibreOffice several times.
        const QJsonObject e = python_json({skripte + QStringLiteral("/tabelle_pruefen.py"), dir.filePath("profil"),
                                           dir.filePath("aus"), standard, excel},
                                          300000);
        // This returns the pair (cells right, cells in total) for one file and one import setting
        // from the script's result.
        auto zellen = [&e](const char *datei, const char *import_art) {
            const QJsonObject o
                = e.value(QLatin1String(datei)).toObject().value(QString::fromUtf8(import_art)).toObject();
            return qMakePair(o.value(QStringLiteral("richtig")).toInt(), o.value(QStringLiteral("gesamt")).toInt());
        };
        // The whole result is logged, so a failing run shows every import setting's counts.
        qInfo("%s", QJsonDocument(e).toJson(QJsonDocument::Compact).constData());
        const auto excel_dialog = zellen("excel.csv", "Dialog");
        // 301 rows (the header plus 300 cycles) times 15 columns gives 4515 cells. The total is
        // checked first, so an empty or partial import cannot pass as all-right.
        QVERIFY(excel_dialog.second == 301 * 15);
        QCOMPARE(excel_dialog.first, excel_dialog.second);
        const auto standard_englisch = zellen("standard.csv", "Dialog, Sprache Englisch");
        QVERIFY(standard_englisch.second == 301 * 15);
        QCOMPARE(standard_englisch.first, standard_englisch.second);
    }
};

// The test is built without a GUI application, since no widget is shown.
QTEST_GUILESS_MAIN(TestArbeitsmappe)
#include "tst_arbeitsmappe.moc"

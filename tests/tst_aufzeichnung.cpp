// The CSV recording: header and rows for one and two interfaces in any
// locale, flushing while it runs, a failing disk, and existing files.

#include "messung_helpers.h"

#include <aufzeichnung.h>

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <initializer_list>
#include <memory>

using bxsession::Messung;

namespace {

// Returns the file's bytes, or a fixed marker when the file cannot be opened, so a failing
// QCOMPARE shows that marker rather than an empty array.
QByteArray inhalt(const QString &pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<nicht lesbar>");
}

} // namespace

class TestAufzeichnung : public QObject {
    Q_OBJECT
private slots:
    // Resets the default locale after every test function, because the German rows of
    // kopf_und_zeilen set it and a later test would otherwise format in German.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // Each row gives the interface count, whether the German locale is set, whether
    // neue_verbindung is left out so the header must come from the first measurement, the
    // measurements, and the exact bytes expected on disk.
    void kopf_und_zeilen_data()
    {
        QTest::addColumn<int>("anz");
        QTest::addColumn<bool>("deutsch");
        QTest::addColumn<bool>("kopf_selbst");
        QTest::addColumn<QList<Messung>>("messungen");
        QTest::addColumn<QByteArray>("erwartet");

        // Traced from the expected text: messung(140, 1, {3}, {12, 7, 0, 0}) becomes
        // "0.140,0,0,1,0,0,0,0,0,12,7", so the first argument is milliseconds written as seconds
        // with three decimals, the set lists the inputs that read 1, and one interface writes only
        // the first two analog values.
        const QList<Messung> eins {
            messung(0, 1, {1, 8}, {0, 255, 0, 0}),
            messung(140, 1, {3}, {12, 7, 0, 0}),
            messung(12345, 1, {}, {128, 64, 0, 0}),
            messung(300005, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 100, 0, 0}),
        };
        // The German rows expect these same bytes, so the decimal point and the comma separator
        // must not follow the locale.
        const QByteArray eins_text =
            "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY\n"
            "0.000,1,0,0,0,0,0,0,1,0,255\n"
            "0.140,0,0,1,0,0,0,0,0,12,7\n"
            "12.345,0,0,0,0,0,0,0,0,128,64\n"
            "300.005,1,1,1,1,1,1,1,1,9,100\n";
        QTest::newRow("ein Interface") << 1 << false << false << eins << eins_text;
        QTest::newRow("ein Interface, deutsches Gebietsschema") << 1 << true << false << eins << eins_text;
        QTest::newRow("Kopf aus der ersten Messung") << 1 << false << true << eins << eins_text;

        // With two interfaces the second one's inputs come after EY: {2, 9, 16} with {1, 2, 3, 4}
        // sets E2, E9 and E16 and gives EX=1, EY=2, EZ=3, ET=4.
        const QList<Messung> zwei {
            messung(5, 2, {2, 9, 16}, {1, 2, 3, 4}),
            messung(1099, 2, {10, 11}, {255, 0, 17, 250}),
        };
        const QByteArray zwei_text =
            "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET\n"
            "0.005,0,1,0,0,0,0,0,0,1,2,1,0,0,0,0,0,0,1,3,4\n"
            "1.099,0,0,0,0,0,0,0,0,255,0,0,1,1,0,0,0,0,0,17,250\n";
        QTest::newRow("zwei Interfaces") << 2 << false << false << zwei << zwei_text;
        QTest::newRow("zwei Interfaces, deutsches Gebietsschema") << 2 << true << false << zwei << zwei_text;
        QTest::newRow("zwei Interfaces, Kopf aus der ersten Messung") << 2 << false << true << zwei << zwei_text;
    }

    void kopf_und_zeilen()
    {
        QFETCH(int, anz);
        QFETCH(bool, deutsch);
        QFETCH(bool, kopf_selbst);
        QFETCH(QList<Messung>, messungen);
        QFETCH(QByteArray, erwartet);
        if (deutsch)
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

        QTemporaryDir dir;
        const QString pfad = dir.filePath("messung.csv");
        Aufzeichnung a;
        QString fehler;
        // The second argument is the overwrite flag; false is enough here because the path inside
        // a fresh temporary folder does not exist yet.
        QVERIFY2(a.starten(pfad, false, &fehler), qPrintable(fehler));
        QVERIFY(a.laeuft());
        // In the kopf_selbst rows neue_verbindung is never called, yet the same header is
        // expected, so the interface count must come from the first measurement.
        if (!kopf_selbst)
            a.neue_verbindung(anz);
        for (const Messung &m : messungen)
            a.hinzufuegen(m);
        a.beenden();
        QVERIFY(!a.laeuft());
        QCOMPARE(inhalt(pfad), erwartet);
    }

    // Lines reach the file while the recording runs, and a recording that is
    // dropped without beenden() is closed whole.
    void schreibt_waehrend_es_laeuft()
    {
        QTemporaryDir dir;
        const QString pfad = dir.filePath("laufend.csv");
        // kopfzeile returns the header without its line end, which is why "\n" is added before the
        // first row.
        const QByteArray zeilen = Aufzeichnung::kopfzeile(1) + "\n0.140,0,1,0,0,0,0,0,0,3,4\n";
        auto a = std::make_unique<Aufzeichnung>();
        QVERIFY(a->starten(pfad, false));
        a->neue_verbindung(1);
        a->hinzufuegen(messung(140, 1, {2}, {3, 4, 0, 0}));
        // Bounded only so a recording that never flushes fails instead of
        // hanging.
        QTRY_COMPARE_WITH_TIMEOUT(inhalt(pfad), zeilen, 10000);

        a->hinzufuegen(messung(280, 1, {}, {5, 6, 0, 0}));
        // Destroying the recording without beenden() must still leave the second row on disk, and
        // the check reads the file straight after reset() without waiting.
        a.reset();
        QCOMPARE(inhalt(pfad), zeilen + "0.280,0,0,0,0,0,0,0,0,5,6\n");
    }

    // The 5000-row case is meant to overflow whatever buffer the recording keeps, so the failure
    // must also be found while rows are still being added.
    void volle_platte_data()
    {
        QTest::addColumn<int>("zeilen");
        QTest::addColumn<bool>("gleich_beenden");
        QTest::newRow("beim Nachschreiben") << 5 << false;
        QTest::newRow("beim Beenden") << 5 << true;
        QTest::newRow("mehr als der Puffer fasst") << 5000 << false;
    }

    void volle_platte()
    {
        QFETCH(int, zeilen);
        QFETCH(bool, gleich_beenden);
        // Writes to /dev/full fail for lack of space while opening it succeeds, so the error can
        // only show up when data is written.
        if (!QFileInfo::exists("/dev/full"))
            QSKIP("no /dev/full here");

        Aufzeichnung a;
        QSignalSpy spy(&a, &Aufzeichnung::fehlgeschlagen);
        QString fehler;
        QVERIFY2(a.starten("/dev/full", true, &fehler), qPrintable(fehler));
        a.neue_verbindung(2);
        for (int i = 0; i < zeilen; ++i)
            a.hinzufuegen(messung(i * 140, 2, {1, 16}, {1, 2, 3, 4}));
        if (gleich_beenden)
            a.beenden();
        // Exactly one fehlgeschlagen signal, whether it comes from a flush or from beenden(), and
        // the recording must have stopped itself.
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QVERIFY(!a.laeuft());
        QVERIFY(!spy.at(0).at(0).toString().isEmpty());

        // Stopped: nothing more is written, nothing more reported.
        for (int i = 0; i < 20; ++i)
            a.hinzufuegen(messung(i * 140, 2, {}, {}));
        a.beenden();
        // Waiting two flush periods gives a late flush a chance to emit a second signal, which the
        // next line would then catch.
        QTest::qWait(2 * Aufzeichnung::flush_ms);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!a.laeuft());
    }

    void vorhandene_datei_data()
    {
        QTest::addColumn<bool>("ueberschreiben");
        QTest::newRow("geschont") << false;
        QTest::newRow("überschrieben") << true;
    }

    void vorhandene_datei()
    {
        QFETCH(bool, ueberschreiben);
        QTemporaryDir dir;
        const QString pfad = dir.filePath("alt.csv");
        const QByteArray alt = "was vorher drin stand\n";
        {
            QFile f(pfad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(alt);
        }

        Aufzeichnung a;
        QString fehler;
        // Without overwrite an existing file is refused and an error text is returned; with
        // overwrite the start succeeds and leaves the error empty.
        QCOMPARE(a.starten(pfad, ueberschreiben, &fehler), ueberschreiben);
        QCOMPARE(a.laeuft(), ueberschreiben);
        QCOMPARE(fehler.isEmpty(), ueberschreiben);
        a.neue_verbindung(1);
        a.beenden();
        // A refused start must leave the old content as it was even after neue_verbindung and
        // beenden; an overwritten file holds the header line only.
        QCOMPARE(inhalt(pfad), ueberschreiben ? Aufzeichnung::kopfzeile(1) + "\n" : alt);
    }

    void ordner_fehlt()
    {
        QTemporaryDir dir;
        Aufzeichnung a;
        QString fehler;
        // A missing folder fails even with overwrite set, and the error text has to name the path.
        QVERIFY(!a.starten(dir.filePath("fehlt/messung.csv"), true, &fehler));
        QVERIFY(!a.laeuft());
        QVERIFY(fehler.contains("fehlt/messung.csv"));
    }
};

QTEST_GUILESS_MAIN(TestAufzeichnung)
#include "tst_aufzeichnung.moc"

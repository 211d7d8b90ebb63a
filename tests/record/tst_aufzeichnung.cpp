// The CSV recording: header and rows for one and two interfaces in any
// locale, flushing while it runs, a failing disk, and existing files.

#include "tests/support/messung_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/prozess_helpers.h"
#include "tests/support/wachhund.h"

#include "record/aufzeichnung.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QPushButton>
#include <QTimer>

#include <initializer_list>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using bxsession::Messung;

namespace {

QByteArray inhalt(const QString &pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<nicht lesbar>");
}

#ifdef Q_OS_UNIX
// Holds a file descriptor and closes it.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Everything the pipe holds right now.
    QByteArray lesen() const
    {
        QByteArray alles;
        char puffer[4096];
        for (ssize_t n; (n = ::read(fd, puffer, sizeof puffer)) > 0;)
            alles.append(puffer, n);
        return alles;
    }
};
#endif

} // namespace

class TestAufzeichnung : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void kopf_und_zeilen_data()
    {
        QTest::addColumn<int>("anz");
        QTest::addColumn<bool>("deutsch");
        QTest::addColumn<bool>("kopf_selbst");
        QTest::addColumn<QList<Messung>>("messungen");
        QTest::addColumn<QByteArray>("erwartet");

        const QList<Messung> eins {
            messung(0, 1, {1, 8}, {0, 255, 0, 0}),
            messung(140, 1, {3}, {12, 7, 0, 0}),
            messung(12345, 1, {}, {128, 64, 0, 0}),
            messung(300005, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 100, 0, 0}),
        };
        // Red lamps are open inputs, 0; every other input is closed, 1.
        const QByteArray eins_text = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY\n"
                                     "0.000,0,1,1,1,1,1,1,0,0,255\n"
                                     "0.140,1,1,0,1,1,1,1,1,12,7\n"
                                     "12.345,1,1,1,1,1,1,1,1,128,64\n"
                                     "300.005,0,0,0,0,0,0,0,0,9,100\n";
        QTest::newRow("ein Interface") << 1 << false << false << eins << eins_text;
        QTest::newRow("ein Interface, deutsches Gebietsschema") << 1 << true << false << eins << eins_text;
        QTest::newRow("Kopf aus der ersten Messung") << 1 << false << true << eins << eins_text;

        const QList<Messung> zwei {
            messung(5, 2, {2, 9, 16}, {1, 2, 3, 4}),
            messung(1099, 2, {10, 11}, {255, 0, 17, 250}),
        };
        const QByteArray zwei_text = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET\n"
                                     "0.005,1,0,1,1,1,1,1,1,1,2,0,1,1,1,1,1,1,0,3,4\n"
                                     "1.099,1,1,1,1,1,1,1,1,255,0,1,0,0,1,1,1,1,1,17,250\n";
        QTest::newRow("zwei Interfaces") << 2 << false << false << zwei << zwei_text;
        QTest::newRow("zwei Interfaces, deutsches Gebietsschema") << 2 << true << false << zwei << zwei_text;
        QTest::newRow("zwei Interfaces, Kopf aus der ersten Messung") << 2 << false << true << zwei << zwei_text;

        // A closed (green) input, an open (red) one, and readings whose reply
        // failed its check: empty fields, not the lamp's stand-in value.
        const QList<Messung> gueltigkeit1 {
            messung(100, 1, {2}, {42, 99, 0, 0}),
            ungueltig(messung(240, 1, {2}, {42, 99, 0, 0}), {1, 2}, {1}),
            ungueltig(messung(380, 1, {}, {42, 99, 0, 0}), {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}),
        };
        QTest::newRow("geschlossen, offen, ungültig") << 1 << false << false << gueltigkeit1
                                                      << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY\n"
                                                                    "0.100,1,0,1,1,1,1,1,1,42,99\n"
                                                                    "0.240,,,1,1,1,1,1,1,42,\n"
                                                                    "0.380,,,,,,,,,,\n");
        const QList<Messung> gueltigkeit2 {
            ungueltig(messung(100, 2, {2, 10}, {42, 99, 7, 255}), {9, 16}, {3}),
            ungueltig(messung(240, 2, {}, {1, 2, 3, 4}), {1}, {0, 2}),
        };
        QTest::newRow("zwei Interfaces, geschlossen, offen, ungültig")
            << 2 << false << false << gueltigkeit2
            << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET\n"
                          "0.100,1,0,1,1,1,1,1,1,42,99,,0,1,1,1,1,1,,7,\n"
                          "0.240,,1,1,1,1,1,1,1,,2,1,1,1,1,1,1,1,1,,4\n");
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
        QVERIFY2(a.starten(pfad, false, &fehler), qPrintable(fehler));
        QVERIFY(a.laeuft());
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
        const QByteArray zeilen = Aufzeichnung::kopfzeile(1) + "\n0.140,1,0,1,1,1,1,1,1,3,4\n";
        auto a = std::make_unique<Aufzeichnung>();
        QVERIFY(a->starten(pfad, false));
        a->neue_verbindung(1);
        a->hinzufuegen(messung(140, 1, {2}, {3, 4, 0, 0}));
        // Bounded only so a recording that never flushes fails instead of
        // hanging.
        QTRY_COMPARE_WITH_TIMEOUT(inhalt(pfad), zeilen, 10000);

        a->hinzufuegen(messung(280, 1, {}, {5, 6, 0, 0}));
        a.reset();
        // The writer may still be finishing on its own thread after the
        // window has let go; nothing is lost.
        QTRY_COMPARE_WITH_TIMEOUT(inhalt(pfad), zeilen + "0.280,1,1,1,1,1,1,1,1,5,6\n", 5000);
    }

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
        QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
        QVERIFY(!a.laeuft());
        QVERIFY(!spy.at(0).at(0).toString().isEmpty());

        // Stopped: nothing more is written, nothing more reported.
        for (int i = 0; i < 20; ++i)
            a.hinzufuegen(messung(i * 140, 2, {}, {}));
        a.beenden();
        QTest::qWait(2 * Aufzeichnung::flush_ms);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!a.laeuft());
    }

#ifdef AUFZEICHNUNG_HELFER_PATH
    // Space that runs out, on a disk or by the limit on a file's size, ends
    // the recording with whole lines: an empty field stands for a failed
    // reading, so a torn last line would tell of failures that never
    // happened. The notice says what ran out.
    void platz_zu_ende_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("datei");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("Datenträger voll") << "platte"
                                          << "platte/messung.csv"
                                          << "Der Datenträger mit %1 ist voll.";
        const QString zu_gross = QStringLiteral("%1 ist so groß, wie eine Datei dort werden darf.");
        QTest::newRow("Grenze der Dateigröße") << "grenze"
                                               << "messung.csv" << zu_gross;
        // As a user's ulimit -f leaves it: the program must not die of it.
        QTest::newRow("Grenze der Dateigröße, mit Signal") << "grenze_signal"
                                                           << "messung.csv" << zu_gross;
    }

    void platz_zu_ende()
    {
        QFETCH(QString, art);
        QFETCH(QString, datei);
        QFETCH(QString, meldung);
        QTemporaryDir dir;
        const Prozessergebnis e = ausfuehren(QStringLiteral(AUFZEICHNUNG_HELFER_PATH), {art, dir.path()}, 30000);
        if (e.exit_code == 77)
            QSKIP(qPrintable("no file system of our own here (it takes root): " + e.err.trimmed()));
        QVERIFY2(e.exit_code == 0, e.err.constData());
        const QList<QByteArray> aus = e.out.split('\n');
        QVERIFY2(aus.size() >= 2 && aus.at(0).startsWith("platz "), e.out.constData());
        const qsizetype platz = aus.at(0).mid(6).toLongLong();

        const QByteArray text = inhalt(dir.filePath("messung.csv"));
        QVERIFY2(text.endsWith('\n'), text.right(80).constData());
        QList<QByteArray> zeilen = text.split('\n');
        zeilen.removeLast();
        QVERIFY(zeilen.size() > 10);
        QCOMPARE(zeilen.at(0), Aufzeichnung::kopfzeile(2));
        // Every cycle's line whole and in its place: as many fields as the
        // header, the cycle's own time first.
        const qsizetype felder = zeilen.at(0).count(',');
        qsizetype laengste = 0;
        for (qsizetype i = 1; i < zeilen.size(); ++i) {
            const QByteArray &z = zeilen.at(i);
            QVERIFY2(z.count(',') == felder, z.constData());
            const long long ms = (i - 1) * 140;
            QVERIFY2(z.startsWith(QByteArray::number(ms / 1000) + '.'
                                  + QByteArray::number(ms % 1000).rightJustified(3, '0') + ','),
                     z.constData());
            laengste = qMax(laengste, z.size() + 1);
        }
        // Nothing left out that would have fit: less than a line's room is
        // left over.
        QVERIFY2(text.size() <= platz && platz - text.size() <= laengste,
                 qPrintable(QStringLiteral("%1 of %2 bytes").arg(text.size()).arg(platz)));
        QCOMPARE(QString::fromUtf8(aus.at(1)), meldung.arg(dir.filePath(datei)));
    }
#endif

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
        QCOMPARE(a.starten(pfad, ueberschreiben, &fehler), ueberschreiben);
        QCOMPARE(a.laeuft(), ueberschreiben);
        QCOMPARE(fehler.isEmpty(), ueberschreiben);
        a.neue_verbindung(1);
        a.beenden();
        QCOMPARE(inhalt(pfad), ueberschreiben ? Aufzeichnung::kopfzeile(1) + "\n" : alt);
    }

#ifdef Q_OS_UNIX
    // A FIFO whose reader stalls or that has none yet never holds up the
    // window's thread: a timer there keeps firing and a click is handled
    // while the recording is stuck; what was written before stays whole.
    void fifo_data()
    {
        QTest::addColumn<QString>("leser");
        QTest::addColumn<bool>("angenommen");
        QTest::addColumn<bool>("scheitert");
        QTest::newRow("Leser liest nie") << "stockt" << true << true;
        QTest::newRow("kein Leser") << "keiner" << false << false;
        QTest::newRow("Leser holt auf, bevor es endet") << "spaet" << true << false;
    }

    void fifo()
    {
        QFETCH(QString, leser);
        QFETCH(bool, angenommen);
        QFETCH(bool, scheitert);
        QTemporaryDir dir;
        const QByteArray pfad = QFile::encodeName(dir.filePath("fifo"));
        QCOMPARE(::mkfifo(pfad.constData(), 0600), 0);
        Fd lesen;
        if (leser != "keiner") {
            lesen.fd = ::open(pfad.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(lesen.fd >= 0);
        }
        Wachhund wachhund(5000);
        int takte = 0;
        QTimer takt;
        takt.setInterval(5);
        connect(&takt, &QTimer::timeout, [&takte] { ++takte; });
        takt.start();

        Aufzeichnung a;
        // Stuck counts sooner than in the program; the reader that catches
        // up keeps the program's bound, a slow machine's burst included.
        if (scheitert)
            a.stau_ms_setzen(300);
        QSignalSpy spy(&a, &Aufzeichnung::fehlgeschlagen);
        QString fehler;
        QCOMPARE(a.starten(QFile::decodeName(pfad), true, &fehler), angenommen);
        if (!angenommen) {
            QVERIFY2(fehler.contains("liest niemand"), qPrintable(fehler));
            QVERIFY(fehler.contains(QFile::decodeName(pfad)));
            QVERIFY(!a.laeuft());
            return;
        }
        a.neue_verbindung(1);
        // Far more than the pipe holds (64 KiB), as fast as it goes, then a
        // cycle's pace until the target counts as stuck.
        int zeilen = 0;
        for (; zeilen < 3000 && spy.isEmpty(); ++zeilen)
            a.hinzufuegen(messung(zeilen * 140, 1, {1}, {1, 2, 0, 0}));
        QByteArray gelesen;
        if (leser == "spaet") {
            // The reader catches up while the recording still runs.
            QTRY_VERIFY_WITH_TIMEOUT((gelesen += lesen.lesen(), gelesen.count('\n') == zeilen + 1), 10000);
            QVERIFY(spy.isEmpty());
            a.beenden();
            QVERIFY(spy.isEmpty());
            QVERIFY(gelesen.startsWith(Aufzeichnung::kopfzeile(1) + "\n0.000,0,1,1,1,1,1,1,1,1,2\n"));
            return;
        }
        // What is left: a reader that never reads on, so the recording fails.
        const int vorher = takte;
        QPushButton knopf("Knopf");
        QSignalSpy geklickt(&knopf, &QPushButton::clicked);
        knopf.show();
        QVERIFY(QTest::qWaitForWindowExposed(&knopf));
        while (spy.isEmpty() && a.laeuft()) {
            a.hinzufuegen(messung(zeilen++ * 140, 1, {1}, {1, 2, 0, 0}));
            spy.wait(20);
        }
        QTest::mouseClick(&knopf, Qt::LeftButton);
        QCOMPARE(geklickt.count(), 1);
        QVERIFY(takte > vorher);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!a.laeuft());
        QVERIFY2(spy.at(0).at(0).toString().contains("nichts mehr an"), qPrintable(spy.at(0).at(0).toString()));
        // What reached the pipe is whole lines of this recording, in order.
        gelesen = lesen.lesen();
        QVERIFY(gelesen.size() >= 4096);
        QVERIFY(gelesen.startsWith(Aufzeichnung::kopfzeile(1) + "\n0.000,0,1,1,1,1,1,1,1,1,2\n0.140,"));
        // Nothing more is reported once it has ended.
        QTest::qWait(2 * 300);
        QCOMPARE(spy.count(), 1);
    }

    // A file deleted or replaced under the recording ends it, once.
    void datei_weg_data()
    {
        QTest::addColumn<bool>("ersetzt");
        QTest::newRow("gelöscht") << false;
        QTest::newRow("ersetzt") << true;
    }

    void datei_weg()
    {
        QFETCH(bool, ersetzt);
        QTemporaryDir dir;
        const QString pfad = dir.filePath("messung.csv");
        Aufzeichnung a;
        QSignalSpy spy(&a, &Aufzeichnung::fehlgeschlagen);
        QVERIFY(a.starten(pfad, false));
        a.neue_verbindung(1);
        a.hinzufuegen(messung(0, 1, {}, {1, 2, 0, 0}));
        QTRY_COMPARE_WITH_TIMEOUT(inhalt(pfad).count('\n'), 2, 10000);
        if (ersetzt) {
            const QString neu = dir.filePath("neu.csv");
            QFile f(neu);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.close();
            QCOMPARE(::rename(QFile::encodeName(neu).constData(), QFile::encodeName(pfad).constData()), 0);
        } else {
            QVERIFY(QFile::remove(pfad));
        }
        for (int i = 1; spy.isEmpty() && i < 100; ++i) {
            a.hinzufuegen(messung(i * 140, 1, {}, {1, 2, 0, 0}));
            spy.wait(100);
        }
        QCOMPARE(spy.count(), 1);
        QVERIFY2(spy.at(0).at(0).toString().contains("gelöscht oder ersetzt"), qPrintable(spy.at(0).at(0).toString()));
        QVERIFY(!a.laeuft());
        a.beenden();
        QTest::qWait(200);
        QCOMPARE(spy.count(), 1);
    }
#endif

    void ordner_fehlt()
    {
        QTemporaryDir dir;
        Aufzeichnung a;
        QString fehler;
        QVERIFY(!a.starten(dir.filePath("fehlt/messung.csv"), true, &fehler));
        QVERIFY(!a.laeuft());
        QVERIFY(fehler.contains("fehlt/messung.csv"));
    }
};

QTEST_MAIN(TestAufzeichnung)
#include "tst_aufzeichnung.moc"

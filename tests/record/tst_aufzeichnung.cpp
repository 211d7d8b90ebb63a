// The CSV recording: header and rows for one and two interfaces in any
// locale, flushing while it runs, a failing disk, and existing files.

#include "tests/support/messung_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/prozess_helpers.h"
#include "tests/support/wachhund.h"

#include "record/aufzeichnung.h"
#include "session/sitzung.h"
#include "tests/support/fake_port.h"

#include <QDateTime>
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
#include <optional>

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
        QTest::addColumn<bool>("excel");
        QTest::addColumn<QList<Messung>>("messungen");
        QTest::addColumn<QByteArray>("erwartet");

        const QList<Messung> eins {
            messung(0, 1, {1, 8}, {0, 255, 0, 0}),
            mit_motoren(messung(140, 1, {3}, {12, 7, 0, 0}), "rlaa"),
            mit_motoren(messung(12345, 1, {}, {128, 64, 0, 0}), "aaal"),
            messung(300005, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {9, 100, 0, 0}),
        };
        // Red lamps are open inputs, 0; every other input is closed, 1. The
        // motors' letters follow the readings.
        const QByteArray eins_text = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4\n"
                                     "0.000,0,1,1,1,1,1,1,0,0,255,a,a,a,a\n"
                                     "0.140,1,1,0,1,1,1,1,1,12,7,r,l,a,a\n"
                                     "12.345,1,1,1,1,1,1,1,1,128,64,a,a,a,l\n"
                                     "300.005,0,0,0,0,0,0,0,0,9,100,a,a,a,a\n";
        QTest::newRow("ein Interface") << 1 << false << false << false << eins << eins_text;
        QTest::newRow("ein Interface, deutsches Gebietsschema") << 1 << true << false << false << eins << eins_text;
        QTest::newRow("Kopf aus der ersten Messung") << 1 << false << true << false << eins << eins_text;
        // What a spreadsheet set to German opens by a double click: the
        // mark, semicolons, a decimal comma, in any locale; every field
        // with a comma quoted, since that import splits at commas too.
        const QByteArray eins_excel = "\xEF\xBB\xBFzeit_s;E1;E2;E3;E4;E5;E6;E7;E8;EX;EY;M1;M2;M3;M4\n"
                                      "\"0,000\";0;1;1;1;1;1;1;0;0;255;a;a;a;a\n"
                                      "\"0,140\";1;1;0;1;1;1;1;1;12;7;r;l;a;a\n"
                                      "\"12,345\";1;1;1;1;1;1;1;1;128;64;a;a;a;l\n"
                                      "\"300,005\";0;0;0;0;0;0;0;0;9;100;a;a;a;a\n";
        QTest::newRow("Excel, ein Interface") << 1 << false << false << true << eins << eins_excel;
        QTest::newRow("Excel, Kopf aus der ersten Messung") << 1 << true << true << true << eins << eins_excel;

        // The time counts from the recording's first row, not from the
        // connection: its cycles came 42.671 s after connecting.
        const QList<Messung> zwei {
            mit_motoren(messung(42671, 2, {2, 9, 16}, {1, 2, 3, 4}), "raaaalra"),
            mit_motoren(messung(43765, 2, {10, 11}, {255, 0, 17, 250}), "aaaaaaal"),
        };
        const QByteArray zwei_text = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET,"
                                     "M1,M2,M3,M4,M5,M6,M7,M8\n"
                                     "0.000,1,0,1,1,1,1,1,1,1,2,0,1,1,1,1,1,1,0,3,4,r,a,a,a,a,l,r,a\n"
                                     "1.094,1,1,1,1,1,1,1,1,255,0,1,0,0,1,1,1,1,1,17,250,a,a,a,a,a,a,a,l\n";
        QTest::newRow("zwei Interfaces") << 2 << false << false << false << zwei << zwei_text;
        QTest::newRow("zwei Interfaces, deutsches Gebietsschema") << 2 << true << false << false << zwei << zwei_text;
        QTest::newRow("zwei Interfaces, Kopf aus der ersten Messung")
            << 2 << false << true << false << zwei << zwei_text;
        QTest::newRow("Excel, zwei Interfaces")
            << 2 << false << false << true << zwei
            << QByteArray("\xEF\xBB\xBFzeit_s;E1;E2;E3;E4;E5;E6;E7;E8;EX;EY;E9;E10;E11;E12;E13;E14;E15;E16;EZ;ET;"
                          "M1;M2;M3;M4;M5;M6;M7;M8\n"
                          "\"0,000\";1;0;1;1;1;1;1;1;1;2;0;1;1;1;1;1;1;0;3;4;r;a;a;a;a;l;r;a\n"
                          "\"1,094\";1;1;1;1;1;1;1;1;255;0;1;0;0;1;1;1;1;1;17;250;a;a;a;a;a;a;a;l\n");

        // A closed (green) input, an open (red) one, and readings whose reply
        // failed its check: empty fields, not the lamp's stand-in value.
        const QList<Messung> gueltigkeit1 {
            messung(100, 1, {2}, {42, 99, 0, 0}),
            ungueltig(messung(240, 1, {2}, {42, 99, 0, 0}), {1, 2}, {1}),
            ungueltig(messung(380, 1, {}, {42, 99, 0, 0}), {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}),
        };
        QTest::newRow("geschlossen, offen, ungültig") << 1 << false << false << false << gueltigkeit1
                                                      << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4\n"
                                                                    "0.000,1,0,1,1,1,1,1,1,42,99,a,a,a,a\n"
                                                                    "0.140,,,1,1,1,1,1,1,42,,a,a,a,a\n"
                                                                    "0.280,,,,,,,,,,,a,a,a,a\n");
        const QList<Messung> gueltigkeit2 {
            ungueltig(messung(100, 2, {2, 10}, {42, 99, 7, 255}), {9, 16}, {3}),
            ungueltig(messung(240, 2, {}, {1, 2, 3, 4}), {1}, {0, 2}),
        };
        QTest::newRow("zwei Interfaces, geschlossen, offen, ungültig")
            << 2 << false << false << false << gueltigkeit2
            << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET,"
                          "M1,M2,M3,M4,M5,M6,M7,M8\n"
                          "0.000,1,0,1,1,1,1,1,1,42,99,,0,1,1,1,1,1,,7,,a,a,a,a,a,a,a,a\n"
                          "0.140,,1,1,1,1,1,1,1,,2,1,1,1,1,1,1,1,1,,4,a,a,a,a,a,a,a,a\n");
    }

    void kopf_und_zeilen()
    {
        QFETCH(int, anz);
        QFETCH(bool, deutsch);
        QFETCH(bool, kopf_selbst);
        QFETCH(bool, excel);
        QFETCH(QList<Messung>, messungen);
        QFETCH(QByteArray, erwartet);
        if (deutsch)
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

        QTemporaryDir dir;
        const QString pfad = dir.filePath("messung.csv");
        Aufzeichnung a;
        QString fehler;
        Aufzeichnung::Einstellung e;
        e.format = excel ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
        QVERIFY2(a.starten(pfad, e, &fehler), qPrintable(fehler));
        QVERIFY(a.laeuft());
        if (!kopf_selbst)
            a.neue_verbindung(anz);
        for (const Messung &m : messungen)
            a.hinzufuegen(m);
        a.beenden();
        QVERIFY(!a.laeuft());
        const QByteArray text = inhalt(pfad);
        QCOMPARE(text, erwartet);
        // Read back as a spreadsheet would: every row has the header's
        // fields, split at the format's separator.
        QList<QByteArray> zeilen = text.split('\n');
        zeilen.removeLast();
        const char trenner = excel ? ';' : ',';
        for (const QByteArray &z : zeilen)
            QCOMPARE(z.count(trenner), zeilen.constFirst().count(trenner));
        QCOMPARE(text.startsWith("\xEF\xBB\xBF"), excel);
    }

    // Lines reach the file while the recording runs, and a recording that is
    // dropped without beenden() is closed whole.
    void schreibt_waehrend_es_laeuft()
    {
        QTemporaryDir dir;
        const QString pfad = dir.filePath("laufend.csv");
        const QByteArray zeilen = Aufzeichnung::kopfzeile(1) + "\n0.000,1,0,1,1,1,1,1,1,3,4,a,a,a,a\n";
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
        QTRY_COMPARE_WITH_TIMEOUT(inhalt(pfad), zeilen + "0.140,1,1,1,1,1,1,1,1,5,6,a,a,a,a\n", 5000);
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

    // One file across connections: a single header, the time running on
    // from the recording's start however long the connection stood before,
    // and the first connection's columns kept, against a session on fake
    // interfaces as the window and the window-less mode follow it.
    void ueber_verbindungen_data()
    {
        QTest::addColumn<int>("erste");
        QTest::addColumn<int>("zweite");
        QTest::addColumn<bool>("endet");
        QTest::newRow("ein Interface, wieder eines") << 1 << 1 << false;
        QTest::newRow("zwei Interfaces, wieder zwei") << 2 << 2 << false;
        // The second interface's fields stay empty, as readings not taken.
        QTest::newRow("zwei Interfaces, dann eines") << 2 << 1 << false;
        // An interface without columns would be lost unseen: the recording
        // ends and says why.
        QTest::newRow("ein Interface, dann zwei") << 1 << 2 << true;
    }

    void ueber_verbindungen()
    {
        QFETCH(int, erste);
        QFETCH(int, zweite);
        QFETCH(bool, endet);
        std::optional<fake::Rig> rig;
        rig.emplace();
        rig->first->script = fake::healthy();
        rig->second->script = fake::healthy();
        bxsession::Sitzung sitzung;
        Aufzeichnung a;
        a.folgen(&sitzung);
        QSignalSpy gescheitert(&a, &Aufzeichnung::fehlgeschlagen);
        QList<Messung> zyklen;
        connect(&sitzung, &bxsession::Sitzung::gemessen, this, [&zyklen](const Messung &m) { zyklen.append(m); });
        auto verbinden = [&sitzung](int anz) {
            bxsession::Auftrag auftrag;
            auftrag.pnr = 2;
            auftrag.pnr2 = 3;
            auftrag.zwei = anz == 2;
            sitzung.verbinden(auftrag);
            return sitzung.ist_verbunden();
        };

        QVERIFY(verbinden(erste));
        // Connected a second before the recording starts.
        QTRY_VERIFY_WITH_TIMEOUT(!zyklen.isEmpty() && zyklen.constLast().zeit_ms >= 1000, 10000);
        QTemporaryDir dir;
        const QString pfad = dir.filePath("messung.csv");
        QString fehler;
        QVERIFY2(a.starten(pfad, false, &fehler), qPrintable(fehler));
        const qsizetype ab = zyklen.size();
        QTRY_VERIFY_WITH_TIMEOUT(zyklen.size() >= ab + 3, 10000);
        // The first interface vanishes: a loss, across which the recording
        // goes on (a disconnect someone asked for would end it).
        QSignalSpy getrennt(&sitzung, &bxsession::Sitzung::getrennt);
        rig->first->gone = true;
        QVERIFY(getrennt.wait(10000));
        QVERIFY(!getrennt.at(0).at(0).value<bxsession::Trennung>().verloren.isEmpty());
        QVERIFY(a.laeuft());
        // Plugged in again: fresh devices, with nothing of the old ones'
        // replies still on their way; the clock runs on.
        const std::uint32_t uhr = rig->clock.now;
        rig.reset();
        rig.emplace(uhr + 1000);
        rig->first->script = fake::healthy();
        rig->second->script = fake::healthy();
        const qsizetype erste_zeilen = zyklen.size() - ab;
        QVERIFY(verbinden(zweite));
        const qsizetype ab2 = zyklen.size();
        QTRY_VERIFY_WITH_TIMEOUT(zyklen.size() >= ab2 + 3, 10000);
        sitzung.trennen();
        a.beenden();

        QList<QByteArray> zeilen = inhalt(pfad).split('\n');
        QCOMPARE(zeilen.takeLast(), QByteArray());
        QCOMPARE(zeilen.takeFirst(), Aufzeichnung::kopfzeile(erste));
        const qsizetype felder = Aufzeichnung::kopfzeile(erste).count(',');
        QCOMPARE(zeilen.size(), endet ? erste_zeilen : zyklen.size() - ab);
        QCOMPARE(gescheitert.size(), endet ? 1 : 0);
        if (endet)
            QCOMPARE(gescheitert.at(0).at(0).toString(),
                     QStringLiteral("%1 hat Spalten für 1 Interface, verbunden sind jetzt 2 Interfaces; für alle bitte "
                                    "eine neue Aufzeichnung starten.")
                         .arg(pfad));
        double vorher = -1;
        bool verschwunden = false;
        for (qsizetype i = 0; i < zeilen.size(); ++i) {
            const QList<QByteArray> f = zeilen.at(i).split(',');
            QCOMPARE(f.size(), felder + 1);
            const double t = f.at(0).toDouble();
            // From the recording's start, not the connection's; on and on
            // across the reconnect.
            // (The closing cycle after the loss shares its cycle's time.)
            QVERIFY2(t > vorher || (verschwunden && t == vorher), zeilen.at(i).constData());
            if (i == 0)
                QVERIFY2(t < 0.5, zeilen.at(i).constData());
            vorher = t;
            // From the cycle in which the first interface vanished to the
            // end of that connection, its readings failed: empty fields.
            if (i < erste_zeilen && (verschwunden || (i >= 3 && f.at(9).isEmpty()))) {
                verschwunden = true;
                QCOMPARE(f.at(9), QByteArray());
                continue;
            }
            // The healthy fake's readings: every input "0", X 7, Y 200.
            const bool zweiter_teil = i >= erste_zeilen;
            const int da = zweiter_teil ? zweite : erste;
            QCOMPARE(f.at(9), QByteArray("7"));
            if (erste == 2)
                QCOMPARE(f.at(19), QByteArray(da == 2 ? "7" : ""));
            QCOMPARE(f.constLast(), QByteArray(da == erste ? "a" : ""));
        }
        QVERIFY(zyklen.at(ab).zeit_ms >= 1000);
    }

    // A disconnect someone asked for ends the recording, whoever asked (the
    // window, a program on the control socket, a sequence), in every view;
    // a lost interface and a disconnect with nothing to disconnect do not.
    void trennen_beendet_data()
    {
        using Art = bxsession::Auftraggeber::Art;
        QTest::addColumn<int>("art");
        QTest::addColumn<bool>("verlust");
        QTest::addColumn<bool>("war_getrennt");
        QTest::addColumn<bool>("endet");
        QTest::newRow("das Fenster") << int(Art::fenster) << false << false << true;
        QTest::newRow("ein Programm am Steueranschluss") << int(Art::programm) << false << false << true;
        QTest::newRow("ein Ablauf") << int(Art::ablauf) << false << false << true;
        QTest::newRow("die Sitzung selbst") << int(Art::sitzung) << false << false << true;
        QTest::newRow("Interface verloren") << int(Art::sitzung) << true << false << false;
        QTest::newRow("nichts zu trennen") << int(Art::programm) << false << true << false;
    }

    void trennen_beendet()
    {
        QFETCH(int, art);
        QFETCH(bool, verlust);
        QFETCH(bool, war_getrennt);
        QFETCH(bool, endet);
        bxsession::Sitzung sitzung;
        Aufzeichnung a;
        a.folgen(&sitzung);
        QSignalSpy beendet(&a, &Aufzeichnung::beendet);
        QTemporaryDir dir;
        const QString pfad = dir.filePath("messung.csv");
        QString fehler;
        QVERIFY2(a.starten(pfad, false, &fehler), qPrintable(fehler));
        a.neue_verbindung(1);
        bxsession::Trennung t;
        t.auftraggeber
            = {bxsession::Auftraggeber::Art(art), art == int(bxsession::Auftraggeber::Art::programm) ? 3 : 0};
        t.war_getrennt = war_getrennt;
        if (verlust)
            t.verloren.append({1, 2, QStringLiteral("/dev/ttyACM0"), {}, bxsession::Notaus::bestaetigt});
        emit sitzung.getrennt(t);
        QCOMPARE(a.laeuft(), !endet);
        QCOMPARE(beendet.size(), endet ? 1 : 0);
        a.beenden();
        QCOMPARE(inhalt(pfad), Aufzeichnung::kopfzeile(1) + '\n');
    }

    // --append: a file whose header is this recording's goes on, its time
    // running on from its last row by as long as it lay untouched; any
    // other is refused and stays as it was.
    void fortsetzen_data()
    {
        QTest::addColumn<QByteArray>("vorher"); // null: no file
        QTest::addColumn<bool>("excel");
        QTest::addColumn<int>("anz");
        QTest::addColumn<QString>("fehler");
        QTest::addColumn<int>("kopf");       // the header written now, for 1 or 2 interfaces; 0: none
        QTest::addColumn<double>("ab_s");    // the file's last time; -1: the new rows begin at 0
        QTest::addColumn<bool>("zerrissen"); // its last line lacks its end

        const QByteArray kopf1 = Aufzeichnung::kopfzeile(1) + '\n';
        const QByteArray kopf2 = Aufzeichnung::kopfzeile(2) + '\n';
        const QByteArray excel1 = "\xEF\xBB\xBF" + Aufzeichnung::kopfzeile(1, bxsession::Csvformat::excel) + '\n';
        const QByteArray felder1 = ",0,1,1,1,1,1,1,1,1,2,r,a,a,a\n";
        const QString anders
            = QStringLiteral(". Fortsetzen lässt sich nur eine Datei mit denselben Spalten im selben Format; für diese "
                             "Aufzeichnung bitte eine neue Datei wählen.");

        QTest::newRow("keine Datei") << QByteArray() << false << 1 << QString() << 1 << -1.0 << false;
        QTest::newRow("leere Datei") << QByteArray("") << false << 1 << QString() << 1 << -1.0 << false;
        QTest::newRow("passende Kopfzeile")
            << kopf1 + "0.000" + felder1 + "5.000" + felder1 << false << 1 << QString() << 0 << 5.0 << false;
        QTest::newRow("nur die Kopfzeile") << kopf1 << false << 1 << QString() << 0 << 0.0 << false;
        QTest::newRow("Interfaces nicht vorgegeben, Datei für zwei")
            << kopf2 << false << 0 << QString() << 0 << 0.0 << false;
        QTest::newRow("Excel") << excel1 + "0,000;0;1;1;1;1;1;1;1;1;2;r;a;a;a\n7,250;0;1;1;1;1;1;1;1;1;2;r;a;a;a\n"
                               << true << 1 << QString() << 0 << 7.25 << false;
        QTest::newRow("Excel, Zeit in Anführungszeichen")
            << excel1 + "\"0,000\";0;1;1;1;1;1;1;1;1;2;r;a;a;a\n\"7,250\";0;1;1;1;1;1;1;1;1;2;r;a;a;a\n"
            << true << 1 << QString() << 0 << 7.25 << false;
        QTest::newRow("zerrissene letzte Zeile")
            << kopf1 + "3.000" + felder1 + "3.140,1,1" << false << 1 << QString() << 0 << 3.0 << true;

        QTest::newRow("alte Spalten ohne Motoren")
            << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY\n0.000,0,1,1,1,1,1,1,1,1,2\n") << false << 1
            << QStringLiteral("Die erste Zeile von %1 ist nicht die Kopfzeile einer Aufzeichnung mit 1 Interface im "
                              "Standardformat")
                + anders
            << 0 << 0.0 << false;
        QTest::newRow("anderes Format")
            << excel1 << false << 1
            << QStringLiteral("%1 ist eine Aufzeichnung mit 1 Interface im Format für Excel, diese hier wäre eine mit "
                              "1 Interface im Standardformat")
                + anders
            << 0 << 0.0 << false;
        QTest::newRow("andere Zahl der Interfaces")
            << kopf1 << false << 2
            << QStringLiteral("%1 ist eine Aufzeichnung mit 1 Interface im Standardformat, diese hier wäre eine mit "
                              "2 Interfaces im Standardformat")
                + anders
            << 0 << 0.0 << false;
        QTest::newRow("keine Aufzeichnung") << QByteArray("was vorher drin stand\n") << true << 0
                                            << QStringLiteral("Die erste Zeile von %1 ist nicht die Kopfzeile einer "
                                                              "Aufzeichnung im Format für Excel")
                + anders << 0 << 0.0 << false;
    }

    // --append into /proc: refused before its reads, which may never end,
    // naming the file.
    void fortsetzen_systemdatei()
    {
#if !defined(Q_OS_LINUX) || !defined(BX_POSIX)
        QSKIP("/proc is Linux's, known to the POSIX writer only");
#else
        QTemporaryDir dir;
        const QString pfad = dir.filePath("messung.csv");
        QCOMPARE(::symlink("/proc/self/comm", QFile::encodeName(pfad).constData()), 0);
        const QByteArray vorher = inhalt(pfad);
        Aufzeichnung a;
        Aufzeichnung::Einstellung e;
        e.vorhanden = Aufzeichnung::Vorhanden::fortsetzen;
        QString grund;
        QVERIFY(!a.starten(pfad, e, &grund));
        QCOMPARE(grund,
                 QStringLiteral("%1 lässt sich nicht fortsetzen: eine Datei des Systems (/proc, /sys), keine "
                                "gewöhnliche Datei")
                     .arg(pfad));
        QCOMPARE(inhalt(pfad), vorher);
#endif
    }

    void fortsetzen()
    {
        QFETCH(QByteArray, vorher);
        QFETCH(bool, excel);
        QFETCH(int, anz);
        QFETCH(QString, fehler);
        QFETCH(int, kopf);
        QFETCH(double, ab_s);
        QFETCH(bool, zerrissen);
        QTemporaryDir dir;
        const QString pfad = dir.filePath("messung.csv");
        // Last written 10 s ago: the new rows go on after that pause.
        constexpr int pause_s = 10;
        if (!vorher.isNull()) {
            QFile f(pfad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(vorher);
            f.close();
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-pause_s), QFileDevice::FileModificationTime));
        }
        Aufzeichnung a;
        Aufzeichnung::Einstellung e;
        e.vorhanden = Aufzeichnung::Vorhanden::fortsetzen;
        e.format = excel ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
        e.anz_interfaces = anz;
        QString grund;
        QCOMPARE(a.starten(pfad, e, &grund), fehler.isEmpty());
        QCOMPARE(grund, fehler.isEmpty() ? QString() : fehler.arg(pfad));
        QCOMPARE(a.laeuft(), fehler.isEmpty());
        a.neue_verbindung(1);
        a.hinzufuegen(mit_motoren(messung(80000, 1, {1}, {1, 2, 0, 0}), "lr"));
        a.hinzufuegen(messung(80140, 1, {1}, {1, 2, 0, 0}));
        a.beenden();
        const QByteArray text = inhalt(pfad);
        if (!fehler.isEmpty()) {
            QCOMPARE(text, vorher);
            return;
        }
        // What the file held stays as it was, byte for byte.
        QVERIFY(text.startsWith(vorher));
        QByteArray neu = text.mid(vorher.size());
        if (zerrissen) {
            QVERIFY(neu.startsWith('\n'));
            neu.remove(0, 1);
        }
        const auto format = excel ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
        if (kopf > 0) {
            const QByteArray k = bxsession::dateianfang(format) + Aufzeichnung::kopfzeile(kopf, format) + '\n';
            QVERIFY2(neu.startsWith(k), neu.constData());
            neu.remove(0, k.size());
        }
        QCOMPARE(neu.count(bxsession::dateianfang(format).isEmpty() ? "zeit_s" : "\xEF\xBB\xBF"), 0);
        QList<QByteArray> zeilen = neu.split('\n');
        QCOMPARE(zeilen.takeLast(), QByteArray());
        QCOMPARE(zeilen.size(), 2);
        const char trenner = excel ? ';' : ',';
        auto zeit = [trenner](const QByteArray &z) {
            return z.left(z.indexOf(trenner)).replace('"', "").replace(',', '.').toDouble();
        };
        const double t0 = zeit(zeilen.at(0));
        if (ab_s < 0) {
            QCOMPARE(t0, 0.0);
        } else {
            // The pause to within a few seconds of a slow machine.
            QVERIFY2(t0 >= ab_s + pause_s - 1 && t0 < ab_s + pause_s + 5, zeilen.at(0).constData());
        }
        QCOMPARE(qRound((zeit(zeilen.at(1)) - t0) * 1000), 140);
        // The columns of the file's own header: one interface's fields, and
        // a second interface's left empty.
        const int spalten = kopf > 0 ? kopf : (vorher.contains("E16") ? 2 : 1);
        const QByteArray felder = QByteArray(excel ? ";0;1;1;1;1;1;1;1;1;2" : ",0,1,1,1,1,1,1,1,1,2")
            + (spalten == 2 ? QByteArray(10, trenner) : QByteArray()) + QByteArray(excel ? ";l;r;a;a" : ",l,r,a,a")
            + (spalten == 2 ? QByteArray(4, trenner) : QByteArray());
        QCOMPARE(zeilen.at(0).mid(zeilen.at(0).indexOf(trenner)), felder);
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
        QCOMPARE(a.starten(pfad, ueberschreiben, &fehler), ueberschreiben);
        QCOMPARE(a.laeuft(), ueberschreiben);
        QCOMPARE(fehler.isEmpty(), ueberschreiben);
        a.neue_verbindung(1);
        a.beenden();
        QCOMPARE(inhalt(pfad), ueberschreiben ? Aufzeichnung::kopfzeile(1) + "\n" : alt);
    }

#ifdef BX_POSIX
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
            QVERIFY(gelesen.startsWith(Aufzeichnung::kopfzeile(1) + "\n0.000,0,1,1,1,1,1,1,1,1,2,a,a,a,a\n"));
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
        QVERIFY(gelesen.startsWith(Aufzeichnung::kopfzeile(1) + "\n0.000,0,1,1,1,1,1,1,1,1,2,a,a,a,a\n0.140,"));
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

// The panel's status line: the cycles per second and the failed replies,
// notices instead of boxes while connected, and how long they stay.

#include "tests/support/box_watcher.h"
#include "tests/support/fenster.h"

#include "record/aufzeichnung.h"
#include "session/messung.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"
#include "window/werkzeuge.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace bxwindow;

namespace {

// Builds one cycle's reading for anz interfaces with every input and analog field valid, then
// marks eingaenge_ohne inputs invalid at every third index (0, 3, 6, ...) and analog_ohne analog
// fields from index 0 up. For example, (1, 2, 1) clears inputs 0 and 3 and analog field 0. Every
// index it writes must stay inside its array.
bxsession::Messung messung(int anz, int eingaenge_ohne, int analog_ohne)
{
    bxsession::Messung m;
    m.anz_interfaces = anz;
    m.eingang_gueltig.fill(true);
    m.analog_gueltig.fill(true);
    for (int j = 0; j < eingaenge_ohne; ++j)
        m.eingang_gueltig[std::size_t(j * 3)] = false;
    for (int k = 0; k < analog_ohne; ++k)
        m.analog_gueltig[std::size_t(k)] = false;
    return m;
}

} // namespace

class TestStatuszeile : public QObject {
    Q_OBJECT
private slots:
    void zyklen_und_fehler_data();
    void zyklen_und_fehler();
    void aufzeichnung_ohne_box();
    void stoppgrund_data();
    void stoppgrund();
    void bild_ohne_box();
    void brueckencode_im_bild();
    void breites_panel_data();
    void breites_panel();
};

void TestStatuszeile::zyklen_und_fehler_data()
{
    QTest::addColumn<int>("anz");
    QTest::addColumn<int>("eingaenge_ohne");
    QTest::addColumn<int>("analog_ohne");
    QTest::addColumn<int>("fehler"); // over three cycles
    QTest::newRow("all answered") << 1 << 0 << 0 << 0;
    // One interface with two inputs and one analog field flagged gives 3 failures per cycle, so 9
    // over three cycles.
    QTest::newRow("two inputs, one analog") << 1 << 2 << 1 << 9;
    // With two interfaces all 5 + 4 flagged fields count: 9 per cycle, 27 in all. The next row
    // flags the same fields on one interface and expects 15, which is 5 per cycle, so four of
    // those fields lie past the first interface.
    QTest::newRow("second interface") << 2 << 5 << 4 << 27;
    // Fields of an interface that is not there are no failed replies.
    QTest::newRow("beyond one interface") << 1 << 5 << 4 << 15;
}

void TestStatuszeile::zyklen_und_fehler()
{
    QFETCH(int, anz);
    QFETCH(int, eingaenge_ohne);
    QFETCH(int, analog_ohne);
    QFETCH(int, fehler);
    Fenster w;
    w.show();
    QLabel *zeile = w.findChild<QLabel *>(QStringLiteral("statuszeile"));
    QVERIFY(zeile);
    QVERIFY(zeile->isVisible());
    // Before verbindung_neu the label is shown but carries no rate.
    QVERIFY(!zeile->text().contains(QStringLiteral("Abfragen/s")));

    emit w.verbindung_neu(anz);
    // verbindung_neu alone sets both counters to zero, and the text takes exactly this format.
    QCOMPARE(zeile->text(), QStringLiteral("0 Abfragen/s · 0 Fehler"));
    for (int i = 0; i < 3; ++i)
        emit w.gemessen(messung(anz, eingaenge_ohne, analog_ohne));
    // Three cycles emitted without a pause all fall in the same second, so the rate reads 3 and
    // the failures add up over the cycles.
    QCOMPARE(zeile->text(), QStringLiteral("3 Abfragen/s · %1 Fehler").arg(fehler));
    // No more cycles: the rate falls within a second or so, the failures stay.
    QTRY_COMPARE_WITH_TIMEOUT(zeile->text(), QStringLiteral("0 Abfragen/s · %1 Fehler").arg(fehler), 3000);
    // A new connection counts afresh.
    emit w.verbindung_beendet();
    // After verbindung_beendet a fresh verbindung_neu restarts both counts. One clean cycle then
    // reads 1 per second and 0 failures, not the earlier total.
    emit w.verbindung_neu(anz);
    emit w.gemessen(messung(anz, 0, 0));
    QCOMPARE(zeile->text(), QStringLiteral("1 Abfragen/s · 0 Fehler"));
}

void TestStatuszeile::aufzeichnung_ohne_box()
{
    // /dev/full accepts an open but fails every write with no space left, so the recording fails
    // without any box. Where the device is missing, the test is skipped.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    Fenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    BoxWatcher boxes;
    Statuszeile *zeile = w.werkzeuge()->statuszeile();
    QVERIFY(zeile);
    emit w.verbindung_neu(1);
    QString fehler;
    QVERIFY2(w.aufzeichnung_starten(QStringLiteral("/dev/full"), &fehler, true), qPrintable(fehler));
    // While recording, the tool tip ends with the file's base name after the figures.
    QVERIFY(zeile->toolTip().endsWith(QStringLiteral(" · Aufzeichnung: full")));
    // The mark beside it says a recording runs: the figures fit uncut.
    QCOMPARE(zeile->text(), QStringLiteral("0 Abfragen/s · 0 Fehler"));
    // The spy is attached before neue_verbindung, so a failure that call sets off is caught even
    // if it is emitted at once; wait allows up to 5 s for it.
    QSignalSpy spy(w.aufzeichnung(), &Aufzeichnung::fehlgeschlagen);
    w.aufzeichnung()->neue_verbindung(1);
    QVERIFY(spy.wait(5000));
    QVERIFY(!w.aufzeichnung()->laeuft());
    // The recording's end replaces the figures in both the text and the tool tip.
    QVERIFY(zeile->text().startsWith(QStringLiteral("Aufzeichnung beendet")));
    QVERIFY(zeile->toolTip().startsWith(QStringLiteral("Aufzeichnung beendet")));

    // It stays through cycles and a notice that needs no attention...
    for (int i = 0; i < 3; ++i)
        emit w.gemessen(messung(1, 0, 0));
    // A notice passed with false does not displace the recording's end.
    zeile->hinweis(QStringLiteral("Alle Motoren aus: F12"), false);
    QVERIFY(zeile->text().startsWith(QStringLiteral("Aufzeichnung beendet")));
    QVERIFY(boxes.boxes.isEmpty());
    // ...until the next click on the panel.
    QTest::mouseClick(w.e_ex, Qt::LeftButton);
    QCOMPARE(zeile->hinweis_text(), QString());
    // The three cycles emitted while the notice showed were counted all along, so the figures read
    // 3 per second as soon as it goes.
    QCOMPARE(zeile->text(), QStringLiteral("3 Abfragen/s · 0 Fehler"));
    // Without a notice the tool tip just repeats the line.
    QCOMPARE(zeile->toolTip(), zeile->text());
    QVERIFY(boxes.boxes.isEmpty());
}

// Each row pairs a stop's cause with its motors, the expected notice and bis_klick. Stops of all
// motors (key, button, menu, editor) name no motor numbers even when several are given, and they
// survive a click. The other causes name their motors, singular or plural, and clear at the next
// click.
void TestStatuszeile::stoppgrund_data()
{
    using bxsession::Ursache;
    QTest::addColumn<Ursache>("ursache");
    QTest::addColumn<QList<int>>("motoren");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bis_klick");
    QTest::newRow("key") << Ursache::taste << QList<int> {1, 3} << QStringLiteral("Alle Motoren aus: F12") << false;
    QTest::newRow("button") << Ursache::knopf << QList<int> {2}
                            << QStringLiteral("Alle Motoren aus: Knopf „Alle Motoren aus“") << false;
    QTest::newRow("menu") << Ursache::menue << QList<int> {1}
                          << QStringLiteral("Alle Motoren aus: Menü „Alle Motoren aus“") << false;
    QTest::newRow("editor's stop") << Ursache::editor << QList<int> {4}
                                   << QStringLiteral("Alle Motoren aus: „Stopp“ im Ablauf-Fenster") << false;
    QTest::newRow("watchdog, one") << Ursache::wachhund << QList<int> {2}
                                   << QStringLiteral("Motor 2 aus: Wachhund eines Programms") << true;
    QTest::newRow("watchdog, two") << Ursache::wachhund << QList<int> {1, 4}
                                   << QStringLiteral("Motoren 1, 4 aus: Wachhund eines Programms") << true;
    QTest::newRow("stalled view") << Ursache::fenster << QList<int> {1}
                                  << QStringLiteral("Motor 1 aus: Anzeige reagiert nicht") << true;
    QTest::newRow("lost interface") << Ursache::verlust << QList<int> {5}
                                    << QStringLiteral("Motor 5 aus: Interface verloren") << true;
    QTest::newRow("a program") << Ursache::programm << QList<int> {1}
                               << QStringLiteral("Motor 1 aus: Stopp von einem Programm") << true;
}

void TestStatuszeile::stoppgrund()
{
    QFETCH(bxsession::Ursache, ursache);
    QFETCH(QList<int>, motoren);
    QFETCH(QString, text);
    QFETCH(bool, bis_klick);
    Fenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Statuszeile *zeile = w.werkzeuge()->statuszeile();
    // The stop arrives through the session's gestoppt signal, the same way the session reports a
    // real stop.
    emit w.sitzung()->gestoppt(ursache, motoren);
    QCOMPARE(zeile->hinweis_text(), text);
    // The visible line may be shortened to fit. It either equals the notice, or, with its last
    // character dropped, it is a prefix of the notice.
    QVERIFY(text.startsWith(zeile->text().chopped(1)) || zeile->text() == text);
    QTest::mouseClick(w.e_ex, Qt::LeftButton);
    // The click on e_ex clears only notices whose row has bis_klick set.
    QCOMPARE(zeile->hinweis_text(), bis_klick ? QString() : text);
}

void TestStatuszeile::bild_ohne_box()
{
    Fenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    BoxWatcher boxes;
    QTemporaryDir dir;
    // The folder fehlt is never created inside the temporary directory, so saving into it fails.
    const QString pfad = dir.filePath(QStringLiteral("fehlt/bild.png"));
    QVERIFY(!w.verlauf()->speichern_nach(pfad));
    const QString hinweis = w.werkzeuge()->statuszeile()->hinweis_text();
    // The notice names the path with the platform's own separators.
    QVERIFY2(hinweis.startsWith(
                 QStringLiteral("Das Bild ließ sich nicht als %1 speichern.").arg(QDir::toNativeSeparators(pfad))),
             qPrintable(hinweis));
    // The tool tip holds the whole notice, even if the line is cut.
    QCOMPARE(w.werkzeuge()->statuszeile()->toolTip(), hinweis);
    QVERIFY(boxes.boxes.isEmpty());
}

// The bridge's code stands first and whole, beside the cycles, and goes
// when the bridge is turned off.
void TestStatuszeile::brueckencode_im_bild()
{
    Fenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Statuszeile *zeile = w.werkzeuge()->statuszeile();
    // Connecting and running one cycle give the line figures for the code to stand in front of.
    zeile->verbunden();
    zeile->zyklus(messung(1, 0, 0));
    zeile->bruecke(QStringLiteral("042317"));
    // The code comes first, before the figures.
    QVERIFY2(zeile->text().startsWith(QStringLiteral("Brücke: Code 042317 · ")), qPrintable(zeile->text()));
    // The grab is saved to the working directory as a picture of the line for a person to look at;
    // only the save's success is checked.
    const QString bild = QDir::current().absoluteFilePath(QStringLiteral("statuszeile_bruecke.png"));
    QVERIFY(w.grab().save(bild));
    // An empty code removes the bridge part from the line.
    zeile->bruecke({});
    QVERIFY(!zeile->text().contains(QLatin1String("Code")));
}

void TestStatuszeile::breites_panel_data()
{
    QTest::addColumn<bool>("zwei");
    QTest::newRow("one interface") << false;
    QTest::newRow("two interfaces") << true;
}

// With two interfaces the figures have a place of their own right of the
// button, so that a notice that waits to be read does not hide the line's
// health; with one they share the line and the notice goes first.
void TestStatuszeile::breites_panel()
{
    QFETCH(bool, zwei);
    Fenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // After setChecked, the click handler is called directly so the panel lays itself out for one
    // or two interfaces.
    w.CheckBox1->setChecked(zwei);
    w.CheckBox1Click();
    Statuszeile *zeile = w.werkzeuge()->statuszeile();
    auto *zahlen = w.findChild<QLabel *>(QStringLiteral("statuszeile_zahlen"));
    QVERIFY(zahlen);
    // The separate figures label shows only with two interfaces; QTRY waits while the layout
    // settles.
    QTRY_COMPARE(zahlen->isVisible(), zwei);

    emit w.verbindung_neu(zwei ? 2 : 1);
    // programme adds the count of running programs to the figures, plural for 2.
    zeile->programme(2);
    emit w.gemessen(messung(zwei ? 2 : 1, 0, 0));
    const QString figuren = QStringLiteral("1 Abfragen/s · 0 Fehler · 2 Programme");
    QCOMPARE(zeile->zahlen_text(), figuren);
    const QString text = QStringLiteral("Motor 1 aus: Wachhund eines Programms");
    // Passing true makes this the kind of notice that waits for a click.
    zeile->hinweis(text, true);
    // Cut to the room it has, whole in its tool tip.
    QVERIFY2(zeile->text().startsWith(QStringLiteral("Motor 1 aus")), qPrintable(zeile->text()));
    QCOMPARE(zeile->toolTip(), text);
    // With one interface the notice takes over the shared line, so zahlen_text is empty. With two
    // interfaces the figures keep their own label.
    QCOMPARE(zeile->zahlen_text(), zwei ? figuren : QString());
    zeile->programme(1);
    // The figures label's tool tip follows the new count at once, singular for 1, and stays empty
    // with one interface.
    QCOMPARE(zahlen->toolTip(), zwei ? QStringLiteral("1 Abfragen/s · 0 Fehler · 1 Programm") : QString());

    // Clear of the controls on either side, inside the panel.
    const QRect knopf = w.b_alle_aus->geometry();
    // The status line must stay clear of b_alle_aus and inside the window.
    QVERIFY(!zeile->geometry().intersects(knopf));
    QVERIFY(w.rect().contains(zeile->geometry()));
    if (zwei) {
        QVERIFY(!zahlen->geometry().intersects(knopf));
        // With two interfaces the figures label must also keep clear of Label6 and stay inside the
        // window.
        QVERIFY(!zahlen->geometry().intersects(w.Label6->geometry()));
        QVERIFY(w.rect().contains(zahlen->geometry()));
        // Room for the figures uncut.
        QVERIFY2(zahlen->fontMetrics().horizontalAdvance(figuren) <= zahlen->width(),
                 qPrintable(QString::number(zahlen->width())));
    }
    // Back to one interface: the figures return to the line.
    emit w.verbindung_beendet();
    // The interface count goes back down only after verbindung_beendet; then the check box and
    // handler run as before, and the figures label hides again.
    w.CheckBox1->setChecked(false);
    w.CheckBox1Click();
    QTRY_VERIFY(!zahlen->isVisible());
}

QTEST_MAIN(TestStatuszeile)
#include "tst_statuszeile.moc"

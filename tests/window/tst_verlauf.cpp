// The chart: its series for one and two interfaces, the bounded history,
// pause and new series, what it draws, saving the picture, and repaints
// that follow the data without being driven by it.

#include "tests/support/box_watcher.h"
#include "tests/support/messung_helpers.h"

#include "window/verlaufsfenster.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/einstellungen_helpers.h"

#include <cmath>
#include <initializer_list>
#include <utility>

using namespace bxwindow;

using bxsession::Messung;

namespace {

// Wraps a braced list of points in a QList so the data rows can give expected points inline.
QList<QPointF> pt(std::initializer_list<QPointF> p)
{
    return QList<QPointF>(p);
}

// Feeds `anzahl` cycles at 140 ms steps, all alike but for the time.
void fuettern(Verlauf &v, int anzahl, const Messung &vorlage, std::int64_t ab_ms = 0)
{
    // Works on a copy, so the template stays untouched. Times run ab_ms + i × 140, so a second
    // batch can carry on where a first ended: after 30 samples at 0..4060 ms, ab_ms = 30 × 140 =
    // 4200.
    Messung m = vorlage;
    for (int i = 0; i < anzahl; ++i) {
        m.zeit_ms = ab_ms + i * 140;
        v.hinzufuegen(m);
    }
}

} // namespace

// Drives Verlauf, Verlaufsmodell and Verlaufsfenster through their public calls, and checks the
// model's points and the drawn pixels.
class TestVerlauf : public QObject {
    Q_OBJECT
private slots:
    // The chart's window remembers its place: never in the user's own
    // settings.
    void initTestCase() { einstellungen_umlenken(); }

    // Three samples at 0, 140 and 280 ms appear as x = 0, 0.14 and 0.28 s. y is the raw analog
    // value, or 0/1 for an input. As the expected points show, the inputs listed in messung's
    // third argument read 0.
    void reihen_data()
    {
        QTest::addColumn<int>("anz");
        QTest::addColumn<QString>("reihe");
        QTest::addColumn<QList<QPointF>>("erwartet");

        // EX follows the first analog value of each sample: 10, 11, 255.
        QTest::newRow("1: EX") << 1 << "EX" << pt({{0, 10}, {0.14, 11}, {0.28, 255}});
        QTest::newRow("1: EY") << 1 << "EY" << pt({{0, 20}, {0.14, 21}, {0.28, 0}});
        // Red lamps are open inputs: 0; the others are closed: 1.
        QTest::newRow("1: E1") << 1 << "E1" << pt({{0, 0}, {0.14, 1}, {0.28, 0}});
        QTest::newRow("1: E2") << 1 << "E2" << pt({{0, 1}, {0.14, 0}, {0.28, 0}});
        QTest::newRow("1: E8") << 1 << "E8" << pt({{0, 1}, {0.14, 1}, {0.28, 1}});
        // With one interface there is no EZ and no E9, and E0 names no series at all. Each of
        // these gives an empty list.
        QTest::newRow("1: kein EZ") << 1 << "EZ" << QList<QPointF>();
        QTest::newRow("1: kein E9") << 1 << "E9" << QList<QPointF>();
        QTest::newRow("1: unbekannt") << 1 << "E0" << QList<QPointF>();
        QTest::newRow("2: EX") << 2 << "EX" << pt({{0, 10}, {0.14, 11}, {0.28, 255}});
        // EZ and ET carry the third and fourth analog values, and they exist only with two
        // interfaces.
        QTest::newRow("2: EZ") << 2 << "EZ" << pt({{0, 30}, {0.14, 31}, {0.28, 128}});
        QTest::newRow("2: ET") << 2 << "ET" << pt({{0, 40}, {0.14, 41}, {0.28, 64}});
        QTest::newRow("2: E1") << 2 << "E1" << pt({{0, 0}, {0.14, 1}, {0.28, 0}});
        // E9 is listed in the first sample ({1, 9}) only, so it reads 0, then 1, 1.
        QTest::newRow("2: E9") << 2 << "E9" << pt({{0, 0}, {0.14, 1}, {0.28, 1}});
        QTest::newRow("2: E16") << 2 << "E16" << pt({{0, 1}, {0.14, 0}, {0.28, 1}});
        // Two interfaces give inputs E1..E16, so E17 does not exist.
        QTest::newRow("2: kein E17") << 2 << "E17" << QList<QPointF>();
    }

    void reihen()
    {
        QFETCH(int, anz);
        QFETCH(QString, reihe);
        QFETCH(QList<QPointF>, erwartet);

        Verlauf v;
        v.neue_serie(anz);
        v.hinzufuegen(messung(0, anz, {1, 9}, {10, 20, 30, 40}));
        v.hinzufuegen(messung(140, anz, {2, 16}, {11, 21, 31, 41}));
        v.hinzufuegen(messung(280, anz, {1, 2}, {255, 0, 128, 64}));
        QCOMPARE(v.anzahl(), 3);
        // Each interface adds 2 analog series and 8 inputs: 2 + 8 = 10 for one, 4 + 16 = 20 for
        // two.
        QCOMPARE(v.reihen().size(), anz == 2 ? 4 + 16 : 2 + 8);
        // reihen() names a series exactly when that series has points here.
        QCOMPARE(v.reihen().contains(reihe), !erwartet.isEmpty());
        QCOMPARE(v.punkte(reihe), erwartet);
    }

    void begrenzte_geschichte_data()
    {
        QTest::addColumn<int>("schritt_ms");
        QTest::addColumn<int>("anzahl");
        // 400'000 / 140 = 2857 samples, spanning 2856 × 140 = 399,840 ms. The last EX is 2856 %
        // 256 = 40.
        QTest::newRow("400 s zu 140 ms") << 140 << 400'000 / 140;
        // At 1 ms steps the age bound alone admits max_alter_ms + 1 samples, so max_punkte may be
        // the bound that decides the count.
        QTest::newRow("Stoß zu 1 ms") << 1 << 20'000;
        // 1000 samples span 999 × 140 = 139,860 ms. The minimum below then keeps all of them
        // unless max_punkte is smaller.
        QTest::newRow("kürzer als 5 min") << 140 << 1000;
    }

    void begrenzte_geschichte()
    {
        QFETCH(int, schritt_ms);
        QFETCH(int, anzahl);
        Verlauf v;
        v.neue_serie(1);
        Messung m = messung(0, 1, {}, {});
        for (int i = 0; i < anzahl; ++i) {
            m.zeit_ms = std::int64_t(i) * schritt_ms;
            // The analog value cycles 0..255, so the last point shows that the newest value
            // survived: for 1000 samples, 999 % 256 = 231.
            m.analog[0] = std::uint8_t(i % 256);
            v.hinzufuegen(m);
        }

        const std::int64_t neueste = std::int64_t(anzahl - 1) * schritt_ms;
        // The number of samples whose age from the newest is at most max_alter_ms: the span
        // divided by the step, plus one because both ends count.
        const int in_5_min = int(Verlauf::max_alter_ms / schritt_ms) + 1;
        QCOMPARE(v.anzahl(), std::min({anzahl, in_5_min, Verlauf::max_punkte}));
        QCOMPARE(v.messung(v.anzahl() - 1).zeit_ms, neueste);
        // Even the oldest kept sample is no older than max_alter_ms.
        QVERIFY(v.messung(0).zeit_ms >= neueste - Verlauf::max_alter_ms);
        // What is kept is the newest, in order, and whole.
        for (int i = 1; i < v.anzahl(); ++i)
            QCOMPARE(v.messung(i).zeit_ms - v.messung(i - 1).zeit_ms, std::int64_t(schritt_ms));
        const QList<QPointF> ex = v.punkte("EX");
        QCOMPARE(ex.size(), v.anzahl());
        QCOMPARE(ex.last().y(), double((anzahl - 1) % 256));
    }

    void anhalten_friert_das_bild_ein()
    {
        // A full window, so that its pause button and span box drive the chart.
        Verlaufsfenster f;
        f.resize(700, 500);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        Verlauf &v = *f.verlauf();
        v.neue_serie(1);
        fuettern(v, 30, messung(0, 1, {1}, {50, 200, 0, 0}));

        // Pausing freezes the picture but not the data: samples are still taken in.
        f.pause()->click();
        QVERIFY(v.angehalten());
        const QImage vorher = v.grab().toImage();
        // The second batch starts at 4200 ms with different values and a different open input.
        fuettern(v, 30, messung(0, 1, {2}, {220, 10, 0, 0}), 30 * 140);
        QCOMPARE(v.anzahl(), 60);
        // The last of 60 samples lies at 59 × 0.14 = 8.26 s.
        QCOMPARE(v.punkte("EX").last(), QPointF(59 * 0.14, 220));
        // The model moved on, but the picture is unchanged pixel for pixel.
        QCOMPARE(v.grab().toImage(), vorher);
        // Another span shows the frozen samples over that span.
        f.zeitraum()->setCurrentIndex(f.zeitraum()->findData(300));
        QCOMPARE(v.fenster_s(), 300);
        QVERIFY(v.grab().toImage() != vorher);
        // The span goes back to 60 s, so the final difference below comes from resuming and not
        // from the span.
        f.zeitraum()->setCurrentIndex(f.zeitraum()->findData(60));

        f.pause()->click();
        QVERIFY(!v.angehalten());
        QVERIFY(v.grab().toImage() != vorher);
    }

    void neue_serie_leert()
    {
        Verlaufsfenster f;
        Verlauf &v = *f.verlauf();
        // A new window's chart has no interface count and no series until neue_serie.
        QCOMPARE(v.anz_interfaces(), 0);
        QVERIFY(v.reihen().isEmpty());
        v.neue_serie(1);
        fuettern(v, 20, messung(0, 1, {1}, {1, 2, 0, 0}));
        f.pause()->click();
        QVERIFY(v.angehalten());

        // The window's neue_serie empties the samples, sets the interface count and also ends the
        // pause, so the button is no longer checked.
        f.neue_serie(2);
        QCOMPARE(v.anzahl(), 0);
        QCOMPARE(v.anz_interfaces(), 2);
        QVERIFY(v.punkte("EX").isEmpty());
        QVERIFY(v.reihen().contains("ET"));
        QVERIFY(!v.angehalten());
        QVERIFY(!f.pause()->isChecked());

        // Readings from a connection nobody announced start their own series.
        fuettern(v, 5, messung(0, 2, {}, {}));
        // A sample with another interface count restarts the series. x stays 10, so times are not
        // shifted to the series' start.
        v.hinzufuegen(messung(10'000, 1, {}, {7, 8, 0, 0}));
        QCOMPARE(v.anz_interfaces(), 1);
        QCOMPARE(v.punkte("EX"), pt({{10, 7}}));
        // A time earlier than the last one also starts over, leaving only this point.
        v.hinzufuegen(messung(0, 1, {}, {9, 9, 0, 0}));
        QCOMPARE(v.punkte("EX"), pt({{0, 9}}));
    }

    void zeichnet_die_werte_data()
    {
        QTest::addColumn<int>("anz");
        QTest::addColumn<QString>("reihe");
        QTest::addColumn<int>("wert");
        // The rows valid for both counts come first. EZ, ET, E9 and E16 follow for two interfaces
        // only.
        for (int anz : {1, 2}) {
            const QByteArray n = QByteArray::number(anz) + ": ";
            QTest::newRow(n + "EX") << anz << "EX" << 40;
            QTest::newRow(n + "EY") << anz << "EY" << 100;
            QTest::newRow(n + "E1 rot: offen") << anz << "E1" << 0;
            QTest::newRow(n + "E2 grün: geschlossen") << anz << "E2" << 1;
            QTest::newRow(n + "E8 rot: offen") << anz << "E8" << 0;
        }
        QTest::newRow("2: EZ") << 2 << "EZ" << 170;
        QTest::newRow("2: ET") << 2 << "ET" << 222;
        QTest::newRow("2: E9 rot: offen") << 2 << "E9" << 0;
        QTest::newRow("2: E16 grün: geschlossen") << 2 << "E16" << 1;
    }

    // Constant readings over the whole span: each analog trace lies at its
    // value's height, a closed input's lane is filled, an open one's is not.
    void zeichnet_die_werte()
    {
        QFETCH(int, anz);
        QFETCH(QString, reihe);
        QFETCH(int, wert);

        Verlauf v;
        v.resize(800, 600);
        v.neue_serie(anz);
        v.zeitraum_setzen(10);
        // 150 samples cover 0..20.86 s, which is more than the 10 s span. Inputs 1, 8 and 9 read
        // open (0), the others closed (1).
        fuettern(v, 150, messung(0, anz, {1, 8, 9}, {40, 100, 170, 222}));
        const QImage bild = v.grab().toImage();
        QCOMPARE(bild.size(), v.size());

        // A two-character name whose second character is a letter is an analog trace. Anything
        // else is an input lane, numbered by what follows the E.
        if (reihe.size() == 2 && !reihe.at(1).isDigit()) {
            const QRect r = v.analog_rechteck();
            // The expected height runs from the top for 255 to top + height − 1 for 0. For
            // example, 100 lands (height − 1) × 155/255 below the top.
            const int y = r.top() + qRound((r.height() - 1) * (255 - wert) / 255.0);
            // The trace is checked at a quarter, the middle and three quarters of the plot's
            // width.
            for (int x : {r.left() + r.width() / 4, r.center().x(), r.right() - r.width() / 4}) {
                // Dashed traces: somewhere in a dash's length around x.
                bool getroffen = false;
                for (int dx = -6; dx <= 6; ++dx)
                    for (int dy = -2; dy <= 2; ++dy)
                        getroffen = getroffen || QColor(bild.pixel(x + dx, y + dy)) == Verlauf::farbe(reihe);
                QVERIFY2(getroffen, qPrintable(QStringLiteral("%1 fehlt bei x=%2, y=%3").arg(reihe).arg(x).arg(y)));
                // Not smeared over the whole height either.
                const int fern = wert < 128 ? r.top() + 2 : r.bottom() - 2;
                // Checks the edge away from the trace: near the top for values below 128, near the
                // bottom otherwise.
                QVERIFY(QColor(bild.pixel(x, fern)) != Verlauf::farbe(reihe));
            }
        } else {
            // The lane number comes from after the E: "E16" gives 16.
            const QRect spur = v.spur_rechteck(reihe.mid(1).toInt());
            QVERIFY(!spur.isEmpty());
            int gefuellt = 0;
            // Scans the lane's middle row, two pixels in from each end.
            for (int x = spur.left() + 2; x < spur.right() - 2; ++x)
                gefuellt += QColor(bild.pixel(x, spur.center().y())) == Verlauf::hochfarbe();
            // A closed input must fill more than 90 % of the lane's width. An open one fills none
            // of it.
            if (wert)
                QVERIFY2(gefuellt > spur.width() * 9 / 10, qPrintable(QString::number(gefuellt)));
            else
                QCOMPARE(gefuellt, 0);
        }
    }

    // A reading that failed its check is no point: the series breaks there.
    // An input that is closed is high (1), an open one low (0).
    void luecken_data()
    {
        QTest::addColumn<QString>("reihe");
        QTest::addColumn<QList<QList<QPointF>>>("erwartet");
        using Teile = QList<QList<QPointF>>;
        // EX is lost at 280 ms, where the third sample's second list names analog index 0. The
        // lone point at 0.42 s forms a piece of its own.
        QTest::newRow("EX") << "EX" << Teile {pt({{0, 10}, {0.14, 11}}), pt({{0.42, 13}})};
        // EY is never named as failed, so its four points stay one piece.
        QTest::newRow("EY ohne Lücke") << "EY" << Teile {pt({{0, 20}, {0.14, 21}, {0.28, 22}, {0.42, 23}})};
        // E1 is open at 0 ms and fails at 140 ms. After that no input is listed open, so it reads
        // closed (1).
        QTest::newRow("E1 offen, Lücke, geschlossen") << "E1" << Teile {pt({{0, 0}}), pt({{0.28, 1}, {0.42, 1}})};
        // E2 fails only in the last sample, so its series simply ends and no empty piece follows.
        QTest::newRow("E2 geschlossen, Lücke am Ende") << "E2" << Teile {pt({{0, 1}, {0.14, 1}, {0.28, 1}})};
    }

    void luecken()
    {
        QFETCH(QString, reihe);
        QFETCH(QList<QList<QPointF>>, erwartet);
        // The model alone, with no widget, keeps the points and splits them into pieces.
        Verlaufsmodell m;
        m.neue_serie(1);
        m.hinzufuegen(messung(0, 1, {1}, {10, 20, 0, 0}));
        // As the expected pieces show, the first list names failed inputs (1-based) and the second
        // names failed analog values (0-based).
        m.hinzufuegen(ungueltig(messung(140, 1, {1}, {11, 21, 0, 0}), {1}));
        m.hinzufuegen(ungueltig(messung(280, 1, {}, {12, 22, 0, 0}), {}, {0}));
        m.hinzufuegen(ungueltig(messung(420, 1, {}, {13, 23, 0, 0}), {2}));
        QCOMPARE(m.abschnitte(reihe), erwartet);
        QList<QPointF> alle;
        for (const QList<QPointF> &t : erwartet)
            alle += t;
        // punkte() is the pieces joined in order, with the failed samples left out.
        QCOMPARE(m.punkte(reihe), alle);
    }

    // Drawn: no trace over a stretch of failed readings, and a closed
    // input's step in the upper half of its lane.
    void zeichnet_luecke_und_geschlossen_hoch()
    {
        Verlauf v;
        v.resize(800, 600);
        v.neue_serie(1);
        v.zeitraum_setzen(10);
        Messung gut = messung(0, 1, {2}, {128, 128, 0, 0});
        // 72 samples cover 0..9940 ms, inside a 10 s span.
        for (int i = 0; i < 72; ++i) {
            gut.zeit_ms = i * 140;
            // 3.5 s to 6.5 s: every reading failed.
            const bool weg = gut.zeit_ms >= 3500 && gut.zeit_ms <= 6500;
            // Samples 25 (3500 ms) to 46 (6440 ms) fail all eight inputs and both analog values.
            v.hinzufuegen(weg ? ungueltig(gut, {1, 2, 3, 4, 5, 6, 7, 8}, {0, 1}) : gut);
        }
        const QImage bild = v.grab().toImage();
        const QRect r = v.analog_rechteck();
        // Both traces sit at 128, so one height serves both.
        const int y = qRound(v.analog_y(128));
        // Walks to the first column whose time reaches ms, then counts EX or EY pixels in a 13 × 5
        // box around that column and the 128 height.
        auto spur_bei = [&](double ms) {
            int x = r.left();
            while (x < r.right() && v.zeit_bei(x) < ms)
                ++x;
            int treffer = 0;
            for (int dx = -6; dx <= 6; ++dx)
                for (int dy = -2; dy <= 2; ++dy)
                    for (const char *n : {"EX", "EY"})
                        treffer += QColor(bild.pixel(x + dx, y + dy)) == Verlauf::farbe(QLatin1String(n));
            return treffer;
        };
        QVERIFY(spur_bei(2000) > 0);
        // 5000 ms lies inside the failed stretch.
        QCOMPARE(spur_bei(5000), 0);
        QVERIFY(spur_bei(8000) > 0);

        // E1 is closed (not red): filled, its trace at the lane's top; E2
        // is open: no fill.
        const QRect e1 = v.spur_rechteck(1), e2 = v.spur_rechteck(2);
        // A column an eighth of the way into the plot.
        const int x = r.left() + r.width() / 8;
        QCOMPARE(QColor(bild.pixel(x, e1.center().y())), Verlauf::hochfarbe());
        QVERIFY(QColor(bild.pixel(x, e2.center().y())) != Verlauf::hochfarbe());
        int oben = 0, unten = 0;
        for (int yy = e1.top(); yy <= e1.bottom(); ++yy)
            (yy < e1.center().y() ? oben : unten) += QColor(bild.pixel(x, yy)) == Verlauf::farbe("E1");
        QVERIFY2(oben > 0 && unten == 0, qPrintable(QStringLiteral("%1 oben, %2 unten").arg(oben).arg(unten)));
        // In the gap the lane has neither fill nor trace.
        int xl = r.left();
        // The first column at or past 5000 ms, which is inside the gap.
        while (v.zeit_bei(xl) < 5000)
            ++xl;
        // The lane's first and last rows are skipped, so only its inside is checked.
        for (int yy = e1.top() + 1; yy < e1.bottom(); ++yy) {
            QVERIFY(QColor(bild.pixel(xl, yy)) != Verlauf::hochfarbe());
            QVERIFY(QColor(bild.pixel(xl, yy)) != Verlauf::farbe("E1"));
        }
    }

    // Values at the ends of the range stay clear of the frame, and two
    // traces at one value both show.
    void zeichnet_raender_und_gleiche_werte_data()
    {
        QTest::addColumn<int>("ex");
        QTest::addColumn<int>("ey");
        // Pairs at opposite ends, plus pairs where both traces share one value and could hide each
        // other.
        QTest::newRow("0 und 255") << 0 << 255;
        QTest::newRow("255 und 0") << 255 << 0;
        QTest::newRow("beide 100") << 100 << 100;
        QTest::newRow("beide 0") << 0 << 0;
        QTest::newRow("beide 255") << 255 << 255;
    }

    void zeichnet_raender_und_gleiche_werte()
    {
        QFETCH(int, ex);
        QFETCH(int, ey);
        Verlauf v;
        v.resize(800, 600);
        v.neue_serie(1);
        v.zeitraum_setzen(10);
        // Only the first two analog values are set. No input is listed, so every lane reads
        // closed.
        fuettern(v, 150, messung(0, 1, {}, {std::uint8_t(ex), std::uint8_t(ey), 0, 0}));
        const QImage bild = v.grab().toImage();
        const QRect r = v.analog_rechteck();
        for (const auto &[name, wert] : {std::pair<const char *, int> {"EX", ex}, {"EY", ey}}) {
            const int y = qRound(v.analog_y(wert));
            // Even 0 and 255 must land at least two pixels inside the frame.
            QVERIFY(y - 1 > r.top() && y + 1 < r.bottom());
            int treffer = 0;
            // Counts the trace's colour in three rows around its height, leaving out 10 pixels at
            // each side.
            for (int x = r.left() + 10; x < r.right() - 10; ++x)
                for (int dy = -1; dy <= 1; ++dy)
                    treffer += QColor(bild.pixel(x, y + dy)) == Verlauf::farbe(QLatin1String(name));
            // Each trace needs more than an eighth of the width. With equal values both must pass,
            // so neither covers the other.
            QVERIFY2(treffer > r.width() / 8, qPrintable(QStringLiteral("%1: %2 Pixel").arg(name).arg(treffer)));
        }
    }

    // The readout: the moment under the mouse and every trace's value then.
    void ablesung_data()
    {
        QTest::addColumn<int>("anz");
        QTest::addColumn<double>("ms");
        QTest::addColumn<QStringList>("erwartet");
        const QStringList geschlossen {"E3: geschlossen", "E4: geschlossen", "E5: geschlossen",
                                       "E6: geschlossen", "E7: geschlossen", "E8: geschlossen"};
        // 2800 ms is sample 20. The time reads with a decimal comma.
        QTest::newRow("gültig") << 1 << 2800.0
                                << (QStringList {"2,8 s", "EX: 42", "EY: 99", "E1: offen", "E2: geschlossen"}
                                    + geschlossen);
        // 2860 ms lies between samples at 2800 and 2940, 60 ms after the first, and reads that
        // one.
        QTest::newRow("nächste Messung") << 1 << 2860.0
                                         << (QStringList {"2,8 s", "EX: 42", "EY: 99", "E1: offen", "E2: geschlossen"}
                                             + geschlossen);
        // At 4200 ms EX (analog 0) and E2 failed and read as a dash. EY and the other inputs still
        // read.
        QTest::newRow("ungültig") << 1 << 4200.0
                                  << (QStringList {"4,2 s", "EX: —", "EY: 99", "E1: offen", "E2: —"} + geschlossen);
        QStringList zwei {"2,8 s", "EX: 42", "EY: 99", "EZ: 7", "ET: 255", "E1: offen", "E2: geschlossen"};
        zwei += geschlossen;
        // Of E9..E16, only E16 is listed open.
        for (int n = 9; n <= 16; ++n)
            zwei << QStringLiteral("E%1: %2").arg(n).arg(n == 16 ? "offen" : "geschlossen");
        QTest::newRow("zwei Interfaces") << 2 << 2800.0 << zwei;
    }

    void ablesung()
    {
        QFETCH(int, anz);
        QFETCH(double, ms);
        QFETCH(QStringList, erwartet);
        Verlauf v;
        v.resize(800, 600);
        v.neue_serie(anz);
        v.zeitraum_setzen(10);
        const Messung gut = messung(0, anz, {1, 16}, {42, 99, 7, 255});
        for (int i = 0; i < 50; ++i) {
            Messung m = gut;
            m.zeit_ms = i * 140;
            // Sample 30, at 4200 ms, is the failed one.
            v.hinzufuegen(m.zeit_ms == 4200 ? ungueltig(m, {2}, {0}) : m);
        }
        const QRect r = v.analog_rechteck();
        int x = r.left();
        // Stops at the last column whose next column's time is not past ms.
        while (x < r.right() && v.zeit_bei(x + 1) <= ms)
            ++x;
        // A pixel column covers some milliseconds, so the found time only comes within 30 ms.
        QVERIFY(std::abs(v.zeit_bei(x) - ms) < 30);
        QCOMPARE(v.ablesung(x), erwartet);
        // Outside the plot, and right of the newest sample, nothing to read.
        QVERIFY(v.ablesung(r.left() - 5).isEmpty());
        // The plot's right edge lies past the newest sample (49 × 140 = 6860 ms).
        QVERIFY(v.ablesung(r.right()).isEmpty());

        // The mouse draws it: the picture changes and goes back when it leaves.
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        const QImage ohne = v.grab().toImage();
        QTest::mouseMove(&v, QPoint(x, r.center().y()));
        // Retried, because the hover drawing shows up only after the move event is handled.
        QTRY_VERIFY(v.grab().toImage() != ohne);
        QEvent weg(QEvent::Leave);
        // The Leave event is sent directly, so the picture can be compared at once.
        QCoreApplication::sendEvent(&v, &weg);
        QCOMPARE(v.grab().toImage(), ohne);
    }

    // With a model: the legend names the analog values with their units,
    // the lanes and the readout name the inputs, and a scaled value reads
    // in its unit (raw × scale + offset).
    void mit_modell_data()
    {
        QTest::addColumn<int>("anz");
        QTest::addColumn<QStringList>("legende");
        QTest::addColumn<QStringList>("ablesung");
        // 42 × 0.5 − 20 = 1 shows as "1,0 °C". EY has no model entry and keeps its code and raw
        // value.
        const QStringList eins {"2,8 s", "Temperatur: 1,0 °C", "EY: 99", "oben: offen", "E2: geschlossen"};
        const QStringList mitte {"E3: geschlossen", "E4: geschlossen", "E5: geschlossen",
                                 "E6: geschlossen", "E7: geschlossen", "E8: geschlossen"};
        // The legend has one entry per analog value: a named value shows its unit in brackets, an
        // unnamed one keeps its code.
        QTest::newRow("ein Interface") << 1 << QStringList {"Temperatur [°C]", "EY"} << eins + mitte;
        QStringList zwei {"2,8 s",       "Temperatur: 1,0 °C", "EY: 99", "EZ: 7", "Spannung: 12,75 V",
                          "oben: offen", "E2: geschlossen"};
        zwei += mitte;
        for (int n = 9; n <= 15; ++n)
            zwei << QStringLiteral("E%1: geschlossen").arg(n);
        // Input 16 is listed open and carries the model's name.
        zwei << "Tür zu: offen";
        QTest::newRow("zwei Interfaces") << 2 << QStringList {"Temperatur [°C]", "EY", "EZ", "Spannung [V]"} << zwei;
    }

    void mit_modell()
    {
        QFETCH(int, anz);
        QFETCH(QStringList, legende);
        QFETCH(QStringList, ablesung);
        bxsession::Modell modell;
        modell.eingaenge[1] = QStringLiteral("oben");
        modell.eingaenge[16] = QStringLiteral("Tür zu");
        // 42 × 0.5 − 20 = 1; 255 × 0.05 = 12.75.
        modell.analog[0] = {QStringLiteral("Temperatur"), QStringLiteral("°C"), 0.5, -20, true};
        modell.analog[3] = {QStringLiteral("Spannung"), QStringLiteral("V"), 0.05, 0, true};

        Verlauf v;
        v.resize(800, 600);
        v.neue_serie(anz);
        v.zeitraum_setzen(10);
        fuettern(v, 50, messung(0, anz, {1, 16}, {42, 99, 7, 255}));
        v.show();
        QVERIFY(QTest::qWaitForWindowExposed(&v));
        const QImage ohne = v.grab().toImage();
        // The margin before any model is set, for comparison below.
        const int links_ohne = v.analog_rechteck().left();

        v.modell_setzen(std::make_shared<const bxsession::Modell>(modell));
        QStringList gezeigt;
        // Two legend entries per interface.
        for (int i = 0; i < 2 * anz; ++i)
            gezeigt << v.legendentext(i);
        QCOMPARE(gezeigt, legende);
        QCOMPARE(v.spurtext(1), QStringLiteral("oben"));
        QCOMPARE(v.spurtext(2), QStringLiteral("E2"));
        const QRect r = v.analog_rechteck();
        int x = r.left();
        while (x < r.right() && v.zeit_bei(x + 1) <= 2800)
            ++x;
        QCOMPARE(v.ablesung(x), ablesung);
        // The picture shows it: other words in the legend and the lanes, and
        // the margin as wide as the longest lane's name.
        QVERIFY(v.grab().toImage() != ohne);
        QVERIFY(v.analog_rechteck().left() > links_ohne);
        // The points stay the raw readings on the 0..255 axis.
        QCOMPARE(v.punkte(QStringLiteral("EX")).constFirst(), QPointF(0, 42));

        // Without a model again: the codes and the raw values.
        v.modell_setzen(nullptr);
        // Without a model the legend and the readout fall back to the codes and raw values.
        QCOMPARE(v.legendentext(0), QStringLiteral("EX"));
        QCOMPARE(v.ablesung(x).at(1), QStringLiteral("EX: 42"));
        // The picture returns exactly to the one taken before the model.
        QCOMPARE(v.grab().toImage(), ohne);
    }

    // A lane's name longer than the margin allows is cut, with an ellipsis.
    void lange_namen()
    {
        bxsession::Modell modell;
        modell.eingaenge[2] = QStringLiteral("Lichtschranke am oberen Ende");
        Verlauf v;
        v.resize(800, 600);
        v.neue_serie(1);
        v.modell_setzen(std::make_shared<const bxsession::Modell>(modell));
        const QString text = v.spurtext(2);
        // The cut name ends in the ellipsis character.
        QVERIFY(text.endsWith(QChar(0x2026)));
        // The cut text fits spurtext_max_px. The margin below is that text's width plus 14 pixels.
        QVERIFY(QFontMetrics(v.font()).horizontalAdvance(text) <= Verlauf::spurtext_max_px);
        // The margin is the cut name's and no wider.
        QCOMPARE(v.analog_rechteck().left(), QFontMetrics(v.font()).horizontalAdvance(text) + 14);
    }

    void bild_speichern()
    {
        QTemporaryDir dir;
        Verlaufsfenster f;
        f.resize(640, 480);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        Verlauf &v = *f.verlauf();
        v.neue_serie(2);
        fuettern(v, 100, messung(0, 2, {3, 12}, {30, 90, 150, 210}));

        const QString pfad = dir.filePath("verlauf.png");
        QString fehler;
        // On failure the error text is printed with the check.
        QVERIFY2(v.bild_speichern(pfad, &fehler), qPrintable(fehler));
        QImage geladen;
        QVERIFY(geladen.load(pfad, "PNG"));
        const QImage gezeigt = v.grab().toImage();
        // Both images are converted to RGB32, so that a format difference between the loaded PNG
        // and the grab does not count.
        QCOMPARE(geladen.convertToFormat(QImage::Format_RGB32), gezeigt.convertToFormat(QImage::Format_RGB32));
    }

    void bild_speichern_scheitert_data()
    {
        QTest::addColumn<QString>("pfad");
        // Two failing targets: a parent folder that does not exist, and a path that is an existing
        // folder.
        QTest::newRow("Ordner fehlt") << "fehlt/verlauf.png";
        QTest::newRow("Pfad ist ein Ordner") << "ordner";
    }

    void bild_speichern_scheitert()
    {
        QFETCH(QString, pfad);
        QTemporaryDir dir;
        // Creates "ordner", so the second row writes onto a directory.
        QVERIFY(QDir(dir.path()).mkdir("ordner"));
        Verlaufsfenster f;
        f.verlauf()->neue_serie(1);
        fuettern(*f.verlauf(), 10, messung(0, 1, {}, {5, 5, 0, 0}));

        QString fehler;
        QVERIFY(!f.verlauf()->bild_speichern(dir.filePath(pfad), &fehler));
        QVERIFY(!fehler.isEmpty());

        // The checks below read the boxes that this watcher recorded.
        BoxWatcher boxen;
        QVERIFY(!f.speichern_nach(dir.filePath(pfad)));
        QCOMPARE(boxen.boxes.size(), 1);
        QCOMPARE(boxen.boxes.at(0).icon, QMessageBox::Warning);
        QVERIFY(boxen.boxes.at(0).text.contains(pfad));
        QVERIFY(!boxen.boxes.at(0).informative.isEmpty());
        // The Files filter leaves the folder "ordner" out, so this proves that neither failure
        // left a file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

        QVERIFY(f.speichern_nach(dir.filePath("gut.png")));
        // A save that succeeds adds no box: the count stays at the single warning.
        QCOMPARE(boxen.boxes.size(), 1);
    }

    // Adding never paints; the timer repaints, at most once per
    // bild_abstand_ms however fast the samples come.
    void malt_gebuendelt()
    {
        Verlaufsfenster f;
        f.resize(640, 480);
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        Verlauf &v = *f.verlauf();
        v.neue_serie(1);
        // Waits up to 10 s for the first paint after the window shows.
        QTRY_VERIFY_WITH_TIMEOUT(v.bilder_gemalt() > 0, 10000);
        // Waiting two intervals lets any pending repaint pass before the count is taken.
        QTest::qWait(2 * Verlauf::bild_abstand_ms);

        const int vorher = v.bilder_gemalt();
        fuettern(v, 50, messung(0, 1, {1}, {9, 9, 0, 0}));
        // Checked right after adding: fifty samples caused no paint of their own.
        QCOMPARE(v.bilder_gemalt(), vorher);
        QTRY_VERIFY_WITH_TIMEOUT(v.bilder_gemalt() > vorher, 10000);

        const int danach = v.bilder_gemalt();
        QElapsedTimer uhr;
        uhr.start();
        Messung m = messung(0, 1, {}, {1, 2, 0, 0});
        for (int i = 0; i < 400; ++i) {
            // Times from 10,000 ms continue past the earlier samples, 1 ms apart. An earlier time
            // would start a new series.
            m.zeit_ms = 10'000 + i;
            v.hinzufuegen(m);
            // Lets the repaint timer fire during the burst.
            QCoreApplication::processEvents();
        }
        const qint64 dauer = uhr.elapsed();
        // At most one paint per full interval, plus one. For example, were the loop to take 250 ms
        // with a 100 ms spacing, at most 3 paints may pass.
        QVERIFY2(v.bilder_gemalt() - danach <= dauer / Verlauf::bild_abstand_ms + 1,
                 qPrintable(QStringLiteral("%1 Bilder in %2 ms").arg(v.bilder_gemalt() - danach).arg(dauer)));
    }

    void fenster()
    {
        Verlaufsfenster f;
        QCOMPARE(f.windowTitle(), QStringLiteral("Verlauf – Bautrix USB"));
        QVERIFY(f.isWindow());
        QWidget eltern;
        // Even with a parent, the window stays a top-level window.
        Verlaufsfenster kind(&eltern);
        QVERIFY(kind.isWindow());

        QList<int> spannen;
        for (int i = 0; i < f.zeitraum()->count(); ++i) {
            f.zeitraum()->setCurrentIndex(i);
            spannen << f.verlauf()->fenster_s();
        }
        // The span box offers 10, 60 and 300 s, in that order.
        QCOMPARE(spannen, QList<int>({10, 60, 300}));
        QVERIFY(f.pause()->isCheckable());
        QCOMPARE(f.speichern()->text(), QStringLiteral("Bild speichern…"));

        // Before connecting: only the hint is drawn.
        f.resize(500, 400);
        const QImage leer = f.verlauf()->grab().toImage();
        int dunkel = 0;
        for (int y = 0; y < leer.height(); ++y)
            for (int x = 0; x < leer.width(); ++x)
                dunkel += qGray(leer.pixel(x, y)) < 128;
        // Some dark pixels must exist, which come from the hint text on an otherwise light chart.
        QVERIFY(dunkel > 0);
        f.verlauf()->neue_serie(1);
        // Once a series starts, the hint gives way and the picture changes.
        QVERIFY(f.verlauf()->grab().toImage() != leer);
    }
};

QTEST_MAIN(TestVerlauf)
#include "tst_verlauf.moc"

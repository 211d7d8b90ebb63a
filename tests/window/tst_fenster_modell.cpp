// The window's motor groups under the model's guards: a click on a guarded
// direction leaves the group on "aus" and the status line says why, also
// right after F12; the other direction runs; a switch that closes while the
// motor runs puts the group back on "aus". Clicked with the mouse on the
// window as it is seen.

#include "tests/support/fake_port.h"
#include "tests/support/fenster.h"
#include "tests/support/window_helpers.h"

#include "window/motorgruppe.h"
#include "window/statuszeile.h"
#include "window/werkzeuge.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>

namespace {

bxsession::Modell aufzug()
{
    bxsession::Modell m;
    m.name = QStringLiteral("Aufzug");
    m.motoren[1] = {QStringLiteral("Kabine"), QStringLiteral("auf"), QStringLiteral("ab"), 1, 2, 0};
    m.eingaenge[1] = QStringLiteral("oben");
    m.eingaenge[2] = QStringLiteral("unten");
    return m;
}

// The group's radio button for item `index` (0 aus, 1 rechts, 2 links).
QAbstractButton *knopf(Motorgruppe *g, int index)
{
    const auto knoepfe = g->findChildren<QAbstractButton *>();
    return index < knoepfe.size() ? knoepfe.at(index) : nullptr;
}

} // namespace

class TestFensterModell : public QObject {
    Q_OBJECT

private slots:
    void klick_data()
    {
        QTest::addColumn<bool>("vorher_f12");
        QTest::newRow("a click") << false;
        QTest::newRow("F12, then a click") << true;
    }
    void klick()
    {
        QFETCH(bool, vorher_f12);
        fake::Rig rig;
        QByteArray oben = "1OK";
        rig.first->script = [&oben](const QByteArray &c) -> std::vector<fake::Piece> {
            if (c == "E1")
                return {{1, oben}};
            return fake::healthy(1)(c);
        };
        Fenster w;
        w.sitzung()->modell_setzen(aufzug());
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(verbinde(w));
        QVERIFY(warte_zyklen(w, 1));
        if (vorher_f12)
            QTest::keyClick(&w, Qt::Key_F12);

        Motorgruppe *g = w.motoren[1];
        QAbstractButton *rechts = knopf(g, 1);
        QVERIFY(rechts);
        QTest::mouseClick(rechts, Qt::LeftButton, {}, rechts->rect().center());
        QTRY_COMPARE(g->itemIndex(), 0);
        QCOMPARE(w.sitzung()->richtungen()[1], bxsession::Richtung::aus);
        QTRY_COMPARE(w.werkzeuge()->statuszeile()->hinweis_text(), QStringLiteral("Kabine aus: Endschalter oben"));
        const QImage bild = w.grab().toImage();
        QVERIFY(!bild.isNull());
        bild.save(QStringLiteral("%1/fenster_modell_%2.png").arg(QDir::tempPath(), vorher_f12 ? "f12" : "klick"));

        // The other way runs: the switch at the bottom is open.
        QAbstractButton *links = knopf(g, 2);
        QTest::mouseClick(links, Qt::LeftButton, {}, links->rect().center());
        QTRY_COMPARE(g->itemIndex(), 2);
        QVERIFY(warte_zyklen(w, 2));
        QCOMPARE(g->itemIndex(), 2);
        QTest::mouseClick(knopf(g, 0), Qt::LeftButton, {}, knopf(g, 0)->rect().center());
        QTRY_COMPARE(g->itemIndex(), 0);

        // Open at the top: up runs, until the switch closes under it.
        oben = "0OK";
        QVERIFY(warte_zyklen(w, 2));
        QTest::mouseClick(rechts, Qt::LeftButton, {}, rechts->rect().center());
        QTRY_COMPARE(g->itemIndex(), 1);
        QVERIFY(warte_zyklen(w, 1));
        oben = "1OK";
        QTRY_COMPARE(g->itemIndex(), 0);
        oben = "0OK";
        QVERIFY(warte_zyklen(w, 2));
        QCOMPARE(g->itemIndex(), 0);
        QVERIFY(trenne(w));
    }
};

QTEST_MAIN(TestFensterModell)
#include "tst_fenster_modell.moc"

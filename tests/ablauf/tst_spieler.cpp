// The runner against scripted fake ports, cycle by cycle on the test's
// thread: every step of a long file reaches the wire in a cycle of its
// own, none swallowed by the next.

#include "tests/support/fake_port.h"

#include "ablauf/spieler.h"
#include "session/sitzung.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

class TstSpieler : public QObject {
    Q_OBJECT
private slots:
    void jeder_schritt_auf_dem_draht();
};

void TstSpieler::jeder_schritt_auf_dem_draht()
{
    fake::Rig rig;
    rig.first->script = fake::healthy(1);
    bxsession::Sitzung sitzung;
    QSignalSpy verbunden(&sitzung, &bxsession::Sitzung::verbunden);
    sitzung.verbinden({2, 3, false, {}});
    QCOMPARE(verbunden.count(), 1);
    sitzung.abfrage();
    // 1000 lines, the most a file has: off and right by turns, no wait.
    QByteArray text;
    for (int i = 0; i < bxablauf::max_zeilen; ++i)
        text += i % 2 ? "motoren r---\n" : "motoren a---\n";
    const bxablauf::Gelesen g = bxablauf::lesen(text, {});
    QVERIFY2(g.ablauf, qPrintable(g.fehler));
    bxablauf::Spieler spieler(&sitzung);
    QSignalSpy beendet(&spieler, &bxablauf::Spieler::beendet);
    spieler.starten(*g.ablauf, {});
    QCoreApplication::processEvents();
    // What motor 1 got in each cycle, in order: these and the session's
    // own timer's, which may come in between on a slow machine.
    QString draht;
    QObject::connect(&sitzung, &bxsession::Sitzung::gemessen, &spieler, [&draht](const bxsession::Messung &m) {
        draht += QLatin1Char(bxsession::buchstabe(m.motoren[1]));
    });
    for (int zyklus = 0; zyklus < 3 * bxablauf::max_zeilen && beendet.isEmpty(); ++zyklus) {
        sitzung.abfrage();
        QCoreApplication::processEvents();
    }
    QCOMPARE(beendet.count(), 1);
    QVERIFY(beendet.first().at(0).value<bxablauf::Ende>().ok());
    // Every step in its cycle, each a change but the first.
    QCOMPARE(draht.count(QLatin1Char('r')), bxablauf::max_zeilen / 2);
    int wechsel = 0;
    for (qsizetype i = 1; i < draht.size(); ++i)
        wechsel += draht.at(i) != draht.at(i - 1);
    QCOMPARE(wechsel, bxablauf::max_zeilen - 1);
    // Each "r" on the wire at least once: as a change between the cycles
    // and in the motor part of the cycle that carries it, or in that motor
    // part alone where a cycle of the session's own timer started first.
    QVERIFY(rig.journal.count(QStringLiteral("1 M1r")) >= bxablauf::max_zeilen / 2);
}

QTEST_GUILESS_MAIN(TstSpieler)
#include "tst_spieler.moc"

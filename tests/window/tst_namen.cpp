// The model's names in the panel: the tool tips of the motor groups, the
// input lamps and their labels and the analog fields, at one and two
// interfaces, following the session's model as it changes; the captions
// stay as they are.

#include "tests/support/fenster.h"
#include "tests/support/messung_helpers.h"

#include "window/lampe.h"
#include "window/motorgruppe.h"
#include "window/namen.h"
#include "window/verlaufsfenster.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

using namespace bxwindow;

namespace {

// A lift: a cabin and a door, two end switches, a temperature in °C and a
// light sensor without a unit.
bxsession::Modell aufzug()
{
    bxsession::Modell m;
    m.name = QStringLiteral("Aufzug");
    m.motoren[1] = {QStringLiteral("Kabine"), QStringLiteral("auf"), QStringLiteral("ab"), 3, 4, 12.5};
    m.motoren[6].name = QStringLiteral("Tür");
    m.eingaenge[3] = QStringLiteral("oben");
    m.eingaenge[4] = QStringLiteral("unten");
    m.eingaenge[12] = QStringLiteral("Lichtschranke");
    m.analog[0] = {QStringLiteral("Temperatur"), QStringLiteral("°C"), 0.5, -20, true};
    m.analog[3].name = QStringLiteral("Licht");
    return m;
}

QLineEdit *analogfeld(const TF_BXUSB &w, int index)
{
    QLineEdit *const felder[] = {w.e_ex, w.e_ey, w.e_ez, w.e_et};
    return felder[index];
}

} // namespace

class TestNamen : public QObject {
    Q_OBJECT
private slots:
    void tipps_data();
    void tipps();
    void folgt_dem_modell();
    void lampe_zeigt_ihren_tipp();
    void verlauf_folgt_dem_modell();
};

void TestNamen::tipps_data()
{
    QTest::addColumn<bool>("zwei");
    QTest::addColumn<QString>("was"); // motor, lampe, text, analog
    QTest::addColumn<int>("nr");
    QTest::addColumn<QString>("erwartet");

    const QString kabine = QStringLiteral("Kabine\nrechts: auf, links: ab\nEndschalter rechts: oben\n"
                                          "Endschalter links: unten\nhöchstens 12.5 s am Stück");
    for (const bool zwei : {false, true}) {
        const char *wie = zwei ? "zwei" : "eins";
        QTest::addRow("%s: Motor 1, alles benannt", wie) << zwei << "motor" << 1 << kabine;
        QTest::addRow("%s: Motor 2 ohne Namen", wie) << zwei << "motor" << 2 << QString();
        QTest::addRow("%s: Lampe 3", wie) << zwei << "lampe" << 3 << "oben";
        QTest::addRow("%s: Beschriftung 3", wie) << zwei << "text" << 3 << "oben";
        QTest::addRow("%s: Lampe 5 ohne Namen", wie) << zwei << "lampe" << 5 << QString();
        // 100 × 0.5 − 20 = 30.
        QTest::addRow("%s: EX skaliert", wie) << zwei << "analog" << 0 << "Temperatur [°C]: 30,0 °C (roh 100)";
        QTest::addRow("%s: EY ohne Namen", wie) << zwei << "analog" << 1 << QString();
    }
    QTest::newRow("zwei: Motor 6") << true << "motor" << 6 << "Tür";
    QTest::newRow("zwei: Lampe 12") << true << "lampe" << 12 << "Lichtschranke";
    QTest::newRow("zwei: Beschriftung 12") << true << "text" << 12 << "Lichtschranke";
    // A name alone: the field's number is all there is to say.
    QTest::newRow("zwei: ET nur benannt") << true << "analog" << 3 << "Licht";
    QTest::newRow("zwei: EZ ohne Namen") << true << "analog" << 2 << QString();
}

void TestNamen::tipps()
{
    QFETCH(bool, zwei);
    QFETCH(QString, was);
    QFETCH(int, nr);
    QFETCH(QString, erwartet);

    Fenster w;
    w.sitzung()->modell_setzen(aufzug());
    w.panel_aufbauen(zwei);
    w.verbunden = true;
    emit w.sitzung()->gemessen(messung(100, zwei ? 2 : 1, {}, {100, 7, 8, 9}));
    QCOMPARE(w.e_ex->text(), QStringLiteral("100"));

    QWidget *ziel = nullptr;
    if (was == QLatin1String("motor"))
        ziel = w.motoren[std::size_t(nr)];
    else if (was == QLatin1String("lampe"))
        ziel = w.lampen[std::size_t(nr)];
    else if (was == QLatin1String("text"))
        ziel = w.lampen_texte[std::size_t(nr)];
    else
        ziel = analogfeld(w, nr);
    QVERIFY(ziel);
    QCOMPARE(ziel->toolTip(), erwartet);

    // The captions stay the panel's own.
    for (int n = 1; n <= (zwei ? 8 : 4); ++n)
        QCOMPARE(w.motoren[std::size_t(n)]->title(), QStringLiteral("Motor %1").arg(n));
    for (int n = 1; n <= (zwei ? 16 : 8); ++n)
        QCOMPARE(w.lampen_texte[std::size_t(n)]->text(), QStringLiteral("E%1").arg(n));
    QCOMPARE(w.Label2->text(), QStringLiteral("EX"));
    w.verbunden = false;
}

// A model set while the panel stands renames it at once, and without a
// model it has no tips at all; a reading that failed its check shows the
// name without a value.
void TestNamen::folgt_dem_modell()
{
    Fenster w;
    w.panel_aufbauen(true);
    QCOMPARE(w.motoren[1]->toolTip(), QString());
    QCOMPARE(w.lampen[3]->toolTip(), QString());
    QCOMPARE(w.e_ex->toolTip(), QString());

    w.sitzung()->modell_setzen(aufzug());
    QCOMPARE(w.motoren[6]->toolTip(), QStringLiteral("Tür"));
    QCOMPARE(w.lampen[12]->toolTip(), QStringLiteral("Lichtschranke"));
    QCOMPARE(w.e_ex->toolTip(), QStringLiteral("Temperatur [°C]"));

    bxsession::Modell anders;
    anders.motoren[6].name = QStringLiteral("Schranke");
    anders.eingaenge[12] = QStringLiteral("Taster");
    anders.analog[0] = {QStringLiteral("Druck"), QStringLiteral("bar"), 0.1, 0, true};
    w.sitzung()->modell_setzen(anders);
    QCOMPARE(w.motoren[6]->toolTip(), QStringLiteral("Schranke"));
    QCOMPARE(w.motoren[1]->toolTip(), QString());
    QCOMPARE(w.lampen[12]->toolTip(), QStringLiteral("Taster"));
    QCOMPARE(w.lampen[3]->toolTip(), QString());

    w.verbunden = true;
    emit w.sitzung()->gemessen(messung(100, 2, {}, {200, 0, 0, 0}));
    QCOMPARE(w.e_ex->toolTip(), QStringLiteral("Druck [bar]: 20,0 bar (roh 200)"));
    emit w.sitzung()->gemessen(ungueltig(messung(240, 2, {}, {200, 0, 0, 0}), {}, {0}));
    QCOMPARE(w.e_ex->toolTip(), QStringLiteral("Druck [bar]"));

    w.sitzung()->modell_setzen({});
    QCOMPARE(w.motoren[6]->toolTip(), QString());
    QCOMPARE(w.lampen[12]->toolTip(), QString());
    QCOMPARE(w.e_ex->toolTip(), QString());
    w.verbunden = false;
}

// The lamp lets the mouse through to the window; the window shows the
// lamp's tip where the lamp is, and nothing beside it.
void TestNamen::lampe_zeigt_ihren_tipp()
{
    Fenster w;
    w.sitzung()->modell_setzen(aufzug());
    w.panel_aufbauen(false);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QPoint auf_lampe = w.lampen[3]->geometry().center();
    QHelpEvent frage(QEvent::ToolTip, auf_lampe, w.mapToGlobal(auf_lampe));
    QCoreApplication::sendEvent(&w, &frage);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("oben"));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());

    const QPoint daneben(w.lampen[5]->geometry().center());
    QHelpEvent leer(QEvent::ToolTip, daneben, w.mapToGlobal(daneben));
    QCoreApplication::sendEvent(&w, &leer);
    QVERIFY(!QToolTip::isVisible());
}

// The chart beside the panel takes the session's model as it changes.
void TestNamen::verlauf_folgt_dem_modell()
{
    Fenster w;
    Verlauf *v = w.verlauf()->verlauf();
    QCOMPARE(v->legendentext(0), QStringLiteral("EX"));
    w.sitzung()->modell_setzen(aufzug());
    QCOMPARE(v->legendentext(0), QStringLiteral("Temperatur [°C]"));
    QCOMPARE(v->legendentext(3), QStringLiteral("Licht"));
    QCOMPARE(v->spurtext(3), QStringLiteral("oben"));
    w.sitzung()->modell_setzen({});
    QCOMPARE(v->legendentext(0), QStringLiteral("EX"));
    QCOMPARE(v->spurtext(3), QStringLiteral("E3"));
}

QTEST_MAIN(TestNamen)
#include "tst_namen.moc"

// The model's editor: the menu opens it beside the panel and not modal,
// it shows the model in use, a table filled by hand is applied (the panel
// follows), saved and loaded back, and an entry the model file's reader
// refuses shows its message in the editor and changes nothing.

#include "tests/support/einstellungen_helpers.h"
#include "tests/support/fenster.h"

#include "session/modell_datei.h"
#include "window/lampe.h"
#include "window/modelleditor.h"
#include "window/motorgruppe.h"
#include "window/statuszeile.h"
#include "window/werkzeuge.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace bxwindow;
using bxsession::Modell;

namespace {

// Every field of a model, one line each, so that a difference names itself.
QStringList felder(const Modell &m)
{
    QStringList z {QStringLiteral("name=") + m.name};
    for (int nr = 1; nr <= 8; ++nr) {
        const auto &mo = m.motoren[std::size_t(nr)];
        z << QStringLiteral("M%1=%2|%3|%4|%5|%6|%7")
                 .arg(nr)
                 .arg(mo.name, mo.r, mo.l)
                 .arg(mo.stop_r)
                 .arg(mo.stop_l)
                 .arg(mo.max_s);
    }
    for (int nr = 1; nr <= 16; ++nr)
        z << QStringLiteral("E%1=%2").arg(nr).arg(m.eingaenge[std::size_t(nr)]);
    for (int i = 0; i < 4; ++i) {
        const auto &a = m.analog[std::size_t(i)];
        z << QStringLiteral("A%1=%2|%3|%4|%5|%6")
                 .arg(i)
                 .arg(a.name, a.einheit)
                 .arg(a.skala)
                 .arg(a.versatz)
                 .arg(a.skaliert);
    }
    return z;
}

Modell aufzug()
{
    Modell m;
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

void zelle(QTableWidget *t, int zeile, int spalte, const QString &text)
{
    t->item(zeile, spalte)->setText(text);
}

template <typename W> W *feld(QTableWidget *t, int zeile, int spalte)
{
    return qobject_cast<W *>(t->cellWidget(zeile, spalte));
}

// The lift of aufzug(), typed into the table the way a person fills it.
void von_hand(Modelleditor &e)
{
    e.modellname()->setText(QStringLiteral("Aufzug"));
    zelle(e.motoren(), 0, Modelleditor::m_name_spalte, QStringLiteral("Kabine"));
    zelle(e.motoren(), 0, Modelleditor::m_r_spalte, QStringLiteral("auf"));
    zelle(e.motoren(), 0, Modelleditor::m_l_spalte, QStringLiteral("ab"));
    feld<QComboBox>(e.motoren(), 0, Modelleditor::m_stop_r_spalte)->setCurrentText(QStringLiteral("E3"));
    feld<QComboBox>(e.motoren(), 0, Modelleditor::m_stop_l_spalte)->setCurrentText(QStringLiteral("E4"));
    feld<QDoubleSpinBox>(e.motoren(), 0, Modelleditor::m_max_spalte)->setValue(12.5);
    // Blanks around a name are not part of it.
    zelle(e.motoren(), 5, Modelleditor::m_name_spalte, QStringLiteral(" Tür "));
    zelle(e.eingaenge(), 2, 0, QStringLiteral("oben"));
    zelle(e.eingaenge(), 3, 0, QStringLiteral("unten"));
    zelle(e.eingaenge(), 11, 0, QStringLiteral("Lichtschranke"));
    zelle(e.analog(), 0, Modelleditor::a_name_spalte, QStringLiteral("Temperatur"));
    zelle(e.analog(), 0, Modelleditor::a_einheit_spalte, QStringLiteral("°C"));
    feld<QDoubleSpinBox>(e.analog(), 0, Modelleditor::a_skala_spalte)->setValue(0.5);
    feld<QDoubleSpinBox>(e.analog(), 0, Modelleditor::a_versatz_spalte)->setValue(-20);
    zelle(e.analog(), 3, Modelleditor::a_name_spalte, QStringLiteral("Licht"));
}

} // namespace

class TestModelleditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        einstellungen_umlenken();
        // The model kept for the next start goes to the test's own folder.
        QStandardPaths::setTestModeEnabled(true);
    }
    void cleanup() { QFile::remove(bxsession::modell_ablage()); }

    void aus_dem_menue();
    void zeigt_das_modell_in_gebrauch();
    void von_hand_uebernehmen();
    void speichern_und_laden();
    void abgelehnt_data();
    void abgelehnt();
    void datei_abgelehnt_data();
    void datei_abgelehnt();
    void bild();
    void zahlen_deutsch_data();
    void zahlen_deutsch();
    void schliessen_fragt();
};

// "Modell…" opens the editor in a window of its own, not modal, and the
// panel still takes clicks.
void TestModelleditor::aus_dem_menue()
{
    Fenster w;
    w.show();
    QMenu *m = w.menue_erstellen();
    QAction *modell = nullptr;
    for (QAction *a : m->actions())
        if (a->text() == QStringLiteral("Modell…"))
            modell = a;
    QVERIFY(modell);
    QVERIFY(modell->isEnabled());
    modell->trigger();
    delete m;
    Modelleditor *e = w.werkzeuge()->modelleditor();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    QVERIFY(e->isWindow());
    QVERIFY(!e->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QVERIFY(w.b_oeffnen->isEnabled());
    QCOMPARE(e->seiten()->count(), 3);
    QCOMPARE(e->motoren()->rowCount(), 8);
    QCOMPARE(e->eingaenge()->rowCount(), 16);
    QCOMPARE(e->analog()->rowCount(), 4);
    for (const QString &text : {QStringLiteral("Laden…"), QStringLiteral("Speichern unter…")}) {
        bool da = false;
        for (const QPushButton *k : e->findChildren<QPushButton *>())
            da = da || k->text() == text;
        QVERIFY2(da, qPrintable(text));
    }
    // Opened again, it is the same one.
    w.werkzeuge()->modell_bearbeiten();
    QCOMPARE(w.findChildren<Modelleditor *>().size(), 1);
}

void TestModelleditor::zeigt_das_modell_in_gebrauch()
{
    Fenster w;
    w.sitzung()->modell_setzen(aufzug());
    w.werkzeuge()->modell_bearbeiten();
    Modelleditor *e = w.werkzeuge()->modelleditor();
    QCOMPARE(e->modellname()->text(), QStringLiteral("Aufzug"));
    QCOMPARE(e->motoren()->item(0, Modelleditor::m_name_spalte)->text(), QStringLiteral("Kabine"));
    QCOMPARE(feld<QComboBox>(e->motoren(), 0, Modelleditor::m_stop_r_spalte)->currentText(), QStringLiteral("E3"));
    QCOMPARE(e->eingaenge()->item(11, 0)->text(), QStringLiteral("Lichtschranke"));
    QCOMPARE(felder(e->tabelle()), felder(aufzug()));
    QCOMPARE(e->meldung(), QString());
}

// Filled by hand and applied: the session has it, the panel's tips follow,
// and it is kept for the next start.
void TestModelleditor::von_hand_uebernehmen()
{
    Fenster w;
    w.panel_aufbauen(true);
    Modelleditor e(w.sitzung(), &w);
    von_hand(e);
    QCOMPARE(felder(e.tabelle()), felder(aufzug()));
    QTest::mouseClick(e.uebernehmen_knopf(), Qt::LeftButton);
    QCOMPARE(e.meldung(), QStringLiteral("Übernommen."));
    QCOMPARE(felder(*w.sitzung()->modell()), felder(aufzug()));
    QCOMPARE(w.motoren[6]->toolTip(), QStringLiteral("Tür"));
    QCOMPARE(w.lampen[12]->toolTip(), QStringLiteral("Lichtschranke"));
    const auto gemerkt = bxsession::modell_gemerkt();
    QVERIFY(std::holds_alternative<Modell>(gemerkt));
    QCOMPARE(felder(std::get<Modell>(gemerkt)), felder(aufzug()));

    // An empty table is no model: the panel goes back to its codes.
    e.fuellen({});
    QVERIFY(e.uebernehmen());
    QVERIFY(w.sitzung()->modell()->leer());
    QCOMPARE(w.motoren[6]->toolTip(), QString());
}

// Saved as a model file, loaded back into an empty editor: the same model,
// and the file is one the reader takes as it is.
void TestModelleditor::speichern_und_laden()
{
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("aufzug.json"));
    Fenster w;
    Modelleditor e(w.sitzung(), &w);
    von_hand(e);
    QVERIFY(e.speichern_nach(pfad));
    QVERIFY2(e.meldung().startsWith(QStringLiteral("Gespeichert: ")), qPrintable(e.meldung()));
    const auto gelesen = bxsession::modell_laden(pfad);
    QVERIFY(std::holds_alternative<Modell>(gelesen));
    QCOMPARE(felder(std::get<Modell>(gelesen)), felder(aufzug()));
    // Saving applies nothing.
    QVERIFY(w.sitzung()->modell()->leer());

    Modelleditor neu(w.sitzung(), &w);
    QVERIFY(neu.tabelle().leer());
    QVERIFY(neu.laden_von(pfad));
    QCOMPARE(felder(neu.tabelle()), felder(aufzug()));
    QVERIFY(w.sitzung()->modell()->leer());
    QVERIFY(neu.uebernehmen());
    QCOMPARE(felder(*w.sitzung()->modell()), felder(aufzug()));
}

void TestModelleditor::abgelehnt_data()
{
    QTest::addColumn<int>("seite"); // 0 motors, 1 inputs, 2 analog
    QTest::addColumn<int>("zeile");
    QTest::addColumn<int>("spalte");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("zahl"); // for a spin box
    QTest::addColumn<QString>("meldung");

    const QString vorn = QStringLiteral("Modell im Editor, ");
    QTest::newRow("Name wie ein Code") << 1 << 4 << 0 << "E3" << 0.0
                                       << vorn
            + "inputs.5: „E3“ sieht aus wie ein Code (E3, M1, EX); "
              "ein Name muss anders lauten";
    QTest::newRow("zweimal derselbe Name")
        << 1 << 5 << 0 << "oben" << 0.0
        << vorn + "inputs.6: „oben“ heißt schon inputs.3; Namen müssen verschieden sein";
    QTest::newRow("Richtung schon vergeben")
        << 0 << 1 << int(Modelleditor::m_r_spalte) << "links" << 0.0
        << vorn + "motors.2.r: „links“ ist schon eine Richtung (a, r, l, aus, rechts, links)";
    QTest::newRow("Name zu lang") << 0 << 2 << int(Modelleditor::m_name_spalte) << QString(33, QLatin1Char('x')) << 0.0
                                  << vorn + "motors.3.name: muss 1 bis 32 Zeichen lang sein";
    QTest::newRow("zu lange Laufzeit") << 0 << 3 << int(Modelleditor::m_max_spalte) << QString() << 3600.5
                                       << vorn + "motors.4.max_s: muss eine Zahl von 0.1 bis 3600 (Sekunden) sein";
    QTest::newRow("Analogwert wie ein Eingang")
        << 2 << 1 << int(Modelleditor::a_name_spalte) << "unten" << 0.0
        << vorn + "analog.EY.name: „unten“ heißt schon inputs.4; Namen müssen verschieden sein";
}

// One wrong entry: the reader's sentence in the editor, in words, and
// neither the session's model nor the kept one nor a file changes.
void TestModelleditor::abgelehnt()
{
    QFETCH(int, seite);
    QFETCH(int, zeile);
    QFETCH(int, spalte);
    QFETCH(QString, text);
    QFETCH(double, zahl);
    QFETCH(QString, meldung);

    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("aufzug.json"));
    Fenster w;
    w.sitzung()->modell_setzen(aufzug());
    w.panel_aufbauen(false);
    w.show();
    Modelleditor e(w.sitzung(), &w);
    e.fuellen(aufzug());
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QTableWidget *const tabellen[] = {e.motoren(), e.eingaenge(), e.analog()};
    QTableWidget *t = tabellen[seite];
    if (auto *d = feld<QDoubleSpinBox>(t, zeile, spalte))
        d->setValue(zahl);
    else
        zelle(t, zeile, spalte, text);

    QVERIFY(!e.pruefen());
    QCOMPARE(e.meldung(), meldung);
    QTest::mouseClick(e.uebernehmen_knopf(), Qt::LeftButton);
    QCOMPARE(e.meldung(), meldung);
    QCOMPARE(felder(*w.sitzung()->modell()), felder(aufzug()));
    QVERIFY(!QFile::exists(bxsession::modell_ablage()));
    QVERIFY(!e.speichern_nach(pfad));
    QVERIFY(!QFile::exists(pfad));
    // Shown in the editor, beside the table, and no box in the way.
    auto *zeile_meldung = e.findChild<QLabel *>(QStringLiteral("meldung"));
    QVERIFY(zeile_meldung && zeile_meldung->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(w.lampen[3]->toolTip(), QStringLiteral("oben"));

    // Put right, the message goes.
    e.fuellen(aufzug());
    QVERIFY(e.pruefen());
    QCOMPARE(e.meldung(), QString());
    QVERIFY(!zeile_meldung->isVisible());
}

void TestModelleditor::datei_abgelehnt_data()
{
    QTest::addColumn<QByteArray>("inhalt");
    QTest::addColumn<QString>("meldung"); // after the path
    QTest::newRow("kein JSON") << QByteArray("{\"name\": ") << ": kein gültiges JSON (Fehler nahe Byte 9)";
    QTest::newRow("unbekannter Schlüssel") << QByteArray(R"({"motors": {"9": {"name": "Kran"}}})")
                                           << ", motors.9: unbekannter Schlüssel; erlaubt sind 1, 2, 3, 4, 5, 6, 7, 8";
}

// A file the reader refuses leaves the table as it was, and says why.
void TestModelleditor::datei_abgelehnt()
{
    QFETCH(QByteArray, inhalt);
    QFETCH(QString, meldung);
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("kaputt.json"));
    QFile f(pfad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(inhalt);
    f.close();
    Fenster w;
    Modelleditor e(w.sitzung(), &w);
    e.fuellen(aufzug());
    QVERIFY(!e.laden_von(pfad));
    QCOMPARE(e.meldung(), QStringLiteral("Modell ") + pfad + meldung);
    QCOMPARE(felder(e.tabelle()), felder(aufzug()));
    QVERIFY(w.sitzung()->modell()->leer());
}

// As a person sees it: the table with the lift's motors, and a refused
// entry's message below it. BXUSB_BILD=path saves the picture there.
void TestModelleditor::bild()
{
    Fenster w;
    w.sitzung()->modell_setzen(aufzug());
    w.werkzeuge()->modell_bearbeiten();
    Modelleditor *e = w.werkzeuge()->modelleditor();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    const QImage gut = e->grab().toImage();
    zelle(e->motoren(), 1, Modelleditor::m_r_spalte, QStringLiteral("links"));
    QVERIFY(!e->pruefen());
    auto *zeile_meldung = e->findChild<QLabel *>(QStringLiteral("meldung"));
    QVERIFY(zeile_meldung->isVisible());
    QVERIFY(e->rect().contains(zeile_meldung->geometry()));
    const QImage bild = e->grab().toImage();
    QVERIFY(bild != gut);
    // The message in red, somewhere in its line.
    const QRect r = zeile_meldung->geometry();
    int rot = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = bild.pixelColor(x, y);
            rot += c.red() > 150 && c.green() < 80 && c.blue() < 80;
        }
    QVERIFY2(rot > 20, qPrintable(QString::number(rot)));
    if (const QString ziel = qEnvironmentVariable("BXUSB_BILD"); !ziel.isEmpty())
        QVERIFY(bild.save(ziel));
}

// Typed as German users write numbers: the comma is the decimal point, a
// point is taken as one too; shown with a comma and no idle zeros.
void TestModelleditor::zahlen_deutsch_data()
{
    QTest::addColumn<int>("spalte");
    QTest::addColumn<QString>("getippt");
    QTest::addColumn<double>("wert");
    QTest::addColumn<QString>("gezeigt");
    QTest::newRow("longest run, comma") << int(Modelleditor::m_max_spalte) << "2,5" << 2.5 << "2,5 s";
    QTest::newRow("longest run, point") << int(Modelleditor::m_max_spalte) << "2.5" << 2.5 << "2,5 s";
    QTest::newRow("longest run, whole") << int(Modelleditor::m_max_spalte) << "20" << 20.0 << "20,0 s";
    QTest::newRow("scale, comma") << 100 + int(Modelleditor::a_skala_spalte) << "0,5" << 0.5 << "0,5";
    QTest::newRow("scale, point") << 100 + int(Modelleditor::a_skala_spalte) << "0.05" << 0.05 << "0,05";
    QTest::newRow("scale, one") << 100 + int(Modelleditor::a_skala_spalte) << "1" << 1.0 << "1";
    QTest::newRow("offset, negative") << 100 + int(Modelleditor::a_versatz_spalte) << "-20,25" << -20.25 << "-20,25";
}

void TestModelleditor::zahlen_deutsch()
{
    QFETCH(int, spalte);
    QFETCH(QString, getippt);
    QFETCH(double, wert);
    QFETCH(QString, gezeigt);
    Fenster w;
    Modelleditor e(w.sitzung(), &w);
    e.show();
    QVERIFY(QTest::qWaitForWindowExposed(&e));
    QTableWidget *t = spalte >= 100 ? e.analog() : e.motoren();
    if (spalte >= 100)
        e.seiten()->setCurrentWidget(e.analog());
    auto *f = feld<QDoubleSpinBox>(t, 0, spalte % 100);
    QVERIFY(f);
    f->setFocus();
    f->selectAll();
    QTest::keyClick(f, Qt::Key_Delete);
    QTest::keyClicks(f, getippt);
    QTest::keyClick(f, Qt::Key_Tab);
    QCOMPARE(f->value(), wert);
    QCOMPARE(f->text(), gezeigt);
    const Modell m = e.tabelle();
    QCOMPARE(spalte >= 100 ? (spalte % 100 == Modelleditor::a_skala_spalte ? m.analog[0].skala : m.analog[0].versatz)
                           : m.motoren[1].max_s,
             wert);
}

// Closing with changes asks in the editor, not in a box: the panel's stop
// and F12 work while the question shows; "Abbrechen" keeps the work,
// "Verwerfen" drops it, "Übernehmen" applies it.
void TestModelleditor::schliessen_fragt()
{
    Fenster w;
    w.show();
    w.werkzeuge()->modell_bearbeiten();
    Modelleditor *e = w.werkzeuge()->modelleditor();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    auto knopf = [e](const QString &text) {
        for (QPushButton *k : e->schliessfrage()->findChildren<QPushButton *>())
            if (k->text() == text)
                return k;
        return static_cast<QPushButton *>(nullptr);
    };
    // Nothing changed: it closes without a word.
    QVERIFY(e->close());
    QVERIFY(!e->isVisible());

    w.werkzeuge()->modell_bearbeiten();
    e->modellname()->setText(QStringLiteral("Aufzug"));
    QVERIFY(e->geaendert());
    QVERIFY(!e->close());
    QVERIFY(e->isVisible());
    QVERIFY(e->schliessfrage()->isVisible());
    // No box, nothing modal: F12 and the button reach the panel.
    QVERIFY(!QApplication::activeModalWidget());
    w.verbunden = true;
    w.b_alle_aus->setEnabled(true);
    QSignalSpy stopps(w.sitzung(), &bxsession::Sitzung::stoppt);
    QTest::keyClick(knopf(QStringLiteral("Abbrechen")), Qt::Key_F12);
    QTest::mouseClick(w.b_alle_aus, Qt::LeftButton);
    QCOMPARE(stopps.size(), 2);
    QCOMPARE(stopps.at(0).at(0).value<bxsession::Ursache>(), bxsession::Ursache::taste);
    QCOMPARE(stopps.at(1).at(0).value<bxsession::Ursache>(), bxsession::Ursache::knopf);
    w.verbunden = false;
    QVERIFY(e->schliessfrage()->isVisible());

    QTest::mouseClick(knopf(QStringLiteral("Abbrechen")), Qt::LeftButton);
    QVERIFY(e->isVisible());
    QCOMPARE(e->modellname()->text(), QStringLiteral("Aufzug"));

    QVERIFY(!e->close());
    QTest::mouseClick(knopf(QStringLiteral("Verwerfen")), Qt::LeftButton);
    QVERIFY(!e->isVisible());
    QVERIFY(w.sitzung()->modell()->leer());
    w.werkzeuge()->modell_bearbeiten();
    QCOMPARE(e->modellname()->text(), QString());

    e->modellname()->setText(QStringLiteral("Aufzug"));
    QVERIFY(!e->close());
    QTest::mouseClick(knopf(QStringLiteral("Übernehmen")), Qt::LeftButton);
    QVERIFY(!e->isVisible());
    QCOMPARE(w.sitzung()->modell()->name, QStringLiteral("Aufzug"));
    // The panel names the model in use, also before any connection.
    QVERIFY2(w.werkzeuge()->statuszeile()->text().contains(QStringLiteral("Modell: Aufzug")),
             qPrintable(w.werkzeuge()->statuszeile()->text()));
    w.werkzeuge()->modell_bearbeiten();
    QCOMPARE(e->modellname()->text(), QStringLiteral("Aufzug"));
}

QTEST_MAIN(TestModelleditor)
#include "tst_modelleditor.moc"

// The sequence editor beside the whole window, against the simulator: a
// run from "Start" with its step marked in the list and the status line,
// ended by "Stopp" and by the panel's own stop with the offs last on the
// wire; a file with an error sends nothing; teach-in from real clicks.
// The editor with a running sequence is also looked at as seen.

#include "ablauf/spieler.h"
#include "session/modell_datei.h"
#include "tests/support/fenster.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/window_helpers.h"

#include "window/ablaufeditor.h"
#include "window/lampe.h"
#include "window/motorgruppe.h"
#include "window/statuszeile.h"
#include "window/werkzeuge.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

namespace {

void klicken(Motorgruppe *gruppe, int index)
{
    const QList<QRadioButton *> knoepfe = gruppe->findChildren<QRadioButton *>();
    QTest::mouseClick(knoepfe.at(index), Qt::LeftButton);
}

struct Aufbau {
    std::unique_ptr<sim::SimProcess> sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    Pultfenster w;
    Ablaufeditor *editor = nullptr;
    QStringList log;

    bool auf()
    {
        if (!sim)
            return false;
        w.show();
        w.werkzeuge()->ablauf_anbinden(w.pult.spieler());
        editor = w.werkzeuge()->ablauf_zeigen();
        w.SpE_pnr->setValue(2);
        return verbinde(w) && w.verbunden;
    }
    qsizetype bis(const QString &zeile, qsizetype ab = 0)
    {
        return waitForLine(*sim, log, zeile, int(ab)) ? log.indexOf(zeile, ab) : -1;
    }
    // Every motor command on port 2 from the first off after `ab` on is an off.
    bool aus_zuletzt(qsizetype ab)
    {
        // A few cycles after the stop.
        for (int i = 0; i < 3; ++i)
            (void)waitForLine(*sim, log, QStringLiteral("COM2 EY"), int(log.size()));
        const QStringList m = motors(log.mid(ab), 2);
        const qsizetype erstes = m.indexOf(QStringLiteral("M1a"));
        return erstes >= 0
            && std::all_of(m.begin() + erstes, m.end(), [](const QString &z) { return z.endsWith('a'); });
    }
};

} // namespace

class TstAblaufeditor : public QObject {
    Q_OBJECT
private slots:
    void im_menue();
    void start_markiert_und_stopp();
    void stopp_des_pults();
    void fehler_sendet_nichts();
    void aufnahme_aus_klicks();
    void laden_und_speichern();
    void aufzug_gelehrt();
};

void TstAblaufeditor::im_menue()
{
    Pultfenster w;
    QMenu *ohne = w.menue_erstellen();
    QStringList texte;
    for (QAction *a : ohne->actions())
        texte << a->text();
    QVERIFY(!texte.contains(QStringLiteral("Ablauf…")));
    delete ohne;
    w.werkzeuge()->ablauf_anbinden(w.pult.spieler());
    QMenu *m = w.menue_erstellen();
    QAction *ablauf = nullptr;
    for (QAction *a : m->actions())
        if (a->text() == QStringLiteral("Ablauf…"))
            ablauf = a;
    QVERIFY(ablauf);
    ablauf->trigger();
    auto *editor = w.findChild<Ablaufeditor *>();
    QVERIFY(editor);
    QVERIFY(editor->isVisible());
    // Beside the panel, never in its way.
    QVERIFY(!editor->isModal());
    delete m;
}

void TstAblaufeditor::start_markiert_und_stopp()
{
    Aufbau a;
    QVERIFY(a.auf());
    a.editor->text_setzen(QStringLiteral("# Aufzug einmal hoch und runter\n"
                                         "motoren r---             # Motor 1 rechts, die anderen wie sie sind\n"
                                         "warte bis E3 = 1 höchstens 15\n"
                                         "motoren a---\n"
                                         "warte 2.5\n"
                                         "motoren l---\n"
                                         "warte bis E2 = 1 höchstens 15\n"
                                         "motoren a---\n"
                                         "wiederhole 3\n"));
    QCOMPARE(a.editor->liste()->count(), 9);
    for (QPushButton *k : a.editor->findChildren<QPushButton *>())
        if (k->text() == QStringLiteral("Start"))
            QTest::mouseClick(k, Qt::LeftButton);
    QVERIFY(a.bis(QStringLiteral("COM2 M1r")) >= 0);
    // The step that runs, marked here and in the panel's status line.
    QTRY_COMPARE(a.editor->laufende_zeile(), 2);
    QVERIFY(a.editor->liste()->item(2)->font().bold());
    QVERIFY(!a.editor->liste()->item(1)->font().bold());
    Statuszeile *status = a.w.werkzeuge()->statuszeile();
    QTRY_VERIFY(status->toolTip().startsWith(QStringLiteral("Ablauf: Zeile 3")));
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 1);

    // As seen: the panel and the editor side by side.
    QApplication::processEvents();
    const QPixmap links = a.w.grab();
    const QPixmap rechts = a.editor->grab();
    QImage bild(links.width() + rechts.width() + 10, std::max(links.height(), rechts.height()), QImage::Format_RGB32);
    bild.fill(a.w.palette().window().color());
    {
        QPainter p(&bild);
        p.drawPixmap(0, 0, links);
        p.drawPixmap(links.width() + 10, 0, rechts);
    }
    QVERIFY(!rechts.isNull());
    if (const QByteArray wohin = qgetenv("BXUSB_ABLAUF_BILD"); !wohin.isEmpty())
        QVERIFY(bild.save(QString::fromLocal8Bit(wohin)));

    const qsizetype ab = a.log.size();
    for (QPushButton *k : a.editor->findChildren<QPushButton *>())
        if (k->text() == QStringLiteral("Stopp"))
            QTest::mouseClick(k, Qt::LeftButton);
    QTRY_COMPARE(a.editor->meldung()->text(),
                 QStringLiteral("Ablauf beendet in Zeile 3: Stopp (F12); alle Motoren aus"));
    QCOMPARE(a.editor->laufende_zeile(), -1);
    QVERIFY(a.aus_zuletzt(ab));
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 0);
    QVERIFY(!status->toolTip().contains(QStringLiteral("Ablauf: Zeile")));
}

void TstAblaufeditor::stopp_des_pults()
{
    Aufbau a;
    QVERIFY(a.auf());
    a.editor->text_setzen(QStringLiteral("motoren r---\nwarte 60\n"));
    a.editor->starten();
    QVERIFY(a.bis(QStringLiteral("COM2 M1r")) >= 0);
    const qsizetype ab = a.log.size();
    // "Alle Motoren aus", as F12 and the button.
    a.w.alle_motoren_aus();
    QTRY_COMPARE(a.editor->meldung()->text(),
                 QStringLiteral("Ablauf beendet in Zeile 2: Stopp (F12); alle Motoren aus"));
    QVERIFY(a.aus_zuletzt(ab));
}

void TstAblaufeditor::fehler_sendet_nichts()
{
    Aufbau a;
    QVERIFY(a.auf());
    a.editor->text_setzen(QStringLiteral("motoren r---\nwarte bald\n"));
    a.editor->starten();
    QCOMPARE(a.editor->meldung()->text(),
             QStringLiteral("Zeile 2: \"warte\" erwartet Sekunden von 0.1 bis 3600 oder \"bis\", nicht \"bald\""));
    QCOMPARE(a.editor->liste()->currentRow(), 1);
    for (int i = 0; i < 3; ++i)
        QVERIFY(waitForLine(*a.sim, a.log, QStringLiteral("COM2 EY"), int(a.log.size())));
    QVERIFY(!motors(a.log, 2).contains(QStringLiteral("M1r")));
}

void TstAblaufeditor::aufnahme_aus_klicks()
{
    Aufbau a;
    QVERIFY(a.auf());
    QTest::mouseClick(a.editor->aufnahme_knopf(), Qt::LeftButton);
    QVERIFY(a.editor->aufnahme_knopf()->isChecked());
    klicken(a.w.motoren[1], 1);
    // E3 shows open (red): a click waits for it to close.
    QTRY_COMPARE(a.w.lampen[3]->farbe(), QColor(255, 0, 0));
    QTest::mouseClick(a.w.lampen[3], Qt::LeftButton);
    klicken(a.w.motoren[1], 0);
    klicken(a.w.motoren[2], 2);
    QTest::mouseClick(a.editor->aufnahme_knopf(), Qt::LeftButton);
    QVERIFY(!a.editor->aufnahme_knopf()->isChecked());
    // The lamps take no clicks again.
    QVERIFY(a.w.lampen[3]->testAttribute(Qt::WA_TransparentForMouseEvents));
    QStringList zeilen = a.editor->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Between the last two clicks a wait only if they were a tenth apart.
    zeilen.removeAll(QStringLiteral("warte 0.1"));
    QCOMPARE(zeilen, QStringList({"motoren r---", "warte bis E3 = 1", "motoren a---", "motoren -l--"}));
}

void TstAblaufeditor::laden_und_speichern()
{
    Pultfenster w;
    w.werkzeuge()->ablauf_anbinden(w.pult.spieler());
    Ablaufeditor *e = w.werkzeuge()->ablauf_zeigen();
    QTemporaryDir ordner;
    const QString datei = ordner.filePath(QStringLiteral("a.txt"));
    const QByteArray inhalt = "# Kommentar bleibt\nmotoren r---\nwarte zwei\n\nwiederhole\n";
    {
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(inhalt);
    }
    // A file with an error is shown to be mended, with its line named.
    QString fehler;
    QVERIFY(!e->laden(datei, &fehler));
    QCOMPARE(fehler.left(9), QStringLiteral("Zeile 3: "));
    QCOMPARE(e->liste()->count(), 5);
    // Every line comes back as it was, comments and blank lines too.
    const QString wieder = ordner.filePath(QStringLiteral("b.txt"));
    QVERIFY(e->speichern(wieder, &fehler));
    QFile f(wieder);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), inhalt);
    // Editing: change the wrong line, move, delete.
    e->liste()->setCurrentRow(2);
    e->zeile()->setText(QStringLiteral("warte 2"));
    e->aendern();
    e->verschieben(-1);
    QCOMPARE(e->liste()->item(1)->text(), QStringLiteral("warte 2"));
    e->liste()->setCurrentRow(3);
    e->loeschen();
    QCOMPARE(e->text(), QStringLiteral("# Kommentar bleibt\nwarte 2\nmotoren r---\nwiederhole\n"));
    QVERIFY(bxablauf::lesen(e->text().toUtf8(), {}).ablauf);
}

// The lift of the examples' model taught by clicks, then replayed: the
// guard stops the cabin at each end, and the run goes on with the "warte
// bis" on that switch, to its end.
void TstAblaufeditor::aufzug_gelehrt()
{
    const auto modell = bxsession::modell_laden(QStringLiteral(BEISPIELE_DIR "/aufzug.json"));
    QVERIFY(std::holds_alternative<bxsession::Modell>(modell));
    Aufbau a;
    QVERIFY(a.sim);
    a.w.sitzung()->modell_setzen(std::get<bxsession::Modell>(modell));
    // Below: "unten" (E2) closed, "oben" (E1) open.
    QVERIFY(a.sim->control(QStringLiteral("input 2 1 0")));
    QVERIFY(a.sim->control(QStringLiteral("input 2 2 1")));
    QVERIFY(a.auf());
    const auto oben = [&a](bool ja) {
        return a.sim->control(QStringLiteral("input 2 1 %1").arg(ja ? 1 : 0))
            && a.sim->control(QStringLiteral("input 2 2 %1").arg(ja ? 0 : 1));
    };
    // The switches read before the first click: a whole cycle.
    const qsizetype erster = a.bis(QStringLiteral("COM2 EY"));
    QVERIFY(erster >= 0 && a.bis(QStringLiteral("COM2 EY"), erster + 1) >= 0);
    QTRY_COMPARE(a.w.lampen[1]->farbe(), QColor(255, 0, 0));
    QTest::mouseClick(a.editor->aufnahme_knopf(), Qt::LeftButton);
    klicken(a.w.motoren[1], 1);
    QTest::mouseClick(a.w.lampen[1], Qt::LeftButton);
    QVERIFY(a.bis(QStringLiteral("COM2 M1r")) >= 0);
    QVERIFY(oben(true));
    // The guard stops it at the top.
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 0);
    klicken(a.w.motoren[1], 2);
    QTRY_COMPARE(a.w.lampen[2]->farbe(), QColor(255, 0, 0));
    QTest::mouseClick(a.w.lampen[2], Qt::LeftButton);
    QVERIFY(a.bis(QStringLiteral("COM2 M1l")) >= 0);
    QVERIFY(oben(false));
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 0);
    QTest::mouseClick(a.editor->aufnahme_knopf(), Qt::LeftButton);
    QStringList zeilen = a.editor->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    zeilen.removeIf(
        [](const QString &z) { return z.startsWith(QLatin1String("warte ")) && !z.contains(QLatin1String(" bis ")); });
    QCOMPARE(zeilen, QStringList({"motor Kabine auf", "warte bis oben = 1", "motor Kabine ab", "warte bis unten = 1"}));

    QSignalSpy beendet(a.w.pult.spieler(), &bxablauf::Spieler::beendet);
    // The teaching's last lines in, and what motor 1 got last.
    for (int i = 0; i < 2; ++i)
        QVERIFY(a.bis(QStringLiteral("COM2 EY"), a.log.size()) >= 0);
    const qsizetype ab = a.log.size();
    for (QPushButton *k : a.editor->findChildren<QPushButton *>())
        if (k->text() == QStringLiteral("Start"))
            QTest::mouseClick(k, Qt::LeftButton);
    // The cabin: up on "r", down on "l".
    QString zuletzt = a.log.filter(QStringLiteral("COM2 M1")).constLast();
    int fahrten = 0;
    qsizetype gesehen = ab;
    QVERIFY(QTest::qWaitFor(
        [&] {
            a.log += a.sim->takeLog();
            for (; gesehen < a.log.size(); ++gesehen) {
                const QString z = a.log.at(gesehen);
                if (!z.startsWith(QLatin1String("COM2 M1")) || z == std::exchange(zuletzt, z))
                    continue;
                if (z != QLatin1String("COM2 M1a") && oben(z == QLatin1String("COM2 M1r")))
                    ++fahrten;
            }
            return !beendet.isEmpty();
        },
        30000));
    QVERIFY(beendet.first().at(0).value<bxablauf::Ende>().ok());
    QCOMPARE(fahrten, 2);
}

QTEST_MAIN(TstAblaufeditor)
#include "tst_ablaufeditor.moc"

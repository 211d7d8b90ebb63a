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

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyledItemDelegate>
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
    void stopp_des_pults_data();
    void stopp_des_pults();
    void fehler_sendet_nichts();
    void aufnahme_aus_klicks();
    void aufnahme_knopf_bleibt();
    void schritt_kostet_nicht_je_zeile();
    void schliessen_behaelt();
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
                 QStringLiteral("Ablauf beendet in Zeile 3: „Stopp“ im Ablauf-Fenster; alle Motoren aus"));
    QCOMPARE(a.editor->laufende_zeile(), -1);
    QVERIFY(a.aus_zuletzt(ab));
    QTRY_COMPARE(a.w.motoren[1]->itemIndex(), 0);
    QVERIFY(!status->toolTip().contains(QStringLiteral("Ablauf: Zeile")));
}

void TstAblaufeditor::stopp_des_pults_data()
{
    QTest::addColumn<QString>("wie");
    QTest::addColumn<QString>("wort");
    QTest::newRow("F12") << QStringLiteral("F12") << QStringLiteral("F12");
    QTest::newRow("button") << QStringLiteral("knopf") << QStringLiteral("Knopf „Alle Motoren aus“");
    QTest::newRow("menu") << QStringLiteral("menue") << QStringLiteral("Menü „Alle Motoren aus“");
    QTest::newRow("editor") << QStringLiteral("editor") << QStringLiteral("„Stopp“ im Ablauf-Fenster");
}

void TstAblaufeditor::stopp_des_pults()
{
    QFETCH(QString, wie);
    QFETCH(QString, wort);
    Aufbau a;
    QVERIFY(a.auf());
    a.editor->text_setzen(QStringLiteral("motoren r---\nwarte 60\n"));
    a.editor->starten();
    QVERIFY(a.bis(QStringLiteral("COM2 M1r")) >= 0);
    const qsizetype ab = a.log.size();
    // Each way a person stops is named as what was pressed.
    if (wie == QStringLiteral("F12")) {
        QTest::keyClick(a.w.b_oeffnen, Qt::Key_F12);
    } else if (wie == QStringLiteral("knopf")) {
        QTest::mouseClick(a.w.b_alle_aus, Qt::LeftButton);
    } else if (wie == QStringLiteral("menue")) {
        QMenu *m = a.w.menue_erstellen();
        for (QAction *x : m->actions())
            if (x->text() == QStringLiteral("Alle Motoren aus"))
                x->trigger();
        delete m;
    } else {
        a.editor->stoppen();
    }
    const QString ende = QStringLiteral("Ablauf beendet in Zeile 2: %1; alle Motoren aus").arg(wort);
    QTRY_COMPARE(a.editor->meldung()->text(), ende);
    QVERIFY(a.aus_zuletzt(ab));
    Statuszeile *status = a.w.werkzeuge()->statuszeile();
    QCOMPARE(status->hinweis_text(), ende);

    // A new run takes the old run's end back, here and in the line.
    a.editor->starten();
    QTRY_VERIFY(a.editor->laufende_zeile() >= 0);
    QCOMPARE(a.editor->meldung()->text(), QString());
    QVERIFY(!status->hinweis_text().startsWith(QStringLiteral("Ablauf beendet")));
    a.editor->stoppen();
}

void TstAblaufeditor::fehler_sendet_nichts()
{
    Aufbau a;
    QVERIFY(a.auf());
    a.editor->text_setzen(QStringLiteral("motoren r---\nwarte bald\n"));
    a.editor->starten();
    QCOMPARE(a.editor->meldung()->text(),
             QStringLiteral("Zeile 2: „warte“ erwartet Sekunden von 0.1 bis 3600 oder „bis“, nicht „bald“"));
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

// Teach-in ends with a click where it was started: the hint moves no
// button, the label says what the next click does, and the hint goes with
// the teach-in.
void TstAblaufeditor::aufnahme_knopf_bleibt()
{
    Pultfenster w;
    w.werkzeuge()->ablauf_anbinden(w.pult.spieler());
    Ablaufeditor *e = w.werkzeuge()->ablauf_zeigen();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    QPushButton *k = e->aufnahme_knopf();
    QCOMPARE(k->text(), QStringLiteral("Aufnehmen"));
    const QRect vorher(k->mapTo(e, QPoint(0, 0)), k->size());
    const QPoint mitte = vorher.center();
    // What is under that point is what a click there reaches.
    const auto klick = [e, mitte] {
        QWidget *unter = e->childAt(mitte);
        QVERIFY(unter);
        QTest::mouseClick(unter, Qt::LeftButton, {}, unter->mapFrom(e, mitte));
    };
    klick();
    QApplication::processEvents();
    QVERIFY(k->isChecked());
    QCOMPARE(k->text(), QStringLiteral("Aufnahme beenden"));
    QVERIFY(e->meldung()->text().startsWith(QStringLiteral("Aufnahme:")));
    QCOMPARE(QRect(k->mapTo(e, QPoint(0, 0)), k->size()), vorher);
    // The same place again ends it.
    klick();
    QApplication::processEvents();
    QVERIFY(!k->isChecked());
    QCOMPARE(k->text(), QStringLiteral("Aufnehmen"));
    QCOMPARE(e->meldung()->text(), QString());
    QCOMPARE(QRect(k->mapTo(e, QPoint(0, 0)), k->size()), vorher);
}

// A step of a run shown in an open editor touches the rows it marks and
// the rows in sight, however long the file: the rows' sizes and paintings
// asked for at one step are the same for 100 lines as for 3000.
void TstAblaufeditor::schritt_kostet_nicht_je_zeile()
{
    struct Zaehler : QStyledItemDelegate {
        using QStyledItemDelegate::QStyledItemDelegate;
        mutable int anfragen = 0;
        QSize sizeHint(const QStyleOptionViewItem &o, const QModelIndex &i) const override
        {
            ++anfragen;
            return QStyledItemDelegate::sizeHint(o, i);
        }
        void paint(QPainter *p, const QStyleOptionViewItem &o, const QModelIndex &i) const override
        {
            ++anfragen;
            QStyledItemDelegate::paint(p, o, i);
        }
    };
    QList<int> kosten;
    for (int zeilen : {100, 3000}) {
        Pultfenster w;
        w.werkzeuge()->ablauf_anbinden(w.pult.spieler());
        Ablaufeditor *e = w.werkzeuge()->ablauf_zeigen();
        QVERIFY(QTest::qWaitForWindowExposed(e));
        auto *z = new Zaehler(e->liste());
        e->liste()->setItemDelegate(z);
        QString text;
        for (int i = 0; i < zeilen; ++i)
            text += QStringLiteral("motoren r---\nwarte 0.1\n").mid(i % 2 ? 13 : 0, 13);
        e->text_setzen(text);
        // As the runner reports a run of the editor's own and its steps.
        emit w.pult.spieler()->gestartet({});
        for (int zeile = 40; zeile < 50; ++zeile)
            emit w.pult.spieler()->schritt(zeile);
        QApplication::processEvents();
        z->anfragen = 0;
        for (int zeile = 50; zeile < 60; ++zeile) {
            emit w.pult.spieler()->schritt(zeile);
            QApplication::processEvents();
        }
        QCOMPARE(e->laufende_zeile(), 58);
        kosten << z->anfragen;
    }
    qInfo("rows measured or painted in 10 steps: %d with 100 lines, %d with 3000", kosten.at(0), kosten.at(1));
    QVERIFY2(kosten.at(1) <= kosten.at(0) + 20,
             qPrintable(QStringLiteral("%1 against %2").arg(kosten.at(1)).arg(kosten.at(0))));
}

// Closing the editor loses nothing: it is hidden, and opened again it
// shows the same steps, without a question standing in the way.
void TstAblaufeditor::schliessen_behaelt()
{
    Pultfenster w;
    w.werkzeuge()->ablauf_anbinden(w.pult.spieler());
    Ablaufeditor *e = w.werkzeuge()->ablauf_zeigen();
    QVERIFY(QTest::qWaitForWindowExposed(e));
    e->zeile()->setText(QStringLiteral("motoren r---"));
    e->hinzufuegen();
    QVERIFY(e->close());
    QVERIFY(!e->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(w.werkzeuge()->ablauf_zeigen(), e);
    QCOMPARE(e->text(), QStringLiteral("motoren r---\n"));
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

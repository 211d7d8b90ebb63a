// The key for every motor off wherever the program has the keyboard: the
// panel, the chart, a box and a file dialog of the program, each with a
// motor running; the whole window against bautrix-sim over ptys. The
// manual's F1 works in the same places, stops nothing, and leaves F12 in
// reach while the manual shows.

#include "tests/support/fenster.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/window_helpers.h"

#include "link/interface_link.h"
#include "session/spalten.h"
#include "tests/support/sim_process.h"
#include "window/anleitung.h"
#include "window/dateiverlauf.h"
#include "window/modelleditor.h"
#include "window/motorgruppe.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"
#include "window/werkzeuge.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using namespace bxwindow;

namespace {

// Presses the key in the first modal dialog that shows, then closes it:
// what the motor's direction was right after the press, and where it went.
struct ImDialog {
    // Fires every 10 ms. QDialog::exec runs its own event loop, so the timer still reaches the
    // dialog while the call that opened it is blocked.
    QTimer pruefen;
    // klasse is the class name of the dialog found; ziel_klasse is the class name of the widget
    // that took the key.
    QString klasse;
    QString ziel_klasse;
    // Set at the first visible modal dialog; every later tick returns early, so the key is pressed
    // only once.
    bool gedrueckt = false;
    // Starts at rechts, the opposite of the expected value, so a tick that never ran leaves the
    // check failing.
    bxsession::Richtung danach = bxsession::Richtung::rechts;

    explicit ImDialog(TF_BXUSB &w)
    {
        pruefen.setInterval(10);
        QObject::connect(&pruefen, &QTimer::timeout, [this, &w] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (gedrueckt || !dialog || !dialog->isVisible())
                return;
            gedrueckt = true;
            klasse = QString::fromLatin1(dialog->metaObject()->className());
            // Key events go to the focused widget, so the press is sent there, or to the dialog
            // itself when nothing in it has focus.
            QWidget *ziel = dialog->focusWidget() ? dialog->focusWidget() : dialog;
            ziel_klasse = QString::fromLatin1(ziel->metaObject()->className());
            QTest::keyClick(ziel, Qt::Key_F12);
            // Read before reject, so it shows the motor's state while the dialog is still open.
            danach = w.sitzung()->richtungen()[1];
            // Rejecting ends exec, which lets the call that opened the dialog return to the test.
            dialog->reject();
        });
        pruefen.start();
    }
};

// Presses F1 in the first modal dialog that shows, then F12 in the manual
// that opens: the manual, whether the dialog is its ancestor (a modal
// dialog blocks every other window), and the motor's direction after each.
struct AnleitungImDialog {
    QTimer pruefen;
    // The QPointer turns null when the manual is destroyed, which is how the test sees the manual
    // close together with its dialog.
    QPointer<Anleitungsfenster> anleitung;
    bool gedrueckt = false;
    bool gefunden = false;
    bool vom_dialog = false;
    bool sichtbar = false;
    // Both directions start opposite to the expected values (rechts after F1, aus after F12), so a
    // field that is never set fails its check.
    bxsession::Richtung nach_f1 = bxsession::Richtung::aus;
    bxsession::Richtung nach_f12 = bxsession::Richtung::rechts;

    explicit AnleitungImDialog(TF_BXUSB &w)
    {
        pruefen.setInterval(10);
        QObject::connect(&pruefen, &QTimer::timeout, [this, &w] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (gedrueckt || !dialog || !dialog->isVisible())
                return;
            gedrueckt = true;
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_F1);
            nach_f1 = w.sitzung()->richtungen()[1];
            // findChild searches only below the dialog, so a manual parented anywhere else leaves
            // gefunden false.
            anleitung = dialog->findChild<Anleitungsfenster *>();
            if (anleitung) {
                gefunden = true;
                // vom_dialog requires the dialog to be the manual's direct parent, not just an
                // ancestor.
                vom_dialog = anleitung->parentWidget() == dialog;
                sichtbar = anleitung->isVisible();
                // F12 is sent to the manual's text widget.
                QTest::keyClick(anleitung->text(), Qt::Key_F12);
            }
            nach_f12 = w.sitzung()->richtungen()[1];
            dialog->reject();
        });
        pruefen.start();
    }
};

} // namespace

class TestStopptaste : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before every test function, so anz_interfaces starts at 0 in each one.
    void init() { anz_interfaces = 0; }

    void ueberall_data();
    void ueberall();
    void menue_zeigt_die_taste();
    void knopf_data();
    void knopf();
    void anleitung_data();
    void anleitung();
};

namespace {

// Holds the column and rows shared by ueberall and anleitung; ueberall_data adds two more rows for
// an opened recording.
void orte()
{
    QTest::addColumn<QString>("wo");
    QTest::newRow("panel") << QStringLiteral("panel");
    QTest::newRow("chart window") << QStringLiteral("verlauf");
    QTest::newRow("About box") << QStringLiteral("box");
    QTest::newRow("recording's file dialog") << QStringLiteral("dateidialog");
    QTest::newRow("a recording's end in the status line") << QStringLiteral("aufzeichnung");
    QTest::newRow("model editor") << QStringLiteral("editor");
    QTest::newRow("model editor's file dialog") << QStringLiteral("editor_dialog");
}

// A recording of this many cycles, as the recorder writes its rows.
QByteArray aufzeichnung_text(int zeilen)
{
    // Writes one header for a single interface, then for each cycle a time and one of two fixed
    // rows, switching between even and odd i. For 100000 rows that makes 50000 of each.
    QByteArray text = bxsession::kopfzeile(1) + '\n';
    for (int i = 0; i < zeilen; ++i) {
        bxsession::zeit_anhaengen(text, std::int64_t(i) * 143);
        text += i % 2 ? ",1,0,1,1,1,1,1,1,12,200,a,r,a,a\n" : ",0,1,1,1,1,1,1,1,14,190,r,a,a,a\n";
    }
    return text;
}

} // namespace

void TestStopptaste::ueberall_data()
{
    orte();
    QTest::newRow("opened recording's chart window") << QStringLiteral("datei");
    QTest::newRow("opened recording's chart window while it loads") << QStringLiteral("datei_laedt");
}

void TestStopptaste::ueberall()
{
    QFETCH(QString, wo);
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    // Motor 1 goes right and motor 3 left through their groups. The wait confirms that motor 3
    // reached the wire, and the session is then checked for motor 1.
    w.motoren[1]->setItemIndex(1);
    w.motoren[3]->setItemIndex(2);
    QStringList log;
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM2 M3l")));
    QVERIFY(w.sitzung()->richtungen()[1] == bxsession::Richtung::rechts);
    // Log entries before this index come before the key, so the later waits and checks look only
    // from start on.
    const int start = int(log.size());

    if (wo == QLatin1String("panel")) {
        // F12 arrives at an ordinary panel field that has the focus.
        w.e_ex->setFocus();
        QTRY_VERIFY(w.e_ex->hasFocus());
        QTest::keyClick(w.e_ex, Qt::Key_F12);
    } else if (wo == QLatin1String("verlauf")) {
        w.verlauf_zeigen();
        QVERIFY(QTest::qWaitForWindowExposed(w.verlauf()));
        w.verlauf()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.verlauf()));
        // The key goes to the chart's pause control while the chart window is active.
        QTest::keyClick(w.verlauf()->pause(), Qt::Key_F12);
    } else if (wo == QLatin1String("datei") || wo == QLatin1String("datei_laedt")) {
        QTemporaryDir dir;
        const QString pfad = dir.filePath(QStringLiteral("tag.csv"));
        QFile datei(pfad);
        QVERIFY(datei.open(QIODevice::WriteOnly));
        // 100000 rows make the load long enough to still be running right after oeffnen.
        datei.write(aufzeichnung_text(100000));
        datei.close();
        Dateiverlaufsfenster *f = w.verlauf()->aufzeichnung_oeffnen(pfad);
        QVERIFY(QTest::qWaitForWindowExposed(f));
        QVERIFY(!f->isModal());
        f->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f));
        // The row "datei" waits up to 60 s for the load to finish. The row "datei_laedt" starts a
        // new load so the key falls during it.
        if (wo == QLatin1String("datei"))
            QTRY_VERIFY_WITH_TIMEOUT(!f->laedt(), 60000);
        else
            f->oeffnen(pfad);
        // Nothing has run the event loop since: the load is still on.
        const bool laedt_beim_druck = f->laedt();
        QTest::keyClick(f->zeitraum(), Qt::Key_F12);
        // laedt_beim_druck was read before the press; this confirms each row tested the state its
        // name says.
        QCOMPARE(laedt_beim_druck, wo == QLatin1String("datei_laedt"));
        // The chart window is not modal, and no other modal dialog opened.
        QVERIFY(!QApplication::activeModalWidget());
    } else if (wo == QLatin1String("aufzeichnung")) {
        // A disk that is full from the first row on: the recording ends,
        // and the panel says so where it takes no click away.
        QVERIFY(w.aufzeichnung()->starten(QStringLiteral("/dev/full"), true));
        Statuszeile *zeile = w.werkzeuge()->statuszeile();
        // The recording's end shows up as a status-line notice within 5 s, and no modal dialog
        // opens.
        QTRY_VERIFY_WITH_TIMEOUT(zeile->hinweis_text().startsWith(QLatin1String("Aufzeichnung beendet")), 5000);
        QVERIFY(!QApplication::activeModalWidget());
        w.e_ex->setFocus();
        QTRY_VERIFY(w.e_ex->hasFocus());
        QTest::keyClick(w.e_ex, Qt::Key_F12);
    } else if (wo == QLatin1String("editor")) {
        // Typing a name in the table, the key still stops.
        w.werkzeuge()->modell_bearbeiten();
        Modelleditor *e = w.werkzeuge()->modelleditor();
        QVERIFY(QTest::qWaitForWindowActive(e));
        QVERIFY(!e->isModal());
        // Opening the cell editor moves the focus into an editor widget inside the table.
        e->motoren()->setCurrentCell(0, 0);
        e->motoren()->editItem(e->motoren()->item(0, 0));
        // Waits until the focused widget has a parent and lies inside the model editor.
        QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->parent() != nullptr
                    && e->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F12);
    } else {
        // Constructed before the call, because each of these calls stays blocked in the dialog's
        // exec until the timer rejects it; gedrueckt is read only after the call returns.
        ImDialog dialog(w);
        if (wo == QLatin1String("box"))
            w.werkzeuge()->ueber_zeigen();
        else if (wo == QLatin1String("editor_dialog"))
            w.werkzeuge()->modelleditor()->laden_knopf()->click();
        else
            w.werkzeuge()->aufzeichnung_fragen();
        QVERIFY(dialog.gedrueckt);
        // The About box is a QMessageBox; both file dialogs are a QFileDialog.
        QCOMPARE(dialog.klasse,
                 wo == QLatin1String("box") ? QStringLiteral("QMessageBox") : QStringLiteral("QFileDialog"));
        // The key's target must not be a plain QDialog.
        QVERIFY2(dialog.ziel_klasse != QLatin1String("QDialog"), qPrintable(dialog.ziel_klasse));
        // Already while the dialog is open, not once it is closed.
        QVERIFY(dialog.danach == bxsession::Richtung::aus);
        // Cancelling the recording's dialog starts no recording.
        QVERIFY(!w.aufzeichnung()->laeuft());
    }

    // Wherever the key fell, all four motors are off in the session, every group shows index 0,
    // and the connection stays up.
    const bxsession::Richtungen r = w.sitzung()->richtungen();
    for (int n = 1; n <= 4; ++n)
        QVERIFY2(r[std::size_t(n)] == bxsession::Richtung::aus, qPrintable(QString::number(n)));
    for (int n = 1; n <= 4; ++n)
        QCOMPARE(w.motoren[n]->itemIndex(), 0);
    QVERIFY(w.verbunden);
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM2 M3a"), start));
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM2 M1a"), start));
    // After both stops reach the wire, two more cycles pass before the log is collected again.
    QVERIFY(warte_zyklen(w, 2));
    log += s->takeLog();
    // From the first M1a after the key on, neither earlier command appears on the wire again.
    const QStringList danach = motors(log.mid(start), 2);
    const int aus = int(danach.indexOf(QStringLiteral("M1a")));
    QVERIFY(!danach.mid(aus).contains(QStringLiteral("M1r")) && !danach.mid(aus).contains(QStringLiteral("M3l")));
    QVERIFY(trenne(w));
}

void TestStopptaste::menue_zeigt_die_taste()
{
    Pultfenster w;
    // menue_erstellen hands over a menu that the test deletes itself at the end.
    QMenu *m = w.menue_erstellen();
    QAction *aus = nullptr;
    // Searches by text; if several actions match, the last one wins.
    for (QAction *a : m->actions())
        if (a->text() == QStringLiteral("Alle Motoren aus"))
            aus = a;
    QVERIFY(aus);
    // Shown beside the entry, as "Alle Motoren aus<Tab>F12".
    QCOMPARE(aus->shortcut().toString(QKeySequence::NativeText), QStringLiteral("F12"));
    delete m;
}

void TestStopptaste::knopf_data()
{
    QTest::addColumn<bool>("zwei");
    QTest::newRow("one interface") << false;
    QTest::newRow("two interfaces") << true;
}

void TestStopptaste::knopf()
{
    QFETCH(bool, zwei);
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2,3")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Found by object name; the button is visible but disabled before any connection.
    auto *knopf = w.findChild<QPushButton *>(QStringLiteral("b_alle_aus"));
    QVERIFY(knopf);
    QCOMPARE(knopf->text(), QStringLiteral("Alle Motoren aus"));
    QVERIFY(knopf->isVisible());
    QVERIFY(!knopf->isEnabled());
    if (zwei) {
        // With two interfaces the check box is shown and ticked before connecting, so verbinde
        // opens both interfaces.
        w.CheckBox1->show();
        w.CheckBox1->setChecked(true);
    }
    QVERIFY(verbinde(w));
    QVERIFY(w.verbunden);
    // The window's width follows the interface count: 800 with two, 420 with one.
    QCOMPARE(w.aussen_breite(), zwei ? 800 : 420);
    QVERIFY(knopf->isEnabled());

    // Inside the window, below the analog fields, clear of every other
    // control, the recording's mark and the status line included.
    QVERIFY(w.rect().contains(knopf->geometry()));
    // The button's top lies below both analog fields.
    QVERIFY(knopf->y() > w.e_ex->geometry().bottom() && knopf->y() > w.e_ey->geometry().bottom());
    // The recording's mark is shown here so the overlap check includes it.
    w.werkzeuge()->aufzeichnung_marke()->show();
    // Only the window's visible direct children are compared with the button.
    for (QWidget *c : w.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (c == knopf || !c->isVisible())
            continue;
        QVERIFY2(!c->geometry().intersects(knopf->geometry()), qPrintable(c->objectName()));
    }
    // The caption fits with at least 4 pixels to spare.
    QVERIFY(QFontMetrics(knopf->font()).horizontalAdvance(knopf->text()) + 4 <= knopf->width());

    w.motoren[2]->setItemIndex(1);
    // With two interfaces, motor 7 is the second interface's motor 3, so the wire shows COM3 M3l.
    // With one interface it is motor 4 on COM2.
    w.motoren[zwei ? 7 : 4]->setItemIndex(2);
    QStringList log;
    QVERIFY(waitForLine(*s, log, zwei ? QStringLiteral("COM3 M3l") : QStringLiteral("COM2 M4l")));
    const int start = int(log.size());
    QTest::mouseClick(knopf, Qt::LeftButton);
    // The group falls back as soon as the button is clicked, before the wire shows anything.
    QCOMPARE(w.motoren[2]->itemIndex(), 0);
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM2 M2a"), start));
    QVERIFY(waitForLine(*s, log, zwei ? QStringLiteral("COM3 M3a") : QStringLiteral("COM2 M4a"), start));
    QVERIFY(w.sitzung()->richtungen()[2] == bxsession::Richtung::aus);

    QVERIFY(trenne(w));
    // Disconnecting disables the button again.
    QVERIFY(!knopf->isEnabled());
}

void TestStopptaste::anleitung_data()
{
    orte();
}

// F1 opens the manual wherever the program has the keyboard, leaves the
// running motors alone, and F12 pressed in the manual stops them.
void TestStopptaste::anleitung()
{
    QFETCH(QString, wo);
    // The simulator offers port 2 only.
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    Pultfenster w;
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QVERIFY(verbinde(w));
    w.motoren[1]->setItemIndex(1);
    QStringList log;
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM2 M1r")));
    const int start = int(log.size());

    if (wo == QLatin1String("panel") || wo == QLatin1String("verlauf")) {
        if (wo == QLatin1String("panel")) {
            w.e_ex->setFocus();
            QTRY_VERIFY(w.e_ex->hasFocus());
            QTest::keyClick(w.e_ex, Qt::Key_F1);
        } else {
            w.verlauf_zeigen();
            QVERIFY(QTest::qWaitForWindowExposed(w.verlauf()));
            w.verlauf()->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(w.verlauf()));
            QTest::keyClick(w.verlauf()->pause(), Qt::Key_F1);
        }
        // Opened from the panel or the chart, the manual is a child of w and is not modal.
        auto *anleitung = w.findChild<Anleitungsfenster *>();
        QVERIFY(anleitung);
        QVERIFY(QTest::qWaitForWindowExposed(anleitung));
        QVERIFY(!anleitung->isModal());
        // F1 is no stop.
        QVERIFY(w.sitzung()->richtungen()[1] == bxsession::Richtung::rechts);
        QCOMPARE(w.motoren[1]->itemIndex(), 1);
        // F12 in the manual's text stops the motor but leaves the manual open.
        QTest::keyClick(anleitung->text(), Qt::Key_F12);
        QVERIFY(anleitung->isVisible());
        // And the panel still takes clicks beside it.
        QVERIFY(w.isEnabled() && w.b_alle_aus->isEnabled());
    } else {
        // Every row other than panel and chart comes here: "box" opens the About box, and every
        // other row opens the recording's file dialog.
        AnleitungImDialog dialog(w);
        if (wo == QLatin1String("box"))
            w.werkzeuge()->ueber_zeigen();
        else
            w.werkzeuge()->aufzeichnung_fragen();
        QVERIFY(dialog.gedrueckt);
        QVERIFY(dialog.gefunden);
        // In a dialog the manual is the dialog's direct child and is visible at the moment of the
        // press.
        QVERIFY(dialog.vom_dialog);
        QVERIFY(dialog.sichtbar);
        QVERIFY(dialog.nach_f1 == bxsession::Richtung::rechts);
        QVERIFY(dialog.nach_f12 == bxsession::Richtung::aus);
        // It goes with its dialog.
        QTRY_VERIFY(!dialog.anleitung);
    }

    // In either branch the stop lasts after the manual or dialog has closed, and it reaches the
    // wire.
    QVERIFY(w.sitzung()->richtungen()[1] == bxsession::Richtung::aus);
    QCOMPARE(w.motoren[1]->itemIndex(), 0);
    QVERIFY(waitForLine(*s, log, QStringLiteral("COM2 M1a"), start));
    QVERIFY(trenne(w));
}

QTEST_MAIN(TestStopptaste)
#include "tst_stopptaste.moc"

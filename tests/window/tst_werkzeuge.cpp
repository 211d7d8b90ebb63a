// What the panel offers beside its fixed layout: the recording's mark in
// the window, the names the dialogs suggest, the About box's manual, the
// menu's button, the manual built in, and the chart's window beside the
// panel, remembered between runs.

#include "tests/support/einstellungen_helpers.h"
#include "tests/support/fenster.h"

#include "ablauf/spieler.h"
#include "record/aufzeichnung.h"
#include "record/mappenschreiber.h"
#include "window/anleitung.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"
#include "window/werkzeuge.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTimer>

using namespace bxwindow;

namespace {

// Every direct child's geometry but the mark's.
QList<QRect> andere(const TF_BXUSB &w)
{
    QList<QRect> r;
    for (QWidget *c : w.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (c != w.werkzeuge()->aufzeichnung_marke() && !c->isWindow())
            r << c->geometry();
    return r;
}

// The texts of the popup menu that shows now, which is then closed; none
// where none shows.
QStringList offenes_menue()
{
    QStringList texte;
    auto *m = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    if (!m)
        return texte;
    for (QAction *a : m->actions())
        texte << (a->isSeparator() ? QStringLiteral("—") : a->text());
    m->close();
    return texte;
}

} // namespace

class TestWerkzeuge : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { einstellungen_umlenken(); }
    void init() { QSettings().clear(); }

    void marke_data()
    {
        QTest::addColumn<bool>("zwei");
        QTest::addColumn<QString>("ende");
        QTest::newRow("beendet") << false << "beenden";
        QTest::newRow("beendet, zwei Interfaces") << true << "beenden";
        QTest::newRow("Schreibfehler") << false << "fehler";
        QTest::newRow("Trennung") << true << "trennen";
        // Across a lost interface the recording goes on, to the reconnect.
        QTest::newRow("Verlust") << true << "verlust";
    }

    // The mark shows while a recording runs, names its file, goes with its
    // end whatever the reason, and moves no control of the window.
    void marke()
    {
        QFETCH(bool, zwei);
        QFETCH(QString, ende);
        Fenster w;
        if (zwei) {
            w.CheckBox1->show();
            w.CheckBox1->setChecked(true);
            w.CheckBox1Click();
        }
        w.panel_aufbauen(zwei);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel *marke = w.werkzeuge()->aufzeichnung_marke();
        QVERIFY(marke);
        QVERIFY(!marke->isVisible());
        const QList<QRect> vorher = andere(w);

        QTemporaryDir dir;
        const QString pfad = ende == "fehler" ? QStringLiteral("/dev/full") : dir.filePath("messung.csv");
        if (ende == "fehler" && !QFileInfo::exists(pfad))
            QSKIP("no /dev/full here");
        QString fehler;
        QVERIFY2(w.aufzeichnung_starten(pfad, &fehler, true), qPrintable(fehler));
        QVERIFY(marke->isVisible());
        QCOMPARE(marke->text(), QStringLiteral("● Aufzeichnung"));
        QCOMPARE(marke->toolTip(), QDir::toNativeSeparators(pfad));
        QVERIFY(w.rect().contains(marke->geometry()));
        QVERIFY(QFontMetrics(marke->font()).horizontalAdvance(marke->text()) <= marke->width());
        for (const QRect &r : vorher)
            QVERIFY2(!r.intersects(marke->geometry()), qPrintable(QStringLiteral("%1,%2").arg(r.x()).arg(r.y())));
        QCOMPARE(andere(w), vorher);

        if (ende == "beenden") {
            w.aufzeichnung_beenden();
        } else if (ende == "trennen" || ende == "verlust") {
            bxsession::Trennung t;
            if (ende == "verlust")
                t.verloren.append({1, 2, QStringLiteral("/dev/ttyACM0"), {}, bxsession::Notaus::bestaetigt});
            emit w.sitzung()->getrennt(t);
            emit w.verbindung_beendet();
        } else {
            QSignalSpy spy(w.aufzeichnung(), &Aufzeichnung::fehlgeschlagen);
            // The failure's box is modal; close it as it comes.
            QTimer zu;
            connect(&zu, &QTimer::timeout, [] {
                if (QWidget *box = QApplication::activeModalWidget())
                    box->close();
            });
            zu.start(5);
            w.aufzeichnung()->neue_verbindung(1);
            QVERIFY(spy.wait(5000));
        }
        if (ende == "verlust") {
            QVERIFY(w.aufzeichnung()->laeuft());
            QVERIFY(marke->isVisible());
            w.aufzeichnung_beenden();
        }
        QVERIFY(!w.aufzeichnung()->laeuft());
        QVERIFY(!marke->isVisible());
        QCOMPARE(andere(w), vorher);
    }

    // "Aufzeichnung starten…" offers the spreadsheets' format as a file type
    // of its own; the type chosen is the format the file gets.
    void aufzeichnung_dateityp_data()
    {
        QTest::addColumn<QString>("typ");
        QTest::addColumn<QByteArray>("anfang");
        QTest::addColumn<QString>("gewaehlt"); // the name chosen in the dialog
        QTest::addColumn<bool>("namen");
        const QByteArray standard = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4\n0.000,1,1,";
        QTest::newRow("CSV") << QStringLiteral("CSV-Dateien (*.csv)") << standard << "messung.csv" << false;
        QTest::newRow("CSV für Excel") << QStringLiteral("CSV für Excel (Semikolon, Dezimalkomma) (*.csv)")
                                       << QByteArray("\xEF\xBB\xBFzeit_s;E1;E2;E3;E4;E5;E6;E7;E8;EX;EY;M1;M2;M3;M4\n"
                                                     "\"0,000\";1;1;")
                                       << "messung.csv" << false;
        // The dialog's check box: the model's names in the header.
        QTest::newRow("CSV, names") << QStringLiteral("CSV-Dateien (*.csv)")
                                    << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,Kabine,M2,M3,M4\n0.000,1,1,")
                                    << "messung.csv" << true;
        // The CSV file beside it, and the workbook once the recording ends.
        QTest::newRow("Arbeitsmappe") << QStringLiteral("Arbeitsmappe (.xlsx) (*.xlsx)") << standard << "messung.xlsx"
                                      << false;
        // A name without a suffix gets the dialog's ".csv": the recording's
        // name, never the workbook's.
        QTest::newRow("Arbeitsmappe, Name ohne Endung")
            << QStringLiteral("Arbeitsmappe (.xlsx) (*.xlsx)") << standard << "messung" << false;
    }

    void aufzeichnung_dateityp()
    {
        QFETCH(QString, typ);
        QFETCH(QByteArray, anfang);
        QFETCH(QString, gewaehlt);
        QFETCH(bool, namen);
        Fenster w;
        bxsession::Modell modell;
        modell.motoren[1].name = QStringLiteral("Kabine");
        w.sitzung()->modell_setzen(modell);
        bool option_da = false;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTemporaryDir dir;
        const QString pfad = dir.filePath(QStringLiteral("messung.csv"));
        QStringList typen;
        QString gezeigt;
        QTimer suchen;
        connect(&suchen, &QTimer::timeout, [&] {
            auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!d)
                return;
            suchen.stop();
            typen = d->nameFilters();
            d->selectNameFilter(typ);
            d->selectFile(dir.filePath(gewaehlt));
            if (auto *box = d->findChild<QCheckBox *>(QStringLiteral("option"))) {
                option_da = box->isVisible();
                box->setChecked(namen);
            }
            // As the user sees it: the type in the dialog's own box.
            if (auto *box = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo")))
                gezeigt = box->currentText();
            const QString bilder = qEnvironmentVariable("BXUSB_TEST_BILDER");
            if (!bilder.isEmpty())
                d->grab().save(QDir(bilder).filePath(QStringLiteral("dateityp-%1.png").arg(QTest::currentDataTag())));
            // As the dialog's own button does (accept() is its slot).
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        });
        suchen.start(10);
        w.werkzeuge()->aufzeichnung_fragen();
        QCOMPARE(typen,
                 (QStringList {QStringLiteral("CSV-Dateien (*.csv)"),
                               QStringLiteral("CSV für Excel (Semikolon, Dezimalkomma) (*.csv)"),
                               QStringLiteral("Arbeitsmappe (.xlsx) (*.xlsx)"), QStringLiteral("Alle Dateien (*)")}));
        QCOMPARE(gezeigt, typ);
        QVERIFY(option_da);
        QVERIFY(w.aufzeichnung()->laeuft());
        QCOMPARE(w.aufzeichnung()->pfad(), pfad);
        w.aufzeichnung()->neue_verbindung(1);
        bxsession::Messung m;
        m.anz_interfaces = 1;
        m.eingang_gueltig.fill(true);
        m.analog_gueltig.fill(true);
        w.aufzeichnung()->hinzufuegen(m);
        QSignalSpy mappe(w.werkzeuge()->mappenschreiber(), &Mappenschreiber::fertig);
        w.aufzeichnung_beenden();
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY2(text.startsWith(anfang), text.constData());
        if (typ == Werkzeuge::mappe_filter()) {
            const QString xlsx = dir.filePath(QStringLiteral("messung.xlsx"));
            QVERIFY(mappe.wait(30000));
            QCOMPARE(mappe.at(0).at(0).toString(), xlsx);
            QCOMPARE(mappe.at(0).at(1).toString(), QString());
            QFile x(xlsx);
            QVERIFY(x.open(QIODevice::ReadOnly));
            // A zip archive, as every workbook is.
            QCOMPARE(x.read(2), QByteArray("PK"));
            QCOMPARE(w.werkzeuge()->statuszeile()->hinweis_text(),
                     QStringLiteral("Arbeitsmappe geschrieben: %1").arg(QDir::toNativeSeparators(xlsx)));
            // The recording stays beside it, whole.
            QFile csv(pfad);
            QVERIFY(csv.open(QIODevice::ReadOnly));
            QCOMPARE(csv.readAll(), text);
        } else {
            QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.xlsx")}), QStringList());
        }
    }

    void vorschlag()
    {
        const QDateTime jetzt(QDate(2026, 12, 16), QTime(14, 30, 0));
        QString ordner = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QFileInfo(ordner).isDir())
            ordner = QDir::homePath();
        QCOMPARE(Werkzeuge::vorschlag(jetzt), QDir(ordner).filePath(QStringLiteral("bautrix-20261216-143000.csv")));
        QVERIFY(Verlaufsfenster::vorschlag(jetzt).endsWith(QStringLiteral("/verlauf-20261216-143000.png")));
        // Every file of the program is offered in the same folder.
        QCOMPARE(QFileInfo(Verlaufsfenster::vorschlag(jetzt)).absolutePath(), QFileInfo(ordner).absoluteFilePath());
    }

    // The About box names the manual's file installed beside the program,
    // and none where there is none (a build tree): never a path of the
    // machine that built it.
    void anleitung()
    {
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        QCOMPARE(Werkzeuge::anleitung(bin), QString());
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/doc/bautrix-usb")));
        QFile readme(prefix.filePath(QStringLiteral("share/doc/bautrix-usb/anleitung.md")));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.close();
        QCOMPARE(Werkzeuge::anleitung(bin), QFileInfo(readme).absoluteFilePath());
        QCOMPARE(Werkzeuge::anleitung(QCoreApplication::applicationDirPath()), QString());
    }

    void menueknopf_data()
    {
        QTest::addColumn<bool>("zwei");
        QTest::newRow("one interface") << false;
        QTest::newRow("two interfaces") << true;
    }

    // The button in the top right corner, at either width, clear of every
    // control (the hidden ones and the panel's included), opens the menu a
    // right click opens, with the same entries.
    void menueknopf()
    {
        QFETCH(bool, zwei);
        Fenster w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        if (zwei) {
            w.CheckBox1->show();
            w.CheckBox1->setChecked(true);
            w.CheckBox1Click();
        }
        w.panel_aufbauen(zwei);
        QPushButton *knopf = w.werkzeuge()->menueknopf();
        QVERIFY(knopf);
        QCOMPARE(knopf->objectName(), QStringLiteral("b_menue"));
        QVERIFY(knopf->isVisible());
        QVERIFY(knopf->isEnabled());
        QVERIFY(w.rect().contains(knopf->geometry()));
        QVERIFY(knopf->geometry().right() > w.width() - 16);
        QVERIFY(knopf->y() < w.SpE_pnr->y() && knopf->geometry().bottom() < w.b_oeffnen->y());
        QVERIFY(QFontMetrics(knopf->font()).horizontalAdvance(knopf->text()) + 8 <= knopf->width());
        w.werkzeuge()->aufzeichnung_marke()->show();
        for (QWidget *c : w.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (c == knopf || c->isWindow())
                continue;
            QVERIFY2(!c->geometry().intersects(knopf->geometry()), qPrintable(c->objectName()));
        }

        QTest::mouseClick(knopf, Qt::LeftButton);
        QTRY_VERIFY(QApplication::activePopupWidget());
        const QPoint unter_dem_knopf = knopf->mapToGlobal(QPoint(0, knopf->height()));
        // Below the button, as far as the screen lets it.
        QCOMPARE(QApplication::activePopupWidget()->y(), unter_dem_knopf.y());
        const QStringList vom_knopf = offenes_menue();

        // A right click on the free area left of the button.
        const QPoint frei(knopf->x() - 20, knopf->y() + 5);
        QCOMPARE(w.childAt(frei), nullptr);
        QContextMenuEvent rechtsklick(QContextMenuEvent::Mouse, frei, w.mapToGlobal(frei));
        QApplication::sendEvent(&w, &rechtsklick);
        QTRY_VERIFY(QApplication::activePopupWidget());
        const QStringList vom_rechtsklick = offenes_menue();

        QCOMPARE(vom_knopf, vom_rechtsklick);
        for (const char *eintrag : {"Verlauf anzeigen", "Aufzeichnung starten…", "Aufzeichnung als Arbeitsmappe…",
                                    "Alle Motoren aus", "Anleitung", "Über Bautrix USB…", "Über Qt…"})
            QVERIFY2(vom_knopf.contains(QString::fromUtf8(eintrag)), eintrag);
    }

    // F1 beside the entry, as F12 is beside "Alle Motoren aus"; the entry
    // opens the panel's one manual window, not a new one each time.
    void menue_anleitung()
    {
        Fenster w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QMenu *m = w.menue_erstellen();
        QAction *eintrag = nullptr;
        for (QAction *a : m->actions())
            if (a->text() == QStringLiteral("Anleitung"))
                eintrag = a;
        QVERIFY(eintrag);
        QCOMPARE(eintrag->shortcut().toString(QKeySequence::NativeText), QStringLiteral("F1"));
        QVERIFY(eintrag->isEnabled());
        eintrag->trigger();
        delete m;
        auto *anleitung = w.findChild<Anleitungsfenster *>();
        QVERIFY(anleitung);
        QVERIFY(QTest::qWaitForWindowExposed(anleitung));
        QVERIFY(anleitung->isWindow());
        QVERIFY(!anleitung->isModal());
        QCOMPARE(anleitung->windowTitle(), QStringLiteral("Anleitung – Bautrix USB"));
        // Inside the screen's free area, and beside the panel, not over it,
        // where the screen has room for both (a laptop's screen:
        // tst_fensterplatz).
        const QRect frei = w.screen()->availableGeometry();
        QVERIFY(frei.contains(anleitung->frameGeometry()));
        if (frei.width() >= w.frameGeometry().width() + 8 + anleitung->minimumSizeHint().width())
            QVERIFY(!anleitung->frameGeometry().intersects(w.frameGeometry()));
        QCOMPARE(w.werkzeuge()->anleitung_zeigen(), anleitung);
        QCOMPARE(w.findChildren<Anleitungsfenster *>().size(), 1);
        // Closing the panel ends the program though the manual is open: the
        // program's loop ends by itself, long before the bound.
        QVERIFY(anleitung->isVisible());
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        QTimer schranke;
        schranke.setSingleShot(true);
        connect(&schranke, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
        schranke.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    // Every entry the menu can show and every window the panel opens is
    // named in the manual as it reads on the screen, in „…“.
    void anleitung_nennt_alles()
    {
        const QString quelle = Anleitungsfenster::quelltext();
        // As read: a name may be broken across two lines of the source.
        const QString flach = quelle.simplified();
        Fenster w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        bxablauf::Spieler spieler(w.sitzung());
        w.werkzeuge()->ablauf_anbinden(&spieler);
        bool erlaubt = true;
        const Werkzeuge::Fernsteuerung f {[] { return QStringLiteral("Programme: keins"); }, [&] { return erlaubt; },
                                          [&](bool an) { erlaubt = an; }};
        w.werkzeuge()->fernsteuerung_anbinden(f);
        w.werkzeuge()->bruecke_anbinden({f, [] { return QStringLiteral("042317"); }});
        QStringList eintraege;
        const auto sammeln = [&] {
            QMenu *m = w.menue_erstellen();
            for (QAction *a : m->actions())
                if (!a->isSeparator() && !a->text().isEmpty()
                    && (a->isEnabled() || a->isCheckable() || !a->shortcut().isEmpty()))
                    eintraege << a->text();
            delete m;
        };
        sammeln();
        QTemporaryDir dir;
        QString fehler;
        QVERIFY2(w.aufzeichnung_starten(dir.filePath(QStringLiteral("a.csv")), &fehler, true), qPrintable(fehler));
        sammeln();
        w.aufzeichnung_beenden();
        QVERIFY(eintraege.contains(QStringLiteral("Aufzeichnung beenden")));
        eintraege.removeDuplicates();
        for (const QString &e : std::as_const(eintraege))
            QVERIFY2(flach.contains(QStringLiteral("„%1“").arg(e)), qPrintable(e));

        // Every window: by its title, or the title's first part.
        w.werkzeuge()->verlauf_zeigen();
        w.werkzeuge()->modell_bearbeiten();
        w.werkzeuge()->ablauf_zeigen();
        w.werkzeuge()->anleitung_zeigen();
        int fenster = 0;
        for (QWidget *t : QApplication::topLevelWidgets()) {
            if (!t->isVisible() || t == &w)
                continue;
            ++fenster;
            const QString titel = t->windowTitle();
            const QString name = titel.section(QStringLiteral(" – "), 0, 0);
            QVERIFY2(flach.contains(QStringLiteral("„%1“").arg(titel))
                         || flach.contains(QStringLiteral("„%1“").arg(name)),
                     qPrintable(titel));
        }
        QCOMPARE(fenster, 4);
        // And it has its table of contents and its words.
        QVERIFY(quelle.contains(QStringLiteral("\n## Inhalt\n")));
        QVERIFY(quelle.contains(QStringLiteral("\n## Wörter\n")));
    }

    void anleitung_abschnitte_data()
    {
        QTest::addColumn<QString>("abschnitt");
        for (const char *a : {"Inhalt",
                              "Erste Schritte",
                              "Das Pult",
                              "Zwei Interfaces",
                              "Das Menü",
                              "Anhalten",
                              "Das Modell",
                              "Endschalter und längste Laufzeit",
                              "Abläufe",
                              "Aufnehmen",
                              "Der Verlauf",
                              "Aufzeichnungen",
                              "Scratch im Browser",
                              "Ports",
                              "Unter Linux",
                              "Unter Windows",
                              "Fehlersuche",
                              "Skripte",
                              "Tasten",
                              "Wörter"})
            QTest::newRow(a) << QString::fromUtf8(a);
    }

    // The manual is built in and shown with its headings as headings.
    void anleitung_abschnitte()
    {
        QFETCH(QString, abschnitt);
        const QString quelle = Anleitungsfenster::quelltext();
        QVERIFY(quelle.startsWith(QStringLiteral("# Anleitung\n")));
        QVERIFY(
            quelle.contains(QRegularExpression(QStringLiteral("^##+ %1$").arg(QRegularExpression::escape(abschnitt)),
                                               QRegularExpression::MultilineOption)));
        Anleitungsfenster f;
        bool gefunden = false;
        for (QTextBlock b = f.text()->document()->begin(); b.isValid(); b = b.next())
            gefunden = gefunden || (b.blockFormat().headingLevel() >= 2 && b.text() == abschnitt);
        QVERIFY(gefunden);
    }

    // What the manual must tell: the words of the panel, the stop, the
    // fixes for ports, where to read on.
    void anleitung_inhalt_data()
    {
        QTest::addColumn<QString>("text");
        for (const char *t :
             {"Port öffnen", "Zwei Interfaces", "aus, rechts, links", "F12", "Alle Motoren aus", "Strg+G",
              "bautrix-sim", "scripts/demo", "build/ctl/bautrix-ctl", "sudo usermod -aG dialout \"$USER\"", "brltty",
              "ModemManager", "Interface reagiert nicht!", "COM", "bautrix-ctl(1)", "bautrix-usb-protocol(7)"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }

    void anleitung_inhalt()
    {
        QFETCH(QString, text);
        Anleitungsfenster f;
        QVERIFY2(f.text()->toPlainText().contains(text), qPrintable(text));
    }

    void menue_alle_motoren_aus()
    {
        Fenster w;
        QMenu *m = w.menue_erstellen();
        QAction *aus = nullptr;
        for (QAction *a : m->actions())
            if (a->text() == QStringLiteral("Alle Motoren aus"))
                aus = a;
        QVERIFY(aus);
        // Nothing to switch off before a connection.
        QVERIFY(!aus->isEnabled());
        delete m;
    }

    // Remote control in the menu: its state as its server says it, and a
    // checkable entry that allows it or not.
    void menue_fernsteuerung()
    {
        Fenster w;
        QMenu *ohne = w.menue_erstellen();
        for (QAction *a : ohne->actions())
            QVERIFY(a->text() != QStringLiteral("Steuern durch Programme erlauben"));
        delete ohne;

        bool erlaubt = true;
        QList<bool> gesagt;
        w.werkzeuge()->fernsteuerung_anbinden({[] { return QStringLiteral("Fernsteuerung: 2 Programme verbunden"); },
                                               [&erlaubt] { return erlaubt; },
                                               [&](bool an) {
                                                   gesagt << an;
                                                   erlaubt = an;
                                               }});
        for (bool vorher : {true, false}) {
            erlaubt = vorher;
            QMenu *m = w.menue_erstellen();
            QAction *zustand = nullptr, *erlauben = nullptr;
            for (QAction *a : m->actions()) {
                if (a->text() == QStringLiteral("Fernsteuerung: 2 Programme verbunden"))
                    zustand = a;
                if (a->text() == QStringLiteral("Steuern durch Programme erlauben"))
                    erlauben = a;
            }
            QVERIFY(zustand && erlauben);
            QVERIFY(!zustand->isEnabled());
            QVERIFY(erlauben->isCheckable());
            QCOMPARE(erlauben->isChecked(), vorher);
            erlauben->trigger();
            QCOMPARE(gesagt.last(), !vorher);
            delete m;
        }
        QCOMPARE(gesagt, (QList<bool> {false, true}));
    }

    // The browser bridge in the menu, beside remote control: its state,
    // a checkable entry, its code in the status line while it is on, and
    // a port that is taken said in the line instead of a box.
    void menue_bruecke_data()
    {
        QTest::addColumn<bool>("gelingt");
        QTest::newRow("on") << true;
        QTest::newRow("port taken") << false;
    }
    void menue_bruecke()
    {
        QFETCH(bool, gelingt);
        Fenster w;
        QMenu *ohne = w.menue_erstellen();
        for (QAction *a : ohne->actions())
            QVERIFY(a->text() != QStringLiteral("Scratch im Browser erlauben"));
        delete ohne;

        bool an = false;
        QString code;
        const QString grund = QStringLiteral("Browser-Brücke nicht möglich: Port 8769 ist schon belegt");
        w.werkzeuge()->bruecke_anbinden(
            {{[&] { return an ? QStringLiteral("Browser-Brücke: Code 042317") : grund; }, [&] { return an; },
              [&](bool wunsch) {
                  an = wunsch && gelingt;
                  code = an ? QStringLiteral("042317") : QString();
              }},
             [&] { return code; }});
        Statuszeile *zeile = w.werkzeuge()->statuszeile();
        QCOMPARE(zeile->bruecke_code(), QString());
        QMenu *m = w.menue_erstellen();
        QAction *erlauben = nullptr;
        for (QAction *a : m->actions())
            if (a->text() == QStringLiteral("Scratch im Browser erlauben"))
                erlauben = a;
        QVERIFY(erlauben && erlauben->isCheckable() && !erlauben->isChecked());
        erlauben->trigger();
        delete m;
        if (gelingt) {
            QCOMPARE(zeile->bruecke_code(), QStringLiteral("042317"));
            QVERIFY(zeile->toolTip().startsWith(QStringLiteral("Brücke: Code 042317")));
        } else {
            QCOMPARE(zeile->bruecke_code(), QString());
            QCOMPARE(zeile->hinweis_text(), grund);
        }
    }

    void platz_neben_data()
    {
        QTest::addColumn<QRect>("neben");
        QTest::addColumn<QRect>("bildschirm");
        QTest::addColumn<QRect>("erwartet");
        const QRect panel(194, 108, 420, 348);
        const QRect voll(0, 0, 1920, 1080);
        QTest::newRow("rechts daneben") << panel << voll << QRect(622, 108, 820, 560);
        QTest::newRow("links daneben") << panel.translated(1206, 0) << voll << QRect(572, 108, 820, 560);
        QTest::newRow("rechts, schmaler") << panel << QRect(0, 0, 1280, 1024) << QRect(622, 108, 658, 560);
        QTest::newRow("darunter") << panel << QRect(0, 0, 1000, 1200) << QRect(180, 464, 820, 560);
        QTest::newRow("unten am Rand") << panel.translated(0, 592) << voll << QRect(622, 520, 820, 560);
    }

    void platz_neben()
    {
        QFETCH(QRect, neben);
        QFETCH(QRect, bildschirm);
        QFETCH(QRect, erwartet);
        const QRect platz = Verlaufsfenster::platz_neben(neben, QSize(820, 560), QSize(420, 360), bildschirm);
        QCOMPARE(platz, erwartet);
        QVERIFY(!platz.intersects(neben));
        QVERIFY(bildschirm.contains(platz));
    }

    // Size, place and span come back in the next run.
    void verlauf_merkt_sich()
    {
        QRect geometrie;
        {
            Fenster w;
            w.show();
            w.verlauf_zeigen();
            Verlaufsfenster *f = w.verlauf();
            QVERIFY(QTest::qWaitForWindowExposed(f));
            f->zeitraum()->setCurrentIndex(f->zeitraum()->findData(300));
            f->setGeometry(50, 60, 600, 420);
            geometrie = f->geometry();
            f->close();
        }
        Fenster w;
        QCOMPARE(w.verlauf()->verlauf()->fenster_s(), 300);
        QCOMPARE(w.verlauf()->zeitraum()->currentData().toInt(), 300);
        w.verlauf_zeigen();
        QCOMPARE(w.verlauf()->size(), geometrie.size());
    }
};

QTEST_MAIN(TestWerkzeuge)
#include "tst_werkzeuge.moc"

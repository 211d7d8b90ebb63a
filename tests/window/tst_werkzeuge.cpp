// What the panel offers beside its fixed layout: the recording's mark in
// the window, the names the dialogs suggest, the About box's README, and
// the chart's window beside the panel, remembered between runs.

#include "tests/support/einstellungen_helpers.h"
#include "tests/support/fenster.h"

#include "record/aufzeichnung.h"
#include "window/statuszeile.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"
#include "window/werkzeuge.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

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
        } else if (ende == "trennen") {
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
        QVERIFY(!w.aufzeichnung()->laeuft());
        QVERIFY(!marke->isVisible());
        QCOMPARE(andere(w), vorher);
    }

    void vorschlag()
    {
        const QDateTime jetzt(QDate(2026, 12, 16), QTime(14, 30, 0));
        QString ordner = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (!QFileInfo(ordner).isDir())
            ordner = QDir::homePath();
        QCOMPARE(Werkzeuge::vorschlag(jetzt), QDir(ordner).filePath(QStringLiteral("bautrix-20261216-143000.csv")));
        QVERIFY(Verlaufsfenster::vorschlag(jetzt).endsWith(QStringLiteral("/verlauf-20261216-143000.png")));
    }

    // The About box names the README installed beside the program, and
    // none where there is none (a build tree): never a path of the machine
    // that built it.
    void anleitung()
    {
        QTemporaryDir prefix;
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("bin")));
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        QCOMPARE(Werkzeuge::anleitung(bin), QString());
        QVERIFY(QDir(prefix.path()).mkpath(QStringLiteral("share/doc/bautrix-usb")));
        QFile readme(prefix.filePath(QStringLiteral("share/doc/bautrix-usb/README.md")));
        QVERIFY(readme.open(QIODevice::WriteOnly));
        readme.close();
        QCOMPARE(Werkzeuge::anleitung(bin), QFileInfo(readme).absoluteFilePath());
        QCOMPARE(Werkzeuge::anleitung(QCoreApplication::applicationDirPath()), QString());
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
            QVERIFY(a->text() != QStringLiteral("Fernsteuerung erlauben"));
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
                if (a->text() == QStringLiteral("Fernsteuerung erlauben"))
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
            QVERIFY(a->text() != QStringLiteral("Browser-Brücke erlauben"));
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
            if (a->text() == QStringLiteral("Browser-Brücke erlauben"))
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

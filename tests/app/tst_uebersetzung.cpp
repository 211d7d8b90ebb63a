// Qt's own words come in German whatever the user's locale, and the
// program's own stay as they are.

#include "tests/support/einstellungen_helpers.h"
#include "tests/support/fenster.h"

#include "app/uebersetzung.h"
#include "window/unit1.h"
#include "window/verlaufsfenster.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTranslator>

using namespace bxwindow;

// Checks that once qt_deutsch_laden has installed the German Qt translation, Qt's standard texts
// read German under a German, a US English and the C locale alike, while the window's own labels
// and menu entries keep their German wording. Each row installs its own translator and removes it
// again, and cleanup resets the default locale to C, so every row starts from English Qt texts.
class TestUebersetzung : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first row and so before any Pultfenster below is built.
    void initTestCase() { einstellungen_umlenken(); }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    // The three rows differ only in the default locale, and every row expects the same German
    // strings, so the translation cannot come from the locale.
    void qt_deutsch_data()
    {
        QTest::addColumn<QLocale>("gebietsschema");
        QTest::newRow("deutsch") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("englisch") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("C") << QLocale::c();
    }

    void qt_deutsch()
    {
        QFETCH(QLocale, gebietsschema);
        QLocale::setDefault(gebietsschema);
        QMessageBox vorher;
        vorher.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Without the translation Qt speaks English; the check below would
        // prove nothing otherwise.
        QCOMPARE(vorher.button(QMessageBox::Yes)->text(), QStringLiteral("&Yes"));

        // A null result fails the row with the package hint; a non-null translator stays owned
        // here and is deleted at the end of the row.
        QTranslator *t = qt_deutsch_laden(*qApp);
        QVERIFY2(t, "qtbase_de not found: is qt6-translations-l10n installed?");
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Ja"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Nein"));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?"),
                 QStringLiteral("Die Datei %1 existiert bereits.\nSoll sie überschrieben werden?"));
        // The native text of a key sequence also goes through Qt's translation, so Ctrl comes back
        // as "Strg".
        QCOMPARE(QKeySequence(Qt::CTRL | Qt::Key_G).toString(QKeySequence::NativeText), QStringLiteral("Strg+G"));

        // The program's own texts are German already and stay so.
        {
            // The scope destroys the window before the translator is removed, so every text
            // compared was built while the translation was installed.
            Pultfenster w;
            QCOMPARE(w.b_oeffnen->text(), QStringLiteral("Port öffnen"));
            QCOMPARE(w.b_schliessen->text(), QStringLiteral("Port schließen"));
            // The caller owns the returned menu and deletes it below; separators are skipped so
            // only the labelled entries are compared, in menu order.
            QMenu *m = w.menue_erstellen();
            QStringList texte;
            for (QAction *a : m->actions())
                if (!a->isSeparator())
                    texte << a->text();
            delete m;
            QCOMPARE(texte,
                     (QStringList {QStringLiteral("Verlauf anzeigen"), QStringLiteral("Aufzeichnung starten…"),
                                   QStringLiteral("Aufzeichnung als Arbeitsmappe…"), QStringLiteral("Modell…"),
                                   QStringLiteral("Alle Motoren aus"), QStringLiteral("Anleitung"),
                                   QStringLiteral("Über Bautrix USB…"), QStringLiteral("Über Qt…")}));
            QCOMPARE(w.verlauf()->pause()->text(), QStringLiteral("Anhalten"));
            QCOMPARE(w.verlauf()->speichern()->text(), QStringLiteral("Bild speichern…"));
        }
        // Removing the translator before deleting it keeps the application from holding a deleted
        // translator, and the next row again starts from the "&Yes" check.
        QCoreApplication::removeTranslator(t);
        delete t;
    }
};

QTEST_MAIN(TestUebersetzung)
#include "tst_uebersetzung.moc"

// The file dialogs of the chart and the recording: Qt's own dialog with
// icons from names only, so that browsing /proc or /sys (where a read can
// wait for good) never blocks the window's thread; the suffix added to a
// bare name.

#include "tests/support/wachhund.h"

#include "window/dateidialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/stat.h>

using namespace bxwindow;
#endif

class TestDateidialog : public QObject {
    Q_OBJECT
private slots:
    void mit_endung_data()
    {
        QTest::addColumn<QString>("pfad");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("ohne Endung") << "/tmp/messung"
                                     << "/tmp/messung.csv";
        QTest::newRow("mit .csv") << "/tmp/messung.csv"
                                  << "/tmp/messung.csv";
        QTest::newRow("mit anderer Endung") << "/tmp/messung.txt"
                                            << "/tmp/messung.txt";
        QTest::newRow("Punkt nur im Ordner") << "/tmp/a.b/messung"
                                             << "/tmp/a.b/messung.csv";
        QTest::newRow("leer") << ""
                              << "";
    }

    void mit_endung()
    {
        QFETCH(QString, pfad);
        QFETCH(QString, erwartet);
        QCOMPARE(::mit_endung(pfad, QStringLiteral("csv")), erwartet);
    }

    void dialog_eingerichtet()
    {
        QTemporaryDir dir;
        const QString vorschlag = dir.filePath(QStringLiteral("bautrix-20261216-143000.csv"));
        std::unique_ptr<QFileDialog> d(speichern_dialog(nullptr, QStringLiteral("Aufzeichnung starten"), vorschlag,
                                                        QStringLiteral("CSV-Dateien (*.csv)"), QStringLiteral("csv")));
        QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(!d->testOption(QFileDialog::DontConfirmOverwrite));
        QCOMPARE(d->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(d->defaultSuffix(), QStringLiteral("csv"));
        QVERIFY(dynamic_cast<Namensicons *>(d->iconProvider()));
        QCOMPARE(QDir(d->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        QCOMPARE(QFileInfo(d->selectedFiles().value(0)).fileName(), QStringLiteral("bautrix-20261216-143000.csv"));
    }

#ifdef Q_OS_UNIX
    // A FIFO without a writer blocks whoever opens it to read: the icons
    // and types must come without a look inside. On a thread of its own,
    // so a fault fails the test instead of hanging it.
    void liest_keine_datei_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("FIFO mit Endung") << "daten.csv";
        QTest::newRow("FIFO ohne Endung") << "kmsg";
        QTest::newRow("/proc/kmsg") << "/proc/kmsg";
    }

    void liest_keine_datei()
    {
        QFETCH(QString, name);
        QTemporaryDir dir;
        QString pfad = name;
        if (!name.startsWith(QLatin1Char('/'))) {
            pfad = dir.filePath(name);
            QCOMPARE(::mkfifo(QFile::encodeName(pfad).constData(), 0600), 0);
        } else if (!QFileInfo::exists(pfad)) {
            QSKIP("no /proc/kmsg here");
        }
        auto fertig = std::make_shared<std::atomic<bool>>(false);
        auto typ = std::make_shared<QString>();
        std::thread([fertig, typ, pfad] {
            const Namensicons icons;
            const QFileInfo info(pfad);
            *typ = icons.type(info);
            icons.icon(info);
            *fertig = true;
        }).detach();
        QTRY_VERIFY_WITH_TIMEOUT(*fertig, 5000);
        QVERIFY(!typ->isEmpty());
    }

    // The dialog shown on /proc and /sys lists them while a timer on the
    // window's thread keeps firing, every entry's type and icon asked for.
    void dialog_auf_proc_data()
    {
        QTest::addColumn<QString>("ordner");
        QTest::newRow("/proc") << "/proc";
        QTest::newRow("/sys") << "/sys";
    }

    void dialog_auf_proc()
    {
        QFETCH(QString, ordner);
        if (!QFileInfo(ordner).isDir())
            QSKIP("not on this system");
        Wachhund wachhund(5000);
        std::unique_ptr<QFileDialog> d(speichern_dialog(nullptr, QStringLiteral("Bild speichern"),
                                                        ordner + QStringLiteral("/x.png"),
                                                        QStringLiteral("PNG-Bild (*.png)"), QStringLiteral("png")));
        auto *modell = d->findChild<QFileSystemModel *>();
        QVERIFY(modell);
        QSignalSpy geladen(modell, &QFileSystemModel::directoryLoaded);
        int takte = 0;
        QTimer takt;
        connect(&takt, &QTimer::timeout, [&takte] { ++takte; });
        takt.start(5);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        QVERIFY(geladen.wait(10000) || !geladen.isEmpty());
        const QModelIndex wurzel = modell->index(ordner);
        QTRY_VERIFY_WITH_TIMEOUT(modell->rowCount(wurzel) > 0, 10000);
        for (int i = 0; i < modell->rowCount(wurzel); ++i) {
            for (int spalte = 0; spalte < modell->columnCount(wurzel); ++spalte) {
                const QModelIndex x = modell->index(i, spalte, wurzel);
                modell->data(x, Qt::DisplayRole);
                modell->data(x, Qt::DecorationRole);
            }
        }
        const int vorher = takte;
        QTRY_VERIFY(takte > vorher + 3);
        d->reject();
    }
#endif
};

QTEST_MAIN(TestDateidialog)
#include "tst_dateidialog.moc"

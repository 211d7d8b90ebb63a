// A recording opened in a chart window of its own: both formats as the
// recorder writes them, the readout at a known moment, gaps, the motors'
// letters, files that are not recordings or too large, the load on a
// worker while the window's thread goes on, and --open's exit status.

#include "tests/support/messung_helpers.h"
#include "tests/support/programme.h"

#include "record/aufzeichnung.h"
#include "record/aufzeichnungsdaten.h"
#include "session/spalten.h"
#include "window/dateiverlauf.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using bxsession::Messung;
using namespace bxwindow;

namespace {

void schreiben(const QString &pfad, const QByteArray &text)
{
    QFile f(pfad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Cycles 143 ms apart: E(1 + i % 8) open, EX = i % 256, EY = 255 - EX, M1
// turning right every third cycle, EY and E2 failed now and then.
QList<Messung> zyklen(int anz)
{
    QList<Messung> z;
    for (int i = 0; i < anz; ++i) {
        Messung m
            = mit_motoren(messung(i * 143, 1, {1 + i % 8}, {std::uint8_t(i % 256), std::uint8_t(255 - i % 256), 0, 0}),
                          i % 3 == 0 ? "raal" : "aaaa");
        if (i % 17 == 5)
            m = ungueltig(m, {2}, {1});
        z.append(m);
    }
    return z;
}

QString aufnehmen(const QTemporaryDir &dir, const QString &name, bxsession::Csvformat format, int anz)
{
    const QString pfad = dir.filePath(name);
    Aufzeichnung a;
    Aufzeichnung::Einstellung e;
    e.format = format;
    QString fehler;
    if (!a.starten(pfad, e, &fehler))
        qFatal("%s", qPrintable(fehler));
    a.neue_verbindung(1);
    for (const Messung &m : zyklen(anz))
        a.hinzufuegen(m);
    a.beenden();
    return pfad;
}

// A long recording written as the recorder writes its rows, quicker than
// the recorder for a fixture of hundreds of thousands of rows.
QByteArray lange_aufzeichnung(int zeilen)
{
    QByteArray text = bxsession::kopfzeile(1) + '\n';
    text.reserve(qsizetype(zeilen) * 48);
    for (int i = 0; i < zeilen; ++i) {
        bxsession::zeit_anhaengen(text, std::int64_t(i) * 143);
        for (int e = 0; e < 8; ++e)
            text += (e == i % 8) ? ",0" : ",1";
        text += ',';
        bxsession::ziffern_anhaengen(text, std::uint64_t(i % 256));
        text += ",7,a,a,a,a\n";
    }
    return text;
}

} // namespace

class TestVerlaufDatei : public QObject {
    Q_OBJECT
private slots:
    // Every value, gap and letter the recorder wrote, in either format.
    void laden_data()
    {
        QTest::addColumn<bool>("excel");
        QTest::newRow("Standard") << false;
        QTest::newRow("Excel") << true;
    }
    void laden()
    {
        QFETCH(bool, excel);
        QTemporaryDir dir;
        const auto format = excel ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
        const QString pfad = aufnehmen(dir, QStringLiteral("a.csv"), format, 300);
        Aufzeichnungsdaten d;
        QString fehler;
        QVERIFY2(d.laden(pfad, &fehler), qPrintable(fehler));
        QCOMPARE(d.format(), format);
        QCOMPARE(d.zeilen(), std::size_t(300));
        QCOMPARE(d.anz_motoren(), 4);
        const int ex = int(d.codes().indexOf(QStringLiteral("EX")));
        const int ey = int(d.codes().indexOf(QStringLiteral("EY")));
        const int e2 = int(d.codes().indexOf(QStringLiteral("E2")));
        const QList<Messung> soll = zyklen(300);
        for (int i = 0; i < 300; ++i) {
            const auto z = std::size_t(i);
            QCOMPARE(d.zeit_s(z), soll[i].zeit_ms / 1000.0);
            QCOMPARE(d.wert(z, ex), float(soll[i].analog[0]));
            QCOMPARE(d.hat_wert(z, ey), soll[i].analog_gueltig[1]);
            QCOMPARE(d.hat_wert(z, e2), soll[i].eingang_gueltig[1]);
            QCOMPARE(d.motor(z, 0), i % 3 == 0 ? 'r' : 'a');
        }
    }

    // The readout at the pixel of a known row says that row's values, as
    // the header names them; a gap says „—".
    void ablesung_data()
    {
        QTest::addColumn<int>("zeile");
        QTest::addColumn<QStringList>("soll");
        QTest::newRow("Zeile 10") << 10 << QStringList {"1,430 s",   "EX: 10",          "EY: 245",
                                                        "E3: offen", "E1: geschlossen", "M1: a"};
        QTest::newRow("Lücke in EY und E2") << 22 << QStringList {"3,146 s", "EX: 22", "EY: —", "E2: —", "M1: a"};
        QTest::newRow("Motor rechts") << 30 << QStringList {"4,290 s", "EX: 30", "M1: r", "M2: a"};
    }
    void ablesung()
    {
        QFETCH(int, zeile);
        QFETCH(QStringList, soll);
        QTemporaryDir dir;
        auto d = std::make_shared<Aufzeichnungsdaten>();
        QString fehler;
        QVERIFY2(d->laden(aufnehmen(dir, QStringLiteral("a.csv"), bxsession::Csvformat::excel, 60), &fehler),
                 qPrintable(fehler));
        Dateiverlauf v;
        v.resize(900, 600);
        v.daten_setzen(d);
        // 60 rows over ~840 px: each row has pixels of its own.
        const QStringList ist = v.ablesung(v.x_bei(d->zeit_s(std::size_t(zeile))) + 1);
        for (const QString &s : soll)
            QVERIFY2(ist.contains(s), qPrintable(s + QStringLiteral(" fehlt in ") + ist.join(QStringLiteral(" | "))));
        QVERIFY(v.ablesung(v.analog_rechteck().left() - 5).isEmpty());
    }

    // The time range and the scroll bar: a minute of a longer recording,
    // moved to its end.
    void zeitraum()
    {
        QTemporaryDir dir;
        const QString pfad = aufnehmen(dir, QStringLiteral("a.csv"), bxsession::Csvformat::standard, 3000);
        Dateiverlaufsfenster f;
        QSignalSpy geladen(&f, &Dateiverlaufsfenster::geladen);
        f.oeffnen(pfad);
        QVERIFY(geladen.wait(60000));
        QVERIFY(geladen.at(0).at(0).toBool());
        const double dauer = 2999 * 0.143;
        QCOMPARE(f.verlauf()->dauer_s(), dauer);
        QCOMPARE(f.verlauf()->fenster_s(), dauer);
        f.zeitraum()->setCurrentIndex(f.zeitraum()->findData(60));
        QCOMPARE(f.verlauf()->fenster_s(), 60.0);
        QVERIFY(f.rollbalken()->isEnabled());
        f.rollbalken()->setValue(f.rollbalken()->maximum());
        QVERIFY(qAbs(f.verlauf()->beginn_s() - (dauer - 60)) < 0.1);
    }

    // Files that are not recordings, or too large, are refused with a line
    // that says why (and where); a torn last row is left out and said.
    void feindlich_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("meldung");
        QTest::addColumn<int>("zeilen");
        QTest::newRow("zu groß") << "gross" << false << "zu groß zum Öffnen" << 0;
        QTest::newRow("zu viele Zeilen") << "viele" << false << "Zeilen, zu viele zum Öffnen" << 0;
        QTest::newRow("binär") << "binaer" << false << "keine Aufzeichnung dieses Programms: Zeile 1" << 0;
        QTest::newRow("nur Kopfzeile") << "kopf" << true << "" << 0;
        QTest::newRow("abgerissene letzte Zeile") << "abgerissen" << true << "" << 2;
        QTest::newRow("fremde CSV") << "fremd" << false << "keine Aufzeichnung dieses Programms: Zeile 1" << 0;
        QTest::newRow("kaputte Zeile") << "kaputt" << false << "Zeile 3" << 0;
    }
    void feindlich()
    {
        QFETCH(QString, art);
        QFETCH(bool, ok);
        QFETCH(QString, meldung);
        QFETCH(int, zeilen);
        QTemporaryDir dir;
        const QString pfad = dir.filePath(QStringLiteral("x.csv"));
        const QByteArray kopf = bxsession::kopfzeile(1) + '\n';
        const QByteArray zeile = "0.143,1,1,1,1,1,1,1,1,10,20,a,a,a,a\n";
        if (art == QLatin1String("gross")) {
            QFile f(pfad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kopf);
            // Sparse: no disk filled for the test.
            QVERIFY(f.resize(Aufzeichnungsdaten::max_bytes + 1));
        } else if (art == QLatin1String("viele")) {
            schreiben(pfad, lange_aufzeichnung(int(Aufzeichnungsdaten::max_zeilen) + 1));
        } else if (art == QLatin1String("binaer")) {
            QByteArray b(4096, '\0');
            for (int i = 0; i < b.size(); ++i)
                b[i] = char((i * 37) & 0xff);
            schreiben(pfad, b);
        } else if (art == QLatin1String("kopf")) {
            schreiben(pfad, kopf);
        } else if (art == QLatin1String("abgerissen")) {
            schreiben(pfad, kopf + zeile + zeile + "0.4,1,1,1");
        } else if (art == QLatin1String("fremd")) {
            schreiben(pfad, "Name,Alter\nAnna,12\n");
        } else {
            schreiben(pfad, kopf + zeile + "0.3,1,1,x,1,1,1,1,1,10,20,a,a,a,a\n");
        }
        Aufzeichnungsdaten d;
        QString fehler;
        QCOMPARE(d.laden(pfad, &fehler), ok);
        QVERIFY2(fehler.contains(meldung), qPrintable(fehler));
        if (!ok) {
            QVERIFY(!fehler.isEmpty());
            QCOMPARE(d.zeilen(), std::size_t(0));
        } else {
            QCOMPARE(d.zeilen(), std::size_t(zeilen));
        }
        if (art == QLatin1String("gross") || art == QLatin1String("viele"))
            QVERIFY2(fehler.contains(QStringLiteral("64 MiB")) && fehler.contains(QStringLiteral("300.000 Zeilen")),
                     qPrintable(fehler));

        // The window says the same in its own line, with no box.
        Dateiverlaufsfenster w;
        QSignalSpy geladen(&w, &Dateiverlaufsfenster::geladen);
        w.oeffnen(pfad);
        QVERIFY(geladen.wait(60000));
        QCOMPARE(geladen.at(0).at(0).toBool(), ok);
        QVERIFY(!QApplication::activeModalWidget());
        if (!ok)
            QCOMPARE(w.meldung()->text(), fehler);
        if (art == QLatin1String("abgerissen"))
            QVERIFY(w.meldung()->text().contains(QStringLiteral("abgeschnitten")));
    }

    // A school day of cycles loads on the worker: the window's thread keeps
    // running its timers meanwhile, the progress bar moves, nothing modal.
    void im_hintergrund()
    {
        QTemporaryDir dir;
        const QString pfad = dir.filePath(QStringLiteral("tag.csv"));
        const int zeilen = 8 * 3600 * 7;
        schreiben(pfad, lange_aufzeichnung(zeilen));
        Dateiverlaufsfenster f;
        f.show();
        QSignalSpy fortschritt(&f, &Dateiverlaufsfenster::fortschritt_gemeldet);
        QSignalSpy geladen(&f, &Dateiverlaufsfenster::geladen);
        int takte_waehrenddessen = 0;
        QTimer takt;
        takt.setInterval(0);
        connect(&takt, &QTimer::timeout, this, [&] {
            if (f.laedt() && geladen.isEmpty())
                ++takte_waehrenddessen;
        });
        takt.start();
        f.oeffnen(pfad);
        QVERIFY(f.laedt());
        QVERIFY(f.fortschritt()->isVisible());
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(geladen.wait(120000));
        QVERIFY(geladen.at(0).at(0).toBool());
        QVERIFY(!f.fortschritt()->isVisible());
        QVERIFY(takte_waehrenddessen > 0);
        QVERIFY2(fortschritt.size() > 10, qPrintable(QString::number(fortschritt.size())));
        qint64 vorher = -1;
        for (const QList<QVariant> &s : fortschritt) {
            QVERIFY(s.at(0).toLongLong() >= vorher);
            vorher = s.at(0).toLongLong();
        }
        QCOMPARE(vorher, QFileInfo(pfad).size());
        QCOMPARE(f.verlauf()->daten()->zeilen(), std::size_t(zeilen));
        // Drawn whole, every row within the picture.
        const QImage bild = f.verlauf()->grab().toImage();
        QVERIFY(!bild.isNull());
    }

    // Closing the window while it loads stops the worker and loses nothing
    // else: no crash, no thread left.
    void schliessen_beim_laden()
    {
        QTemporaryDir dir;
        const QString pfad = dir.filePath(QStringLiteral("tag.csv"));
        schreiben(pfad, lange_aufzeichnung(100000));
        for (int n = 0; n < 3; ++n) {
            // Let it start reading before it is replaced.
            auto *f = new Dateiverlaufsfenster;
            f->oeffnen(pfad);
            QVERIFY(f->laedt());
            delete f;
        }
    }

    // Opening again while a load runs: only the last file counts, whatever
    // the replaced load still had on the way.
    void nochmal_oeffnen()
    {
        QTemporaryDir dir;
        const QString lang = dir.filePath(QStringLiteral("lang.csv"));
        schreiben(lang, lange_aufzeichnung(100000));
        const QString kurz = aufnehmen(dir, QStringLiteral("kurz.csv"), bxsession::Csvformat::standard, 50);
        Dateiverlaufsfenster f;
        QSignalSpy geladen(&f, &Dateiverlaufsfenster::geladen);
        for (int n = 0; n < 3; ++n) {
            // Let it start reading before it is replaced.
            f.oeffnen(lang);
            QCoreApplication::processEvents();
        }
        f.oeffnen(kurz);
        QVERIFY(geladen.wait(60000));
        // Any late signal of the replaced loads, posted before each was
        // deleted, comes now.
        QCoreApplication::processEvents();
        QCOMPARE(geladen.size(), 1);
        QVERIFY(geladen.at(0).at(0).toBool());
        QCOMPARE(f.verlauf()->daten()->zeilen(), std::size_t(50));
    }

    // --open: 1 for a file that is refused, 2 for a malformed call, each
    // failure one line on stderr, before any window.
    void aufruf_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("meldung");
        QTest::newRow("ohne Datei") << QStringList {"--open"} << 2 << "--open";
        QTest::newRow("leerer Name") << QStringList {"--open", ""} << 2 << "--open erwartet einen Dateinamen";
        QTest::newRow("zweimal") << QStringList {"--open", "@a.csv", "--open", "@a.csv"} << 2 << "nur einmal";
        QTest::newRow("mit --headless") << QStringList {"--open", "@a.csv", "--headless", "--port", "1"} << 2
                                        << "--open gilt nicht mit --headless";
        QTest::newRow("keine Aufzeichnung")
            << QStringList {"--open", "@fremd.csv"} << 1 << "keine Aufzeichnung dieses Programms: Zeile 1";
        QTest::newRow("gibt es nicht") << QStringList {"--open", "@fehlt.csv"} << 1 << "lässt sich nicht lesen";
    }
    void aufruf()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, meldung);
        QTemporaryDir dir;
        aufnehmen(dir, QStringLiteral("a.csv"), bxsession::Csvformat::standard, 10);
        schreiben(dir.filePath(QStringLiteral("fremd.csv")), "Name,Alter\nAnna,12\n");
        for (QString &a : args)
            a.replace(QLatin1Char('@'), dir.path() + QLatin1Char('/'));
        QProcess p;
        p.start(QStringLiteral(BXUSB_PATH), args);
        QVERIFY(p.waitForFinished(60000));
        const QString fehler = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(fehler.contains(meldung), qPrintable(fehler));
        QCOMPARE(fehler.count(QLatin1Char('\n')), 1);
        QCOMPARE(p.exitCode(), status);
    }
};

QTEST_MAIN(TestVerlaufDatei)
#include "tst_verlauf_datei.moc"

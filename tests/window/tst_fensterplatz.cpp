// Where the panel's windows open on a real X server of 1366×768 whose
// bottom 40 px a taskbar takes (the work area a window manager announces):
// the chart, the model editor, the sequence editor and the manual, each
// with one and with two interfaces, open inside the free area and leave
// the panel, its stop button and its lamps in sight. The screen as seen
// is saved where BXUSB_BILDER names a folder.

#include "tests/support/einstellungen_helpers.h"
#include "tests/support/fenster.h"
#include "tests/support/xserver.h"

#include "window/ablaufeditor.h"
#include "window/anleitung.h"
#include "window/dateiverlauf.h"
#include "window/lampe.h"
#include "window/modelleditor.h"
#include "window/verlaufsfenster.h"
#include "window/werkzeuge.h"

#include "session/spalten.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

constexpr int breite = 1366, hoehe = 768, leiste = 40;

QRect global(const QWidget *w)
{
    return {w->mapToGlobal(QPoint(0, 0)), w->size()};
}

} // namespace

class TstFensterplatz : public QObject {
    Q_OBJECT
private slots:
    void arbeitsbereich();
    void neben_dem_panel_data();
    void neben_dem_panel();
};

void TstFensterplatz::arbeitsbereich()
{
    const QScreen *s = QGuiApplication::primaryScreen();
    QVERIFY(s);
    QCOMPARE(s->geometry(), QRect(0, 0, breite, hoehe));
    QCOMPARE(s->availableGeometry(), QRect(0, 0, breite, hoehe - leiste));
}

void TstFensterplatz::neben_dem_panel_data()
{
    QTest::addColumn<int>("anz");
    QTest::addColumn<QString>("welches");
    for (int anz : {1, 2})
        for (const char *w : {"verlauf", "modell", "ablauf", "anleitung", "datei"})
            QTest::addRow("%d interface(s), %s", anz, w) << anz << QString::fromLatin1(w);
}

void TstFensterplatz::neben_dem_panel()
{
    QFETCH(int, anz);
    QFETCH(QString, welches);
    Pultfenster w;
    // A lift, as a class names it: the pictures show names, not codes.
    bxsession::Modell aufzug;
    aufzug.name = QStringLiteral("Aufzug");
    aufzug.motoren[1] = {QStringLiteral("Kabine"), QStringLiteral("auf"), QStringLiteral("ab"), 1, 2, 20};
    aufzug.eingaenge[1] = QStringLiteral("oben");
    aufzug.eingaenge[2] = QStringLiteral("unten");
    aufzug.analog[0] = {QStringLiteral("Temperatur"), QStringLiteral("°C"), 0.5, -20, true};
    w.sitzung()->modell_setzen(aufzug);
    w.werkzeuge()->ablauf_anbinden(w.pult.spieler());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    if (anz == 2) {
        w.CheckBox1->setChecked(true);
        w.CheckBox1Click();
        // The server has made it wider.
        QTRY_VERIFY(w.frameGeometry().width() > 800);
    }
    // The lamps and groups as a connection makes them.
    w.panel_aufbauen(anz == 2);
    QApplication::processEvents();

    QTemporaryDir dir;
    QWidget *f = nullptr;
    if (welches == QStringLiteral("verlauf")) {
        w.werkzeuge()->verlauf_zeigen();
        f = w.werkzeuge()->verlauf();
    } else if (welches == QStringLiteral("modell")) {
        w.werkzeuge()->modell_bearbeiten();
        f = w.werkzeuge()->modelleditor();
    } else if (welches == QStringLiteral("ablauf")) {
        auto *e = w.werkzeuge()->ablauf_zeigen();
        e->text_setzen(QStringLiteral("motoren r---\nwarte bis oben = 1 höchstens 15\nmotoren a---\nwarte 2,5\n"
                                      "motoren l---\nwarte bis unten = 1 höchstens 15\nmotoren a---\nwiederhole 3\n"));
        f = e;
    } else if (welches == QStringLiteral("datei")) {
        // A recording opened in a chart window of its own.
        QFile datei(dir.filePath(QStringLiteral("a.csv")));
        QVERIFY(datei.open(QIODevice::WriteOnly));
        datei.write(bxsession::kopfzeile(anz) + '\n');
        datei.close();
        f = w.werkzeuge()->verlauf()->aufzeichnung_oeffnen(datei.fileName());
    } else {
        f = w.werkzeuge()->anleitung_zeigen();
    }
    QVERIFY(f);
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QApplication::processEvents();

    const QRect frei = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect platz = f->frameGeometry();
    const QRect panel = w.frameGeometry();
    const auto zeigen = [&] {
        return QStringLiteral("window %1, panel %2, free %3")
            .arg(QStringLiteral("%1,%2 %3x%4").arg(platz.x()).arg(platz.y()).arg(platz.width()).arg(platz.height()),
                 QStringLiteral("%1,%2 %3x%4").arg(panel.x()).arg(panel.y()).arg(panel.width()).arg(panel.height()),
                 QStringLiteral("%1x%2").arg(frei.width()).arg(frei.height()));
    };
    QVERIFY2(frei.contains(platz), qPrintable(zeigen()));
    QVERIFY2(frei.contains(panel), qPrintable(zeigen()));
    // A window of reasonable size, not squeezed to nothing.
    QVERIFY2(platz.width() >= 400 && platz.height() >= 300, qPrintable(zeigen()));
    QVERIFY2(!platz.intersects(global(w.b_alle_aus)), qPrintable(zeigen()));
    for (int n = 1; n <= 8 * anz; ++n) {
        QVERIFY(w.lampen[std::size_t(n)]);
        QVERIFY2(!platz.intersects(global(w.lampen[std::size_t(n)])),
                 qPrintable(QStringLiteral("E%1: ").arg(n) + zeigen()));
    }
    QVERIFY2(!platz.intersects(panel), qPrintable(zeigen()));

    if (const QString ordner = qEnvironmentVariable("BXUSB_BILDER"); !ordner.isEmpty()) {
        const QPixmap bild = QGuiApplication::primaryScreen()->grabWindow(0);
        QVERIFY(bild.save(QDir(ordner).filePath(QStringLiteral("platz-%1-%2.png").arg(welches).arg(anz))));
    }
}

int main(int argc, char **argv)
{
    // The test's own X server at the size of a small laptop's screen; the
    // taskbar's strip is announced as a window manager does.
    // Without -noreset the server would forget the work area when xprop,
    // its only client then, disconnects.
    XServer x(QStringLiteral("%1x%2x24").arg(breite).arg(hoehe), {QStringLiteral("-noreset")});
    if (x.display.isEmpty()) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    if (QProcess::execute(QStringLiteral("xprop"),
                          {QStringLiteral("-display"), x.display, QStringLiteral("-root"), QStringLiteral("-f"),
                           QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"), QStringLiteral("-set"),
                           QStringLiteral("_NET_WORKAREA"),
                           QStringLiteral("0, 0, %1, %2").arg(breite).arg(hoehe - leiste)})
        != 0) {
        std::fprintf(stderr, "xprop failed\n");
        return 1;
    }
    qputenv("DISPLAY", x.display.toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    einstellungen_umlenken();
    TstFensterplatz t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_fensterplatz.moc"

// The panel's command line: read in-process, applied to a real window, and
// given to the built program, also where there is no display at all.

#include "tests/support/box_watcher.h"
#include "tests/support/fenster.h"
#include "tests/support/programme.h"
#include "tests/support/prozess_helpers.h"
#include "version.h"

#include "app/kommandozeile.h"
#include "record/aufzeichnung.h"
#include "window/unit1.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>

using namespace bxwindow;
#endif

namespace {

// A port number that stands for no device: the ports folder is empty and
// neither fallback exists (checked where it is used).
constexpr int leerer_port = 9;

QStringList aufruf(const QString &zeile)
{
    return QStringList {QStringLiteral("bautrix-usb")} + zeile.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

using Ergebnis = Prozessergebnis;

// Runs the built program where there is no display, as on a text console or
// over ssh: no DISPLAY, no WAYLAND_DISPLAY and no QT_QPA_PLATFORM.
Ergebnis ohne_bildschirm(const QStringList &args)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    return ausfuehren(QStringLiteral(BXUSB_PATH), args, 20000, env);
}

// The lines of a program's output; an empty output has none.
QList<QByteArray> zeilen(const QByteArray &text)
{
    QList<QByteArray> z = text.split('\n');
    if (z.constLast().isEmpty())
        z.removeLast();
    return z;
}

} // namespace

class TestKommandozeile : public QObject {
    Q_OBJECT

private slots:
    void aufzeichnung_data();
    void aufzeichnung();
    void aufzeichnung_roher_name_data();
    void aufzeichnung_roher_name();
    void lesen_data();
    void lesen();
    void falsch_data();
    void falsch();
    void modell();
    void aufzeichnung_format_data();
    void aufzeichnung_format();
    void bruecke_data();
    void bruecke();
    void programm_falsch_data();
    void programm_falsch();
    void programm_hilfe_data();
    void programm_hilfe();
    void programm_version_data();
    void programm_version();
    void kein_bildschirm_data();
    void kein_bildschirm();
    void anwenden_data();
    void anwenden();
    void kopf_data();
    void kopf();
    void verbinden_data();
    void verbinden();
};

void TestKommandozeile::lesen_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<int>("port");  // 0: not given
    QTest::addColumn<int>("port2"); // 0: not given
    QTest::addColumn<bool>("verbinden");
    QTest::addColumn<bool>("plattform");

    QTest::newRow("nothing") << "" << 0 << 0 << false << false;
    QTest::newRow("--port") << "--port 3" << 3 << 0 << false << false;
    QTest::newRow("--port=") << "--port=7" << 7 << 0 << false << false;
    QTest::newRow("lowest") << "--port 1" << 1 << 0 << false << false;
    QTest::newRow("highest") << "--port 9" << 9 << 0 << false << false;
    QTest::newRow("--port2") << "--port2 4" << 0 << 4 << false << false;
    QTest::newRow("--connect") << "--connect" << 0 << 0 << true << false;
    QTest::newRow("all") << "--port 2 --port2 5 --connect" << 2 << 5 << true << false;
    QTest::newRow("-platform") << "-platform offscreen --port 8" << 8 << 0 << false << true;
}

void TestKommandozeile::lesen()
{
    QFETCH(QString, zeile);
    QFETCH(int, port);
    QFETCH(int, port2);
    QFETCH(bool, verbinden);
    QFETCH(bool, plattform);

    const Kommandozeile k = lese_kommandozeile(aufruf(zeile));
    QVERIFY2(!k.beenden, qPrintable(k.ausgabe));
    QCOMPARE(k.port.value_or(0), port);
    QCOMPARE(k.port2.value_or(0), port2);
    QCOMPARE(k.verbinden, verbinden);
    QCOMPARE(k.plattform, plattform);
}

void TestKommandozeile::falsch_data()
{
    QTest::addColumn<QString>("zeile");
    // What the one line has to name, so the user sees what was wrong.
    QTest::addColumn<QString>("genannt");

    QTest::newRow("--port 0") << "--port 0"
                              << "--port";
    QTest::newRow("--headless without --port") << "--headless"
                                               << "--headless braucht --port";
    QTest::newRow("--headless with --port2 only") << "--headless --port2 3"
                                                  << "--headless braucht --port";
    QTest::newRow("--sequence without --headless") << "--port 2 --sequence a.txt"
                                                   << "--sequence gilt nur mit --headless";
    QTest::newRow("--sequence twice") << "--headless --port 2 --sequence a.txt --sequence b.txt"
                                      << "--sequence darf nur einmal stehen";
    QTest::newRow("--port 10") << "--port 10"
                               << "--port";
    QTest::newRow("--port 12") << "--port 12"
                               << "--port";
    QTest::newRow("--port -1") << "--port=-1"
                               << "--port";
    QTest::newRow("--port x") << "--port x"
                              << "--port";
    QTest::newRow("--port 3x") << "--port 3x"
                               << "--port";
    QTest::newRow("--port empty") << "--port="
                                  << "--port";
    QTest::newRow("--port2 0") << "--port2 0"
                               << "--port2";
    QTest::newRow("--port2 x") << "--port 3 --port2 x"
                               << "--port2";
    QTest::newRow("no value") << "--port"
                              << "--port";
    QTest::newRow("unknown") << "--frob"
                             << "--frob";
    QTest::newRow("argument") << "COM3"
                              << "COM3";
    QTest::newRow("flag with value") << "--connect=1"
                                     << "--connect";
    // A second value would silently win over the first.
    QTest::newRow("--port twice") << "--port 2 --port 6"
                                  << "--port";
    QTest::newRow("--port twice, with =") << "--port=2 --port 2"
                                          << "--port";
    QTest::newRow("--port2 twice") << "--port2 4 --port 3 --port2 5"
                                   << "--port2";
    QTest::newRow("--record twice") << "--record a.csv --record b.csv"
                                    << "--record";
    // Read before the panel's options, so only as the first.
    QTest::newRow("--workbook not first") << "--port 2 --workbook a.csv"
                                          << "--workbook muss die erste Option sein";
    QTest::newRow("--force without --record") << "--force --port 2"
                                              << "--force";
    QTest::newRow("--record-header unknown") << "--record-header Namen"
                                             << "--record-header erwartet codes oder names, nicht \"Namen\"";
    QTest::newRow("--record-header without a value") << "--record-header"
                                                     << "--record-header";
    QTest::newRow("--record-header twice") << "--record-header names --record-header codes"
                                           << "--record-header";
    QTest::newRow("--model without a file") << "--model /nicht/da.json"
                                            << "--model: Modell /nicht/da.json: Datei nicht gefunden";
    QTest::newRow("--model a folder") << "--model /"
                                      << "--model: Modell /: keine gewöhnliche Datei";
    QTest::newRow("--model twice") << "--model a.json --model b.json"
                                   << "--model darf nur einmal stehen";
    QTest::newRow("--append without --record") << "--append --port 2"
                                               << "--append gilt nur mit --record";
    QTest::newRow("--append with --force") << "--record a.csv --append --force"
                                           << "--append und --force schließen einander aus";
    QTest::newRow("--record-format without --record") << "--record-format excel"
                                                      << "--record-format gilt nur mit --record";
    QTest::newRow("--record-format unknown") << "--record a.csv --record-format tabelle"
                                             << "--record-format erwartet standard oder excel, nicht \"tabelle\"";
    QTest::newRow("--record-format twice") << "--record a.csv --record-format excel --record-format standard"
                                           << "--record-format darf nur einmal stehen";
    QTest::newRow("--bridge-port x") << "--bridge-port x"
                                     << "--bridge-port";
    QTest::newRow("--bridge-port below 1024") << "--bridge-port 80"
                                              << "--bridge-port";
    QTest::newRow("--bridge-port too high") << "--bridge-port 65536"
                                            << "--bridge-port";
    QTest::newRow("--bridge-port twice") << "--bridge-port 9000 --bridge-port 9001"
                                         << "--bridge-port";
}

void TestKommandozeile::aufzeichnung_format_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<bool>("excel");
    QTest::addColumn<bool>("fortsetzen");
    QTest::newRow("--record") << "--record a.csv" << false << false;
    QTest::newRow("standard") << "--record a.csv --record-format standard" << false << false;
    QTest::newRow("excel") << "--record a.csv --record-format excel" << true << false;
    QTest::newRow("excel=, --append") << "--record-format=excel --append --record a.csv" << true << true;
    QTest::newRow("--append") << "--record a.csv --append" << false << true;
}

void TestKommandozeile::aufzeichnung_format()
{
    QFETCH(QString, zeile);
    QFETCH(bool, excel);
    QFETCH(bool, fortsetzen);
    const Kommandozeile k = lese_kommandozeile(aufruf(zeile));
    QVERIFY2(!k.beenden, qPrintable(k.ausgabe));
    QCOMPARE(k.format == bxsession::Csvformat::excel, excel);
    QCOMPARE(k.fortsetzen, fortsetzen);
    QVERIFY(!k.ueberschreiben);
}

// The bridge is off unless asked for, at its documented port unless told.
void TestKommandozeile::bruecke_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<bool>("an");
    QTest::addColumn<int>("port");
    QTest::newRow("nothing") << "" << false << 8769;
    QTest::newRow("--bridge") << "--bridge" << true << 8769;
    QTest::newRow("--bridge-port") << "--bridge --bridge-port 9123" << true << 9123;
    QTest::newRow("port for the menu") << "--bridge-port 1024" << false << 1024;
}

void TestKommandozeile::bruecke()
{
    QFETCH(QString, zeile);
    QFETCH(bool, an);
    QFETCH(int, port);
    const Kommandozeile k = lese_kommandozeile(aufruf(zeile));
    QVERIFY2(!k.beenden, qPrintable(k.ausgabe));
    QCOMPARE(k.bruecke, an);
    QCOMPARE(int(k.bruecke_port), port);
}

void TestKommandozeile::falsch()
{
    QFETCH(QString, zeile);
    QFETCH(QString, genannt);

    const Kommandozeile k = lese_kommandozeile(aufruf(zeile));
    QVERIFY(k.beenden);
    QCOMPARE(k.exit_code, exit_aufruf);
    QVERIFY2(!k.ausgabe.contains(QLatin1Char('\n')), qPrintable(k.ausgabe));
    QVERIFY2(k.ausgabe.contains(genannt), qPrintable(k.ausgabe));
}

// The example's model, read at the command line already.
void TestKommandozeile::modell()
{
    const Kommandozeile k = lese_kommandozeile(QStringList {QStringLiteral("bautrix-usb"), QStringLiteral("--model"),
                                                            QStringLiteral(BEISPIELE_DIR "/aufzug.json")});
    QVERIFY2(!k.beenden, qPrintable(k.ausgabe));
    QVERIFY(k.modell);
    QCOMPARE(k.modell->motor_name(1), QStringLiteral("Kabine"));
    QCOMPARE(k.modell->motoren[1].stop_r, 1);
    QVERIFY(!lese_kommandozeile(QStringList {QStringLiteral("bautrix-usb")}).modell);
}

void TestKommandozeile::programm_falsch_data()
{
    falsch_data();
}

// The built program answers a wrong value with one line on standard error and
// exit code 2, before it needs a display.
void TestKommandozeile::programm_falsch()
{
    QFETCH(QString, zeile);
    QFETCH(QString, genannt);

    const Ergebnis e = ohne_bildschirm(aufruf(zeile).mid(1));
    QCOMPARE(e.exit_code, exit_aufruf);
    QCOMPARE(e.out, QByteArray());
    const QList<QByteArray> z = zeilen(e.err);
    QCOMPARE(z.size(), 1);
    QVERIFY2(QString::fromLocal8Bit(z.constFirst()).contains(genannt), z.constFirst().constData());
}

void TestKommandozeile::programm_hilfe_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << "--help";
    QTest::newRow("-h") << "-h";
}

void TestKommandozeile::programm_hilfe()
{
    QFETCH(QString, option);

    const Ergebnis e = ohne_bildschirm({option});
    QCOMPARE(e.exit_code, 0);
    QCOMPARE(e.err, QByteArray());
    const QString text = QString::fromLocal8Bit(e.out);
    for (const char *genannt : {"--port <n>", "--port2 <n>", "--connect", "--help", "--version"})
        QVERIFY2(text.contains(QLatin1String(genannt)), genannt);
    // Qt's own option is accepted, but it is not the panel's to explain.
    QVERIFY(!text.contains(QLatin1String("platform")));
}

void TestKommandozeile::programm_version_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("--version") << "--version";
    QTest::newRow("-v") << "-v";
}

void TestKommandozeile::programm_version()
{
    QFETCH(QString, option);

    const Ergebnis e = ohne_bildschirm({option});
    QCOMPARE(e.exit_code, 0);
    QCOMPARE(e.err, QByteArray());
    QCOMPARE(e.out, QByteArrayLiteral("bautrix-usb " BXUSB_VERSION "\n"));
}

void TestKommandozeile::kein_bildschirm_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::newRow("nothing") << "";
    QTest::newRow("--port") << "--port 3";
    QTest::newRow("--port2") << "--port2 4";
    QTest::newRow("--connect") << "--port 1 --port2 4 --connect";
}

// Without a display the program says so in one line and exits 1, instead of
// Qt's abort; valid options get this far, past the check of the command line.
void TestKommandozeile::kein_bildschirm()
{
    QFETCH(QString, zeile);
#if !defined(Q_OS_UNIX) || defined(Q_OS_DARWIN)
    QSKIP("only X11 and Wayland systems can lack a display");
#endif
    const Ergebnis e = ohne_bildschirm(aufruf(zeile).mid(1));
    QCOMPARE(e.exit_code, exit_kein_bildschirm);
    QCOMPARE(e.out, QByteArray());
    const QList<QByteArray> z = zeilen(e.err);
    QCOMPARE(z.size(), 1);
    QVERIFY2(z.constFirst().contains("DISPLAY") && z.constFirst().contains("WAYLAND_DISPLAY"),
             z.constFirst().constData());
}

void TestKommandozeile::anwenden_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<int>("port");  // 0: the field keeps its value
    QTest::addColumn<int>("port2"); // 0: the field keeps its value, one interface

    QTest::newRow("nothing") << "" << 0 << 0;
    QTest::newRow("--port") << "--port 4" << 4 << 0;
    QTest::newRow("--port2") << "--port2 6" << 0 << 6;
    QTest::newRow("both") << "--port 9 --port2 1" << 9 << 1;
}

// The presets land in the fields, and --port2 leaves the window as revealing
// the option and clicking it would.
void TestKommandozeile::anwenden()
{
    QFETCH(QString, zeile);
    QFETCH(int, port);
    QFETCH(int, port2);

    Pultfenster unberuehrt;
    unberuehrt.show();
    // The same window set up by hand: "Z" reveals the option, a click checks it.
    Pultfenster von_hand;
    von_hand.show();
    if (port2) {
        von_hand.e_exKeyPress(QLatin1Char(TF_BXUSB::freigabe_zeichen));
        QVERIFY(von_hand.CheckBox1->isVisible());
        QTest::mouseClick(von_hand.CheckBox1, Qt::LeftButton);
        QVERIFY(von_hand.CheckBox1->isChecked());
    }

    Pultfenster fenster;
    fenster.show();
    const Kommandozeile k = lese_kommandozeile(aufruf(zeile));
    QVERIFY(!k.beenden);
    kommandozeile_anwenden(k, fenster);

    QCOMPARE(fenster.SpE_pnr->value(), port ? port : unberuehrt.SpE_pnr->value());
    QCOMPARE(fenster.SpE_2pnr->value(), port2 ? port2 : unberuehrt.SpE_2pnr->value());
    QCOMPARE(fenster.CheckBox1->isVisible(), bool(port2));
    QCOMPARE(fenster.CheckBox1->isChecked(), bool(port2));
    QCOMPARE(fenster.SpE_2pnr->isVisible(), bool(port2));
    QCOMPARE(fenster.size(), von_hand.size());
    QCOMPARE(fenster.size() != unberuehrt.size(), bool(port2));
    QVERIFY(!fenster.verbunden);
}

void TestKommandozeile::kopf_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<bool>("namen");
    QTest::newRow("nothing") << "" << false;
    QTest::newRow("codes") << "--record-header codes" << false;
    QTest::newRow("names") << "--record-header names" << true;
    QTest::newRow("names=, with --record") << "--record-header=names --record aufzeichnung.csv" << true;
}

// --record-header names reaches the program's recorder, for a recording
// of the command line's and of the menu's alike; without it the codes.
void TestKommandozeile::kopf()
{
    QFETCH(QString, zeile);
    QFETCH(bool, namen);
    QTemporaryDir dir;
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto zurueck = qScopeGuard([] { QDir::setCurrent(QDir::tempPath()); });
    const Kommandozeile k = lese_kommandozeile(aufruf(zeile));
    QVERIFY2(!k.beenden, qPrintable(k.ausgabe));
    QCOMPARE(k.kopf_namen, namen);
    Pultfenster fenster;
    QVERIFY(kommandozeile_anwenden(k, fenster));
    QCOMPARE(fenster.aufzeichnung()->kopf_mit_namen(), namen);
    fenster.aufzeichnung_beenden();
}

void TestKommandozeile::verbinden_data()
{
    QTest::addColumn<QString>("zeile");
    QTest::addColumn<bool>("verbinden");

    const QString port = QStringLiteral("--port %1").arg(leerer_port);
    QTest::newRow("--connect") << port + QStringLiteral(" --connect") << true;
    QTest::newRow("two, --connect") << port + QStringLiteral(" --port2 2 --connect") << true;
    QTest::newRow("without") << port << false;
}

// --connect connects once the event loop runs, as a click on "Port öffnen"
// would: against no device it raises the very box the click raises.
void TestKommandozeile::verbinden()
{
    QFETCH(QString, zeile);
    QFETCH(bool, verbinden);

    for (const QString &geraet : {QStringLiteral("/dev/ttyUSB%1"), QStringLiteral("/dev/ttyACM%1")}) {
        if (QFile::exists(geraet.arg(leerer_port - 1)))
            QSKIP("this machine has a device for the test's empty port number");
    }
    QTemporaryDir konfiguration;
    QVERIFY(konfiguration.isValid());
    const QByteArray vorher = qgetenv("XDG_CONFIG_HOME");
    const bool war_gesetzt = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(konfiguration.path()));
    const auto zurueck
        = qScopeGuard([&] { war_gesetzt ? qputenv("XDG_CONFIG_HOME", vorher) : qunsetenv("XDG_CONFIG_HOME"); });

    // What a click raises, for comparison.
    QList<ShownBox> vom_klick;
    {
        BoxWatcher watcher;
        Pultfenster von_hand;
        von_hand.show();
        von_hand.SpE_pnr->setValue(leerer_port);
        QTest::mouseClick(von_hand.b_oeffnen, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), 1, 10000);
        vom_klick = watcher.boxes;
    }
    QCOMPARE(vom_klick.size(), 1);

    BoxWatcher watcher;
    Pultfenster fenster;
    fenster.show();
    const Kommandozeile k = lese_kommandozeile(aufruf(zeile));
    QVERIFY(!k.beenden);
    kommandozeile_anwenden(k, fenster);
    // Nothing happens before the event loop runs.
    QCOMPARE(watcher.boxes.size(), 0);

    if (verbinden) {
        QTRY_COMPARE_WITH_TIMEOUT(watcher.boxes.size(), 1, 10000);
        QCOMPARE(watcher.boxes.constFirst().text, vom_klick.constFirst().text);
        QCOMPARE(watcher.boxes.constFirst().informative, vom_klick.constFirst().informative);
        QCOMPARE(watcher.boxes.constFirst().icon, vom_klick.constFirst().icon);
    } else {
        // Bounded, so a connect that should not happen has the time to show.
        QTest::qWait(300);
        QCOMPARE(watcher.boxes.size(), 0);
    }
    QVERIFY(!fenster.verbunden);
}

// --record refuses an existing file unless --force is given, and the
// recording it asks for is under way once the window has the command line.
void TestKommandozeile::aufzeichnung_data()
{
    QTest::addColumn<bool>("vorhanden");
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("angenommen");
    QTest::newRow("new file") << false << false << true;
    QTest::newRow("existing file") << true << false << false;
    QTest::newRow("existing file, --force") << true << true << true;
}

void TestKommandozeile::aufzeichnung()
{
    QFETCH(bool, vorhanden);
    QFETCH(bool, force);
    QFETCH(bool, angenommen);
    QTemporaryDir dir;
    const QString datei = dir.filePath(QStringLiteral("messung.csv"));
    if (vorhanden) {
        QFile f(datei);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("alt\n");
    }
    QStringList args {QStringLiteral("bautrix-usb"), QStringLiteral("--record"), datei};
    if (force)
        args << QStringLiteral("--force");
    const Kommandozeile k = lese_kommandozeile(args);
    QCOMPARE(k.beenden, !angenommen);
    if (!angenommen) {
        QCOMPARE(k.exit_code, exit_aufruf);
        QVERIFY2(k.ausgabe.contains(QLatin1String("--force")), qPrintable(k.ausgabe));
        QVERIFY(!k.ausgabe.contains(QLatin1Char('\n')));
        QFile f(datei);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("alt\n"));
        return;
    }
    QCOMPARE(k.aufzeichnung, datei);
    Pultfenster fenster;
    QVERIFY(kommandozeile_anwenden(k, fenster));
    QVERIFY(fenster.aufzeichnung()->laeuft());
}

// A file name that is not valid UTF-8 is recorded to byte for byte: no
// QString holds it faithfully, so it must not pass through one.
void TestKommandozeile::aufzeichnung_roher_name_data()
{
    QTest::addColumn<bool>("mit_gleich");
    QTest::newRow("--record NAME") << false;
    QTest::newRow("--record=NAME") << true;
}

void TestKommandozeile::aufzeichnung_roher_name()
{
    QFETCH(bool, mit_gleich);
#ifndef BX_POSIX
    // (The portable build's writer opens files by QString, as there.)
    QSKIP("file names are UTF-16 here");
#else
    QTemporaryDir dir;
    const QByteArray name = QFile::encodeName(dir.path()) + "/mess\xff\xfe-\xe4.csv";
    QList<QByteArray> args {"bautrix-usb"};
    if (mit_gleich)
        args << "--record=" + name;
    else
        args << "--record" << name;
    const Kommandozeile k = lese_kommandozeile(args);
    QVERIFY2(!k.beenden, qPrintable(k.ausgabe));
    QCOMPARE(k.aufzeichnung_roh, name);
    // The decoded name is another one: that is why the bytes are kept.
    QVERIFY(QFile::encodeName(k.aufzeichnung) != name);

    {
        Pultfenster fenster;
        QVERIFY(kommandozeile_anwenden(k, fenster));
        QVERIFY(fenster.aufzeichnung()->laeuft());
        fenster.aufzeichnung()->neue_verbindung(1);
        fenster.aufzeichnung_beenden();
    }
    QFile f;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY2(fd >= 0, name.constData());
    QVERIFY(f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(f.readAll(), Aufzeichnung::kopfzeile(1) + "\n");
    QVERIFY(!QFile::exists(k.aufzeichnung));
    // QTemporaryDir cannot name it either.
    QCOMPARE(::unlink(name.constData()), 0);
#endif
}

QTEST_MAIN(TestKommandozeile)
#include "tst_kommandozeile.moc"

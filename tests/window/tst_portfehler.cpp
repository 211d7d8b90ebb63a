// What every view says of a port that cannot be had or gives no valid
// reply: the window's box, the control socket's reply and the window-less
// mode's line, each with the same German text below the same headline.
// Real ports wherever this system lets us make the case; missing rights,
// which root never lacks, through a port instance that refuses as the port
// layer does.

#include "tests/support/box_watcher.h"
#include "tests/support/fenster.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/steuer_client.h"
#include "tests/support/window_helpers.h"

#include "control/steuerserver.h"
#include "headless/fensterlos.h"
#include "port/port.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Refuses every open for want of rights on a dialout device, as the port
// layer does for a user outside that group.
class OhneRechte final : public port::Instance {
public:
    int opencom(const char *) override { return 0; }
    void dtr(int) override { }
    bool sendstring(const char *) override { return false; }
    int lesen(char *, int) override { return 0; }
    void clearbuffer() override { }
    void closecom() override { }
    void waitForInput(int) override { }
    bool vanished() const override { return false; }
    QString device() const override { return QStringLiteral("/dev/ttyUSB0"); }
    QString failureReason() const override { return QStringLiteral("keine Berechtigung"); }
    bool accessDenied() const override { return true; }
    QString deviceGroup() const override { return QStringLiteral("dialout"); }
};

const QString nachsehen = QStringLiteral("Vielleicht ist das Gerät kein solches Interface; sonst Kabel und "
                                         "Stromversorgung prüfen.");

} // namespace

class TestPortfehler : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void meldungen_data();
    void meldungen();
    void belegterPortScheitertSofort();
    void boxOhneRechteWieGesehen();

private:
    // Sets up the row's case; returns what the views must say below the
    // headline, with %1 for the device and %2 for the holder's process id.
    QString aufbauen(const QString &fall);
    QString mit_werten(QString text) const;

    std::unique_ptr<sim::SimProcess> m_sim;
    std::unique_ptr<QProcess> m_halter;
    QString m_geraet;
    // The number in the port field; the simulator's line is COM2.
    int m_pnr = 2;
    std::unique_ptr<QTemporaryDir> m_datei;
};

void TestPortfehler::init()
{
    m_sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(m_sim);
    m_geraet = port::deviceForPort(2);
    m_pnr = 2;
}

void TestPortfehler::cleanup()
{
    port::setInstance(1, nullptr);
    if (m_halter) {
        m_halter->closeWriteChannel();
        m_halter->waitForFinished(5000);
        m_halter.reset();
    }
    m_sim.reset();
    m_datei.reset();
}

QString TestPortfehler::aufbauen(const QString &fall)
{
    if (fall == QStringLiteral("keine Rechte")) {
        port::setInstance(1, std::make_unique<OhneRechte>());
        m_geraet = QStringLiteral("/dev/ttyUSB0");
        return QStringLiteral("COM2 = %1: keine Berechtigung (Gruppe „dialout“).\n"
                              "Abhilfe: sudo usermod -aG dialout \"$USER\", danach ab- und wieder anmelden.");
    }
    if (fall == QStringLiteral("brltty")) {
        // No lock file, no flock, no exclusive mode: only its open file
        // tells that it is there.
        m_halter = std::make_unique<QProcess>();
        m_halter->start(QStringLiteral(PORT_HOLDER_PATH),
                        {QStringLiteral("--open"), m_geraet, QStringLiteral("brltty")});
        if (!m_halter->waitForReadyRead(5000) || m_halter->readLine().trimmed() != "held")
            return QStringLiteral("(kein Halter)");
        return QStringLiteral("COM2 = %1: wird schon von einem anderen Programm benutzt (brltty, Prozess %2).\n"
                              "brltty (für Braillezeilen) belegt USB-Seriell-Adapter. Ohne Braillezeile: "
                              "sudo systemctl mask --now brltty-udev.service brltty.service, "
                              "dann den Adapter neu einstecken.");
    }
    if (fall == QStringLiteral("kein Gerät")) {
        QFile::remove(port::portsFolder() + QStringLiteral("/com2"));
        QFile::link(QStringLiteral("/dev/ttyUSB97"), port::portsFolder() + QStringLiteral("/com2"));
        m_geraet = QStringLiteral("/dev/ttyUSB97");
        return QStringLiteral("COM2 = %1: Gerät nicht vorhanden");
    }
    if (fall == QStringLiteral("Adapter an COM2")) {
        // The one adapter is at 2, the field says 3: the box names the
        // device there is, and the number to enter.
        m_pnr = 3;
        return QStringLiteral("COM3: kein Gerät gefunden, gesucht:\n%3\n/dev/ttyUSB2\n/dev/ttyACM2\n"
                              "gefunden: COM2 = %1\nAbhilfe: als Portnummer 2 eintragen.");
    }
    if (fall == QStringLiteral("kein Treiber")) {
        // The node of a USB-serial adapter that is not there: no driver
        // answers for its number.
        m_datei = std::make_unique<QTemporaryDir>();
        m_geraet = m_datei->filePath(QStringLiteral("ttyUSB250"));
        if (::mknod(QFile::encodeName(m_geraet).constData(), S_IFCHR | 0660, makedev(188, 250)) != 0)
            return {};
        QFile::remove(port::portsFolder() + QStringLiteral("/com2"));
        QFile::link(m_geraet, port::portsFolder() + QStringLiteral("/com2"));
        return QStringLiteral("COM2 = %1: kein Treiber für das Gerät, oder nichts angeschlossen");
    }
    if (fall == QStringLiteral("keine Leitung")) {
        m_datei = std::make_unique<QTemporaryDir>();
        m_geraet = m_datei->filePath(QStringLiteral("datei"));
        QFile f(m_geraet);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        QFile::remove(port::portsFolder() + QStringLiteral("/com2"));
        QFile::link(m_geraet, port::portsFolder() + QStringLiteral("/com2"));
        return QStringLiteral("COM2 = %1: kein serielles Gerät");
    }
    if (fall == QStringLiteral("stumm")) {
        m_sim->control(QStringLiteral("fault 2 silent"));
        return QStringLiteral("COM2 = %1: keine gültige Antwort in 2,5 s, nichts empfangen.\n") + nachsehen;
    }
    if (fall == QStringLiteral("Unsinn")) {
        m_sim->control(QStringLiteral("fault 2 garbage"));
        return QStringLiteral("COM2 = %1: keine gültige Antwort in 2,5 s, 3 Bytes empfangen: 23 3F 21 („#?!“).\n")
            + nachsehen;
    }
    return {};
}

QString TestPortfehler::mit_werten(QString text) const
{
    text.replace(QStringLiteral("%1"), m_geraet);
    if (m_halter)
        text.replace(QStringLiteral("%2"), QString::number(m_halter->processId()));
    text.replace(QStringLiteral("%3"), port::portsFolder() + QStringLiteral("/com3"));
    return text;
}

void TestPortfehler::meldungen_data()
{
    QTest::addColumn<QString>("fall");
    QTest::addColumn<QString>("ueberschrift");
    const QString falscher_port = QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?");
    const QString reagiert_nicht = QStringLiteral("Interface reagiert nicht! Stromversorgung ok?");
    QTest::newRow("keine Rechte") << "keine Rechte" << falscher_port;
    QTest::newRow("von brltty gehalten") << "brltty" << falscher_port;
    QTest::newRow("kein Gerät") << "kein Gerät" << falscher_port;
    QTest::newRow("Adapter an anderer Nummer") << "Adapter an COM2" << falscher_port;
    QTest::newRow("kein Treiber") << "kein Treiber" << falscher_port;
    QTest::newRow("keine serielle Leitung") << "keine Leitung" << falscher_port;
    QTest::newRow("stumm") << "stumm" << reagiert_nicht;
    QTest::newRow("Unsinn") << "Unsinn" << reagiert_nicht;
}

void TestPortfehler::meldungen()
{
    QFETCH(QString, fall);
    QFETCH(QString, ueberschrift);
    if (fall == QStringLiteral("kein Treiber") && ::geteuid() != 0)
        QSKIP("a device node can only be made as root");
    const QString hinweis = mit_werten(aufbauen(fall));
    QVERIFY(!hinweis.isEmpty());

    // The window: the box keeps its headline and button, the text below
    // says what was found.
    {
        Pultfenster w;
        w.show();
        w.SpE_pnr->setValue(m_pnr);
        BoxWatcher boxes;
        QVERIFY(verbinde(w));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes.first().text, ueberschrift);
        QCOMPARE(boxes.boxes.first().buttons, QStringList {QStringLiteral("&Abbrechen")});
        QCOMPARE(boxes.boxes.first().informative, hinweis);
        QVERIFY(!w.verbunden);
    }

    // The control socket: the same headline as "message", the rest as "detail".
    {
        Pultteil teil;
        QTemporaryDir ordner;
        bxcontrol::Steuerserver server(teil.pult.sitzung(), ordner.filePath(QStringLiteral("control")));
        QVERIFY(server.starten());
        Steuerclient_test c;
        QVERIFY(c.verbinden(ordner.filePath(QStringLiteral("control"))));
        const QJsonObject r = c.anfrage(QStringLiteral(R"({"cmd":"connect","port":%1})").arg(m_pnr).toUtf8(), 10000);
        QCOMPARE(r.value(QLatin1String("ok")), QJsonValue(false));
        QCOMPARE(r.value(QLatin1String("message")).toString(), ueberschrift);
        QCOMPARE(r.value(QLatin1String("detail")).toString(), hinweis);
    }

    // The window-less mode: one line, the headline first.
    {
        Pultteil teil;
        QStringList zeilen;
        bxheadless::Fensterlos::Vorgaben vorgaben;
        vorgaben.pnr = m_pnr;
        bxheadless::Fensterlos f(teil.pult.sitzung(), teil.pult.aufzeichnung(), vorgaben,
                                 [&zeilen](const QString &z) { zeilen << z; });
        QSignalSpy aufgegeben(&f, &bxheadless::Fensterlos::aufgeben);
        QString fehler;
        QVERIFY(f.starten(&fehler));
        QVERIFY(aufgegeben.wait(10000));
        QVERIFY(!zeilen.isEmpty());
        QCOMPARE(zeilen.last(),
                 QStringLiteral("bautrix-usb: ") + ueberschrift + QLatin1Char(' ')
                     + QString(hinweis).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
}

void TestPortfehler::belegterPortScheitertSofort()
{
    // A test that expects to connect, but finds its port taken by another
    // program, fails there and says why, instead of waiting on a box that
    // nobody closes until the test runner gives up.
    m_halter = std::make_unique<QProcess>();
    m_halter->start(QStringLiteral(PORT_HOLDER_PATH), {QStringLiteral("--open"), m_geraet});
    QVERIFY(m_halter->waitForReadyRead(5000));
    Pultfenster w;
    w.show();
    w.SpE_pnr->setValue(2);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^Verbinden abgelehnt: Fehler beim Verbindungsaufbau, "
                                                           "falsche Portnummer\\? COM2 = .*: wird schon von einem "
                                                           "anderen Programm benutzt \\(port_holder, Prozess ")));
    QVERIFY(!verbinde(w, 60000));
    QVERIFY(!w.verbunden);
    QVERIFY(!QApplication::activeModalWidget());
}

void TestPortfehler::boxOhneRechteWieGesehen()
{
    // The box as a person sees it: every line of its text inside it, none
    // cut off. BXUSB_BILDER names a folder to keep the picture in
    // (docs/fehler-rechte.png).
    aufbauen(QStringLiteral("keine Rechte"));
    Pultfenster w;
    w.show();
    w.SpE_pnr->setValue(2);
    QImage bild;
    QString gelesen;
    QTimer nehmen;
    nehmen.setInterval(20);
    QObject::connect(&nehmen, &QTimer::timeout, &nehmen, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        box->activateWindow();
        // Its labels, laid out as shown.
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (label->text().isEmpty() || !label->isVisible())
                continue;
            gelesen += label->text() + QLatin1Char('\n');
            QVERIFY2(label->geometry().bottom() <= box->height() && label->geometry().right() <= box->width(),
                     qPrintable(label->text()));
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
        }
        bild = box->grab().toImage();
        box->reject();
    });
    nehmen.start();
    w.b_oeffnenClick();
    QTRY_VERIFY_WITH_TIMEOUT(!bild.isNull(), 10000);
    QVERIFY(gelesen.contains(QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?")));
    QVERIFY(gelesen.contains(QStringLiteral("sudo usermod -aG dialout \"$USER\"")));
    // Readable without scrolling: not wider than a small screen.
    QVERIFY2(bild.width() <= 800, qPrintable(QString::number(bild.width())));
    if (const QString ordner = qEnvironmentVariable("BXUSB_BILDER"); !ordner.isEmpty())
        QVERIFY(bild.save(QDir(ordner).filePath(QStringLiteral("fehler-rechte.png"))));
}

QTEST_MAIN(TestPortfehler)
#include "tst_portfehler.moc"

// The lines the loss box and the window-less mode say of a lost interface,
// and what every view says of a refused or silent port, word for word.

#include "session/meldungen.h"
#include "session/texte.h"

#include <QTest>

using bxsession::Fehler;
using bxsession::Notaus;
using bxsession::Verlustgrund;

// Declares Diagnose as a Qt metatype so that QTest::addColumn and QFETCH can carry it as a column
// of test data.
Q_DECLARE_METATYPE(bxsession::Diagnose)

class TestMeldungen : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the instance number, the device path, the reason, the command count, the
    // motors-off state and the whole expected sentence. An empty device path drops the " = path"
    // part, so row "keiner" starts "COM3:". A count of 1 gives "Befehl", while 0 and 21 give
    // "Befehlen". Each of the three motors-off states gets its own ending, and the two unconfirmed
    // ones ask for the motors to be checked.
    void verlust_data()
    {
        QTest::addColumn<int>("instanz");
        QTest::addColumn<QString>("geraet");
        QTest::addColumn<Verlustgrund>("grund");
        QTest::addColumn<int>("befehle");
        QTest::addColumn<Notaus>("notaus");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("ein Befehl")
            << 1 << "/dev/ttyUSB0" << Verlustgrund::schweigt << 1 << Notaus::bestaetigt
            << "1. Interface, COM3 = /dev/ttyUSB0: antwortet nicht mehr, nach 1 Befehl; Motoren aus (bestätigt)";
        QTest::newRow("keiner") << 2 << "" << Verlustgrund::verschwunden << 0 << Notaus::nicht_gesendet
                                << "2. Interface, COM3: Gerät verschwunden (abgesteckt?), nach 0 Befehlen; "
                                   "„Motoren aus“ hat das Interface nicht erreicht: Motoren prüfen!";
        QTest::newRow("mehrere") << 1 << "/dev/ttyACM1" << Verlustgrund::unsinn << 21 << Notaus::gesendet
                                 << "1. Interface, COM3 = /dev/ttyACM1: antwortet Unsinn, nach 21 Befehlen; "
                                    "„Motoren aus“ gesendet, aber nicht bestätigt: Motoren prüfen!";
    }

    void verlust()
    {
        QFETCH(int, instanz);
        QFETCH(QString, geraet);
        QFETCH(Verlustgrund, grund);
        QFETCH(int, befehle);
        QFETCH(Notaus, notaus);
        QFETCH(QString, erwartet);
        // The port number is fixed at 3, so every expected sentence names COM3, while instanz
        // alone sets the leading "1." or "2.".
        bxsession::Verlorenes v;
        v.instanz = instanz;
        v.pnr = 3;
        v.geraet = geraet;
        // The reason and the count are set together as one brace-initialized pair, in that order.
        v.verlust = {grund, befehle};
        v.notaus = notaus;
        QCOMPARE(verlust_text(v), erwartet);
    }

    // The rows share one Diagnose d and change only some of its fields from row to row, so each
    // row keeps what the rows before it left set. Reordering or deleting a row changes what the
    // next one tests. For example, inhaber_pid is set once and stays 812 for the three holder rows
    // after it.
    void port_hinweis_data()
    {
        QTest::addColumn<Fehler>("fehler");
        QTest::addColumn<bxsession::Diagnose>("diagnose");
        QTest::addColumn<QString>("erwartet");
        // Builds a Diagnose with only the device path and the reason set and every other field at
        // its default. The rows that start from it start from a clean state.
        const auto geraet = [](const QString &grund) {
            bxsession::Diagnose d;
            d.geraet = QStringLiteral("/dev/ttyUSB0");
            d.grund = grund;
            return d;
        };
        bxsession::Diagnose d = geraet(QStringLiteral("keine Berechtigung"));
        // A refused access with a known group leads to the remedy of adding the user to that
        // group. The uucp row below keeps this flag and changes only the group.
        d.zugriff_verweigert = true;
        d.gruppe = QStringLiteral("dialout");
        QTest::newRow("keine Rechte") << Fehler::falscher_port << d
                                      << "COM3 = /dev/ttyUSB0: keine Berechtigung (Gruppe „dialout“).\n"
                                         "Abhilfe: sudo usermod -aG dialout \"$USER\", danach ab- und wieder anmelden.";
        d.gruppe = QStringLiteral("uucp");
        QTest::newRow("keine Rechte, uucp, 2. Interface")
            << Fehler::falscher_port2 << d
            << "COM3 = /dev/ttyUSB0: keine Berechtigung (Gruppe „uucp“).\n"
               "Abhilfe: sudo usermod -aG uucp \"$USER\", danach ab- und wieder anmelden.";
        // With access not refused and the group root, the remedy is a udev rule that grants the
        // group access, not group membership.
        d.zugriff_verweigert = false;
        d.gruppe = QStringLiteral("root");
        QTest::newRow("nur für root") << Fehler::falscher_port << d
                                      << "COM3 = /dev/ttyUSB0: keine Berechtigung (Gruppe „root“, ohne Zugriff für "
                                         "die Gruppe).\nAbhilfe: eine udev-Regel mit GROUP=\"dialout\", "
                                         "MODE=\"0660\" für das Gerät.";
        // A template for the busy text, filled in with each holder's name. The holder name in
        // inhaber picks the remedy: brltty and ModemManager each get their own text, and any other
        // name, such as minicom, gets "<name> beenden".
        const QString belegt = QStringLiteral("wird schon von einem anderen Programm benutzt (%1, Prozess 812)");
        d = geraet(belegt.arg(QStringLiteral("brltty")));
        d.inhaber_pid = 812;
        d.inhaber = QStringLiteral("brltty");
        QTest::newRow("brltty") << Fehler::falscher_port << d
                                << "COM3 = /dev/ttyUSB0: wird schon von einem anderen Programm benutzt (brltty, "
                                   "Prozess 812).\nbrltty (für Braillezeilen) belegt USB-Seriell-Adapter. Ohne "
                                   "Braillezeile: sudo systemctl mask --now brltty-udev.service brltty.service, "
                                   "dann den Adapter neu einstecken.";
        d.grund = belegt.arg(QStringLiteral("ModemManager"));
        d.inhaber = QStringLiteral("ModemManager");
        QTest::newRow("ModemManager")
            << Fehler::falscher_port << d
            << "COM3 = /dev/ttyUSB0: wird schon von einem anderen Programm benutzt (ModemManager, Prozess 812).\n"
               "ModemManager prüft das Gerät als Modem. Abhilfe: sudo systemctl stop ModemManager, oder eine "
               "udev-Regel mit ENV{ID_MM_DEVICE_IGNORE}=\"1\" für das Gerät.";
        d.grund = belegt.arg(QStringLiteral("minicom"));
        d.inhaber = QStringLiteral("minicom");
        QTest::newRow("ein anderes Programm")
            << Fehler::falscher_port << d
            << "COM3 = /dev/ttyUSB0: wird schon von einem anderen Programm benutzt (minicom, Prozess 812).\n"
               "Abhilfe: minicom beenden, dann neu verbinden.";
        // Here both the reason and the holder lose the name, and the remedy falls back to ending
        // "the other program".
        d.grund = QStringLiteral("wird schon von einem anderen Programm benutzt (Prozess 812)");
        d.inhaber.clear();
        QTest::newRow("ein Programm ohne Namen")
            << Fehler::falscher_port << d
            << "COM3 = /dev/ttyUSB0: wird schon von einem anderen Programm benutzt (Prozess 812).\n"
               "Abhilfe: das andere Programm beenden, dann neu verbinden.";
        // An empty Diagnose means no device at all. The text then lists every searched place set
        // in port_hinweis(), one per line, followed by the no-device remedy.
        QTest::newRow("kein Gerät") << Fehler::falscher_port << bxsession::Diagnose {}
                                    << "COM3: kein Gerät gefunden, gesucht:\n/dev/ttyUSB2\n/dev/ttyACM2\n"
                                       "Kein serielles Gerät gefunden.\nAbhilfe: den Adapter einstecken, ein paar "
                                       "Sekunden warten, dann neu verbinden.";
        // Reasons the text does not recognize appear as given, with no remedy line after them.
        QTest::newRow("Gerät nicht vorhanden")
            << Fehler::falscher_port << geraet(QStringLiteral("Gerät nicht vorhanden"))
            << "COM3 = /dev/ttyUSB0: Gerät nicht vorhanden";
        QTest::newRow("keine Leitung") << Fehler::falscher_port << geraet(QStringLiteral("kein serielles Gerät"))
                                       << "COM3 = /dev/ttyUSB0: kein serielles Gerät";
        // Resets every field of the Diagnose. The wait of 2500 ms is written as "2,5 s" with a
        // decimal comma, and zero bytes received reads "nichts empfangen".
        d = geraet({});
        d.gewartet_ms = 2500;
        QTest::newRow("stumm") << Fehler::keine_antwort << d
                               << "COM3 = /dev/ttyUSB0: keine gültige Antwort in 2,5 s, nichts empfangen.\n"
                                  "Vielleicht ist das Gerät kein solches Interface; sonst Kabel und "
                                  "Stromversorgung prüfen.";
        // Received bytes are shown in hex and as text, and the CR and LF, which cannot be printed,
        // show as dots. Seven bytes received gives "7 Bytes".
        d.empfangen = 7;
        d.antwort = QByteArrayLiteral("Hallo\r\n");
        QTest::newRow("Unsinn") << Fehler::keine_antwort2 << d
                                << "COM3 = /dev/ttyUSB0: keine gültige Antwort in 2,5 s, 7 Bytes empfangen: "
                                   "48 61 6C 6C 6F 0D 0A („Hallo..“).\n"
                                   "Vielleicht ist das Gerät kein solches Interface; sonst Kabel und "
                                   "Stromversorgung prüfen.";
        // With 65 bytes counted but only 64 kept, the text says "mehr als 64 Bytes" and shows just
        // the first 8 bytes, followed by "…".
        d.empfangen = 65;
        d.antwort = QByteArray(64, 'U');
        QTest::newRow("Flut") << Fehler::keine_antwort << d
                              << "COM3 = /dev/ttyUSB0: keine gültige Antwort in 2,5 s, mehr als 64 Bytes "
                                 "empfangen: 55 55 55 55 55 55 55 55 … („UUUUUUUU“).\n"
                                 "Vielleicht ist das Gerät kein solches Interface; sonst Kabel und "
                                 "Stromversorgung prüfen.";
        // A single byte gives the singular "Byte", the read error adds ", dann Lesefehler", and
        // 300 ms is written as "0,3 s".
        d.empfangen = 1;
        d.antwort = QByteArrayLiteral("\x01");
        d.lesefehler = true;
        d.gewartet_ms = 300;
        QTest::newRow("Lesefehler") << Fehler::keine_antwort << d
                                    << "COM3 = /dev/ttyUSB0: keine gültige Antwort in 0,3 s, 1 Byte empfangen: "
                                       "01 („.“), dann Lesefehler.\n"
                                       "Vielleicht ist das Gerät kein solches Interface; sonst Kabel und "
                                       "Stromversorgung prüfen.";
        // Two equal port numbers give no hint text at all.
        QTest::newRow("gleiche Ports") << Fehler::gleiche_ports << geraet({}) << "";
    }

    // The box's headline stays as it always was; the lines below it say
    // what was found.
    void port_hinweis()
    {
        QFETCH(Fehler, fehler);
        QFETCH(bxsession::Diagnose, diagnose);
        QFETCH(QString, erwartet);
        // Only the error, the port number, the diagnosis and the searched places are set. The
        // searched places show up in the text only in the no-device row.
        bxsession::Verbindungsergebnis e;
        e.fehler = fehler;
        e.pnr = 3;
        e.diagnose = diagnose;
        e.gesucht = QStringList {QStringLiteral("/dev/ttyUSB2"), QStringLiteral("/dev/ttyACM2")};
        QCOMPARE(::port_hinweis(e), erwartet);
    }

    // No device for the number asked for: the serial ports that are there,
    // with their numbers and what they are, and which number to enter.
    void kein_geraet_data()
    {
        using bxsession::Portangabe;
        // The found serial ports are passed as Portangabe values. The first three and the fourth
        // fields show up in the text as the COM number, the path, the description and the maker.
        QTest::addColumn<QList<Portangabe>>("gefunden");
        QTest::addColumn<QString>("erwartet"); // what follows the searched places
        const Portangabe ftdi {1, "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001};
        const Portangabe ch340 {4, "/dev/ttyUSB3", "USB Serial", "", "", 0x1a86, 0x7523};
        // Number 0, no description and -1 in the last two fields. The rows below show that such a
        // port is never listed.
        const Portangabe eingebaut {0, "/dev/ttyS0", "", "", "", -1, -1};
        // Also number 0, but with a description and values in the last two fields. This one is
        // listed by path alone, with no COM number.
        const Portangabe fern {0,      "/dev/ttyUSB12", "CP2102 USB to UART Bridge Controller", "Silicon Labs", "",
                               0x10c4, 0xea60};
        QTest::newRow("one adapter") << QList<Portangabe> {ftdi}
                                     << "gefunden: COM1 = /dev/ttyUSB0 (FT232R USB UART, FTDI)\n"
                                        "Abhilfe: als Portnummer 1 eintragen.";
        // With more than one numbered adapter, the remedy lists every number, separated by commas.
        QTest::newRow("two adapters") << QList<Portangabe> {ftdi, ch340}
                                      << "gefunden: COM1 = /dev/ttyUSB0 (FT232R USB UART, FTDI)\n"
                                         "gefunden: COM4 = /dev/ttyUSB3 (USB Serial)\n"
                                         "Abhilfe: eine dieser Portnummern eintragen: 1, 4.";
        QTest::newRow("built-in ports are not listed") << QList<Portangabe> {eingebaut, ftdi}
                                                       << "gefunden: COM1 = /dev/ttyUSB0 (FT232R USB UART, FTDI)\n"
                                                          "Abhilfe: als Portnummer 1 eintragen.";
        // When nothing listable is left, the text falls back to the same no-device remedy as an
        // empty search.
        QTest::newRow("only built-in ports")
            << QList<Portangabe> {eingebaut}
            << "Kein serielles Gerät gefunden.\nAbhilfe: den Adapter einstecken, ein paar Sekunden warten, dann neu "
               "verbinden.";
        // An adapter without a number gets a link remedy. The link target is the ports folder plus
        // "com" and the port number that was asked for, here 3.
        QTest::newRow("an adapter no number reaches")
            << QList<Portangabe> {fern}
            << "gefunden: /dev/ttyUSB12 (CP2102 USB to UART Bridge Controller, Silicon Labs)\n"
               "Abhilfe: dem Gerät mit einem Link die Nummer 3 geben: ln -s GERÄT "
               "/home/a/.config/bautrix-usb/ports/com3";
    }
    void kein_geraet()
    {
        QFETCH(QList<bxsession::Portangabe>, gefunden);
        QFETCH(QString, erwartet);
        bxsession::Verbindungsergebnis e;
        e.fehler = Fehler::falscher_port;
        e.pnr = 3;
        e.gesucht = QStringList {QStringLiteral("/dev/ttyUSB2"), QStringLiteral("/dev/ttyACM2")};
        e.gefunden = gefunden;
        e.ports_ordner = QStringLiteral("/home/a/.config/bautrix-usb/ports");
        // The searched places always come first, one per line, and each row's expected text
        // follows them.
        QCOMPARE(::port_hinweis(e), "COM3: kein Gerät gefunden, gesucht:\n/dev/ttyUSB2\n/dev/ttyACM2\n" + erwartet);
    }

    // A program that takes serial adapters for itself, running where the
    // system hides what it holds: named, with its remedy, wherever it may
    // be the cause: a silent port, a busy one without a holder, no device.
    void verdaechtige_data()
    {
        // Each row shows where a suspect program's paragraph goes, or that it is left out.
        QTest::addColumn<Fehler>("fehler");
        QTest::addColumn<bxsession::Diagnose>("diagnose");
        QTest::addColumn<QString>("erwartet");
        // The paragraph built from the pid-and-name pair set in verdaechtige(), with the same
        // remedy text as the brltty holder row in port_hinweis_data.
        const QString brltty = QStringLiteral(
            "Vielleicht hat brltty (Prozess 640) das Gerät. brltty (für Braillezeilen) belegt USB-Seriell-Adapter. "
            "Ohne Braillezeile: sudo systemctl mask --now brltty-udev.service brltty.service, dann den Adapter neu "
            "einstecken.");
        bxsession::Diagnose stumm;
        stumm.geraet = QStringLiteral("/dev/ttyUSB0");
        stumm.gewartet_ms = 2500;
        // For a silent port, the suspect's paragraph comes between the first line and the generic
        // cabling advice.
        QTest::newRow("silent") << Fehler::keine_antwort << stumm
                                << "COM3 = /dev/ttyUSB0: keine gültige Antwort in 2,5 s, nichts empfangen.\n" + brltty
                + "\nVielleicht ist das Gerät kein solches Interface; sonst Kabel und Stromversorgung prüfen.";
        bxsession::Diagnose belegt;
        belegt.geraet = QStringLiteral("/dev/ttyUSB0");
        belegt.grund = QStringLiteral("wird schon von einem anderen Programm benutzt");
        // A busy port whose holder was not seen gets the suspect's paragraph appended after the
        // reason.
        QTest::newRow("busy, nobody seen")
            << Fehler::falscher_port << belegt
            << "COM3 = /dev/ttyUSB0: wird schon von einem anderen Programm benutzt.\n" + brltty;
        // With no device, the paragraph follows the no-device remedy. Only the one searched place
        // set in verdaechtige() is listed.
        QTest::newRow("no device") << Fehler::falscher_port << bxsession::Diagnose {}
                                   << "COM3: kein Gerät gefunden, gesucht:\n/dev/ttyUSB2\nKein serielles Gerät "
                                      "gefunden.\nAbhilfe: den Adapter einstecken, ein paar Sekunden warten, dann "
                                      "neu verbinden.\n"
                + brltty;
        bxsession::Diagnose rechte;
        rechte.geraet = QStringLiteral("/dev/ttyUSB0");
        rechte.grund = QStringLiteral("keine Berechtigung");
        rechte.zugriff_verweigert = true;
        rechte.gruppe = QStringLiteral("dialout");
        // A missing permission is explained by group membership, so no suspect is named there.
        QTest::newRow("rights: not named")
            << Fehler::falscher_port << rechte
            << "COM3 = /dev/ttyUSB0: keine Berechtigung (Gruppe „dialout“).\n"
               "Abhilfe: sudo usermod -aG dialout \"$USER\", danach ab- und wieder anmelden.";
    }
    void verdaechtige()
    {
        QFETCH(Fehler, fehler);
        QFETCH(bxsession::Diagnose, diagnose);
        QFETCH(QString, erwartet);
        bxsession::Verbindungsergebnis e;
        e.fehler = fehler;
        e.pnr = 3;
        e.diagnose = diagnose;
        e.gesucht = QStringList {QStringLiteral("/dev/ttyUSB2")};
        // Each suspect is a process id and a name. The id appears as "Prozess 640".
        e.verdaechtige = {{640, QStringLiteral("brltty")}};
        QCOMPARE(::port_hinweis(e), erwartet);
    }

    // The headlines for the second interface differ in wording, not just by a prefix.
    void ueberschriften()
    {
        QCOMPARE(bxsession::fehlertext(Fehler::falscher_port),
                 QStringLiteral("Fehler beim Verbindungsaufbau, falsche Portnummer?"));
        QCOMPARE(bxsession::fehlertext(Fehler::keine_antwort),
                 QStringLiteral("Interface reagiert nicht! Stromversorgung ok?"));
        QCOMPARE(bxsession::fehlertext(Fehler::falscher_port2),
                 QStringLiteral("Keine Verbindung zu 2. Interface, falsche Portnummer?"));
        QCOMPARE(bxsession::fehlertext(Fehler::keine_antwort2),
                 QStringLiteral("2. Interface reagiert nicht! Stromversorgung ok?"));
    }
};

// QTEST_MAIN creates the application object that matches the Qt modules linked in, where the other
// two tests use the GUI-less main.
QTEST_MAIN(TestMeldungen)
#include "tst_meldungen.moc"

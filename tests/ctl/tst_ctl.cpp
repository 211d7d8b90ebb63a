// bautrix-ctl without a panel: every command line read into its request
// (or refused as bad usage), the replies printed as people and the
// recording read them, and the program's exit status against a stand-in
// that answers as told.

#include "ctl/ausgabe.h"
#include "ctl/befehl.h"
#include "tests/support/programme.h"
#include "version.h"

#include <QFile>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds an argument vector the way the program would receive it: "bautrix-ctl" first, then the
// words of `zeile` split at single spaces with empty parts dropped. An empty line therefore yields
// only the program name, which the "nothing" row of falsch_data relies on. No word can contain a
// space.
QStringList aufruf(const QString &zeile)
{
    return QStringList {QStringLiteral("bautrix-ctl")} + zeile.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Parses a literal into an object. Text that is not valid JSON, or not a JSON object, gives an
// empty object instead of failing, so a typo in a fixture shows up only as a failed comparison.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Compact serialisation writes QJsonObject keys in sorted order. That is why every expected
// request in lesen_data lists its keys alphabetically, e.g. "cmd", "dir", "nr".
QString kompakt(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// A stand-in for the panel: a local server in the test that greets with
// `gruss` and answers every request with `antwort` (the request's id put
// in), followed by the lines of `danach`; "zu" there closes the connection.
// An empty `antwort` closes it instead of answering.
class Scheinpult : public QObject {
public:
    // Written once to each new connection, followed by a newline, before anything is read.
    // exit_status overwrites it for each row.
    QByteArray gruss = R"({"event":"hello","program":"bautrix-usb","protocol":1,"version":"1.0.0"})";
    // The reply to every request, parsed anew each time. An empty value makes the server close the
    // connection as soon as the first complete request line arrives.
    QByteArray antwort;
    // Written after every reply, one line each. A "zu" entry closes the connection at that point,
    // and the entries after it are never sent.
    QByteArrayList danach;

    // The newConnection handler is connected before listen() is called, so no early client goes
    // unhandled. The result is that of listen(), and it is false when the address cannot be
    // served.
    bool starten(const QString &adresse)
    {
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting clients, so the loop drains
            // them all.
            while (QLocalSocket *s = m_server.nextPendingConnection()) {
                // Making the socket a child of the server object keeps it alive until the
                // Scheinpult itself is destroyed at the end of the test.
                s->setParent(this);
                s->write(gruss + '\n');
                connect(s, &QLocalSocket::readyRead, this, [this, s] { beantworten(s); });
            }
        });
        return m_server.listen(adresse);
    }

private:
    // Handles only complete lines. A request that has arrived only in part stays buffered until a
    // later readyRead, because canReadLine() is false until its newline comes. Several requests in
    // one burst each get their own reply.
    void beantworten(QLocalSocket *s)
    {
        while (s->canReadLine()) {
            const QJsonObject anfrage = QJsonDocument::fromJson(s->readLine()).object();
            // The check comes before any reply is parsed, and the return drops any further
            // requests in the buffer.
            if (antwort.isEmpty()) {
                s->disconnectFromServer();
                return;
            }
            // Parsed again for each request, so the id of one request never carries over into the
            // next reply.
            QJsonObject a = QJsonDocument::fromJson(antwort).object();
            // Copies the request's id into the reply so that ctl can match them. For example, a
            // request {"cmd":"status","id":1} is answered with `antwort` plus "id":1. If the
            // request has no id, the value is undefined, and QJsonObject::insert then removes the
            // key, so the reply carries no id.
            a.insert(QStringLiteral("id"), anfrage.value(QStringLiteral("id")));
            s->write(QJsonDocument(a).toJson(QJsonDocument::Compact) + '\n');
            // `danach` is replayed after every reply. A client that sends two requests therefore
            // gets the same follow-up lines twice.
            for (const QByteArray &z : std::as_const(danach)) {
                // "zu" is a marker and is never sent itself. Returning here also abandons any
                // requests still waiting in the buffer.
                if (z == "zu") {
                    s->disconnectFromServer();
                    return;
                }
                s->write(z + '\n');
            }
        }
    }

    // Destroyed together with the Scheinpult, which stops listening on the address before the
    // temporary directory holding it is removed.
    QLocalServer m_server;
};

} // namespace

// Each test slot is data-driven by the `_data` slot of the same name before it. Only exit_status
// starts the real program; the other slots call the ctl functions directly.
class TestCtl : public QObject {
    Q_OBJECT
private slots:
    // Columns: the request as compact JSON with sorted keys; the input names a read will print
    // (upper-cased); the watch count (0 when --count is not given); and whether --json was set.
    void lesen_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QString>("anfrage");
        QTest::addColumn<QStringList>("namen");
        QTest::addColumn<int>("anzahl");
        QTest::addColumn<bool>("json");

        // Shared by every row that names no inputs.
        const QStringList keine;
        QTest::newRow("status") << "status"
                                << R"({"cmd":"status"})" << keine << 0 << false;
        QTest::newRow("--json status") << "--json status"
                                       << R"({"cmd":"status"})" << keine << 0 << true;
        QTest::newRow("status --json") << "status --json"
                                       << R"({"cmd":"status"})" << keine << 0 << true;
        // A bare "connect" still sends a port, 2 here, and sends no "port2".
        QTest::newRow("connect") << "connect"
                                 << R"({"cmd":"connect","port":2})" << keine << 0 << false;
        QTest::newRow("connect --port") << "connect --port 5"
                                        << R"({"cmd":"connect","port":5})" << keine << 0 << false;
        // Both the "--opt value" and "--opt=value" forms are accepted, and both options may appear
        // together.
        QTest::newRow("connect --port=") << "connect --port=4 --port2=7"
                                         << R"({"cmd":"connect","port":4,"port2":7})" << keine << 0 << false;
        QTest::newRow("connect both") << "connect --port 2 --port2 3"
                                      << R"({"cmd":"connect","port":2,"port2":3})" << keine << 0 << false;
        QTest::newRow("disconnect") << "disconnect"
                                    << R"({"cmd":"disconnect"})" << keine << 0 << false;
        QTest::newRow("stop") << "stop"
                              << R"({"cmd":"stop"})" << keine << 0 << false;
        QTest::newRow("--json stop") << "--json stop"
                                     << R"({"cmd":"stop"})" << keine << 0 << true;
        // Direction words and letters, in either case, are reduced to one lower-case letter:
        // "rechts" becomes "r", "links" becomes "l", and "aus" or "A" becomes "a".
        QTest::newRow("motor r") << "motor 1 r"
                                 << R"({"cmd":"motor","dir":"r","nr":1})" << keine << 0 << false;
        QTest::newRow("motor rechts") << "motor 8 rechts"
                                      << R"({"cmd":"motor","dir":"r","nr":8})" << keine << 0 << false;
        QTest::newRow("motor links") << "motor 3 links"
                                     << R"({"cmd":"motor","dir":"l","nr":3})" << keine << 0 << false;
        QTest::newRow("motor aus") << "motor 2 aus"
                                   << R"({"cmd":"motor","dir":"a","nr":2})" << keine << 0 << false;
        QTest::newRow("motor A") << "motor 2 A"
                                 << R"({"cmd":"motor","dir":"a","nr":2})" << keine << 0 << false;
        // The direction string is sent unchanged. It may hold up to eight characters and may
        // contain "-".
        QTest::newRow("motors") << "motors rl-a"
                                << R"({"cmd":"motors","dirs":"rl-a"})" << keine << 0 << false;
        QTest::newRow("motors eight") << "motors rrrrllll"
                                      << R"({"cmd":"motors","dirs":"rrrrllll"})" << keine << 0 << false;
        // A word that starts with "-" is taken as the direction string here, not as an option.
        // After "--", "-l" is a plain argument as well.
        QTest::newRow("motors leading -") << "motors -r"
                                          << R"({"cmd":"motors","dirs":"-r"})" << keine << 0 << false;
        QTest::newRow("motors after --") << "motors -- -l"
                                         << R"({"cmd":"motors","dirs":"-l"})" << keine << 0 << false;
        QTest::newRow("read") << "read"
                              << R"({"cmd":"read"})" << keine << 0 << false;
        // The names go into `namen`, upper-cased ("e16" becomes "E16"), while the request stays a
        // plain {"cmd":"read"}. The choice of inputs is made only when the reply is printed.
        QTest::newRow("read E3") << "read E3"
                                 << R"({"cmd":"read"})" << QStringList {"E3"} << 0 << false;
        QTest::newRow("read e16 ex") << "read e16 ex ET"
                                     << R"({"cmd":"read"})" << QStringList {"E16", "EX", "ET"} << 0 << false;
        QTest::newRow("watch") << "watch"
                               << R"({"cmd":"watch","on":true})" << keine << 0 << false;
        // The count stays on the client side; the request is the same {"on":true} with or without
        // it.
        QTest::newRow("watch --count") << "watch --count 5"
                                       << R"({"cmd":"watch","on":true})" << keine << 5 << false;
        QTest::newRow("watch --count --json") << "watch --count 1 --json"
                                              << R"({"cmd":"watch","on":true})" << keine << 1 << true;
    }
    // Every row must parse without `beenden`. Since no row names --control, the address must be
    // the default one.
    void lesen()
    {
        QFETCH(QString, zeile);
        QFETCH(QString, anfrage);
        QFETCH(QStringList, namen);
        QFETCH(int, anzahl);
        QFETCH(bool, json);
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile));
        QVERIFY2(!b.beenden, qPrintable(b.ausgabe));
        QCOMPARE(kompakt(b.anfrage), anfrage);
        QCOMPARE(b.namen, namen);
        QCOMPARE(b.anzahl, anzahl);
        QCOMPARE(b.json, json);
        QCOMPARE(b.adresse, ctl::standard_adresse());
    }

    // --control is accepted with a following word or with "=". A path is used as given.
    void adresse_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QString>("adresse");
        QTest::newRow("default") << "status" << ctl::standard_adresse();
        QTest::newRow("path") << "--control /tmp/x/sock status"
                              << "/tmp/x/sock";
        QTest::newRow("path=") << "--control=/tmp/y status"
                               << "/tmp/y";
#ifndef Q_OS_WIN
        // A bare name lies beside the default, as the panel reads it.
        QTest::newRow("bare name") << "--control zweites status"
                                   << ctl::standard_adresse().replace(QLatin1String("/control"),
                                                                      QLatin1String("/zweites"));
#endif
    }
    // Only the address is compared here; what the command itself becomes is covered by lesen.
    void adresse()
    {
        QFETCH(QString, zeile);
        QFETCH(QString, adresse);
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile));
        QVERIFY2(!b.beenden, qPrintable(b.ausgabe));
        QCOMPARE(b.adresse, adresse);
    }

    // `genannt` is a piece of text the first line of the refusal must contain. Where the bad word
    // itself is the point, it is expected in double quotes, e.g. "\"fly\"".
    void falsch_data()
    {
        QTest::addColumn<QString>("zeile");
        // What the one line has to name.
        QTest::addColumn<QString>("genannt");
        // An empty line reaches lese_befehl as just the program name.
        QTest::newRow("nothing") << ""
                                 << "kein Befehl";
        QTest::newRow("unknown command") << "fly"
                                         << "\"fly\"";
        QTest::newRow("unknown option") << "--loud status"
                                        << "--loud";
        QTest::newRow("--control without value") << "status --control"
                                                 << "--control";
        QTest::newRow("--json=1") << "--json=1 status"
                                  << "--json";
        QTest::newRow("status with word") << "status now"
                                          << "status";
        QTest::newRow("stop with word") << "stop 1"
                                        << "stop";
        QTest::newRow("motor without dir") << "motor 1"
                                           << "motor";
        // The motor number must lie between 1 and 8: 0 and 9 are the first values outside, and a
        // non-number is refused as well. The bad word is quoted in the message.
        QTest::newRow("motor 0") << "motor 0 r"
                                 << "\"0\"";
        QTest::newRow("motor 9") << "motor 9 r"
                                 << "\"9\"";
        QTest::newRow("motor x") << "motor x r"
                                 << "\"x\"";
        QTest::newRow("motor bad dir") << "motor 1 vorwaerts"
                                       << "\"vorwaerts\"";
        // Nine letters is one more than the eight that the row "motors eight" accepts.
        QTest::newRow("motors too long") << "motors rrrrrrrrr"
                                         << "\"rrrrrrrrr\"";
        QTest::newRow("motors bad letter") << "motors rx"
                                           << "\"rx\"";
        QTest::newRow("motors nothing") << "motors"
                                        << "motors";
        // E0 and E17 lie just outside the range E1 to E16 that "read e16" accepts. E03 is refused
        // even though the number it spells is valid, and EW is not a known name.
        QTest::newRow("read E0") << "read E0"
                                 << "\"E0\"";
        QTest::newRow("read E17") << "read E17"
                                  << "\"E17\"";
        QTest::newRow("read EW") << "read EW"
                                 << "\"EW\"";
        QTest::newRow("read E03") << "read E03"
                                  << "\"E03\"";
        // Ports 0 and 10 are out of range. --port belongs to connect only, so "status --port 3" is
        // refused.
        QTest::newRow("--port 0") << "connect --port 0"
                                  << "--port";
        QTest::newRow("--port 10") << "connect --port 10"
                                   << "--port";
        QTest::newRow("--port2 x") << "connect --port2 x"
                                   << "--port2";
        QTest::newRow("--port on status") << "status --port 3"
                                          << "--port";
        // --count must be positive, and it belongs to watch only.
        QTest::newRow("--count 0") << "watch --count 0"
                                   << "--count";
        QTest::newRow("--count -1") << "watch --count -1"
                                    << "--count";
        QTest::newRow("--count on read") << "read --count 2"
                                         << "--count";
        QTest::newRow("watch with word") << "watch E1"
                                         << "watch";
        // --excel is allowed only on watch, cannot be combined with --json, and takes no value.
        QTest::newRow("--excel on read") << "read --excel"
                                         << "--excel";
        QTest::newRow("--excel with --json") << "watch --excel --json"
                                             << "--excel";
        QTest::newRow("--excel with a value") << "watch --excel=ja"
                                              << "--excel";
        QTest::newRow("run without file") << "run"
                                          << "run";
        QTest::newRow("run with two") << "run a b"
                                      << "run";
        // The file is looked up while the command line is read, so a missing file is a usage error
        // before any connection is made.
        QTest::newRow("run a file not there") << "run /nicht/da.txt"
                                              << "/nicht/da.txt";
    }

    // --excel is accepted before the command as well as after it, together with --count.
    void excel_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<bool>("excel");
        QTest::addColumn<int>("anzahl");
        QTest::newRow("watch") << "watch" << false << 0;
        QTest::newRow("watch --excel") << "watch --excel" << true << 0;
        QTest::newRow("--excel watch --count") << "--excel watch --count 3" << true << 3;
    }
    // Every row must come out as a watch (Art::beobachten) without --json.
    void excel()
    {
        QFETCH(QString, zeile);
        QFETCH(bool, excel);
        QFETCH(int, anzahl);
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile));
        QVERIFY2(!b.beenden, qPrintable(b.ausgabe));
        QCOMPARE(b.art, ctl::Art::beobachten);
        QCOMPARE(b.excel, excel);
        QCOMPARE(b.anzahl, anzahl);
        QVERIFY(!b.json);
    }
    // Every refusal sets `beenden`, exit code 2, and exactly two lines with no trailing newline; a
    // final '\n' would make split() return a third, empty element.
    void falsch()
    {
        QFETCH(QString, zeile);
        QFETCH(QString, genannt);
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile));
        QVERIFY(b.beenden);
        QCOMPARE(b.exit_code, 2);
        const QStringList z = b.ausgabe.split(QLatin1Char('\n'));
        // One line saying what is wrong, then the usage.
        QCOMPARE(z.size(), 2);
        // The first line starts with the program name and names the fault; the second starts the
        // usage text.
        QVERIFY2(z[0].startsWith(QLatin1String("bautrix-ctl: ")) && z[0].contains(genannt), qPrintable(z[0]));
        QVERIFY2(z[1].startsWith(QLatin1String("Aufruf: bautrix-ctl ")), qPrintable(z[1]));
    }

    // "bautrix-ctl " BXUSB_VERSION is string-literal concatenation, so the version macro must
    // expand to a string literal.
    void hilfe_und_version_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QString>("beginn");
        QTest::newRow("--help") << "--help"
                                << "Aufruf: bautrix-ctl";
        QTest::newRow("-h") << "-h"
                            << "Aufruf: bautrix-ctl";
        // --help is honoured after a command too, and wins over it.
        QTest::newRow("help after command") << "status --help"
                                            << "Aufruf: bautrix-ctl";
        QTest::newRow("--version") << "--version"
                                   << "bautrix-ctl " BXUSB_VERSION;
        QTest::newRow("-v") << "-v"
                            << "bautrix-ctl " BXUSB_VERSION;
    }
    // Help and version end the program at once with status 0. Only the beginning of the text is
    // compared.
    void hilfe_und_version()
    {
        QFETCH(QString, zeile);
        QFETCH(QString, beginn);
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile));
        QVERIFY(b.beenden);
        QCOMPARE(b.exit_code, 0);
        QVERIFY2(b.ausgabe.startsWith(beginn), qPrintable(b.ausgabe));
    }

    // Columns: the panel's reply as JSON text; the lines printed on standard output; the text for
    // standard error (empty for none); and the exit status ausgeben decides on.
    void ausgabe_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QString>("antwort");
        QTest::addColumn<QStringList>("zeilen");
        QTest::addColumn<QString>("fehler");
        QTest::addColumn<int>("exit_code");

        // One reply with eight inputs, EX and EY, as from a single interface. E3 and EY are null,
        // which is printed as "ungültig", and E9 is absent.
        const char *lesen1
            = R"({"id":1,"ok":true,"t":12.345,"E1":1,"E2":0,"E3":null,"E4":0,"E5":0,"E6":0,"E7":0,"E8":1,"EX":128,"EY":null})";
        QTest::newRow("status off") << "status"
                                    << R"({"id":1,"ok":true,"connected":false,"interfaces":0,"ports":[],"motors":""})"
                                    << QStringList {"verbunden: nein"} << "" << 0;
        // The "motors" string holds one letter per motor: "r" is printed as rechts, "l" as links,
        // "a" as aus. Ports are printed as "COM" followed by the number.
        QTest::newRow("status on")
            << "status"
            << R"({"id":1,"ok":true,"connected":true,"interfaces":2,"ports":[2,3],"motors":"rlaaaaar"})"
            << QStringList {"verbunden: ja",  "Interfaces: 2", "Ports: COM2, COM3", "Motor 1: rechts",
                            "Motor 2: links", "Motor 3: aus",  "Motor 4: aus",      "Motor 5: aus",
                            "Motor 6: aus",   "Motor 7: aus",  "Motor 8: rechts"}
            << "" << 0;
        // With --json the reply is printed again as compact JSON with sorted keys, so its key
        // order differs from the text that was received.
        QTest::newRow("status --json")
            << "--json status"
            << R"({"id":1,"ok":true,"connected":false,"interfaces":0,"ports":[],"motors":""})"
            << QStringList {R"({"connected":false,"id":1,"interfaces":0,"motors":"","ok":true,"ports":[]})"} << "" << 0;
        QTest::newRow("connect") << "connect --port 2"
                                 << R"({"id":1,"ok":true,"interfaces":1})" << QStringList {"verbunden mit 1 Interface"}
                                 << "" << 0;
        // A refusal prints nothing on standard output. The error goes to standard error as
        // "bautrix-ctl: <error>: <message>", and the exit status is 1.
        QTest::newRow("connect refused")
            << "connect --port 9"
            << R"({"id":1,"ok":false,"error":"wrong_port","message":"Fehler beim Verbindungsaufbau, falsche Portnummer?"})"
            << QStringList {} << "bautrix-ctl: wrong_port: Fehler beim Verbindungsaufbau, falsche Portnummer?" << 1;
        // The found cause and its remedy follow on lines of their own.
        QTest::newRow("connect refused, with detail")
            << "connect --port 2"
            << QStringLiteral("{\"id\":1,\"ok\":false,\"error\":\"wrong_port\",\"message\":\"Fehler beim "
                              "Verbindungsaufbau, falsche Portnummer?\",\"detail\":\"COM2 = /dev/ttyUSB0: keine "
                              "Berechtigung.\\nAbhilfe: sudo usermod -aG dialout USER\"}")
            << QStringList {}
            << "bautrix-ctl: wrong_port: Fehler beim Verbindungsaufbau, falsche Portnummer?\nCOM2 = /dev/ttyUSB0: "
               "keine "
               "Berechtigung.\nAbhilfe: sudo usermod -aG dialout USER"
            << 1;
        // With --json the refused reply still appears on standard output as JSON, while the error
        // line goes to standard error as well.
        QTest::newRow("refused --json")
            << "--json disconnect"
            << R"({"id":1,"ok":false,"error":"not_connected","message":"Nicht verbunden."})"
            << QStringList {R"({"error":"not_connected","id":1,"message":"Nicht verbunden.","ok":false})"}
            << "bautrix-ctl: not_connected: Nicht verbunden." << 1;
        QTest::newRow("disconnect") << "disconnect"
                                    << R"({"id":1,"ok":true})" << QStringList {"getrennt"} << "" << 0;
        QTest::newRow("stop") << "stop"
                              << R"({"id":1,"ok":true})" << QStringList {"alle Motoren aus"} << "" << 0;
        QTest::newRow("motor") << "motor 3 links"
                               << R"({"id":1,"ok":true})" << QStringList {"Motor 3: links"} << "" << 0;
        QTest::newRow("motors") << "motors rl-a"
                                << R"({"id":1,"ok":true})" << QStringList {"Motoren: rl-a"} << "" << 0;
        // Without names, every value in the reply is printed in the order E1–E8, EX, EY, each as
        // "name: value", after "t" exactly as received.
        QTest::newRow("read all") << "read" << lesen1
                                  << QStringList {"t: 12.345", "E1: 1", "E2: 0", "E3: ungültig", "E4: 0",       "E5: 0",
                                                  "E6: 0",     "E7: 0", "E8: 1", "EX: 128",      "EY: ungültig"}
                                  << "" << 0;
        // A single name prints just the value, with no label. A null value prints nothing and
        // gives status 4, as the next rows show.
        QTest::newRow("read E1") << "read E1" << lesen1 << QStringList {"1"} << "" << 0;
        QTest::newRow("read EX") << "read EX" << lesen1 << QStringList {"128"} << "" << 0;
        // Nothing for $(…), and a status that says it.
        QTest::newRow("read invalid E3") << "read E3" << lesen1 << QStringList {} << "" << 4;
        QTest::newRow("read invalid EY") << "read EY" << lesen1 << QStringList {} << "" << 4;
        // Several names are printed with labels, in the order asked for. One invalid value among
        // them is enough for status 4.
        QTest::newRow("read several") << "read E1 E3 EX" << lesen1 << QStringList {"E1: 1", "E3: ungültig", "EX: 128"}
                                      << "" << 4;
        // A name the panel cannot have says more than a bad cycle.
        QTest::newRow("read invalid and E9") << "read E3 E9" << lesen1 << QStringList {"E3: ungültig"}
                                             << "bautrix-ctl: E9 gibt es nur mit zwei Interfaces" << 1;
        // Asking for E9 when the reply has no E9 is an error with status 1, not an invalid
        // reading.
        QTest::newRow("read E9 of one") << "read E9" << lesen1 << QStringList {}
                                        << "bautrix-ctl: E9 gibt es nur mit zwei Interfaces" << 1;
        // With --json the whole reply is printed whatever names were given, yet the exit status
        // still follows the named input: 4 for E3, 0 for E1.
        QTest::newRow("--json read invalid E3")
            << "--json read E3" << lesen1
            << QStringList {R"({"E1":1,"E2":0,"E3":null,"E4":0,"E5":0,"E6":0,"E7":0,"E8":1,"EX":128,"EY":null,"id":1,"ok":true,"t":12.345})"}
            << "" << 4;
        QTest::newRow("--json read E1")
            << "--json read E1" << lesen1
            << QStringList {R"({"E1":1,"E2":0,"E3":null,"E4":0,"E5":0,"E6":0,"E7":0,"E8":1,"EX":128,"EY":null,"id":1,"ok":true,"t":12.345})"}
            << "" << 0;
        // The panel's no_reading refusal maps to 4, like an invalid value, while not_connected
        // maps to 1.
        QTest::newRow("read before the first cycle")
            << "read E1"
            << R"({"id":1,"ok":false,"error":"no_reading","message":"Noch keine Messung seit dem Verbinden."})"
            << QStringList {} << "bautrix-ctl: no_reading: Noch keine Messung seit dem Verbinden." << 4;
        QTest::newRow("read not connected")
            << "read E1"
            << R"({"id":1,"ok":false,"error":"not_connected","message":"Nicht verbunden."})" << QStringList {}
            << "bautrix-ctl: not_connected: Nicht verbunden." << 1;
    }
    // ausgeben turns a parsed command and one reply into output lines, an error text and a status,
    // with no socket involved.
    void ausgabe()
    {
        QFETCH(QString, zeile);
        QFETCH(QString, antwort);
        QFETCH(QStringList, zeilen);
        QFETCH(QString, fehler);
        QFETCH(int, exit_code);
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile));
        QVERIFY2(!b.beenden, qPrintable(b.ausgabe));
        const ctl::Ausgabe a = ctl::ausgeben(b, json(antwort.toUtf8().constData()));
        QCOMPARE(a.zeilen, zeilen);
        QCOMPARE(a.fehler, fehler);
        QCOMPARE(a.exit_code, exit_code);
    }

    // Runs the built program against a Scheinpult and checks its status from 0 to 4. In `err`, "@"
    // marks the place where the socket address appears.
    void exit_status_data()
    {
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QByteArray>("gruss"); // empty: nobody serves the address
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<QByteArrayList>("danach");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QByteArray>("out"); // the whole of standard output
        QTest::addColumn<QByteArray>("err"); // what standard error holds; empty: nothing

        // The same greeting as Scheinpult's default. Rows that pass an empty greeting start no
        // server at all.
        const QByteArray hallo = R"({"event":"hello","program":"bautrix-usb","protocol":1,"version":"1.0.0"})";
        // E1 is null and E2 is 1 here, so "read E2" succeeds while "read E1" gives 4.
        const QByteArray gelesen
            = R"({"ok":true,"t":1.5,"E1":null,"E2":1,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":9,"EY":null})";
        // A cycle event without "motors": its CSV row prints t 1.5 as "1.500" and leaves M1–M4
        // empty.
        const QByteArray zyklus
            = R"({"event":"cycle","t":1.5,"E1":1,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":9,"EY":8})";
        const QByteArray nicht_verbunden = R"({"ok":false,"error":"not_connected","message":"Nicht verbunden."})";
        // Shortens the rows. The exit status, standard output and standard error follow the
        // panel's data in that order.
        auto zeile = [](const char *name, const char *z, const QByteArray &gruss, const QByteArray &antwort,
                        const QByteArrayList &danach, int code, const char *out, const char *err) {
            QTest::newRow(name) << QString::fromLatin1(z) << gruss << antwort << danach << code << QByteArray(out)
                                << QByteArray(err);
        };
        // 0: done.
        zeile("0 status", "status", hallo, R"({"ok":true,"connected":false,"interfaces":0,"ports":[],"motors":""})", {},
              0, "verbunden: nein\n", "");
        zeile("0 read E2", "read E2", hallo, gelesen, {}, 0, "1\n", "");
        // The count of 1 ends the watch after the first cycle with status 0. The header line comes
        // before that row.
        zeile("0 watch --count 1", "watch --count 1", hallo, R"({"ok":true})", {zyklus}, 0,
              "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4\n1.500,1,0,0,0,0,0,0,0,9,8,,,,\n", "");
        // 1: the panel refused.
        zeile("1 read, not connected", "read E1", hallo, nicht_verbunden, {}, 1, "",
              "bautrix-ctl: not_connected: Nicht verbunden.\n");
        zeile("1 motor, not connected", "motor 1 r", hallo, nicht_verbunden, {}, 1, "",
              "bautrix-ctl: not_connected: Nicht verbunden.\n");
        // Here the greeting itself is an error event, and the status is 1 as for any refusal by
        // the panel.
        zeile("1 too many programs", "status", R"({"event":"error","error":"too_many_clients"})", {}, {}, 1, "",
              "bautrix-ctl: too_many_clients: das Pult unter @ nimmt keine Verbindung an\n");
        zeile("1 read E9 of one", "read E9", hallo, gelesen, {}, 1, "",
              "bautrix-ctl: E9 gibt es nur mit zwei Interfaces\n");
        // A watch without --count runs until the "disconnected" event. Rows already printed stay
        // on standard output.
        zeile("1 watch, then disconnected", "watch", hallo, R"({"ok":true})",
              {zyklus, R"({"event":"disconnected","lost":[]})"}, 1,
              "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4\n1.500,1,0,0,0,0,0,0,0,9,8,,,,\n",
              "bautrix-ctl: das Pult unter @ ist nicht mehr verbunden\n");
        // 2: bad usage, whether or not a panel is there.
        zeile("2 motor without direction", "motor 1", hallo, R"({"ok":true})", {}, 2, "", "");
        // 3: no panel, or no answer.
        zeile("3 nobody serves", "read E1", {}, {}, {}, 3, "", "bautrix-ctl: kein Pult unter @\n");
        // An empty `antwort` makes the server hang up on the request.
        zeile("3 closed on the request", "read E1", hallo, {}, {}, 3, "",
              "bautrix-ctl: das Pult unter @ hat die Verbindung beendet\n");
        zeile("3 protocol 2", "status", R"({"event":"hello","program":"bautrix-usb","protocol":2})", {}, {}, 3, "",
              "bautrix-ctl: unter @ antwortet kein Pult mit Protokoll 1\n");
        // A closed connection after a cycle gives 3, while the panel's own "disconnected" event
        // above gives 1.
        zeile("3 watch, then the panel goes", "watch", hallo, R"({"ok":true})", {zyklus, "zu"}, 3,
              "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4\n1.500,1,0,0,0,0,0,0,0,9,8,,,,\n",
              "bautrix-ctl: das Pult unter @ hat die Verbindung beendet\n");
        // 4: a reading that was not valid in the last cycle.
        zeile("4 read E1 invalid", "read E1", hallo, gelesen, {}, 4, "", "");
        zeile("4 read EY invalid", "read EY", hallo, gelesen, {}, 4, "", "");
        zeile("4 no cycle yet", "read E1", hallo,
              R"({"ok":false,"error":"no_reading","message":"Noch keine Messung seit dem Verbinden."})", {}, 4, "",
              "bautrix-ctl: no_reading: Noch keine Messung seit dem Verbinden.\n");
        // The valid value is still printed, and the invalid one appears as "ungültig". Standard
        // error stays empty even though the status is 4.
        zeile("4 one of several invalid", "read E2 E1", hallo, gelesen, {}, 4, "E2: 1\nE1: ungültig\n", "");
    }
    // Each row gets its own temporary directory and therefore its own address. It is removed when
    // `ordner` goes out of scope, after `pult` has stopped listening.
    void exit_status()
    {
        QFETCH(QString, zeile);
        QFETCH(QByteArray, gruss);
        QFETCH(QByteArray, antwort);
        QFETCH(QByteArrayList, danach);
        QFETCH(int, exit_code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QTemporaryDir ordner;
        const QString adresse = ordner.filePath(QStringLiteral("control"));
        Scheinpult pult;
        pult.gruss = gruss;
        pult.antwort = antwort;
        pult.danach = danach;
        // With no greeting, nothing listens at the address.
        if (!gruss.isEmpty())
            QVERIFY(pult.starten(adresse));
        QProcess p;
        // BXCTL_PATH is the path of the program under test. --control comes first, followed by the
        // words of `zeile` without the program name.
        p.start(QStringLiteral(BXCTL_PATH), QStringList {QStringLiteral("--control"), adresse} + aufruf(zeile).mid(1));
        QVERIFY(p.waitForStarted());
        // The stand-in answers on this thread.
        QTRY_VERIFY_WITH_TIMEOUT(p.state() == QProcess::NotRunning, 15000);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // Compared byte for byte, trailing newlines included.
        QCOMPARE(p.readAllStandardOutput(), out);
        const QByteArray fehler = p.readAllStandardError();
        if (exit_code == 2)
            QVERIFY2(fehler.startsWith("bautrix-ctl: motor "), fehler.constData());
        else
            QCOMPARE(QString::fromLocal8Bit(fehler), QString::fromUtf8(err).replace(QLatin1Char('@'), adresse));
        QCOMPARE(p.exitCode(), exit_code);
    }

    // `anz` is the number of interfaces the cycle implies. kopf1 has four motor columns; kopf2
    // adds E9–E16, EZ, ET and M5–M8.
    void csv_data()
    {
        QTest::addColumn<QString>("zyklus");
        QTest::addColumn<bool>("excel");
        QTest::addColumn<int>("anz");
        QTest::addColumn<QByteArray>("kopf");
        QTest::addColumn<QByteArray>("zeile");
        const QByteArray kopf1 = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,M1,M2,M3,M4";
        const QByteArray kopf2
            = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET,M1,M2,M3,M4,M5,M6,M7,M8";
        // t is written with three decimals, so 0.14 becomes "0.140". Each motor letter gets a
        // column of its own.
        QTest::newRow("one")
            << R"({"event":"cycle","t":0.14,"E1":1,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":1,"EX":0,"EY":255,"motors":"rlaa"})"
            << false << 1 << kopf1 << QByteArray("0.140,1,0,0,0,0,0,0,1,0,255,r,l,a,a");
        // Null values become empty fields.
        QTest::newRow("invalid fields empty")
            << R"({"event":"cycle","t":300.005,"E1":null,"E2":0,"E3":1,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":null,"EY":7,"motors":"aaal"})"
            << false << 1 << kopf1 << QByteArray("300.005,,0,1,0,0,0,0,0,,7,a,a,a,l");
        // Binary fractions: 0.1 + 0.2 is not 0.3, but its row says 0.300.
        QTest::newRow("rounded")
            << R"({"event":"cycle","t":0.30000000000000004,"E1":0,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":1,"EY":2,"motors":"aaaa"})"
            << false << 1 << kopf1 << QByteArray("0.300,0,0,0,0,0,0,0,0,1,2,a,a,a,a");
        // A cycle that carries E9–E16, EZ and ET is expected to count as two interfaces and to use
        // kopf2. The null E16 gives an empty field.
        QTest::newRow("two")
            << R"({"event":"cycle","t":1.099,"E1":0,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":255,"EY":0,)"
               R"("E9":0,"E10":1,"E11":1,"E12":0,"E13":0,"E14":0,"E15":0,"E16":null,"EZ":17,"ET":250,"motors":"raaaalra"})"
            << false << 2 << kopf2 << QByteArray("1.099,0,0,0,0,0,0,0,0,255,0,0,1,1,0,0,0,0,,17,250,r,a,a,a,a,l,r,a");
        // A panel that sends no letters, or a letter that is none: empty
        // fields, never a guess.
        QTest::newRow("no motors")
            << R"({"event":"cycle","t":2,"E1":0,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":1,"EY":2})"
            << false << 1 << kopf1 << QByteArray("2.000,0,0,0,0,0,0,0,0,1,2,,,,");
        // "r" fills M1. "x" is not a direction letter, so M2 stays empty, and so do M3 and M4, for
        // which there is no letter at all.
        QTest::newRow("odd letters")
            << R"({"event":"cycle","t":2,"E1":0,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":1,"EY":2,"motors":"rx"})"
            << false << 1 << kopf1 << QByteArray("2.000,0,0,0,0,0,0,0,0,1,2,r,,,");
        // The Excel format uses ";" between fields and a decimal comma: 0.14 becomes "0,140". The
        // header changes only its separator.
        QTest::newRow("excel")
            << R"({"event":"cycle","t":0.14,"E1":1,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":1,"EX":0,"EY":255,"motors":"rlaa"})"
            << true << 1 << QByteArray(kopf1).replace(',', ';') << QByteArray("0,140;1;0;0;0;0;0;0;1;0;255;r;l;a;a");
        // 1234.5 becomes "1234,500", with no thousands separator.
        QTest::newRow("excel, two")
            << R"({"event":"cycle","t":1234.5,"E1":0,"E2":0,"E3":0,"E4":0,"E5":0,"E6":0,"E7":0,"E8":0,"EX":255,"EY":0,)"
               R"("E9":0,"E10":1,"E11":1,"E12":0,"E13":0,"E14":0,"E15":0,"E16":null,"EZ":17,"ET":250,"motors":"raaaalra"})"
            << true << 2 << QByteArray(kopf2).replace(',', ';')
            << QByteArray("1234,500;0;0;0;0;0;0;0;0;255;0;0;1;1;0;0;0;0;;17;250;r;a;a;a;a;l;r;a");
    }
    // The interface count, the header and the row are checked separately; the header depends only
    // on the count and the format.
    void csv()
    {
        QFETCH(QString, zyklus);
        QFETCH(bool, excel);
        QFETCH(int, anz);
        QFETCH(QByteArray, kopf);
        QFETCH(QByteArray, zeile);
        const auto format = excel ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
        const QJsonObject z = json(zyklus.toUtf8().constData());
        QCOMPARE(ctl::anz_interfaces(z), anz);
        QCOMPARE(ctl::csv_kopf(anz, format), kopf);
        QCOMPARE(ctl::csv_zeile(z, anz, format), zeile);
    }

    // A sequence travels inside one request line, escaped as JSON: a file
    // whose request would pass the socket's bound is a usage error that
    // names the bound, before anything is sent; one that fits goes out.
    void run_zeilengrenze_data()
    {
        // The three lines add up to 30 bytes. The loop stops at 119 copies, 3570 bytes, because
        // one more would reach 3600. Its 357 newlines become two characters each once escaped, and
        // the row expects the whole request to stay within anfrage_max_bytes.
        QTest::addColumn<QByteArray>("inhalt");
        QTest::addColumn<bool>("passt");
        const QByteArray zeile("motor 1 r\nwarte 0.5\nmotor 1 a\n");
        QByteArray klein;
        while (klein.size() + zeile.size() < 3600)
            klein += zeile;
        QTest::newRow("fits") << klein << true;
        // 4096 bytes of "#" do not fit. 2100 quotes are small as a file, but each '"' is escaped
        // as \", which doubles them to 4200 characters.
        QTest::newRow("4096 bytes of file") << QByteArray(4096, '#') << false;
        QTest::newRow("small file, long once escaped") << QByteArray(2100, '"') << false;
        QTest::newRow("64 KiB") << QByteArray(64 * 1024, '#') << false;
    }
    void run_zeilengrenze()
    {
        QFETCH(QByteArray, inhalt);
        QFETCH(bool, passt);
        QTemporaryDir ordner;
        QVERIFY(ordner.isValid());
        const QString pfad = ordner.filePath(QStringLiteral("ablauf.txt"));
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // write() returns the number of bytes written, so a short write fails here rather than in
        // a later check.
        QCOMPARE(f.write(inhalt), inhalt.size());
        f.close();
        const ctl::Befehl b = ctl::lese_befehl({QStringLiteral("bautrix-ctl"), QStringLiteral("run"), pfad});
        if (passt) {
            QVERIFY2(!b.beenden, qPrintable(b.ausgabe));
            QCOMPARE(b.anfrage.value(QStringLiteral("sequence")).toString().toUtf8(), inhalt);
            QJsonObject mit_id = b.anfrage;
            mit_id.insert(QStringLiteral("id"), 99);
            QVERIFY(QJsonDocument(mit_id).toJson(QJsonDocument::Compact).size() <= ctl::anfrage_max_bytes);
            return;
        }
        QVERIFY(b.beenden);
        QCOMPARE(b.exit_code, ctl::exit_aufruf);
        // The refusal must name the bound as "4096 Bytes".
        QVERIFY2(b.ausgabe.contains(QStringLiteral("4096 Bytes")), qPrintable(b.ausgabe));
    }

    // ctl answers in the words it was given: the model's names where they
    // were used, the codes' words otherwise.
    void antwort_in_den_worten_des_modells_data()
    {
        // `gesendet` is the motor number followed by the direction letter of the request, e.g.
        // "1l".
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QString>("gesendet"); // the request's nr and dir
        QTest::addColumn<QString>("antwort");
        QTest::newRow("name and direction") << "motor Kabine ab"
                                            << "1l"
                                            << "Kabine: ab";
        QTest::newRow("name, letter") << "motor Kabine r"
                                      << "1r"
                                      << "Kabine: rechts";
        QTest::newRow("number, direction's name") << "motor 1 auf"
                                                  << "1r"
                                                  << "Motor 1: auf";
        QTest::newRow("number, word") << "motor 1 links"
                                      << "1l"
                                      << "Motor 1: links";
        QTest::newRow("off") << "motor Kabine aus"
                             << "1a"
                             << "Kabine: aus";
    }
    void antwort_in_den_worten_des_modells()
    {
        QFETCH(QString, zeile);
        QFETCH(QString, gesendet);
        QFETCH(QString, antwort);
        // The model names motor 1 "Kabine" and calls "r" "auf" and "l" "ab". "motor Kabine ab"
        // thus sends nr 1 with dir "l" and prints "Kabine: ab". "aus" has no name in the model, so
        // it stays "aus".
        const QJsonObject modell = json(R"({"motors":{"1":{"name":"Kabine","r":"auf","l":"ab"}}})");
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile), modell);
        QVERIFY2(!b.beenden, qPrintable(b.ausgabe));
        QCOMPARE(QString::number(b.anfrage.value(QStringLiteral("nr")).toInt())
                     + b.anfrage.value(QStringLiteral("dir")).toString(),
                 gesendet);
        const ctl::Ausgabe a = ctl::ausgeben(b, json(R"({"id":1,"ok":true})"));
        QCOMPARE(a.zeilen, QStringList {antwort});
        QCOMPARE(a.exit_code, ctl::exit_ok);
    }

    // connect to a panel that is connected already: success where it serves
    // just the ports asked for, otherwise the refusal with the ports it does.
    void schon_verbunden_data()
    {
        // `status` is the status reply fetched after the refusal (id 2). It decides between
        // success and refusal.
        QTest::addColumn<QString>("zeile");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QStringList>("zeilen");
        QTest::addColumn<QString>("fehler");
        const QString abgelehnt = QStringLiteral("bautrix-ctl: already_connected: Schon verbunden.");
        const char *eins = R"({"id":2,"ok":true,"connected":true,"interfaces":1,"ports":[2],"motors":"aaaa"})";
        const char *zwei = R"({"id":2,"ok":true,"connected":true,"interfaces":2,"ports":[2,3],"motors":"aaaaaaaa"})";
        // A bare "connect" counts as port 2, so it matches a panel on COM2.
        QTest::newRow("same port") << "connect --port 2" << eins << 0
                                   << QStringList {"schon verbunden mit 1 Interface an COM2"} << "";
        QTest::newRow("default port") << "connect" << eins << 0
                                      << QStringList {"schon verbunden mit 1 Interface an COM2"} << "";
        QTest::newRow("same two ports") << "connect --port 2 --port2 3" << zwei << 0
                                        << QStringList {"schon verbunden mit 2 Interfaces an COM2, COM3"} << "";
        QTest::newRow("other port") << "connect --port 3" << eins << 1 << QStringList {}
                                    << abgelehnt + " (verbunden an COM2)";
        QTest::newRow("one of two") << "connect --port 2" << zwei << 1 << QStringList {}
                                    << abgelehnt + " (verbunden an COM2, COM3)";
        // The ports must match in order; swapped ports are refused.
        QTest::newRow("ports swapped") << "connect --port 3 --port2 2" << zwei << 1 << QStringList {}
                                       << abgelehnt + " (verbunden an COM2, COM3)";
        // Disconnected between the refusal and the question.
        QTest::newRow("gone meanwhile")
            << "connect --port 2"
            << R"({"id":2,"ok":true,"connected":false,"interfaces":0,"ports":[],"motors":""})" << 1 << QStringList {}
            << abgelehnt;
    }
    // schon_verbunden gets the command, the already_connected refusal and the status reply, and
    // decides from those alone.
    void schon_verbunden()
    {
        QFETCH(QString, zeile);
        QFETCH(QString, status);
        QFETCH(int, exit_code);
        QFETCH(QStringList, zeilen);
        QFETCH(QString, fehler);
        const ctl::Befehl b = ctl::lese_befehl(aufruf(zeile));
        QVERIFY2(!b.beenden, qPrintable(b.ausgabe));
        const ctl::Ausgabe a = ctl::schon_verbunden(
            b, json(R"({"id":1,"ok":false,"error":"already_connected","message":"Schon verbunden."})"),
            json(status.toUtf8().constData()));
        QCOMPARE(a.exit_code, exit_code);
        QCOMPARE(a.zeilen, zeilen);
        QCOMPARE(a.fehler, fehler);
    }
};

// The guiless main provides a QCoreApplication with an event loop, which QLocalServer and
// QTRY_VERIFY_WITH_TIMEOUT need. The .moc include is required because Q_OBJECT is declared in this
// .cpp.
QTEST_GUILESS_MAIN(TestCtl)
#include "tst_ctl.moc"

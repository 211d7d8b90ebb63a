// The control socket in-process: every command with its replies and
// errors through a real QLocalSocket, the events, the watchdog and the
// bounds, against a session on fake ports.

#include "tests/support/fake_port.h"
#include "tests/support/steuer_client.h"

#include "control/steuerserver.h"
#include "session/sitzung.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using bxsession::Sitzung;

namespace {

// A session on the test's thread with two healthy fake interfaces, and the
// server beside it in a private folder.
struct Aufbau {
    // rig.first and rig.second are the two fake interfaces: script answers each command they
    // receive and sent records what was written to them.
    fake::Rig rig;
    Sitzung sitzung;
    QTemporaryDir ordner;
    // Member order matters: ordner is built before adresse and adresse before server, so the
    // server gets a path inside an existing folder; on destruction the server goes before the
    // session it points to.
    QString adresse = ordner.path() + QStringLiteral("/control");
    bxcontrol::Steuerserver server {&sitzung, adresse};

    Aufbau()
    {
        // Both interfaces answer normally until a test gives one another script.
        rig.first->script = fake::healthy();
        rig.second->script = fake::healthy();
    }
    // The destructor body runs before any member is destroyed, so the session is stopped while
    // server and fake interfaces still exist.
    ~Aufbau() { sitzung.notaus(0); }

    bool starten() { return server.starten(); }

    // Yields null when the connection fails, which callers test with QVERIFY before use.
    std::unique_ptr<Steuerclient_test> client()
    {
        auto c = std::make_unique<Steuerclient_test>();
        if (!c->verbinden(adresse))
            return nullptr;
        return c;
    }

    // Connects through a client and waits for one cycle to be read.
    bool verbinden(Steuerclient_test &c, int anz)
    {
        // The spy exists before the connect request goes out, so a cycle finishing while the reply
        // is awaited is still counted.
        QSignalSpy zyklus(&sitzung, &Sitzung::gemessen);
        const QJsonObject r
            = c.anfrage(anz == 2 ? R"({"cmd":"connect","port":2,"port2":3})" : R"({"cmd":"connect","port":2})");
        // True only if the connect was accepted and one gemessen signal arrived within 5 s.
        return r.value(QLatin1String("ok")).toBool() && zyklus.wait(5000);
    }

    bool warte_auf_clients(int n)
    {
        // Polls clients() while the event loop runs, for up to 5 s.
        return QTest::qWaitFor([&] { return server.clients() == n; }, 5000);
    }
};

// Whether the reply is what the row says: every field given, "-fehlt-" for
// one that must be missing, and a German message with every error.
bool passt(const QJsonObject &antwort, const QJsonObject &erwartet)
{
    // Only the row's keys are checked; other fields in the reply are allowed.
    for (auto it = erwartet.begin(); it != erwartet.end(); ++it) {
        // "-fehlt-" marks a key the reply must not contain, such as id for a request without one.
        if (it.value() == QJsonValue(QStringLiteral("-fehlt-"))) {
            if (antwort.contains(it.key()))
                return false;
        } else if (antwort.value(it.key()) != it.value()) {
            return false;
        }
    }
    // A row need not name ok: a reply with ok false passes only with a non-empty message, any
    // other reply only with ok true; so {"error":"bad_value"} matches a failed reply and {"id":7}
    // a successful one.
    if (antwort.value(QLatin1String("ok")) == QJsonValue(false))
        return !antwort.value(QLatin1String("message")).toString().isEmpty();
    return antwort.value(QLatin1String("ok")) == QJsonValue(true);
}

QByteArray laenge(int n)
{
    // {"cmd":"status","x":"aaa…"} padded to exactly n bytes.
    const QByteArray kopf = R"({"cmd":"status","x":")", fuss = "\"}";
    // The head is 21 bytes and the tail 2, so for n = 4096 the filler is 4073 letters and the
    // whole line is exactly n bytes.
    return kopf + QByteArray(n - kopf.size() - fuss.size(), 'a') + fuss;
}

} // namespace

// A program as `echo … | socat` is one: a raw socket that sends all its
// lines, closes its sending side (shutdown) and reads until the panel
// closes the connection.
class Halbzu {
public:
    Halbzu() = default;
    Halbzu(const Halbzu &) = delete;
    Halbzu &operator=(const Halbzu &) = delete;
    // Closes only a socket still open; a full close in schicken_und_schliessen has already set
    // m_fd to -1.
    ~Halbzu()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool verbinden(const QString &adresse)
    {
        // SOCK_CLOEXEC keeps the descriptor out of child processes started by the test.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un sa {};
        sa.sun_family = AF_UNIX;
        const QByteArray pfad = adresse.toLocal8Bit();
        std::memcpy(sa.sun_path, pfad.constData(), size_t(pfad.size()));
        // When socket fails m_fd is negative and connect is never called.
        return m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    }
    // Sends everything, then closes the sending side (`halb`) or the whole
    // socket.
    bool schicken_und_schliessen(const QByteArray &daten, bool halb)
    {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE; a single send
        // that writes fewer bytes than given counts as failure.
        if (::send(m_fd, daten.constData(), size_t(daten.size()), MSG_NOSIGNAL) != daten.size())
            return false;
        // SHUT_WR sends end of input to the panel but keeps the reading side open, so the replies
        // can still arrive.
        if (halb)
            return ::shutdown(m_fd, SHUT_WR) == 0;
        ::close(m_fd);
        // Marked closed so the destructor does not close the descriptor again.
        m_fd = -1;
        return true;
    }
    // Reads until the panel closes the connection; the test's event loop
    // (the session's thread here) runs meanwhile.
    bool bis_zum_ende(int grenze_ms)
    {
        // Each poll drains whatever is ready without blocking; recv returning 0 means the panel
        // closed, giving true, while -1 with nothing ready gives false and qWaitFor keeps running
        // the event loop until grenze_ms.
        return QTest::qWaitFor(
            [this] {
                char puffer[4096];
                for (;;) {
                    const ssize_t n = ::recv(m_fd, puffer, sizeof puffer, MSG_DONTWAIT);
                    if (n > 0)
                        m_gelesen.append(puffer, n);
                    else
                        return n == 0;
                }
            },
            grenze_ms);
    }
    // The replies, without the greeting and events.
    QList<QJsonObject> antworten() const
    {
        QList<QJsonObject> a;
        // Splitting on newline leaves an empty piece after the last one, which is skipped; a line
        // that is not a JSON object yields an empty object and still counts as a reply.
        for (const QByteArray &z : m_gelesen.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(z).object();
            if (!z.isEmpty() && !o.contains(QLatin1String("event")))
                a << o;
        }
        return a;
    }
    QByteArray gelesen() const { return m_gelesen; }

private:
    int m_fd = -1;
    QByteArray m_gelesen;
};

// Keeps a signal's arguments on the test's thread, whichever thread emits
// it: QSignalSpy would append on the emitting thread.
class Mitschrift : public QObject {
public:
    // The lambda takes the arguments by value and, queued, runs on this object's thread, so
    // gesehen is only ever touched there; each emission becomes one list with its arguments in
    // order.
    template <typename Sender, typename... Args> Mitschrift(Sender *sender, void (Sender::*signal)(Args...))
    {
        connect(
            sender, signal, this, [this](Args... args) { gesehen.append(QVariantList {QVariant::fromValue(args)...}); },
            Qt::QueuedConnection);
    }
    // Polls while the event loop runs, which is what delivers the queued calls.
    bool warte(int anzahl, int grenze_ms)
    {
        return QTest::qWaitFor([this, anzahl] { return gesehen.size() >= anzahl; }, grenze_ms);
    }
    QList<QVariantList> gesehen;
};

class TestSteuerung : public QObject {
    Q_OBJECT
private slots:
    void hello();
    void befehle_data();
    void befehle();
    void directionIsAWholeCharacter_data();
    void directionIsAWholeCharacter();
    void readBeforeFirstCycle();
    void motorGoesOutInTheNextCycle();
    void cycleEventCarriesTheMotors_data();
    void cycleEventCarriesTheMotors();
    void connectFailures_data();
    void connectFailures();
    void events();
    void lostInterfaceEvent_data();
    void lostInterfaceEvent();
    void watchdog_data();
    void watchdog();
    void watchdogOfAKilledProcess();
    void lineLength_data();
    void lineLength();
    void sixteenClientsAndTheSeventeenth();
    void stuckClient();
    void allowAndRefuse();
    void stop_data();
    void stop();
    void stopWhileConnecting();
    void stoppedEvent_data();
    void stoppedEvent();
    void noStoppedEventWhenNothingRan();
    void halfClosed_data();
    void halfClosed();
    void goneAltogether();
};

void TestSteuerung::hello()
{
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    // QCOMPARE on the objects is exact, so the greeting may carry no other field.
    QCOMPARE(c->eingang.first(), json(R"({"event":"hello","program":"bautrix-usb","version":"1.0.0","protocol":1})"));
}

void TestSteuerung::befehle_data()
{
    QTest::addColumn<int>("anz");
    QTest::addColumn<QByteArrayList>("anfragen");
    QTest::addColumn<QStringList>("erwartet");

    // A row gives the interfaces to connect first (0, 1 or 2), the requests sent one after another
    // on one client, and for each the reply pattern passt checks.
    auto zeile = [](const char *name, int anz, QByteArrayList anfragen, QStringList erwartet) {
        QTest::newRow(name) << anz << anfragen << erwartet;
    };
    // Not connected.
    zeile("status", 0, {R"({"cmd":"status"})"},
          {R"({"connected":false,"interfaces":0,"ports":[],"motors":"","id":"-fehlt-"})"});
    // The id comes back unchanged whatever its JSON type: number, text, null or object.
    zeile("id number", 0, {R"({"cmd":"status","id":7})"}, {R"({"id":7})"});
    zeile("id text", 0, {R"({"cmd":"status","id":"abc"})"}, {R"({"id":"abc"})"});
    zeile("id null", 0, {R"({"cmd":"status","id":null})"}, {R"({"id":null})"});
    zeile("id object", 0, {R"({"cmd":"status","id":{"a":[1,2]}})"}, {R"({"id":{"a":[1,2]}})"});
    zeile("motor unconnected", 0, {R"({"cmd":"motor","nr":1,"dir":"r","id":1})"},
          {R"({"ok":false,"error":"not_connected","id":1})"});
    zeile("motors unconnected", 0, {R"({"cmd":"motors","dirs":"rr"})"}, {R"({"ok":false,"error":"not_connected"})"});
    zeile("read unconnected", 0, {R"({"cmd":"read"})"}, {R"({"ok":false,"error":"not_connected"})"});
    zeile("disconnect unconnected", 0, {R"({"cmd":"disconnect"})"}, {R"({"ok":false,"error":"not_connected"})"});
    zeile("watch", 0, {R"({"cmd":"watch","on":true})", R"({"cmd":"watch","on":false})"},
          {R"({"ok":true})", R"({"ok":true})"});
    zeile("watch not bool", 0, {R"({"cmd":"watch","on":1})"}, {R"({"ok":false,"error":"bad_value"})"});
    // 0, 50, 60000 and -1 are accepted; 49, 60001, -2, a fraction, a string and a missing ms are
    // all bad_value.
    zeile("watchdog values", 0,
          {R"({"cmd":"watchdog","ms":0})", R"({"cmd":"watchdog","ms":50})", R"({"cmd":"watchdog","ms":60000})",
           R"({"cmd":"watchdog","ms":-1})", R"({"cmd":"watchdog","ms":49})", R"({"cmd":"watchdog","ms":60001})",
           R"({"cmd":"watchdog","ms":-2})", R"({"cmd":"watchdog","ms":100.5})", R"({"cmd":"watchdog","ms":"100"})",
           R"({"cmd":"watchdog"})"},
          {R"({"ok":true})", R"({"ok":true})", R"({"ok":true})", R"({"ok":true})", R"({"error":"bad_value"})",
           R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"error":"bad_value"})",
           R"({"error":"bad_value"})", R"({"error":"bad_value"})"});
    // Lines that are not a usable request object get bad_request, with the id echoed where the
    // line was an object holding one, and the client stays connected: the final status is still
    // answered.
    zeile("bad requests stay connected", 0,
          {"hello", "[1,2]", "", R"({"cmd":5,"id":3})", "{}", R"({"id":4})", "\"status\"", R"({"cmd":"status"} x)",
           R"({"cmd":"status"})"},
          {R"({"ok":false,"error":"bad_request","id":"-fehlt-"})", R"({"error":"bad_request"})",
           R"({"error":"bad_request"})", R"({"error":"bad_request","id":3})", R"({"error":"bad_request"})",
           R"({"error":"bad_request","id":4})", R"({"error":"bad_request"})", R"({"error":"bad_request"})",
           R"({"ok":true,"connected":false})"});
    // Command names are matched exactly, so upper case is unknown.
    zeile("unknown command", 0, {R"({"cmd":"fly","id":9})", R"({"cmd":"STATUS"})"},
          {R"({"ok":false,"error":"unknown_cmd","id":9})", R"({"error":"unknown_cmd"})"});
    // A missing port, 0, 10, a port as text and a port2 of 0 are all refused before any interface
    // is opened.
    zeile("connect bad port", 0,
          {R"({"cmd":"connect"})", R"({"cmd":"connect","port":0})", R"({"cmd":"connect","port":10})",
           R"({"cmd":"connect","port":"2"})", R"({"cmd":"connect","port":2,"port2":0})"},
          {R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"error":"bad_value"})",
           R"({"error":"bad_value"})", R"({"error":"bad_value"})"});
    // motors has one letter per motor, four per interface, and "a" for a motor that is off.
    zeile("connect and disconnect", 0,
          {R"({"cmd":"connect","port":2,"id":"c"})", R"({"cmd":"status"})", R"({"cmd":"disconnect","id":"d"})",
           R"({"cmd":"status"})"},
          {R"({"ok":true,"interfaces":1,"id":"c"})", R"({"connected":true,"interfaces":1,"ports":[2],"motors":"aaaa"})",
           R"({"ok":true,"lost":[],"id":"d"})", R"({"connected":false,"interfaces":0,"ports":[]})"});
    // One interface.
    zeile("status one", 1, {R"({"cmd":"status"})"},
          {R"({"connected":true,"interfaces":1,"ports":[2],"motors":"aaaa"})"});
    // nr is the 1-based position in the motors string: motor 1 r and motor 4 l give "raal".
    zeile("motor", 1,
          {R"({"cmd":"motor","nr":1,"dir":"r","id":2})", R"({"cmd":"motor","nr":4,"dir":"l"})", R"({"cmd":"status"})"},
          {R"({"ok":true,"id":2})", R"({"ok":true})", R"({"motors":"raal"})"});
    // A whole number written as 2.0 is accepted, unlike 1.5 below.
    zeile("motor whole float", 1, {R"({"cmd":"motor","nr":2.0,"dir":"r"})", R"({"cmd":"status"})"},
          {R"({"ok":true})", R"({"motors":"araa"})"});
    // The last status shows that none of the refused requests changed a motor.
    zeile("motor bad values", 1,
          {R"({"cmd":"motor","nr":5,"dir":"r"})", R"({"cmd":"motor","nr":0,"dir":"r"})",
           R"({"cmd":"motor","nr":9,"dir":"r"})", R"({"cmd":"motor","nr":1.5,"dir":"r"})",
           R"({"cmd":"motor","nr":"1","dir":"r"})", R"({"cmd":"motor","nr":1,"dir":"x"})",
           R"({"cmd":"motor","nr":1,"dir":"rr"})", R"({"cmd":"motor","nr":1,"dir":"R"})", R"({"cmd":"motor","nr":1})",
           R"({"cmd":"status"})"},
          {R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"error":"bad_value"})",
           R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"error":"bad_value"})",
           R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"motors":"aaaa"})"});
    // In dirs a "-" leaves that motor as it is: after "rrrr", "-l-a" changes motors 2 and 4 only,
    // giving "rlra".
    zeile("motors", 1,
          {R"({"cmd":"motors","dirs":"rrrr"})", R"({"cmd":"motors","dirs":"-l-a"})", R"({"cmd":"status"})"},
          {R"({"ok":true})", R"({"ok":true})", R"({"motors":"rlra"})"});
    // Five letters for four motors, an empty string, an unknown letter, a number or no dirs are
    // refused, and the status shows nothing was applied.
    zeile("motors bad values", 1,
          {R"({"cmd":"motors","dirs":"rrrrr"})", R"({"cmd":"motors","dirs":""})", R"({"cmd":"motors","dirs":"rx"})",
           R"({"cmd":"motors","dirs":4})", R"({"cmd":"motors"})", R"({"cmd":"status"})"},
          {R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"error":"bad_value"})",
           R"({"error":"bad_value"})", R"({"error":"bad_value"})", R"({"motors":"aaaa"})"});
    // The fake interfaces read every input "0" (open), EX 7 and EY 200.
    zeile("read one", 1, {R"({"cmd":"read","id":1})"},
          {R"({"ok":true,"id":1,"E1":0,"E8":0,"EX":7,"EY":200,"E9":"-fehlt-","EZ":"-fehlt-"})"});
    // A second connect while connected fails without touching the connection.
    zeile("already connected", 1, {R"({"cmd":"connect","port":2})"}, {R"({"ok":false,"error":"already_connected"})"});
    // Two interfaces.
    zeile("status two", 2, {R"({"cmd":"status"})"},
          {R"({"connected":true,"interfaces":2,"ports":[2,3],"motors":"aaaaaaaa"})"});
    // With two interfaces motor 8 is the second one's fourth; "r---r" sets motors 1 and 5, so
    // together with motor 8 l the letters are "raaaraal".
    zeile("motor eight", 2,
          {R"({"cmd":"motor","nr":8,"dir":"l"})", R"({"cmd":"motors","dirs":"r---r"})", R"({"cmd":"status"})"},
          {R"({"ok":true})", R"({"ok":true})", R"({"motors":"raaaraal"})"});
    // Nine letters or motor 9 go beyond the eight motors of two interfaces.
    zeile("motors nine", 2, {R"({"cmd":"motors","dirs":"rrrrrrrrr"})", R"({"cmd":"motor","nr":9,"dir":"r"})"},
          {R"({"error":"bad_value"})", R"({"error":"bad_value"})"});
    // The second interface adds the inputs up to E16 and the analog values EZ and ET.
    zeile("read two", 2, {R"({"cmd":"read"})"}, {R"({"ok":true,"E16":0,"EX":7,"EY":200,"EZ":7,"ET":200})"});
}

void TestSteuerung::befehle()
{
    QFETCH(int, anz);
    QFETCH(QByteArrayList, anfragen);
    QFETCH(QStringList, erwartet);
    // Guards the table: each request needs exactly one expected reply.
    QCOMPARE(anfragen.size(), erwartet.size());
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    if (anz > 0)
        QVERIFY(a.verbinden(*c, anz));
    for (qsizetype i = 0; i < anfragen.size(); ++i) {
        const QJsonObject r = c->anfrage(anfragen[i]);
        QVERIFY2(passt(r, json(erwartet[i].toUtf8().constData())),
                 qPrintable(QStringLiteral("%1 -> %2")
                                .arg(QString::fromUtf8(anfragen[i]),
                                     QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)))));
    }
    // After every row, refused requests included, the client is still connected and the helper's
    // kaputt counter is 0.
    QCOMPARE(c->socket.state(), QLocalSocket::ConnectedState);
    QCOMPARE(c->kaputt, 0);
}

void TestSteuerung::directionIsAWholeCharacter_data()
{
    QTest::addColumn<QString>("zeichen");
    // Every character whose low byte is a direction letter, as a check of
    // the low byte alone would take it; and a few that look like one.
    auto mit_low_byte = [](char letter) {
        QString z;
        // hoch starts at 1, so the plain letter itself is never in the list; for 'a' the first
        // entry is U+0161.
        for (int hoch = 1; hoch <= 0xff; ++hoch) {
            const char16_t c = char16_t(hoch << 8 | letter);
            // U+D800 to U+DFFF are surrogate halves, not characters of their own, and are left
            // out.
            if (c < 0xd800 || c > 0xdfff)
                z.append(QChar {c});
        }
        return z;
    };
    QTest::newRow("U+xx61") << mit_low_byte('a');
    QTest::newRow("U+xx72") << mit_low_byte('r');
    QTest::newRow("U+xx6C") << mit_low_byte('l');
    QTest::newRow("U+xx2D") << mit_low_byte('-');
    // Upper-case letters, an accented letter, a full-width letter, a Cyrillic letter, a small
    // capital and NUL, each of which must be refused too.
    QTest::newRow("look-alikes") << QStringLiteral("RLA\u00e1\uff52\u0433\u0280") + QChar {u'\0'};
}

void TestSteuerung::directionIsAWholeCharacter()
{
    QFETCH(QString, zeichen);
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    QVERIFY(a.verbinden(*c, 1));
    // True only for a reply with ok false and error bad_value.
    auto abgelehnt = [&c](const QJsonObject &anfrage) {
        const QJsonObject r = c->anfrage(QJsonDocument(anfrage).toJson(QJsonDocument::Compact));
        return r.value(QLatin1String("ok")) == QJsonValue(false)
            && r.value(QLatin1String("error")) == QJsonValue(QStringLiteral("bad_value"));
    };
    for (const QChar z : std::as_const(zeichen)) {
        const QString text(z);
        QVERIFY2(abgelehnt({{QLatin1String("cmd"), QStringLiteral("motor")},
                            {QLatin1String("nr"), 1},
                            {QLatin1String("dir"), text}}),
                 qPrintable(QStringLiteral("motor U+%1").arg(int(z.unicode()), 4, 16, QLatin1Char('0'))));
        // The string "a" plus the character is two long; the valid "a" for motor 1 must not be
        // applied when the second letter is refused, which the status below confirms.
        QVERIFY2(abgelehnt({{QLatin1String("cmd"), QStringLiteral("motors")},
                            {QLatin1String("dirs"), QStringLiteral("a") + text}}),
                 qPrintable(QStringLiteral("motors U+%1").arg(int(z.unicode()), 4, 16, QLatin1Char('0'))));
    }
    QCOMPARE(c->anfrage(R"({"cmd":"status"})").value(QLatin1String("motors")), QJsonValue(QStringLiteral("aaaa")));
    // And none of them reached the wire.
    QVERIFY(a.sitzung.abfrage().anz_interfaces == 1);
    // Every motor command sent ends in "a", so none of the tested characters reached the
    // interface.
    for (const QByteArray &befehl : std::as_const(a.rig.first->sent))
        QVERIFY2(!befehl.startsWith('M') || befehl.endsWith('a'), befehl.constData());
}

void TestSteuerung::readBeforeFirstCycle()
{
    Aufbau a;
    QVERIFY(a.starten());
    // No cycle of its own: this test runs the first one by hand.
    connect(&a.sitzung, &Sitzung::verbunden, &a.sitzung,
            [&a] { a.sitzung.findChild<QTimer *>(QStringLiteral("Timer1"))->stop(); });
    auto c = a.client();
    QVERIFY(c);
    QVERIFY(c->anfrage(R"({"cmd":"connect","port":2})").value(QLatin1String("ok")).toBool());
    // Connected but before the first cycle there is nothing to read, so read answers no_reading.
    QVERIFY(passt(c->anfrage(R"({"cmd":"read"})"), json(R"({"ok":false,"error":"no_reading"})")));
    // From now on input 3 answers as closed, and the replies for input 5 and EY are unusable;
    // everything else is answered as healthy(5) would.
    a.rig.first->script = [](const QByteArray &cmd) -> std::vector<fake::Piece> {
        if (cmd == "E3")
            return {{5, "1OK"}};
        if (cmd == "E5")
            return {{5, "XX"}};
        if (cmd == "EY")
            return {{5, "?"}};
        return fake::healthy(5)(cmd);
    };
    // With the timer stopped, this call drives the one cycle whose values read then reports.
    a.sitzung.abfrage();
    // Input 3 closed, input 5's and EY's replies failed the check.
    QVERIFY(passt(c->anfrage(R"({"cmd":"read"})"), json(R"({"ok":true,"E1":0,"E3":1,"E5":null,"EX":7,"EY":null})")));
}

void TestSteuerung::motorGoesOutInTheNextCycle()
{
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    QVERIFY(a.verbinden(*c, 1));
    // Cleared so sent shows only what follows the motors request.
    a.rig.first->sent.clear();
    QVERIFY(c->anfrage(R"({"cmd":"motors","dirs":"rl"})").value(QLatin1String("ok")).toBool());
    QSignalSpy zyklus(&a.sitzung, &Sitzung::gemessen);
    QVERIFY(zyklus.wait(5000));
    // The two that changed go out at once, one command each; the next
    // cycle's motor part carries every motor.
    QCOMPARE(a.rig.first->sent.mid(0, 6), (QList<QByteArray> {"M1r", "M2l", "M1r", "M2l", "M3a", "M4a"}));
}

void TestSteuerung::cycleEventCarriesTheMotors_data()
{
    QTest::addColumn<int>("anz");
    QTest::addColumn<QByteArray>("dirs");
    QTest::addColumn<QString>("motoren");
    QTest::newRow("one interface") << 1 << QByteArray("rl") << QStringLiteral("rlaa");
    // "-r-l-rl" covers motors 1 to 7 and leaves motor 8 alone: r, l, r, l on motors 2, 4, 6, 7
    // give "aralarla".
    QTest::newRow("two interfaces") << 2 << QByteArray("-r-l-rl") << QStringLiteral("aralarla");
    // With every motor off the event still carries all eight letters.
    QTest::newRow("all off") << 2 << QByteArray("aaaaaaaa") << QStringLiteral("aaaaaaaa");
}

// The cycle event names the letters that cycle sent, as status names the
// directions, and read gives the same; the wire shows them too.
void TestSteuerung::cycleEventCarriesTheMotors()
{
    QFETCH(int, anz);
    QFETCH(QByteArray, dirs);
    QFETCH(QString, motoren);
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    // A second client watches, so the events arrive on a connection that sends no motor request.
    auto beobachter = a.client();
    QVERIFY(c && beobachter);
    QVERIFY(a.verbinden(*c, anz));
    QVERIFY(beobachter->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
    QVERIFY(c->anfrage(R"({"cmd":"motors","dirs":")" + dirs + R"("})").value(QLatin1String("ok")).toBool());
    QJsonObject zyklus;
    // Earlier cycle events may still show the old letters, so each cycle event is read in turn
    // until one carries the new ones.
    QVERIFY(QTest::qWaitFor(
        [&] {
            zyklus = beobachter->ereignis(QStringLiteral("cycle"), 100);
            return zyklus.value(QLatin1String("motors")).toString() == motoren;
        },
        5000));
    QCOMPARE(c->anfrage(R"({"cmd":"status"})").value(QLatin1String("motors")).toString(), motoren);
    QCOMPARE(c->anfrage(R"({"cmd":"read"})").value(QLatin1String("motors")).toString(), motoren);
    // The last motor commands on each line are the event's letters: each
    // interface calls its own motors M1 to M4.
    for (int linie = 0; linie < anz; ++linie) {
        const QList<QByteArray> &gesendet = (linie == 0 ? a.rig.first : a.rig.second)->sent;
        QStringList letzte;
        // Walks back through what the line was sent and keeps the last four motor commands,
        // prepend restoring their original order.
        for (qsizetype i = gesendet.size() - 1; i >= 0 && letzte.size() < 4; --i)
            if (gesendet.at(i).startsWith('M'))
                letzte.prepend(QString::fromLatin1(gesendet.at(i)));
        QStringList erwartet;
        for (int m = 1; m <= 4; ++m)
            erwartet << QStringLiteral("M%1%2").arg(m).arg(motoren.at(4 * linie + m - 1));
        QCOMPARE(letzte, erwartet);
    }
}

void TestSteuerung::connectFailures_data()
{
    QTest::addColumn<bool>("ersterOeffnet");
    QTest::addColumn<bool>("ersterAntwortet");
    QTest::addColumn<bool>("zweiterOeffnet");
    QTest::addColumn<bool>("zweiterAntwortet");
    QTest::addColumn<QByteArray>("anfrage");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    const QByteArray eins = R"({"cmd":"connect","port":2,"id":1})",
                     zwei = R"({"cmd":"connect","port":2,"port2":3,"id":1})";
    // Only the first port fails to open; everything else is healthy.
    QTest::newRow("wrong_port") << false << true << true << true << eins << "wrong_port"
                                << "Fehler beim Verbindungsaufbau, falsche Portnummer?";
    QTest::newRow("no_answer") << true << false << true << true << eins << "no_answer"
                               << "Interface reagiert nicht! Stromversorgung ok?";
    // All fakes are healthy, so the duplicate port alone causes the refusal.
    QTest::newRow("same_ports") << true << true << true << true
                                << QByteArray(R"({"cmd":"connect","port":2,"port2":2,"id":1})") << "same_ports"
                                << "Zwei gleiche Portnummern sind nicht möglich!";
    // The second interface fails only when port2 is asked for, so these rows use the two-port
    // request.
    QTest::newRow("wrong_port2") << true << true << false << true << zwei << "wrong_port2"
                                 << "Keine Verbindung zu 2. Interface, falsche Portnummer?";
    QTest::newRow("no_answer2") << true << true << true << false << zwei << "no_answer2"
                                << "2. Interface reagiert nicht! Stromversorgung ok?";
}

void TestSteuerung::connectFailures()
{
    QFETCH(bool, ersterOeffnet);
    QFETCH(bool, ersterAntwortet);
    QFETCH(bool, zweiterOeffnet);
    QFETCH(bool, zweiterAntwortet);
    QFETCH(QByteArray, anfrage);
    QFETCH(QString, code);
    QFETCH(QString, text);
    Aufbau a;
    // openResult 0 makes the fake's open fail, 1 lets it succeed.
    a.rig.first->openResult = ersterOeffnet ? 1 : 0;
    a.rig.second->openResult = zweiterOeffnet ? 1 : 0;
    a.rig.first->script = ersterAntwortet ? fake::healthy() : fake::silent();
    a.rig.second->script = zweiterAntwortet ? fake::healthy() : fake::silent();
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    const QJsonObject r = c->anfrage(anfrage);
    QCOMPARE(r.value(QLatin1String("ok")), QJsonValue(false));
    // The id is echoed on a failed connect too.
    QCOMPARE(r.value(QLatin1String("id")), QJsonValue(1));
    QCOMPARE(r.value(QLatin1String("error")).toString(), code);
    QCOMPARE(r.value(QLatin1String("message")).toString(), text);
    QVERIFY(!a.sitzung.ist_verbunden());
    // The ports are free again: the next attempt is answered, too.
    QCOMPARE(c->anfrage(anfrage).value(QLatin1String("error")).toString(), code);
}

void TestSteuerung::events()
{
    Aufbau a;
    QVERIFY(a.starten());
    auto beobachter = a.client();
    auto anderer = a.client();
    QVERIFY(beobachter && anderer);
    QVERIFY(beobachter->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());

    // The connect comes from the other client; the watcher still gets the connected event.
    QVERIFY(anderer->anfrage(R"({"cmd":"connect","port":2,"port2":3})").value(QLatin1String("ok")).toBool());
    QCOMPARE(beobachter->ereignis(QStringLiteral("connected")),
             json(R"({"event":"connected","interfaces":2,"ports":[2,3]})"));
    const QJsonObject zyklus = beobachter->ereignis(QStringLiteral("cycle"));
    QVERIFY(passt(zyklus, json(R"({"E1":0,"E16":0,"EX":7,"EY":200,"EZ":7,"ET":200})"))
            || zyklus.contains(QLatin1String("t")));
    // The cycle event has exactly event, motors, the 16 inputs, the four analog values and t.
    QCOMPARE(zyklus.size(), 1 + 1 + 16 + 4 + 1);
    QCOMPARE(zyklus.value(QLatin1String("motors")).toString(), QStringLiteral("aaaaaaaa"));
    QVERIFY(zyklus.value(QLatin1String("t")).toDouble() > 0);

    // A client's change, and the panel's (straight to the session, as a group does).
    QVERIFY(anderer->anfrage(R"({"cmd":"motor","nr":3,"dir":"l"})").value(QLatin1String("ok")).toBool());
    QCOMPARE(beobachter->ereignis(QStringLiteral("motor")), json(R"({"event":"motor","nr":3,"dir":"l"})"));
    // A change made on the session directly, without any client, reaches watchers as the same
    // motor event.
    a.sitzung.richtung_setzen(6, bxsession::Richtung::rechts, {});
    QCOMPARE(beobachter->ereignis(QStringLiteral("motor")), json(R"({"event":"motor","nr":6,"dir":"r"})"));
    // The watcher sees its own change too, after its reply.
    QVERIFY(beobachter->anfrage(R"({"cmd":"motor","nr":1,"dir":"r"})").value(QLatin1String("ok")).toBool());
    QCOMPARE(beobachter->ereignis(QStringLiteral("motor")), json(R"({"event":"motor","nr":1,"dir":"r"})"));

    QVERIFY(anderer->anfrage(R"({"cmd":"disconnect"})").value(QLatin1String("ok")).toBool());
    QCOMPARE(beobachter->ereignis(QStringLiteral("disconnected")), json(R"({"event":"disconnected","lost":[]})"));
    // Who does not watch gets replies only.
    QCOMPARE(anderer->zahl(QStringLiteral("cycle")) + anderer->zahl(QStringLiteral("motor")), 0);
    // And watching off means no more events.
    QVERIFY(beobachter->anfrage(R"({"cmd":"watch","on":false})").value(QLatin1String("ok")).toBool());
    // The count before watching was turned off, to compare after.
    const int vorher = beobachter->zahl(QStringLiteral("motor"));
    a.sitzung.richtung_setzen(2, bxsession::Richtung::links, {});
    // These round trips give any motor event the panel's change might still send time to arrive
    // before counting.
    QVERIFY(anderer->anfrage(R"({"cmd":"status"})").value(QLatin1String("ok")).toBool());
    QVERIFY(beobachter->anfrage(R"({"cmd":"status"})").value(QLatin1String("ok")).toBool());
    QCOMPARE(beobachter->zahl(QStringLiteral("motor")), vorher);
}

void TestSteuerung::lostInterfaceEvent_data()
{
    QTest::addColumn<int>("art");
    QTest::addColumn<QString>("grund");
    // art 0 makes the port vanish, 1 makes it stop answering, 2 makes it answer unusable text;
    // grund is the reason the event must name.
    QTest::newRow("vanished") << 0 << "vanished";
    QTest::newRow("silent") << 1 << "silent";
    QTest::newRow("garbage") << 2 << "garbage";
}

void TestSteuerung::lostInterfaceEvent()
{
    QFETCH(int, art);
    QFETCH(QString, grund);
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    QVERIFY(c->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
    QVERIFY(a.verbinden(*c, 1));
    if (art == 0)
        a.rig.first->gone = true;
    else if (art == 1)
        a.rig.first->script = fake::silent();
    else
        a.rig.first->script = [](const QByteArray &) { return std::vector<fake::Piece> {{5, "xyz"}}; };
    const QJsonObject e = c->ereignis(QStringLiteral("disconnected"));
    // The first lost entry names interface 1, its port, the fake's device path and the reason.
    const QJsonObject verloren = e.value(QLatin1String("lost")).toArray().first().toObject();
    QCOMPARE(verloren,
             QJsonObject({{QLatin1String("interface"), 1},
                          {QLatin1String("port"), 2},
                          {QLatin1String("device"), QStringLiteral("/dev/fake")},
                          {QLatin1String("reason"), grund}}));
    // With its only interface lost the session is not connected any more.
    QVERIFY(passt(c->anfrage(R"({"cmd":"read"})"), json(R"({"error":"not_connected"})")));
}

void TestSteuerung::watchdog_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("ende");
    QTest::addColumn<bool>("aus");
    // How the client's connection ends: closed cleanly, aborted, or kept open but silent.
    enum { schliessen, abbrechen, schweigen };
    // -2 is only a row marker: no watchdog request is sent at all, so this row checks the default
    // is off.
    QTest::newRow("off by default, closed") << -2 << int(schliessen) << false;
    QTest::newRow("off, closed") << -1 << int(schliessen) << false;
    // 0 acts as soon as the connection ends, whether closed or aborted.
    QTest::newRow("0, closed") << 0 << int(schliessen) << true;
    QTest::newRow("0, aborted") << 0 << int(abbrechen) << true;
    QTest::newRow("100, closed") << 100 << int(schliessen) << true;
    // 100 ms with a client that stays connected but sends nothing: the watchdog acts without the
    // connection ending.
    QTest::newRow("100, silent") << 100 << int(schweigen) << true;
}

void TestSteuerung::watchdog()
{
    QFETCH(int, ms);
    QFETCH(int, ende);
    QFETCH(bool, aus);
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    QVERIFY(a.verbinden(*c, 1));
    if (ms != -2)
        QVERIFY(c->anfrage(QStringLiteral(R"({"cmd":"watchdog","ms":%1})").arg(ms).toUtf8())
                    .value(QLatin1String("ok"))
                    .toBool());
    // Motor 1 is this client's; motor 2 the panel's; motor 3 was the
    // client's until the panel set it.
    QVERIFY(c->anfrage(R"({"cmd":"motors","dirs":"r-l"})").value(QLatin1String("ok")).toBool());
    a.sitzung.richtung_setzen(2, bxsession::Richtung::links, {});
    a.sitzung.richtung_setzen(3, bxsession::Richtung::rechts, {});
    auto zeuge = a.client();
    QVERIFY(zeuge);
    // Motor 1 r from the client, motor 2 l from the panel, motor 3 r from the panel over the
    // client's l.
    QVERIFY(zeuge->anfrage(R"({"cmd":"status"})").value(QLatin1String("motors")) == QJsonValue(QStringLiteral("rlra")));
    // Made after all the changes above, so it records only what happens at the end.
    Mitschrift geaendert(&a.sitzung, &Sitzung::richtung_geaendert);
    if (ende == 2) {
        // The silent case waits for a change while the client is still connected.
        QVERIFY(geaendert.warte(1, 5000));
        QCOMPARE(c->socket.state(), QLocalSocket::ConnectedState);
    } else {
        if (ende == 0)
            c->socket.disconnectFromServer();
        else
            c->socket.abort();
        // Waits until only the witness is left connected.
        QVERIFY(a.warte_auf_clients(1));
    }
    // Only motor 1, still the client's, is turned off, giving "alra"; motor 3 keeps r because the
    // panel set it last.
    QCOMPARE(bxsession::buchstaben(a.sitzung.richtungen(), 4), aus ? QStringLiteral("alra") : QStringLiteral("rlra"));
}

void TestSteuerung::watchdogOfAKilledProcess()
{
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    QVERIFY(a.verbinden(*c, 1));
    // A script that sets its watchdog, starts motor 1 and is then killed.
    QProcess skript;
    QVERIFY(skript_mit_wachhund(skript, a.adresse, 'l'));
    // richtungen is indexed by motor number, so [1] is motor 1.
    QCOMPARE(a.sitzung.richtungen()[1], bxsession::Richtung::links);
    Mitschrift geaendert(&a.sitzung, &Sitzung::richtung_geaendert);
    ::kill(pid_t(skript.processId()), SIGKILL);
    QVERIFY(geaendert.warte(1, 5000));
    // The first argument of the signal is the motor number.
    QCOMPARE(geaendert.gesehen.first().at(0).toInt(), 1);
    QCOMPARE(a.sitzung.richtungen()[1], bxsession::Richtung::aus);
    // Collects the killed process.
    skript.waitForFinished();
}

void TestSteuerung::lineLength_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("zeilenende");
    QTest::addColumn<bool>("ok");
    // Exactly 4096 bytes before the newline are accepted.
    QTest::newRow("4096") << 4096 << true << true;
    // A negative value is a marker: the same 4096 bytes with a CR before the newline, which is
    // still accepted.
    QTest::newRow("4096 and CR") << -4096 << true << true;
    // One byte more is refused with too_long and the connection is closed.
    QTest::newRow("4097") << 4097 << true << false;
    // 10000 bytes with no newline at all are refused before any line end arrives.
    QTest::newRow("10000 without end") << 10000 << false << false;
}

void TestSteuerung::lineLength()
{
    QFETCH(int, bytes);
    QFETCH(bool, zeilenende);
    QFETCH(bool, ok);
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    auto anderer = a.client();
    QVERIFY(c && anderer);
    QByteArray z = laenge(std::abs(bytes));
    if (bytes < 0)
        z += '\r';
    // The reply counter before writing, to wait for one more message.
    const qsizetype vorher = c->antworten;
    c->socket.write(z + (zeilenende ? "\n" : ""));
    QVERIFY(QTest::qWaitFor([&] { return c->antworten > vorher; }, 5000));
    const QJsonObject r = c->eingang.last();
    if (ok) {
        QVERIFY(passt(r, json(R"({"ok":true,"connected":false})")));
        QCOMPARE(c->socket.state(), QLocalSocket::ConnectedState);
    } else {
        QVERIFY(passt(r, json(R"({"ok":false,"error":"too_long"})")));
        // After too_long the panel ends this connection.
        QVERIFY(c->warte_auf_ende());
    }
    // The other client is still served.
    QVERIFY(anderer->anfrage(R"({"cmd":"status"})").value(QLatin1String("ok")).toBool());
}

void TestSteuerung::sixteenClientsAndTheSeventeenth()
{
    Aufbau a;
    QVERIFY(a.starten());
    // Made before any client connects, so every change of the count is recorded.
    Mitschrift anzahl(&a.server, &bxcontrol::Steuerserver::clients_geaendert);
    std::vector<std::unique_ptr<Steuerclient_test>> clients;
    for (int i = 0; i < 16; ++i) {
        clients.push_back(a.client());
        QVERIFY(clients.back());
        QCOMPARE(clients.back()->eingang.first().value(QLatin1String("event")).toString(), QStringLiteral("hello"));
    }
    QVERIFY(a.warte_auf_clients(16));
    QCOMPARE(a.server.zustand_text(), QStringLiteral("Fernsteuerung: 16 Programme verbunden"));
    Steuerclient_test siebzehnter;
    QVERIFY(siebzehnter.verbinden(a.adresse));
    // The 17th gets an error event instead of the greeting and is then closed.
    QCOMPARE(siebzehnter.eingang.first(), json(R"({"event":"error","error":"too_many_clients"})"));
    QVERIFY(siebzehnter.warte_auf_ende());
    QCOMPARE(a.server.clients(), 16);
    // Every one of the sixteen is served.
    for (auto &c : clients)
        QVERIFY(c->anfrage(R"({"cmd":"status"})").value(QLatin1String("ok")).toBool());
    // One leaves: the next one is welcome.
    clients.front()->socket.disconnectFromServer();
    QVERIFY(a.warte_auf_clients(15));
    auto neuer = a.client();
    QVERIFY(neuer);
    QCOMPARE(neuer->eingang.first().value(QLatin1String("event")).toString(), QStringLiteral("hello"));
    QVERIFY(a.warte_auf_clients(16));
    // Sixteen rises, one fall when the first leaves and one rise for the newcomer make 18; the
    // refused 17th changes nothing.
    QVERIFY(anzahl.warte(16 + 1 + 1, 5000));
    QCOMPARE(anzahl.gesehen.size(), 16 + 1 + 1);
    QCOMPARE(anzahl.gesehen.last().first().toInt(), 16);
}

void TestSteuerung::stuckClient()
{
    Aufbau a;
    QVERIFY(a.starten());
    auto beobachter = a.client();
    QVERIFY(beobachter);
    QVERIFY(a.verbinden(*beobachter, 1));
    QVERIFY(beobachter->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());

    // A client that asks and asks and never reads a reply.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un sa {};
    sa.sun_family = AF_UNIX;
    const QByteArray pfad = a.adresse.toLocal8Bit();
    std::memcpy(sa.sun_path, pfad.constData(), size_t(pfad.size()));
    QVERIFY(::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0);
    QVERIFY(a.warte_auf_clients(2));
    std::atomic<bool> fertig {false};
    std::atomic<long> gesendet {0};
    std::thread schreiber([&] {
        // Each send carries 201 requests; watch on also subscribes it to the events.
        const QByteArray anfrage = R"({"cmd":"watch","on":true})"
                                   "\n"
            + QByteArray(R"({"cmd":"status"})"
                         "\n")
                  .repeated(200);
        // Up to 16 MiB of replies asked for: far beyond what may wait.
        for (int i = 0; i < 4000 && !fertig; ++i) {
            const ssize_t n = ::send(fd, anfrage.constData(), size_t(anfrage.size()), MSG_NOSIGNAL);
            // Once the panel has dropped it, send fails, MSG_NOSIGNAL keeping it from raising
            // SIGPIPE, and the thread ends.
            if (n <= 0)
                break;
            gesendet += n;
        }
    });
    const int zyklen_vorher = beobachter->zahl(QStringLiteral("cycle"));
    QSignalSpy zyklus(&a.sitzung, &Sitzung::gemessen);
    // Waiting here runs the event loop, so the panel keeps serving while it must drop this client
    // within 5 s.
    const bool fallen_gelassen = a.warte_auf_clients(1);
    // The writer is stopped either way; shutdown wakes a send blocked on a full buffer, so join
    // can return.
    fertig = true;
    ::shutdown(fd, SHUT_RDWR);
    schreiber.join();
    ::close(fd);
    QVERIFY(fallen_gelassen);
    QVERIFY(gesendet > 0);
    // The others were served all along, and the cycle went on.
    QVERIFY(beobachter->anfrage(R"({"cmd":"status"})").value(QLatin1String("connected")).toBool());
    QVERIFY(zyklus.wait(5000));
    QVERIFY(beobachter->ereignis(QStringLiteral("cycle")).contains(QLatin1String("EX")));
    QVERIFY(beobachter->zahl(QStringLiteral("cycle")) > zyklen_vorher);
}

void TestSteuerung::allowAndRefuse()
{
    Aufbau a;
    // Before starten the server reports it is not started.
    QCOMPARE(a.server.zustand_text(), QStringLiteral("Fernsteuerung nicht gestartet"));
    QVERIFY(a.starten());
    QVERIFY(a.server.erlaubt());
    QCOMPARE(a.server.zustand_text(), QStringLiteral("Fernsteuerung: kein Programm verbunden"));
    auto c = a.client();
    QVERIFY(c);
    QVERIFY(a.warte_auf_clients(1));
    QCOMPARE(a.server.zustand_text(), QStringLiteral("Fernsteuerung: 1 Programm verbunden"));
    QVERIFY(a.verbinden(*c, 1));
    // Watchdog 0 makes this client's motor stop when its connection ends.
    QVERIFY(c->anfrage(R"({"cmd":"watchdog","ms":0})").value(QLatin1String("ok")).toBool());
    QVERIFY(c->anfrage(R"({"cmd":"motor","nr":2,"dir":"r"})").value(QLatin1String("ok")).toBool());

    // Turning it off closes the connections already open.
    a.server.erlauben(false);
    QVERIFY(c->warte_auf_ende());
    QVERIFY(a.warte_auf_clients(0));
    // Closing it was the end of its connection: its watchdog acted.
    QCOMPARE(a.sitzung.richtungen()[2], bxsession::Richtung::aus);
    QVERIFY(!a.server.erlaubt());
    QCOMPARE(a.server.zustand_text(), QStringLiteral("Fernsteuerung ausgeschaltet"));
    Steuerclient_test abgewiesen;
    QVERIFY(abgewiesen.verbinden(a.adresse));
    // A new connection while off gets the not_allowed error event and is then closed.
    QCOMPARE(abgewiesen.eingang.first(), json(R"({"event":"error","error":"not_allowed"})"));
    QVERIFY(abgewiesen.warte_auf_ende());

    // Allowed again, a new client gets the greeting.
    a.server.erlauben(true);
    auto wieder = a.client();
    QVERIFY(wieder);
    QCOMPARE(wieder->eingang.first().value(QLatin1String("event")).toString(), QStringLiteral("hello"));
}

void TestSteuerung::stop_data()
{
    QTest::addColumn<int>("anz");
    QTest::newRow("not connected") << 0;
    QTest::newRow("one interface") << 1;
    QTest::newRow("two interfaces") << 2;
}

void TestSteuerung::stop()
{
    QFETCH(int, anz);
    Aufbau a;
    QVERIFY(a.starten());
    auto c = a.client();
    QVERIFY(c);
    if (anz > 0) {
        QVERIFY(a.verbinden(*c, anz));
        // The watchdog stays off: a stop is for every motor all the same.
        QVERIFY(c->anfrage(anz == 2 ? R"({"cmd":"motors","dirs":"rlrlrlrl"})" : R"({"cmd":"motors","dirs":"rlrl"})")
                    .value(QLatin1String("ok"))
                    .toBool());
        // The panel sets a motor as well, so the stop is shown to cover the panel's motors too.
        a.sitzung.richtung_setzen(2, bxsession::Richtung::rechts, {});
        // After one cycle the motor commands are out, so the counts taken next hold only what the
        // stop sends.
        QSignalSpy zyklus(&a.sitzung, &Sitzung::gemessen);
        QVERIFY(zyklus.wait(5000));
    }
    // Sizes before the stop, so only its own commands are compared.
    const qsizetype vorher1 = a.rig.first->sent.size(), vorher2 = a.rig.second->sent.size();
    const QJsonObject r = c->anfrage(R"({"cmd":"stop","id":"s"})");
    // The offs are out before the reply says so.
    const QList<QByteArray> nach1 = a.rig.first->sent.mid(vorher1), nach2 = a.rig.second->sent.mid(vorher2);
    QCOMPARE(r, json(R"({"ok":true,"id":"s"})"));
    const QList<QByteArray> aus {"M1a", "M2a", "M3a", "M4a"};
    // With no interface nothing is sent, and both sides are empty lists.
    QCOMPARE(nach1.mid(0, anz >= 1 ? 4 : 0), anz >= 1 ? aus : QList<QByteArray> {});
    QCOMPARE(nach2.mid(0, anz == 2 ? 4 : 0), anz == 2 ? aus : QList<QByteArray> {});
    // The session's eight directions are all off even when nothing is connected.
    QCOMPARE(bxsession::buchstaben(a.sitzung.richtungen(), 8), QStringLiteral("aaaaaaaa"));
    // status lists four letters per connected interface, none when not connected.
    QCOMPARE(c->anfrage(R"({"cmd":"status"})").value(QLatin1String("motors")).toString(),
             QStringLiteral("aaaaaaaa").left(4 * anz));
}

void TestSteuerung::stopWhileConnecting()
{
    Aufbau a;
    QVERIFY(a.starten());
    auto verbinder = a.client();
    auto c = a.client();
    QVERIFY(verbinder && c);
    // The stop is sent while the session's thread is busy with the probe,
    // and its reply is awaited there: the connect must not hold it up.
    bool gesendet = false;
    QJsonObject stopp;
    const fake::Script gesund = fake::healthy();
    // On the first command of the probe the script sends the stop from the other client and waits
    // for its reply, while the connect is still going on; a stop queued behind the connect would
    // leave antworten at 0 after 5 s.
    a.rig.first->script = [&](const QByteArray &befehl) {
        if (!gesendet) {
            gesendet = true;
            c->schicken(R"({"cmd":"stop","id":1})");
            QDeadlineTimer frist(5000);
            while (c->antworten == 0 && !frist.hasExpired())
                c->socket.waitForReadyRead(50);
        }
        // Every command, the first included, is then answered normally.
        return gesund(befehl);
    };
    const QJsonObject verbunden = verbinder->anfrage(R"({"cmd":"connect","port":2})");
    QVERIFY(gesendet);
    // Exactly one reply, the stop's, arrived meanwhile.
    QCOMPARE(c->antworten, 1);
    QCOMPARE(c->eingang.last(), json(R"({"ok":true,"id":1})"));
    QCOMPARE(verbunden.value(QLatin1String("ok")), QJsonValue(true));
}

void TestSteuerung::stoppedEvent_data()
{
    QTest::addColumn<bool>("wachhund");
    QTest::addColumn<QString>("erwartet");
    // Motor 1 and 3 are the client's, motor 2 the panel's: a stop takes
    // them all, the watchdog only the client's.
    QTest::newRow("client") << false << R"({"event":"stopped","cause":"client","motors":[1,2,3]})";
    QTest::newRow("watchdog") << true << R"({"event":"stopped","cause":"watchdog","motors":[1,3]})";
}

void TestSteuerung::stoppedEvent()
{
    QFETCH(bool, wachhund);
    QFETCH(QString, erwartet);
    Aufbau a;
    QVERIFY(a.starten());
    auto beobachter = a.client();
    auto c = a.client();
    QVERIFY(beobachter && c);
    QVERIFY(beobachter->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
    QVERIFY(a.verbinden(*c, 1));
    if (wachhund)
        QVERIFY(c->anfrage(R"({"cmd":"watchdog","ms":0})").value(QLatin1String("ok")).toBool());
    QVERIFY(c->anfrage(R"({"cmd":"motors","dirs":"r-l"})").value(QLatin1String("ok")).toBool());
    a.sitzung.richtung_setzen(2, bxsession::Richtung::links, {});
    // Waiting for motor 1's event makes sure the changes are in before the end or the stop.
    QCOMPARE(beobachter->ereignis(QStringLiteral("motor")), json(R"({"event":"motor","nr":1,"dir":"r"})"));
    if (wachhund) {
        c->socket.disconnectFromServer();
        QVERIFY(a.warte_auf_clients(1));
    } else {
        QVERIFY(c->anfrage(R"({"cmd":"stop"})").value(QLatin1String("ok")).toBool());
    }
    QCOMPARE(beobachter->ereignis(QStringLiteral("stopped")), json(erwartet.toUtf8().constData()));
    // One stopped event, not one per motor.
    QCOMPARE(beobachter->zahl(QStringLiteral("stopped")), 1);
    // The motors' own events stay as they were: one "a" for each motor
    // stopped, before the stop's event.
    QJsonArray aus;
    // Collects the numbers of the motor-off events in arrival order; they must equal the stopped
    // event's motors list.
    for (const QJsonObject &o : std::as_const(beobachter->eingang))
        if (o.value(QLatin1String("event")) == QJsonValue(QStringLiteral("motor"))
            && o.value(QLatin1String("dir")) == QJsonValue(QStringLiteral("a")))
            aus.append(o.value(QLatin1String("nr")));
    QCOMPARE(aus, json(erwartet.toUtf8().constData()).value(QLatin1String("motors")).toArray());
}

void TestSteuerung::noStoppedEventWhenNothingRan()
{
    Aufbau a;
    QVERIFY(a.starten());
    auto beobachter = a.client();
    QVERIFY(beobachter);
    QVERIFY(beobachter->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
    QVERIFY(a.verbinden(*beobachter, 1));
    // With no motor running this stop gives no stopped event.
    QVERIFY(beobachter->anfrage(R"({"cmd":"stop"})").value(QLatin1String("ok")).toBool());
    // Anything after the stop comes after its event, were there one.
    QVERIFY(beobachter->anfrage(R"({"cmd":"motor","nr":4,"dir":"r"})").value(QLatin1String("ok")).toBool());
    QCOMPARE(beobachter->ereignis(QStringLiteral("motor")), json(R"({"event":"motor","nr":4,"dir":"r"})"));
    QCOMPARE(beobachter->zahl(QStringLiteral("stopped")), 0);
    // And a stop with a motor running has one.
    QVERIFY(beobachter->anfrage(R"({"cmd":"stop"})").value(QLatin1String("ok")).toBool());
    // Only motor 4 was running, so only it is named.
    QCOMPARE(beobachter->ereignis(QStringLiteral("stopped")),
             json(R"({"event":"stopped","cause":"client","motors":[4]})"));
}

void TestSteuerung::halfClosed_data()
{
    QTest::addColumn<int>("anz");
    QTest::addColumn<QByteArray>("anfragen");
    QTest::addColumn<QStringList>("erwartet");
    // What the motors are once the connection has ended; empty: not connected.
    QTest::addColumn<QString>("motoren");

    auto zeile = [](const char *name, int anz, const QByteArray &anfragen, QStringList erwartet, const char *motoren) {
        QTest::newRow(name) << anz << anfragen << erwartet << QString::fromLatin1(motoren);
    };
    zeile("status", 0,
          R"({"cmd":"status","id":1})"
          "\n",
          {R"({"id":1,"connected":false})"}, "");
    // A last request without its newline is still answered after the half-close.
    zeile("last line without its end", 0, R"({"cmd":"status","id":1})", {R"({"id":1,"connected":false})"}, "");
    // The connect made by the client outlasts it: one interface with all motors off remains.
    zeile("connect", 0,
          R"({"cmd":"connect","port":2,"id":1})"
          "\n",
          {R"({"id":1,"interfaces":1})"}, "aaaa");
    // The witness connects first; the half-closed client's disconnect ends that connection, so
    // nothing is connected afterwards.
    zeile("disconnect", 1,
          R"({"cmd":"disconnect","id":1})"
          "\n",
          {R"({"id":1,"lost":[]})"}, "");
    zeile("connect and disconnect", 0,
          R"({"cmd":"connect","port":2,"port2":3,"id":1})"
          "\n"
          R"({"cmd":"disconnect","id":2})"
          "\n",
          {R"({"id":1,"interfaces":2})", R"({"id":2,"lost":[]})"}, "");
    // Without a watchdog the motor keeps turning, as after a click.
    zeile("requests behind a connect", 0,
          R"({"cmd":"connect","port":2,"id":1})"
          "\n"
          R"({"cmd":"status","id":2})"
          "\n"
          R"({"cmd":"motor","nr":1,"dir":"r","id":3})"
          "\n",
          {R"({"id":1,"interfaces":1})", R"({"id":2,"connected":true,"motors":"aaaa"})", R"({"id":3})"}, "raaa");
    // The client's motor goes off when its connection finally ends.
    zeile("watchdog at the end", 0,
          R"({"cmd":"watchdog","ms":0,"id":1})"
          "\n"
          R"({"cmd":"connect","port":2,"id":2})"
          "\n"
          R"({"cmd":"motor","nr":1,"dir":"r","id":3})"
          "\n",
          {R"({"id":1})", R"({"id":2,"interfaces":1})", R"({"id":3})"}, "aaaa");
    // The stop is carried out before the status that follows it, so that status already shows all
    // off.
    zeile("stop before status", 1,
          R"({"cmd":"motors","dirs":"rl","id":1})"
          "\n"
          R"({"cmd":"stop","id":2})"
          "\n"
          R"({"cmd":"status","id":3})"
          "\n",
          {R"({"id":1})", R"({"id":2})", R"({"id":3,"motors":"aaaa"})"}, "aaaa");
}

void TestSteuerung::halfClosed()
{
    QFETCH(int, anz);
    QFETCH(QByteArray, anfragen);
    QFETCH(QStringList, erwartet);
    QFETCH(QString, motoren);
    Aufbau a;
    QVERIFY(a.starten());
    auto zeuge = a.client();
    QVERIFY(zeuge);
    if (anz > 0)
        QVERIFY(a.verbinden(*zeuge, anz));

    Halbzu h;
    QVERIFY(h.verbinden(a.adresse));
    // Half-close: the panel sees end of input but can still send replies.
    QVERIFY(h.schicken_und_schliessen(anfragen, true));
    // The panel answers every request, then closes; whatever was read is shown on failure.
    QVERIFY2(h.bis_zum_ende(10000), h.gelesen().constData());
    const QList<QJsonObject> antworten = h.antworten();
    QCOMPARE(antworten.size(), erwartet.size());
    for (qsizetype i = 0; i < erwartet.size(); ++i)
        QVERIFY2(passt(antworten.at(i), json(erwartet.at(i).toUtf8().constData())),
                 QJsonDocument(antworten.at(i)).toJson(QJsonDocument::Compact).constData());
    // Gone for the panel too, its watchdog done.
    QVERIFY(a.warte_auf_clients(1));
    QCOMPARE(zeuge->anfrage(R"({"cmd":"status"})").value(QLatin1String("motors")).toString(), motoren);
}

void TestSteuerung::goneAltogether()
{
    // A program that sends a connect and a motor and is gone before the
    // connect is done (killed, or closed without waiting) is gone: the panel
    // does not act on what it left behind, as it would for a half-close.
    Aufbau a;
    QVERIFY(a.starten());
    auto zeuge = a.client();
    QVERIFY(zeuge);
    QVERIFY(zeuge->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
    Halbzu h;
    QVERIFY(h.verbinden(a.adresse));
    QVERIFY(a.warte_auf_clients(2));
    // A full close: nothing is left to read the replies.
    QVERIFY(h.schicken_und_schliessen(R"({"cmd":"connect","port":2,"id":1})"
                                      "\n"
                                      R"({"cmd":"motor","nr":1,"dir":"r","id":2})"
                                      "\n",
                                      false));
    // The connect still runs, its connected event reaches the watcher.
    QVERIFY(!zeuge->ereignis(QStringLiteral("connected"), 10000).isEmpty());
    QVERIFY(a.warte_auf_clients(1));
    QVERIFY(!zeuge->ereignis(QStringLiteral("cycle")).isEmpty());
    // The motor request behind it is not carried out: every motor is still off.
    QCOMPARE(zeuge->anfrage(R"({"cmd":"status"})").value(QLatin1String("motors")).toString(), QStringLiteral("aaaa"));
}

QTEST_GUILESS_MAIN(TestSteuerung)
#include "tst_steuerung.moc"

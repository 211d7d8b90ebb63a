// The browser bridge in-process, as a page would meet it: the HTTP head's
// checks, the pairing and its lock-out, the bounds, the lease, and where
// it listens. Against a session on fake ports.

#include "tests/support/fake_port.h"

#include "ablauf/spieler.h"
#include "bruecke/bruecke.h"
#include "bruecke/gegenstelle.h"
#include "bruecke/kopplung.h"
#include "control/dienstthread.h"
#include "session/sitzung.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <limits>
#include <memory>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using bxbruecke::Bruecke;
using bxbruecke::Kopplung;
using bxsession::Sitzung;

namespace {

// The listening TCP sockets this process holds, as "127.0.0.1:8769" or
// "[::1]:8769", from the system's tables and the process's descriptors.
QStringList lauschend()
{
    // Inode numbers of every socket this process has open: a descriptor link reads "socket:[N]",
    // and taking the text after '[' and chopping the last character leaves N, which is matched
    // against the tables' inode field below.
    QSet<QByteArray> eigene;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files | QDir::Dirs)) {
        const QString ziel = QFile::symLinkTarget(fds.filePath(fd));
        if (ziel.contains(QLatin1String("socket:[")))
            eigene.insert(ziel.section(QLatin1Char('['), 1).chopped(1).toLatin1());
    }
    QStringList gefunden;
    // Both the IPv4 and the IPv6 table are read; a table that cannot be opened, as on a system
    // without IPv6, is skipped.
    for (const char *tabelle : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(tabelle));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // The first line holds the column names, not a socket.
        f.readLine();
        while (!f.atEnd()) {
            // simplified() collapses the runs of spaces, so split(' ') yields fields with the
            // local address at index 1, the state at 3 and the inode at 9; sockets whose inode is
            // not one of this process's are skipped.
            const QList<QByteArray> s = f.readLine().simplified().split(' ');
            // local address, state 0A (listen), inode
            if (s.size() < 10 || s.at(3) != "0A" || !eigene.contains(s.at(9)))
                continue;
            const QList<QByteArray> teile = s.at(1).split(':');
            const QByteArray adresse = teile.constFirst();
            // The port is hexadecimal: "2241" gives 0x2241 = 8769, the bridge's standard port.
            const int port = teile.constLast().toInt(nullptr, 16);
            QString name;
            // Only the two loopback forms get names; any other address stays in its raw
            // hexadecimal form, so a listener on another address shows up in the test's
            // comparison.
            if (adresse == "0100007F")
                name = QStringLiteral("127.0.0.1");
            else if (adresse == "00000000000000000000000001000000")
                name = QStringLiteral("[::1]");
            else
                name = QString::fromLatin1(adresse);
            gefunden << QStringLiteral("%1:%2").arg(name).arg(port);
        }
    }
    gefunden.sort();
    return gefunden;
}

// A bridge on its own session, with two fake ports and a clock the test sets by hand. Members are
// built in declaration order, so the session and jetzt exist before the bridge that uses them, and
// the bridge is destroyed first.
struct Aufbau {
    fake::Rig rig;
    Sitzung sitzung;
    // Milliseconds the bridge's clock returns; it starts at 0 and only moves when a test adds to
    // it, as lockOutEndsInFakeTime does.
    qint64 jetzt = 0;
    Bruecke bruecke;

    explicit Aufbau(int frist_ms = bxsession::kopplung_frist_ms,
                    bxbruecke::Uidsuche suche = bxbruecke::standard_uidsuche())
        : bruecke(&sitzung,
                  {0, {QStringLiteral("https://schule.example")}, [this] { return jetzt; }, frist_ms, std::move(suche)})
    {
        // Both fake ports answer with a healthy script, so a tab's connect to port 1 or 2
        // succeeds.
        rig.first->script = fake::healthy();
        rig.second->script = fake::healthy();
    }
    // notaus(0) runs in the destructor body, before any member is destroyed.
    ~Aufbau() { sitzung.notaus(0); }

    QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(bruecke.port())); }
};

// A browser's tab: a WebSocket with an origin, its messages as JSON.
struct Tab {
    QWebSocket socket;
    // Every text message the tab receives, replies and events alike, in arrival order; a message
    // that is not a JSON object is kept as an empty object.
    QList<QJsonObject> nachrichten;
    bool geschlossen = false;

    explicit Tab(const QString &origin = QStringLiteral("http://127.0.0.1:5000")) : socket(origin)
    {
        // The socket is the context of both connections, so they end with the socket and cannot
        // reach a destroyed Tab.
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &t) {
            nachrichten.append(QJsonDocument::fromJson(t.toUtf8()).object());
        });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { geschlossen = true; });
    }
    // True only when the socket connected without being closed and then received its first
    // message, the "hello" greeting; a refused or closed connection gives false.
    bool oeffnen(const QUrl &url)
    {
        socket.open(url);
        return QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::ConnectedState || geschlossen; },
                               5000)
            && !geschlossen && QTest::qWaitFor([this] { return !nachrichten.isEmpty(); }, 5000);
    }
    // The reply to one request (events on the way are kept aside).
    QJsonObject anfrage(const QByteArray &zeile)
    {
        // Only messages that arrive after this send count, so an earlier reply is never returned
        // for this request.
        const qsizetype vorher = nachrichten.size();
        socket.sendTextMessage(QString::fromUtf8(zeile));
        QJsonObject r;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = vorher; i < nachrichten.size(); ++i)
                    if (nachrichten.at(i).contains(QLatin1String("ok"))) {
                        r = nachrichten.at(i);
                        return true;
                    }
                return geschlossen;
            },
            5000);
        return r;
    }
    QJsonObject paaren(const QString &code)
    {
        // The code is put into the JSON as it is, without escaping; the codes used here are
        // digits.
        return anfrage(QStringLiteral(R"({"cmd":"pair","code":"%1"})").arg(code).toUtf8());
    }
    bool warte_geschlossen(int ms = 5000)
    {
        return QTest::qWaitFor([this] { return geschlossen; }, ms);
    }
    // The error event the bridge closed it with, or empty.
    QString fehlerereignis() const
    {
        // The first message with "event":"error" counts; its "error" field names the cause.
        for (const QJsonObject &o : nachrichten)
            if (o.value(QLatin1String("event")) == QJsonValue(QStringLiteral("error")))
                return o.value(QLatin1String("error")).toString();
        return {};
    }
};

QString fehler(const QJsonObject &o)
{
    // Empty when the object has no "error" field, as with a success or an empty object from a
    // timeout.
    return o.value(QLatin1String("error")).toString();
}

// One raw HTTP request; the whole answer until the bridge closes.
QByteArray roh(quint16 port, const QByteArray &anfrage)
{
    // Empty when no connection is made within 3 s. Reading stops at the bridge's close or at a 101
    // reply, because an upgraded connection stays open.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(3000))
        return {};
    s.write(anfrage);
    QByteArray antwort;
    (void)QTest::qWaitFor(
        [&] {
            // Blocking for at most 50 ms per round keeps qWaitFor turning the event loop between
            // reads.
            s.waitForReadyRead(50);
            antwort += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState || antwort.contains("101 Switching");
        },
        5000);
    return antwort;
}

// Runs `versuche` connections to the bridge as the user nobody, in a child
// process: each sends a WebSocket head and three pairings with `falsch`.
// The bytes the bridge sent back to all of them, or -1 when the child could
// not run. Everything is made before the fork: the child only calls the
// system.
long als_nobody(quint16 port, int versuche, const QByteArray &falsch)
{
    // -1 when the system has no user nobody or the pipe cannot be made.
    const passwd *pw = ::getpwnam("nobody");
    int rohr[2];
    if (!pw || ::pipe(rohr) != 0)
        return -1;
    const uid_t uid = pw->pw_uid;
    const gid_t gid = pw->pw_gid;
    // The same WebSocket head a local page sends, so any refusal comes from the peer's user alone.
    const QByteArray kopf = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nOrigin: http://127.0.0.1:5000\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
          "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    const QByteArray nutzlast = R"({"cmd":"pair","code":")" + falsch + "\"}";
    // A client's text frame, masked with a key of zeros.
    QByteArray rahmen;
    // 0x81 is a final text frame; 0x80 or'd with the size is the mask bit and a 7-bit length,
    // enough since a six-digit code gives a 30-byte payload. The four zero mask bytes leave the
    // payload unchanged under the XOR, so it is appended as is.
    rahmen.append(char(0x81)).append(char(0x80 | nutzlast.size())).append(4, '\0').append(nutzlast);
    // Head and three pairings go out in one write: with versuche = 3, nine wrong codes in all.
    const QByteArray alles = kopf + rahmen + rahmen + rahmen;
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // In the child, supplementary groups go first, then the group and then the user, since after
    // setuid the process may no longer change its groups. Exit codes 2 and 3 mark a failed switch
    // or connection; the parent only checks for 0.
    if (pid == 0) {
        ::close(rohr[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(2);
        long summe = 0;
        for (int i = 0; i < versuche; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
                ::_exit(3);
            (void)!::write(fd, alles.constData(), std::size_t(alles.size()));
            char puffer[4096];
            for (;;) {
                pollfd p {fd, POLLIN, 0};
                // A connection counts as done after 3 s without data or when the bridge closes it;
                // summe adds every byte the bridge sent on any connection.
                if (::poll(&p, 1, 3000) <= 0)
                    break;
                const ssize_t n = ::read(fd, puffer, sizeof puffer);
                if (n <= 0)
                    break;
                summe += n;
            }
            ::close(fd);
        }
        (void)!::write(rohr[1], &summe, sizeof summe);
        ::_exit(0);
    }
    ::close(rohr[1]);
    long summe = -1;
    // A short or failed read gives -1.
    if (::read(rohr[0], &summe, sizeof summe) != sizeof summe)
        summe = -1;
    ::close(rohr[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The total only counts when the child reached its own normal exit with status 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? summe : -1;
}

QString falscher_code(const QString &code)
{
    // Always a six-digit code different from the given one.
    return code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
}

} // namespace

class TestBruecke : public QObject {
    Q_OBJECT
private slots:
    void offByDefault();
    void listensOnLoopbackOnly();
    void portInUse();
    void handshake_data();
    void handshake();
    void headThatNeverEnds();
    void notPaired_data();
    void notPaired();
    void wrongCodesLockOut();
    void lockOutEndsInFakeTime();
    void newCodeEachTime();
    void fifthClient();
    void messageSize_data();
    void messageSize();
    void lease_data();
    void lease();
    void leaseCannotBeTurnedOff_data();
    void leaseCannotBeTurnedOff();
    void turningOffClosesClients();
    void uidTable_data();
    void uidTable();
    void uidOfALiveConnection();
    void peerOfAnotherUser_data();
    void peerOfAnotherUser();
    void peerNobody();
    void lockOutPerPeer();
    void lockOutPerConnection();
    void unpairedConnectionsGo_data();
    void unpairedConnectionsGo();
    void frozenTabWakes();
    void tabRunsSequence_data();
    void tabRunsSequence();
    void limitAgainstATabThatKeepsAsking();
    void frames_data();
    void frames();
};

void TestBruecke::offByDefault()
{
    // A new bridge is off: it has no code, and this process listens on no TCP socket at all.
    Aufbau a;
    QVERIFY(!a.bruecke.erlaubt());
    QCOMPARE(a.bruecke.code(), QString());
    QCOMPARE(a.bruecke.zustand_text(), QStringLiteral("Browser-Brücke aus"));
    QCOMPARE(lauschend(), QStringList());
    QCOMPARE(Bruecke::standard_port, quint16(8769));
}

void TestBruecke::listensOnLoopbackOnly()
{
    Aufbau a;
    // erlauben returns whether the change took effect.
    QVERIFY(a.bruecke.erlauben(true));
    const QString p = QString::number(a.bruecke.port());
    QStringList erwartet {QStringLiteral("127.0.0.1:") + p};
    // The IPv6 loopback is expected only where the system has IPv6, which /proc/net/if_inet6
    // shows.
    if (QFile::exists(QStringLiteral("/proc/net/if_inet6")))
        erwartet.append(QStringLiteral("[::1]:") + p);
    QCOMPARE(lauschend(), erwartet);
    // Turning off closes every listener.
    QVERIFY(a.bruecke.erlauben(false));
    QCOMPARE(lauschend(), QStringList());
}

void TestBruecke::portInUse()
{
    // The port is taken before the bridge is built, so its own listen on that port fails.
    QTcpServer belegt;
    QVERIFY(belegt.listen(QHostAddress::LocalHost));
    fake::Rig rig;
    Sitzung sitzung;
    // The bridge gets that port, no extra origins and no clock.
    Bruecke b(&sitzung, {belegt.serverPort(), {}, {}});
    // The failure leaves the bridge off, and the state text names the taken port.
    QVERIFY(!b.erlauben(true));
    QVERIFY(!b.erlaubt());
    QCOMPARE(b.zustand_text(),
             QStringLiteral("Browser-Brücke nicht möglich: Port %1 ist schon belegt").arg(belegt.serverPort()));
}

void TestBruecke::handshake_data()
{
    QTest::addColumn<QByteArray>("kopf");
    QTest::addColumn<QByteArray>("status");
    // The upgrade headers every WebSocket row shares; lokal is the origin of a page served from
    // the loopback.
    const QByteArray ws = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    const QByteArray lokal = "Origin: http://127.0.0.1:5000\r\n";
    // PORT stands for the bridge's port.
    QTest::newRow("loopback, local page")
        << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + lokal + ws << QByteArray("101");
    QTest::newRow("localhost") << "GET / HTTP/1.1\r\nHost: localhost:PORT\r\n" + lokal + ws << QByteArray("101");
    QTest::newRow("[::1]") << "GET / HTTP/1.1\r\nHost: [::1]:PORT\r\n" + lokal + ws << QByteArray("101");
    QTest::newRow("the editor") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: https://turbowarp.org\r\n" + ws
                                << QByteArray("101");
    QTest::newRow("its desktop app") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: tw-editor://.\r\n" + ws
                                     << QByteArray("101");
    QTest::newRow("origin from the setting")
        << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: https://schule.example\r\n" + ws << QByteArray("101");
    // Host must be a loopback name with the bridge's own port, given exactly once; any other name,
    // another port, no port, no Host or a second Host gets 403.
    QTest::newRow("rebound name") << "GET / HTTP/1.1\r\nHost: evil.example:PORT\r\n" + lokal + ws << QByteArray("403");
    QTest::newRow("other port in Host") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n" + lokal + ws << QByteArray("403");
    QTest::newRow("Host without port") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + lokal + ws << QByteArray("403");
    QTest::newRow("no Host") << "GET / HTTP/1.1\r\n" + lokal + ws << QByteArray("403");
    QTest::newRow("two Hosts") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nHost: evil.example\r\n" + lokal + ws
                               << QByteArray("403");
    // An origin must match an allowed one exactly: a longer name that starts like an allowed one
    // is refused, and a local page only counts over http.
    QTest::newRow("wrong origin") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: https://evil.example\r\n" + ws
                                  << QByteArray("403");
    QTest::newRow("origin that only starts right")
        << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: https://turbowarp.org.evil.example\r\n" + ws
        << QByteArray("403");
    QTest::newRow("local name, any host part")
        << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://localhost.evil.example:80\r\n" + ws
        << QByteArray("403");
    QTest::newRow("https localhost") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: https://localhost:5000\r\n"
            + ws << QByteArray("403");
    QTest::newRow("null origin") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: null\r\n" + ws
                                 << QByteArray("403");
    QTest::newRow("no origin") << "GET / HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + ws << QByteArray("403");
    QTest::newRow("other path") << "GET /x HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + lokal + ws << QByteArray("403");
    // The script is served to any origin with a permissive CORS header, but its Host is still
    // checked; a preflight gets 204 and an unknown path 404.
    QTest::newRow("script, any origin") << QByteArray(
        "GET /bautrix.js HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: https://evil.example\r\n")
                                        << QByteArray("200");
    QTest::newRow("script, rebound name")
        << QByteArray("GET /bautrix.js HTTP/1.1\r\nHost: evil.example:PORT\r\n") << QByteArray("403");
    QTest::newRow("script, preflight") << QByteArray("OPTIONS /bautrix.js HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n")
                                       << QByteArray("204");
    QTest::newRow("unknown file") << QByteArray("GET /etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n")
                                  << QByteArray("404");
    QTest::newRow("no HTTP") << QByteArray("hello\r\n") << QByteArray("403");
}

void TestBruecke::handshake()
{
    QFETCH(QByteArray, kopf);
    QFETCH(QByteArray, status);
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    // PORT becomes the port the bridge got.
    kopf.replace("PORT", QByteArray::number(a.bruecke.port()));
    // The extra "\r\n" ends the head.
    const QByteArray antwort = roh(a.bruecke.port(), kopf + "\r\n");
    // The space after the status keeps "101" from matching a longer number; on failure the first
    // 200 bytes of the answer are shown.
    QVERIFY2(antwort.startsWith("HTTP/1.1 " + status + ' '), antwort.left(200).constData());
    if (status == "403") {
        // The refusal and nothing more: no protocol, no version, no code.
        QVERIFY(antwort.endsWith("\r\n\r\nForbidden\n"));
        QVERIFY(!antwort.contains(a.bruecke.code().toLatin1()));
    }
    if (status == "200") {
        QVERIFY(antwort.contains("Scratch.extensions.register"));
        QVERIFY(antwort.contains("Access-Control-Allow-Origin: *"));
        // The script carries the default port, and takes the one it was
        // served from out of its own address.
        QVERIFY(
            antwort.contains("const STANDARD_PORT = " + QByteArray::number(bxsession::bruecke_standard_port) + ';'));
        QVERIFY(antwort.contains("document.currentScript"));
        QVERIFY(!antwort.contains('@'));
    }
}

// A connection that starts a head and never ends it holds nothing for long.
void TestBruecke::headThatNeverEnds()
{
    // The head is sent without its final blank line, so the bridge never gets a whole request.
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, a.bruecke.port());
    QVERIFY(s.waitForConnected(3000));
    s.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    QElapsedTimer uhr;
    uhr.start();
    // The connection must end within 6 s but not before 2.5 s, and without a single byte of
    // answer.
    QTRY_COMPARE_WITH_TIMEOUT(s.state(), QAbstractSocket::UnconnectedState, 6000);
    QVERIFY(uhr.elapsed() >= 2500);
    QVERIFY(s.readAll().isEmpty());
}

void TestBruecke::notPaired_data()
{
    // Every command, and text that is not JSON, is refused the same way before pairing.
    QTest::addColumn<QByteArray>("anfrage");
    QTest::newRow("status") << QByteArray(R"({"cmd":"status","id":1})");
    QTest::newRow("motor") << QByteArray(R"({"cmd":"motor","nr":1,"dir":"r","id":1})");
    QTest::newRow("connect") << QByteArray(R"({"cmd":"connect","port":2,"id":1})");
    QTest::newRow("watch") << QByteArray(R"({"cmd":"watch","on":true,"id":1})");
    QTest::newRow("stop") << QByteArray(R"({"cmd":"stop","id":1})");
    QTest::newRow("no JSON") << QByteArray("motor 1 r");
}

void TestBruecke::notPaired()
{
    QFETCH(QByteArray, anfrage);
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    QCOMPARE(t.nachrichten.constFirst().value(QLatin1String("event")).toString(), QStringLiteral("hello"));
    const QJsonObject r = t.anfrage(anfrage);
    QCOMPARE(fehler(r), QStringLiteral("not_paired"));
    QVERIFY(!r.value(QLatin1String("message")).toString().isEmpty());
    // The refused connect left the session without a connection.
    QVERIFY(!a.sitzung.ist_verbunden());
    // With the code, the same request goes through.
    QCOMPARE(t.paaren(a.bruecke.code()).value(QLatin1String("paired")), QJsonValue(true));
    // After pairing the same request may still fail, but for another reason.
    QVERIFY(fehler(t.anfrage(anfrage)) != QLatin1String("not_paired"));
}

void TestBruecke::wrongCodesLockOut()
{
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    const QString code = a.bruecke.code();
    // Any code other than the right one counts as wrong.
    const QString falsch = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    // Two wrong on one tab, the third on another: the count is the bridge's.
    Tab t1;
    QVERIFY(t1.oeffnen(a.url()));
    QCOMPARE(fehler(t1.paaren(falsch)), QStringLiteral("wrong_code"));
    QCOMPARE(fehler(t1.paaren(falsch)), QStringLiteral("wrong_code"));
    QVERIFY(!t1.geschlossen);
    Tab t2;
    QVERIFY(t2.oeffnen(a.url()));
    QCOMPARE(fehler(t2.paaren(falsch)), QStringLiteral("wrong_code"));
    // The third wrong code in all closes the tab it came on, although that tab sent only one.
    QVERIFY(t2.warte_geschlossen());
    // Locked, for anyone and even with the right code.
    QCOMPARE(fehler(t1.paaren(code)), QStringLiteral("locked"));
    Tab t3;
    QVERIFY(t3.oeffnen(a.url()));
    QCOMPARE(fehler(t3.paaren(code)), QStringLiteral("locked"));
    QCOMPARE(fehler(t3.anfrage(R"({"cmd":"status"})")), QStringLiteral("not_paired"));
}

void TestBruecke::lockOutEndsInFakeTime()
{
    // Kopplung alone, on a clock of its own starting at 5000 ms.
    qint64 jetzt = 5000;
    Kopplung kopplung([&jetzt] { return jetzt; });
    kopplung.code_setzen(QStringLiteral("123456"));
    // Codes of the wrong length count as wrong codes.
    QCOMPARE(kopplung.pruefen(QStringLiteral("1")), Kopplung::Ergebnis::falsch);
    QCOMPARE(kopplung.pruefen(QStringLiteral("12345")), Kopplung::Ergebnis::falsch);
    QCOMPARE(kopplung.pruefen(QStringLiteral("1234567")), Kopplung::Ergebnis::falsch_gesperrt);
    QVERIFY(kopplung.gesperrt());
    // The lock lasts 10000 ms on this clock: at 5000 + 9999 even the right code is refused, at
    // 5000 + 10000 it pairs.
    jetzt += 9999;
    QCOMPARE(kopplung.pruefen(QStringLiteral("123456")), Kopplung::Ergebnis::gesperrt);
    jetzt += 1;
    QVERIFY(!kopplung.gesperrt());
    QCOMPARE(kopplung.pruefen(QStringLiteral("123456")), Kopplung::Ergebnis::gepaart);
    // The count starts anew after the lock-out and after a success.
    QCOMPARE(kopplung.pruefen(QStringLiteral("0")), Kopplung::Ergebnis::falsch);
    QCOMPARE(kopplung.pruefen(QStringLiteral("0")), Kopplung::Ergebnis::falsch);
    QCOMPARE(kopplung.pruefen(QStringLiteral("123456")), Kopplung::Ergebnis::gepaart);
    QCOMPARE(kopplung.pruefen(QStringLiteral("0")), Kopplung::Ergebnis::falsch);
    QCOMPARE(kopplung.pruefen(QStringLiteral("0")), Kopplung::Ergebnis::falsch);
    QCOMPARE(kopplung.pruefen(QStringLiteral("0")), Kopplung::Ergebnis::falsch_gesperrt);

    // And through the bridge, on its clock.
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    const QString code = a.bruecke.code();
    const QString falsch = code == QLatin1String("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    // The replies are not checked; only the close after the third counts.
    for (int i = 0; i < 3; ++i)
        t.paaren(falsch);
    QVERIFY(t.warte_geschlossen());
    Tab t2;
    QVERIFY(t2.oeffnen(a.url()));
    // The bridge reads a.jetzt through its clock, so moving it by hand moves the lock's end.
    a.jetzt += Kopplung::sperre_ms - 1;
    QCOMPARE(fehler(t2.paaren(code)), QStringLiteral("locked"));
    a.jetzt += 1;
    QCOMPARE(t2.paaren(code).value(QLatin1String("ok")), QJsonValue(true));
}

void TestBruecke::newCodeEachTime()
{
    Aufbau a;
    QStringList codes;
    // Each switch-on draws a six-digit code that the state text shows; switching off clears it.
    for (int i = 0; i < 4; ++i) {
        QVERIFY(a.bruecke.erlauben(true));
        const QString c = a.bruecke.code();
        QCOMPARE(c.size(), 6);
        for (const QChar z : c)
            QVERIFY(z.isDigit());
        QVERIFY(a.bruecke.zustand_text().contains(c));
        codes << c;
        QVERIFY(a.bruecke.erlauben(false));
        QCOMPARE(a.bruecke.code(), QString());
    }
    // Four draws from a million: equal ones would mean no new code.
    codes.removeDuplicates();
    // Up to one equal pair among four draws is tolerated; more would point to a code that is not
    // drawn anew.
    QVERIFY(codes.size() >= 3);
}

void TestBruecke::fifthClient()
{
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    // Tabs are held by pointer because each holds a QWebSocket, which cannot be copied or moved.
    std::vector<std::unique_ptr<Tab>> tabs;
    for (int i = 0; i < 4; ++i) {
        tabs.push_back(std::make_unique<Tab>());
        QVERIFY(tabs.back()->oeffnen(a.url()));
        QCOMPARE(tabs.back()->paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
    }
    // QTRY waits until the bridge has counted all four.
    QTRY_COMPARE(a.bruecke.clients(), 4);
    Tab fuenfter;
    // The socket is opened directly: oeffnen would report failure, since this tab is closed.
    fuenfter.socket.open(a.url());
    QVERIFY(fuenfter.warte_geschlossen());
    // Exactly one message, the error event, and no greeting.
    QCOMPARE(fuenfter.nachrichten.size(), 1);
    QCOMPARE(fuenfter.nachrichten.constFirst().value(QLatin1String("error")).toString(),
             QStringLiteral("too_many_clients"));
    // One leaves: the next comes in.
    tabs.front()->socket.close();
    // The bridge sees the close only later, so the count is polled.
    QTRY_COMPARE(a.bruecke.clients(), 3);
    Tab naechster;
    QVERIFY(naechster.oeffnen(a.url()));
    QCOMPARE(naechster.paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
}

void TestBruecke::messageSize_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("4096") << 4096 << true;
    QTest::newRow("4097") << 4097 << false;
    QTest::newRow("far over") << 100000 << false;
}

void TestBruecke::messageSize()
{
    QFETCH(int, bytes);
    QFETCH(bool, ok);
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    QCOMPARE(t.paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
    const QByteArray kopf = R"({"cmd":"status","x":")", fuss = "\"}";
    // The padding makes the message exactly `bytes` long: the head is 21 bytes and the foot 2, so
    // 4096 gives 4073 'a's.
    const QByteArray n = kopf + QByteArray(bytes - kopf.size() - fuss.size(), 'a') + fuss;
    const QJsonObject r = t.anfrage(n);
    if (ok) {
        QCOMPARE(r.value(QLatin1String("ok")), QJsonValue(true));
        QVERIFY(!t.geschlossen);
    } else {
        QVERIFY(t.warte_geschlossen());
        // Far over the bound only the close is checked; no reply is required.
        if (bytes < 8192)
            QCOMPARE(fehler(r), QStringLiteral("too_long"));
    }
}

void TestBruecke::lease_data()
{
    QTest::addColumn<bool>("schliessen");
    QTest::newRow("tab closes") << true;
    QTest::newRow("tab falls silent") << false;
}

void TestBruecke::lease()
{
    QFETCH(bool, schliessen);
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    QCOMPARE(t.paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
    // The spy's first measurement shows the session's cycle has started, so later motor commands
    // reach it.
    QSignalSpy zyklus(&a.sitzung, &Sitzung::gemessen);
    QCOMPARE(t.anfrage(R"({"cmd":"connect","port":2})").value(QLatin1String("ok")), QJsonValue(true));
    QVERIFY(zyklus.wait(5000));
    QCOMPARE(t.anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")), QJsonValue(true));
    // The tab sets motors 1 and 2; letters read r, l and a for off, one per motor.
    QCOMPARE(t.anfrage(R"({"cmd":"motors","dirs":"rl"})").value(QLatin1String("ok")), QJsonValue(true));
    // The window's motor 3 is not the tab's to lose.
    a.sitzung.richtung_setzen(3, bxsession::Richtung::rechts, {});
    QCOMPARE(bxsession::buchstaben(a.sitzung.richtungen(), 4), QStringLiteral("rlra"));
    QElapsedTimer uhr;
    uhr.start();
    if (schliessen)
        t.socket.close();
    // Within 3 s, only the tab's two motors go off and the window's motor 3 keeps running.
    QTRY_COMPARE_WITH_TIMEOUT(bxsession::buchstaben(a.sitzung.richtungen(), 4), QStringLiteral("aara"), 3000);
    if (!schliessen) {
        // Silent for the lease's second, not sooner; and then the tab is
        // closed, saying why: it must pair again.
        QVERIFY(uhr.elapsed() >= 900);
        QVERIFY(t.warte_geschlossen());
        QCOMPARE(t.fehlerereignis(), QStringLiteral("lease_expired"));
        QTRY_COMPARE(a.bruecke.clients(), 0);
    }
}

void TestBruecke::leaseCannotBeTurnedOff_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("ok");
    // Only values from 1 to 1000 ms are taken, as the rows show: -1, 0 and 1001 are refused, 300
    // and 1000 accepted.
    QTest::newRow("off") << -1 << false;
    QTest::newRow("at the end only") << 0 << false;
    QTest::newRow("longer") << 1001 << false;
    QTest::newRow("shorter") << 300 << true;
    QTest::newRow("the lease") << 1000 << true;
}

void TestBruecke::leaseCannotBeTurnedOff()
{
    QFETCH(int, ms);
    QFETCH(bool, ok);
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    QCOMPARE(t.paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
    const QJsonObject r = t.anfrage(QStringLiteral(R"({"cmd":"watchdog","ms":%1})").arg(ms).toUtf8());
    QCOMPARE(r.value(QLatin1String("ok")).toBool(), ok);
    if (!ok)
        QCOMPARE(fehler(r), QStringLiteral("bad_value"));
}

void TestBruecke::turningOffClosesClients()
{
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    QCOMPARE(t.paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
    QSignalSpy zyklus(&a.sitzung, &Sitzung::gemessen);
    QCOMPARE(t.anfrage(R"({"cmd":"connect","port":2})").value(QLatin1String("ok")), QJsonValue(true));
    QVERIFY(zyklus.wait(5000));
    // A single motor command from the tab.
    QCOMPARE(t.anfrage(R"({"cmd":"motor","nr":4,"dir":"l"})").value(QLatin1String("ok")), QJsonValue(true));
    QCOMPARE(a.sitzung.richtungen()[4], bxsession::Richtung::links);
    // Switching off closes the tab, turns off the motor it set and leaves no clients.
    QVERIFY(a.bruecke.erlauben(false));
    QVERIFY(t.warte_geschlossen());
    QCOMPARE(a.sitzung.richtungen()[4], bxsession::Richtung::aus);
    QCOMPARE(a.bruecke.clients(), 0);
}

void TestBruecke::uidTable_data()
{
    QTest::addColumn<QByteArray>("tabelle");
    QTest::addColumn<QString>("von");
    QTest::addColumn<int>("von_port");
    QTest::addColumn<QString>("an");
    QTest::addColumn<int>("an_port");
    QTest::addColumn<int>("uid");
    // The column names as the table's first line has them; the uid is the eighth field of each
    // row.
    const QByteArray kopf4 = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                             "timeout inode\n";
    // The bridge's own end (port 0x2241) and the peer's (0xA3B4), owned by
    // 1000 and 65534.
    const QByteArray v4 = kopf4
        + "   0: 0100007F:2241 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0\n"
          "   1: 0100007F:2241 0100007F:A3B4 01 00000000:00000000 00:00000000 00000000  1000        0 2 1 0\n"
          "   2: 0100007F:A3B4 0100007F:2241 01 00000000:00000000 00:00000000 00000000 65534        0 3 1 0\n";
    const QByteArray v6 = kopf4
        + "   0: 00000000000000000000000001000000:2241 00000000000000000000000001000000:A3B4 01 "
          "00000000:00000000 00:00000000 00000000  1000        0 4 1 0\n"
          "   1: 00000000000000000000000001000000:A3B4 00000000000000000000000001000000:2241 01 "
          "00000000:00000000 00:00000000 00000000 65534        0 5 1 0\n";
    // The lookup takes the row whose local end is `von` and whose remote end is `an`: the peer's
    // end, row 2, gives 65534, and the swapped pair matches row 1, giving 1000. The listening row
    // has remote 0 and matches neither.
    QTest::newRow("IPv4 peer") << v4 << "127.0.0.1" << 0xA3B4 << "127.0.0.1" << 0x2241 << 65534;
    QTest::newRow("the bridge's own end") << v4 << "127.0.0.1" << 0x2241 << "127.0.0.1" << 0xA3B4 << 1000;
    QTest::newRow("IPv6 peer") << v6 << "::1" << 0xA3B4 << "::1" << 0x2241 << 65534;
    // A port or address that differs, a table without rows, a uid that is not a number, a
    // cut-short line or an address that is not hexadecimal all give no uid, written as -1.
    QTest::newRow("other port") << v4 << "127.0.0.1" << 0xA3B5 << "127.0.0.1" << 0x2241 << -1;
    QTest::newRow("other address") << v4 << "127.0.0.2" << 0xA3B4 << "127.0.0.1" << 0x2241 << -1;
    QTest::newRow("only the header") << kopf4 << "127.0.0.1" << 0xA3B4 << "127.0.0.1" << 0x2241 << -1;
    QTest::newRow("empty") << QByteArray() << "127.0.0.1" << 0xA3B4 << "127.0.0.1" << 0x2241 << -1;
    QTest::newRow("uid not a number") << kopf4
            + "   2: 0100007F:A3B4 0100007F:2241 01 00000000:00000000 00:00000000 00000000 x 0 3\n"
                                      << "127.0.0.1" << 0xA3B4 << "127.0.0.1" << 0x2241 << -1;
    QTest::newRow("short line") << kopf4 + "   2: 0100007F:A3B4 0100007F:2241 01\n"
                                << "127.0.0.1" << 0xA3B4 << "127.0.0.1" << 0x2241 << -1;
    QTest::newRow("garbage address") << kopf4
            + "   2: 0100zz7F:A3B4 0100007F:2241 01 00000000:00000000 00:00000000 00000000 0 0 3\n"
                                     << "127.0.0.1" << 0xA3B4 << "127.0.0.1" << 0x2241 << -1;
}

void TestBruecke::uidTable()
{
    QFETCH(QByteArray, tabelle);
    QFETCH(QString, von);
    QFETCH(int, von_port);
    QFETCH(QString, an);
    QFETCH(int, an_port);
    QFETCH(int, uid);
    if (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        QSKIP("the table's words are written as a little-endian machine writes them");
    const std::optional<uint> r
        = bxbruecke::uid_in_tabelle(tabelle, QHostAddress(von), quint16(von_port), QHostAddress(an), quint16(an_port));
    // -1 stands for no uid.
    QCOMPARE(r ? int(*r) : -1, uid);
}

// The system's own table names this process as the peer of a connection
// it made, on both loopbacks.
void TestBruecke::uidOfALiveConnection()
{
    // Both loopbacks; only the IPv6 one may fail to listen, and is then skipped.
    for (const QHostAddress &adresse :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        QTcpServer server;
        if (!server.listen(adresse)) {
            QVERIFY(adresse.protocol() == QAbstractSocket::IPv6Protocol);
            continue;
        }
        QTcpSocket client;
        client.connectToHost(adresse, server.serverPort());
        QVERIFY(client.waitForConnected(3000));
        QVERIFY(server.waitForNewConnection(3000));
        std::unique_ptr<QTcpSocket> s(server.nextPendingConnection());
        // The accepted socket's peer is the client in this very process, so its uid is this
        // process's own.
        QCOMPARE(bxbruecke::peer_uid(*s), std::optional<uint>(bxbruecke::eigene_uid()));
        client.abort();
    }
}

void TestBruecke::peerOfAnotherUser_data()
{
    QTest::addColumn<int>("uid");
    // -1: not in the table.
    QTest::newRow("another user") << int(bxbruecke::eigene_uid() + 1);
    QTest::newRow("not found") << -1;
}

void TestBruecke::peerOfAnotherUser()
{
    QFETCH(int, uid);
    // The lookup is replaced, so every peer appears to be another user or unknown.
    Aufbau a(bxsession::kopplung_frist_ms,
             [uid](const QTcpSocket &) { return uid < 0 ? std::nullopt : std::optional<uint>(uint(uid)); });
    QVERIFY(a.bruecke.erlauben(true));
    // Not even the script, and not a word: gone before the head is read.
    QCOMPARE(roh(a.bruecke.port(),
                 "GET /bautrix.js HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(a.bruecke.port()) + "\r\n\r\n"),
             QByteArray());
    Tab t;
    t.socket.open(a.url());
    QVERIFY(t.warte_geschlossen());
    // No greeting was sent.
    QVERIFY(t.nachrichten.isEmpty());
    QCOMPARE(a.bruecke.clients(), 0);
}

// A real program of the user nobody: refused before the handshake, and
// its wrong codes lock out nobody.
void TestBruecke::peerNobody()
{
#ifndef Q_OS_LINUX
    QSKIP("the peer's user is read from Linux's tables");
#endif
    // Only root can switch to the user nobody.
    if (::geteuid() != 0 || !::getpwnam("nobody"))
        QSKIP("needs root and the user nobody");
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    const QString code = a.bruecke.code();
    // Zero bytes back over all three connections: no handshake answer and no replies.
    QCOMPARE(als_nobody(a.bruecke.port(), 3, falscher_code(code).toLatin1()), 0L);
    QCOMPARE(a.bruecke.clients(), 0);
    // Nine wrong codes sent, none counted: the user pairs at once.
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    // Nine wrong codes were sent, yet the right code pairs at once.
    QCOMPARE(t.paaren(code).value(QLatin1String("paired")), QJsonValue(true));
}

void TestBruecke::lockOutPerPeer()
{
    qint64 jetzt = 0;
    Kopplung k([&jetzt] { return jetzt; });
    k.code_setzen(QStringLiteral("123456"));
    // The wrong codes are counted for uid 65534 only; the last one allowed, max_fehlversuche,
    // locks it.
    for (int i = 1; i < Kopplung::max_fehlversuche; ++i)
        QCOMPARE(k.pruefen(QStringLiteral("0"), 65534), Kopplung::Ergebnis::falsch);
    QCOMPARE(k.pruefen(QStringLiteral("0"), 65534), Kopplung::Ergebnis::falsch_gesperrt);
    QVERIFY(k.gesperrt(65534));
    // Another peer's count is its own.
    QVERIFY(!k.gesperrt(1000));
    QCOMPARE(k.pruefen(QStringLiteral("123456"), 1000), Kopplung::Ergebnis::gepaart);
    QCOMPARE(k.pruefen(QStringLiteral("123456"), 65534), Kopplung::Ergebnis::gesperrt);
    // A new code starts every count anew.
    k.neu();
    QVERIFY(!k.gesperrt(65534));
}

// One connection's own wrong codes close it, whatever its peer's count.
void TestBruecke::lockOutPerConnection()
{
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    const QString code = a.bruecke.code();
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    // One fewer than max_fehlversuche leaves the connection open; the next wrong code closes it.
    for (int i = 1; i < Kopplung::max_fehlversuche; ++i)
        QCOMPARE(fehler(t.paaren(falscher_code(code))), QStringLiteral("wrong_code"));
    QVERIFY(!t.geschlossen);
    QCOMPARE(fehler(t.paaren(falscher_code(code))), QStringLiteral("wrong_code"));
    QVERIFY(t.warte_geschlossen());
}

void TestBruecke::unpairedConnectionsGo_data()
{
    QTest::addColumn<bool>("spricht");
    QTest::addColumn<int>("frist_ms");
    QTest::addColumn<QString>("grund");
    // Silent: the lease ends them, paired or not.
    QTest::newRow("silent") << false << 600000 << QStringLiteral("lease_expired");
    // Talking without pairing: the time for pairing ends them.
    QTest::newRow("talking, short time") << true << 500 << QStringLiteral("pairing_timeout");
    QTest::newRow("talking, the default 10 s")
        << true << bxsession::kopplung_frist_ms << QStringLiteral("pairing_timeout");
}

// Four connections that never pair hold the four slots only for a while:
// the user's fifth tab gets in after it.
void TestBruecke::unpairedConnectionsGo()
{
    QFETCH(bool, spricht);
    QFETCH(int, frist_ms);
    QFETCH(QString, grund);
    // The pairing time under test goes to the bridge.
    Aufbau a(frist_ms);
    QVERIFY(a.bruecke.erlauben(true));
    QElapsedTimer uhr;
    uhr.start();
    std::vector<std::unique_ptr<Tab>> stumme;
    for (int i = 0; i < 4; ++i) {
        stumme.push_back(std::make_unique<Tab>());
        QVERIFY(stumme.back()->oeffnen(a.url()));
    }
    // Every 200 ms each of the four sends a status, which keeps its lease alive, so only the
    // pairing time can end it.
    QTimer plappern;
    QObject::connect(&plappern, &QTimer::timeout, &plappern, [&] {
        for (const auto &t : stumme)
            t->socket.sendTextMessage(QStringLiteral(R"({"cmd":"status"})"));
    });
    if (spricht)
        plappern.start(200);
    // The fifth is refused while the four hold the slots.
    Tab fuenfter;
    fuenfter.socket.open(a.url());
    QVERIFY(fuenfter.warte_geschlossen());
    QCOMPARE(fuenfter.fehlerereignis(), QStringLiteral("too_many_clients"));
    for (const auto &t : stumme) {
        // Waits for the longer of the pairing time and 1 s, plus 10 s to spare.
        QVERIFY(t->warte_geschlossen(std::max(frist_ms, 1000) + 10000));
        QCOMPARE(t->fehlerereignis(), grund);
    }
    const qint64 nach = uhr.elapsed();
    // Talking, the four last at least the pairing time; silent, at least 900 ms, the lease of
    // about a second.
    QVERIFY2(nach >= (spricht ? frist_ms : 900), QByteArray::number(nach).constData());
    QTRY_COMPARE(a.bruecke.clients(), 0);
    Tab sechster;
    QVERIFY(sechster.oeffnen(a.url()));
    QCOMPARE(sechster.paaren(a.bruecke.code()).value(QLatin1String("paired")), QJsonValue(true));
    // Paired, it stays as long as it talks, past the time for pairing.
    if (spricht && frist_ms < 1000) {
        QTimer lease;
        QObject::connect(&lease, &QTimer::timeout, &lease,
                         [&] { sechster.socket.sendTextMessage(QStringLiteral(R"({"cmd":"status"})")); });
        lease.start(200);
        // Replies for three times the time for pairing, counted.
        const qsizetype vorher = sechster.nachrichten.size();
        QTRY_VERIFY_WITH_TIMEOUT(sechster.nachrichten.size() - vorher >= 3 * frist_ms / 200 || sechster.geschlossen,
                                 20000);
        QVERIFY(!sechster.geschlossen);
    }
}

// A tab frozen past its lease: its motor goes off, its connection is
// closed, and what it sends on waking starts nothing.
void TestBruecke::frozenTabWakes()
{
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    Tab t;
    // The tab is paired and connected, then sends nothing more.
    QVERIFY(t.oeffnen(a.url()));
    QCOMPARE(t.paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
    QSignalSpy zyklus(&a.sitzung, &Sitzung::gemessen);
    QCOMPARE(t.anfrage(R"({"cmd":"connect","port":2})").value(QLatin1String("ok")), QJsonValue(true));
    QVERIFY(zyklus.wait(5000));
    QCOMPARE(t.anfrage(R"({"cmd":"motor","nr":1,"dir":"r"})").value(QLatin1String("ok")), QJsonValue(true));
    QCOMPARE(a.sitzung.richtungen()[1], bxsession::Richtung::rechts);
    // Frozen: nothing sent.
    QVERIFY(t.warte_geschlossen());
    QCOMPARE(t.fehlerereignis(), QStringLiteral("lease_expired"));
    QCOMPARE(a.sitzung.richtungen()[1], bxsession::Richtung::aus);
    // Wakes: its loop sends the motor again, on the old connection and,
    // as a page would, on a new one that has not paired.
    t.socket.sendTextMessage(QStringLiteral(R"({"cmd":"motor","nr":1,"dir":"r"})"));
    Tab wieder;
    QVERIFY(wieder.oeffnen(a.url()));
    // A new unpaired connection is refused the same command.
    QCOMPARE(fehler(wieder.anfrage(R"({"cmd":"motor","nr":1,"dir":"r"})")), QStringLiteral("not_paired"));
    zyklus.clear();
    // Ten later cycles must all show motor 1 off, so nothing the waking tab sent reached the
    // session.
    QTRY_VERIFY_WITH_TIMEOUT(zyklus.size() >= 10, 10000);
    QCOMPARE(a.sitzung.richtungen()[1], bxsession::Richtung::aus);
    for (const QList<QVariant> &z : std::as_const(zyklus))
        QCOMPARE(z.at(0).value<bxsession::Messung>().motoren[1], bxsession::Richtung::aus);
}

void TestBruecke::tabRunsSequence_data()
{
    QTest::addColumn<bool>("mit_spieler");
    // As the bridge had it with a service of its own.
    QTest::newRow("a service without the runner") << false;
    // As the program has it: the one service, made with the runner.
    QTest::newRow("the session's one service") << true;
}

// A tab's `run`, with its `step` and `sequence_end` events.
void TestBruecke::tabRunsSequence()
{
    QFETCH(bool, mit_spieler);
    fake::Rig rig;
    rig.first->script = fake::healthy();
    Sitzung sitzung;
    bxablauf::Spieler spieler(&sitzung);
    std::optional<bxcontrol::Dienstthread> dienst;
    // The first row builds the service with no runner.
    dienst.emplace(&sitzung, mit_spieler ? &spieler : nullptr);
    bxbruecke::Bruecke::Vorgaben v;
    v.port = 0;
    std::optional<Bruecke> bruecke;
    // This bridge is built on the service rather than on the session, so the runner can reach it.
    bruecke.emplace(&*dienst, std::move(v));
    // The bridge keeps a pointer to the service, so it must be reset first; notaus(0) runs last,
    // on the session alone.
    const auto aufraeumen = qScopeGuard([&] {
        bruecke.reset();
        dienst.reset();
        sitzung.notaus(0);
    });
    QVERIFY(bruecke->erlauben(true));
    Tab t;
    QVERIFY(t.oeffnen(QUrl(QStringLiteral("ws://127.0.0.1:%1/").arg(bruecke->port()))));
    QCOMPARE(t.paaren(bruecke->code()).value(QLatin1String("ok")), QJsonValue(true));
    QSignalSpy zyklus(&sitzung, &Sitzung::gemessen);
    QCOMPARE(t.anfrage(R"({"cmd":"connect","port":1})").value(QLatin1String("ok")), QJsonValue(true));
    QVERIFY(zyklus.wait(5000));
    // Three lines: motor 1 right, wait 0.1 s, motor 1 off.
    const QJsonObject r = t.anfrage(R"({"cmd":"run","sequence":"motoren r---\nwarte 0.1\nmotoren a---\n"})");
    if (!mit_spieler) {
        QCOMPARE(fehler(r), QStringLiteral("busy"));
        QCOMPARE(r.value(QLatin1String("message")).toString(), QStringLiteral("Hier laufen keine Abläufe."));
        return;
    }
    QCOMPARE(r.value(QLatin1String("ok")), QJsonValue(true));
    // Every event with this name, from all messages received so far.
    auto ereignis = [&t](const QString &name) {
        QList<QJsonObject> e;
        for (const QJsonObject &o : t.nachrichten)
            if (o.value(QLatin1String("event")) == QJsonValue(name))
                e.append(o);
        return e;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!ereignis(QStringLiteral("sequence_end")).isEmpty(), 10000);
    const QJsonObject ende = ereignis(QStringLiteral("sequence_end")).constFirst();
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(true));
    QCOMPARE(ende.value(QLatin1String("reason")).toString(), QStringLiteral("done"));
    QList<int> zeilen;
    for (const QJsonObject &o : ereignis(QStringLiteral("step")))
        zeilen.append(o.value(QLatin1String("line")).toInt());
    // One step event per line of the sequence, in order.
    QCOMPARE(zeilen, (QList<int> {1, 2, 3}));
}

// A tab that asks for "r" every 100 ms for 6 s, as a Scratch loop does,
// against a longest run of 1.5 s: the motor runs 1.5 s and one cycle at
// most, and stays off while the tab keeps asking.
void TestBruecke::limitAgainstATabThatKeepsAsking()
{
    Aufbau a;
    bxsession::Modell m;
    m.name = QStringLiteral("Band");
    // Motor 1 may run for at most 1.5 s at a time.
    m.motoren[1].max_s = 1.5;
    a.sitzung.modell_setzen(m);
    QVERIFY(a.bruecke.erlauben(true));
    Tab t;
    QVERIFY(t.oeffnen(a.url()));
    QCOMPARE(t.paaren(a.bruecke.code()).value(QLatin1String("ok")), QJsonValue(true));
    QSignalSpy zyklus(&a.sitzung, &Sitzung::gemessen);
    QCOMPARE(t.anfrage(R"({"cmd":"connect","port":2})").value(QLatin1String("ok")), QJsonValue(true));
    QVERIFY(zyklus.wait(5000));
    zyklus.clear();
    QTimer fragen;
    QObject::connect(&fragen, &QTimer::timeout, &fragen,
                     [&t] { t.socket.sendTextMessage(QStringLiteral(R"({"cmd":"motor","nr":1,"dir":"r"})")); });
    QElapsedTimer uhr;
    uhr.start();
    fragen.start(100);
    // About 60 requests in 6 s; the replies are not awaited.
    QTRY_VERIFY_WITH_TIMEOUT(uhr.elapsed() >= 6000, 10000);
    fragen.stop();
    QVERIFY(!t.geschlossen);
    // The cycles' motor letters as sent: the cycles that carried "r"
    // before the first "a", against the longest run in the shortest cycle
    // seen, and one cycle more; none with "r" after it.
    int an = 0;
    bool aus = false;
    int wieder_an = 0;
    // The shortest step between two measurement times; equal or falling times are skipped.
    qint64 takt = std::numeric_limits<qint64>::max();
    qint64 vorige = -1;
    for (const QList<QVariant> &z : std::as_const(zyklus)) {
        const auto messung = z.at(0).value<bxsession::Messung>();
        if (vorige >= 0 && messung.zeit_ms > vorige)
            takt = std::min(takt, messung.zeit_ms - vorige);
        vorige = messung.zeit_ms;
        // an counts the cycles with motor 1 right up to the first cycle without it, which sets
        // aus; any later right is counted in wieder_an.
        const bool r = messung.motoren[1] == bxsession::Richtung::rechts;
        if (r && !aus)
            ++an;
        else if (!r && an > 0)
            aus = true;
        else if (r && aus)
            ++wieder_an;
    }
    QVERIFY(aus);
    qInfo("Motor 1 an in %d Zyklen, kürzester Zyklus %lld ms", an, takt);
    // Rounded up: with a shortest cycle of 100 ms, (1500 + 99) / 100 gives 15, plus one cycle, so
    // at most 16.
    QVERIFY2(an <= int((1500 + takt - 1) / takt) + 1, QByteArray::number(an).constData());
    QCOMPARE(wieder_an, 0);
    QCOMPARE(a.sitzung.richtungen()[1], bxsession::Richtung::aus);
    // The tab was told why, with the cause as the code.
    QVERIFY(std::any_of(t.nachrichten.cbegin(), t.nachrichten.cend(),
                        [](const QJsonObject &o) { return fehler(o) == QLatin1String("limit"); }));
}

namespace {

// A client's frame: `kopf0` its first byte (FIN, RSV, opcode), masked with
// `maske` unless `ohne_maske`; `laenge` overrides the length written.
QByteArray rahmen(quint8 kopf0, const QByteArray &inhalt, bool ohne_maske = false, qint64 laenge = -1)
{
    const QByteArray maske("\x11\x22\x33\x44", 4);
    // laenge changes only the length written; the payload sent is still `inhalt`, as the row with
    // a length of 2^63 − 1 and an empty payload needs.
    const quint64 n = laenge < 0 ? quint64(inhalt.size()) : quint64(laenge);
    QByteArray r;
    r.append(char(kopf0));
    const char m = ohne_maske ? 0 : char(0x80);
    // Lengths below 126 fit in the seven bits, up to 0xFFFF take 126 and two bytes, anything
    // longer takes 127 and eight bytes, high byte first.
    if (n < 126) {
        r.append(char(m | char(n)));
    } else if (n <= 0xFFFF) {
        r.append(char(m | 126)).append(char(n >> 8)).append(char(n & 0xFF));
    } else {
        r.append(char(m | 127));
        for (int i = 7; i >= 0; --i)
            r.append(char((n >> (8 * i)) & 0xFF));
    }
    if (ohne_maske)
        return r + inhalt;
    r.append(maske);
    for (qsizetype i = 0; i < inhalt.size(); ++i)
        r.append(char(inhalt[i] ^ maske[i % 4]));
    return r;
}

} // namespace

void TestBruecke::frames_data()
{
    QTest::addColumn<QByteArray>("senden");
    // What comes back after the greeting: a reply's error code, "pong",
    // or "closed" when the bridge ends the connection.
    QTest::addColumn<QString>("erwartet");
    // The status request is 16 bytes long.
    const QByteArray status = R"({"cmd":"status"})";
    QTest::newRow("text") << rahmen(0x81, status) << QStringLiteral("not_paired");
    // A text frame without its final bit, then continuations of 5 and 8 bytes, the last one final:
    // 3 + 5 + 8 is 16.
    QTest::newRow("text in three pieces") << rahmen(0x01, status.left(3)) + rahmen(0x00, status.mid(3, 5))
            + rahmen(0x80, status.mid(8)) << QStringLiteral("not_paired");
    // A ping may come between the pieces of a message and is answered with its own payload.
    QTest::newRow("ping between pieces") << rahmen(0x01, status.left(3)) + rahmen(0x89, "hallo")
            + rahmen(0x80, status.mid(3)) << QStringLiteral("pong");
    // A binary message gets an error reply and the connection stays open.
    QTest::newRow("binary") << rahmen(0x82, status) << QStringLiteral("bad_request");
    QTest::newRow("not masked") << rahmen(0x81, status, true) << QStringLiteral("closed");
    QTest::newRow("reserved bit") << rahmen(0xC1, status) << QStringLiteral("closed");
    QTest::newRow("unknown opcode") << rahmen(0x83, status) << QStringLiteral("closed");
    QTest::newRow("continuation without a start") << rahmen(0x80, status) << QStringLiteral("closed");
    QTest::newRow("text inside a text") << rahmen(0x01, "{") + rahmen(0x81, status) << QStringLiteral("closed");
    // A ping payload of 126 bytes is longer than a control frame may be.
    QTest::newRow("long ping") << rahmen(0x89, QByteArray(126, 'x')) << QStringLiteral("closed");
    // A ping without its final bit is a control frame in pieces.
    QTest::newRow("ping in pieces") << rahmen(0x09, "x") << QStringLiteral("closed");
    QTest::newRow("not UTF-8") << rahmen(0x81, "{\"cmd\":\"\xff\xfe\"}") << QStringLiteral("closed");
    QTest::newRow("length of 2^63") << rahmen(0x81, {}, false, std::numeric_limits<qint64>::max())
                                    << QStringLiteral("closed");
    // Each piece is under the 4096-byte bound, but together they make 10000 bytes.
    QTest::newRow("pieces over the bound")
        << rahmen(0x01, QByteArray(5000, ' ')) + rahmen(0x80, QByteArray(5000, ' ')) << QStringLiteral("closed");
    QTest::newRow("close") << rahmen(0x88, QByteArray("\x03\xe8", 2)) << QStringLiteral("closed");
}

// The bridge's own WebSocket against frames as a hostile client sends them.
void TestBruecke::frames()
{
    QFETCH(QByteArray, senden);
    QFETCH(QString, erwartet);
    Aufbau a;
    QVERIFY(a.bruecke.erlauben(true));
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, a.bruecke.port());
    QVERIFY(s.waitForConnected(3000));
    // The handshake is written raw, so any bytes can follow it.
    s.write("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(a.bruecke.port())
            + "\r\nOrigin: http://127.0.0.1:5000\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    QByteArray ein;
    QVERIFY(QTest::qWaitFor(
        [&] {
            s.waitForReadyRead(20);
            ein += s.readAll();
            // The answer's head and the greeting may come in one read or in several.
            return ein.contains("\r\n\r\n") && ein.contains("hello");
        },
        5000));
    // The accept key of RFC 6455's own example.
    QVERIFY(ein.startsWith("HTTP/1.1 101 "));
    QVERIFY(ein.contains("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"));
    ein.clear();
    s.write(senden);
    // A row expecting the close waits only for that; other rows stop at the first data holding
    // "error" or the ping's payload.
    const bool zu = QTest::qWaitFor(
        [&] {
            s.waitForReadyRead(20);
            ein += s.readAll();
            return s.state() == QAbstractSocket::UnconnectedState
                || (erwartet != QLatin1String("closed") && (ein.contains("error") || ein.contains("hallo")));
        },
        5000);
    QVERIFY(zu);
    if (erwartet == QLatin1String("closed")) {
        QCOMPARE(s.state(), QAbstractSocket::UnconnectedState);
        // A close frame, if anything, and never a reply.
        QVERIFY(ein.isEmpty() || quint8(ein.at(0)) == 0x88);
        QVERIFY(!ein.contains("\"ok\""));
    } else if (erwartet == QLatin1String("pong")) {
        // 0x8a is a final pong, followed by its length 5 and the ping's own payload.
        QVERIFY2(ein.startsWith(QByteArray("\x8a\x05hallo", 7)), ein.toHex().constData());
    } else {
        QVERIFY2(ein.contains("\"error\":\"" + erwartet.toLatin1() + '"'), ein.constData());
        // The reply is one final text frame.
        QCOMPARE(quint8(ein.at(0)), quint8(0x81));
    }
}

QTEST_GUILESS_MAIN(TestBruecke)
#include "tst_bruecke.moc"

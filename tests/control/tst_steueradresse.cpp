// Where the control socket lives: the private folder in the runtime folder
// and its modes, folders that are refused, a socket left behind, something
// else in its place, and a second panel on the same address.

#include "tests/support/steuer_client.h"

#include "control/adresse.h"
#include "control/pultadresse.h"
#include "control/steuerserver.h"
#include "session/sitzung.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

mode_t modus(const QString &pfad)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(pfad).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A socket file that nobody listens on, as a panel that was killed leaves it.
bool verwaisten_socket_anlegen(const QString &pfad)
{
    // The socket is bound but never listened on, then closed, so its file stays on disk while any
    // connect to it is refused, the state the server must recognise as left behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un sa {};
    sa.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(pfad);
    // sa was value-initialised, so the bytes after the copied path stay zero and end the path; the
    // path must be shorter than sun_path for that to hold.
    std::memcpy(sa.sun_path, p.constData(), size_t(p.size()));
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

} // namespace

// Every test runs against a runtime folder of its own, so the default address lies inside it and
// no test meets another's folder or socket.
class TestSteueradresse : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // A runtime folder of this test's own.
        m_laufzeit = std::make_unique<QTemporaryDir>();
        // init runs before each test function, and replacing the pointer destroys the previous
        // QTemporaryDir with its folder, so each test starts from an empty runtime folder;
        // standard_adresse follows this variable, as the first test checks.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_laufzeit->path()));
    }

    void defaultFolderAndSocketModes();
    void bareNameInThePrivateFolder();
    void refusedFolders_data();
    void refusedFolders();
    void staleSocketIsReplaced();
    void somethingElseIsLeftAlone();
    void secondPanel();

private:
    // Kept for the whole test function, so the folder outlives the servers made inside it, which
    // are local and end first.
    std::unique_ptr<QTemporaryDir> m_laufzeit;
};

void TestSteueradresse::defaultFolderAndSocketModes()
{
    QCOMPARE(bxcontrol::standard_adresse(), m_laufzeit->path() + QStringLiteral("/bautrix-usb/control"));
    // However loose the umask, the folder is the user's alone.
    const mode_t alt = ::umask(0);
    bxsession::Sitzung sitzung;
    bxcontrol::Steuerserver server(&sitzung);
    const bool gestartet = server.starten();
    ::umask(alt);
    QVERIFY2(gestartet, qPrintable(server.zustand_text()));
    QCOMPARE(server.adresse(), bxcontrol::standard_adresse());
    QCOMPARE(modus(m_laufzeit->path() + QStringLiteral("/bautrix-usb")), mode_t(0700));
    QCOMPARE(modus(server.adresse()), mode_t(0600));
    Steuerclient_test c;
    QVERIFY(c.verbinden(server.adresse()));
    // The first message on a new connection is the greeting event.
    QCOMPARE(c.eingang.first().value(QLatin1String("event")).toString(), QStringLiteral("hello"));
}

void TestSteueradresse::bareNameInThePrivateFolder()
{
    bxsession::Sitzung sitzung;
    // A name without a folder lands in the same private folder as the default socket.
    bxcontrol::Steuerserver server(&sitzung, QStringLiteral("zweite"));
    QCOMPARE(server.adresse(), m_laufzeit->path() + QStringLiteral("/bautrix-usb/zweite"));
    QVERIFY(server.starten());
    QCOMPARE(modus(server.adresse()), mode_t(0600));
}

void TestSteueradresse::refusedFolders_data()
{
    // art says how the folder is spoilt, grund is the reason the state text must give.
    QTest::addColumn<QString>("art");
    QTest::addColumn<QString>("grund");
    QTest::newRow("symlink") << "symlink"
                             << "ist ein symbolischer Link";
    QTest::newRow("group 0750") << "0750"
                                << "ist für Gruppe oder andere zugänglich (Rechte 0750, erwartet 0700)";
    // Even execute-only access for others, as in 0701, is refused.
    QTest::newRow("world 0701") << "0701"
                                << "ist für Gruppe oder andere zugänglich (Rechte 0701, erwartet 0700)";
    QTest::newRow("a file") << "datei"
                            << "ist kein Ordner";
    QTest::newRow("not ours") << "fremd"
                              << "gehört einem anderen Benutzer";
}

void TestSteueradresse::refusedFolders()
{
    QFETCH(QString, art);
    QFETCH(QString, grund);
    const QString ordner = m_laufzeit->path() + QStringLiteral("/bautrix-usb");
    if (art == QLatin1String("symlink")) {
        QVERIFY(QDir().mkdir(m_laufzeit->path() + QStringLiteral("/echt")));
        QVERIFY(QFile::link(m_laufzeit->path() + QStringLiteral("/echt"), ordner));
    } else if (art == QLatin1String("datei")) {
        QFile f(ordner);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkdir(ordner));
        // For "fremd" the folder first gets the correct 0700, so its owner is the only thing
        // wrong; otherwise art is read as octal, so "0750" becomes mode 0750.
        QCOMPARE(::chmod(QFile::encodeName(ordner).constData(),
                         art == QLatin1String("fremd") ? 0700 : mode_t(art.toInt(nullptr, 8))),
                 0);
        if (art == QLatin1String("fremd")) {
            if (::geteuid() != 0)
                QSKIP("giving a folder to another user needs root");
            // Hands the folder to another user and group id, which only root may do.
            QCOMPARE(::chown(QFile::encodeName(ordner).constData(), 65534, 65534), 0);
        }
    }
    bxsession::Sitzung sitzung;
    bxcontrol::Steuerserver server(&sitzung);
    QVERIFY(!server.starten());
    // For a plain file the text names the path alone; for the folder cases the path is preceded by
    // the word for folder.
    QCOMPARE(server.zustand_text(),
             QStringLiteral("Fernsteuerung nicht möglich: %1 %2")
                 .arg(art == QLatin1String("datei") ? ordner : QStringLiteral("Ordner ") + ordner, grund));
    // A refused start leaves nothing behind in the folder: no control socket is created.
    QVERIFY(!QFileInfo::exists(ordner + QStringLiteral("/control")));
}

void TestSteueradresse::staleSocketIsReplaced()
{
    const QString ordner = m_laufzeit->path() + QStringLiteral("/bautrix-usb");
    // The folder has the right mode, so only the socket file inside it is at issue.
    QCOMPARE(::mkdir(QFile::encodeName(ordner).constData(), 0700), 0);
    QVERIFY(verwaisten_socket_anlegen(ordner + QStringLiteral("/control")));
    // belegung classifies what sits at the address; a socket nobody answers on is reported as
    // verwaist.
    QCOMPARE(bxcontrol::belegung(ordner + QStringLiteral("/control")), bxcontrol::Belegung::verwaist);
    bxsession::Sitzung sitzung;
    bxcontrol::Steuerserver server(&sitzung);
    // The start replaces the stale socket; the greeting below proves a live server now answers
    // there.
    QVERIFY2(server.starten(), qPrintable(server.zustand_text()));
    Steuerclient_test c;
    QVERIFY(c.verbinden(server.adresse()));
    QCOMPARE(c.eingang.first().value(QLatin1String("event")).toString(), QStringLiteral("hello"));
}

void TestSteueradresse::somethingElseIsLeftAlone()
{
    const QString ordner = m_laufzeit->path() + QStringLiteral("/bautrix-usb");
    QCOMPARE(::mkdir(QFile::encodeName(ordner).constData(), 0700), 0);
    QFile f(ordner + QStringLiteral("/control"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("meins");
    f.close();
    bxsession::Sitzung sitzung;
    bxcontrol::Steuerserver server(&sitzung);
    // A regular file at the address makes the start fail instead of being removed; the content
    // check shows it was not touched.
    QVERIFY(!server.starten());
    QCOMPARE(server.zustand_text(),
             QStringLiteral("Fernsteuerung nicht möglich: %1/control ist kein Socket").arg(ordner));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("meins"));
}

void TestSteueradresse::secondPanel()
{
    bxsession::Sitzung erste_sitzung, zweite_sitzung;
    auto erster = std::make_unique<bxcontrol::Steuerserver>(&erste_sitzung);
    QVERIFY(erster->starten());
    {
        // In its own scope, so the second server is destroyed before the first is used; its end
        // must not take the first one's socket away.
        bxcontrol::Steuerserver zweiter(&zweite_sitzung);
        QVERIFY(!zweiter.starten());
        QCOMPARE(zweiter.zustand_text(),
                 QStringLiteral("Fernsteuerung nicht möglich: %1 bedient schon ein anderes "
                                "laufendes Programm")
                     .arg(bxcontrol::standard_adresse()));
    }
    // The second one's end took nothing from the first: it serves on.
    Steuerclient_test c;
    QVERIFY(c.verbinden(erster->adresse()));
    QCOMPARE(c.eingang.first().value(QLatin1String("event")).toString(), QStringLiteral("hello"));
    QVERIFY(c.anfrage(R"({"cmd":"status"})").value(QLatin1String("ok")).toBool());
    // Once the first has ended, a new panel serves the address.
    c.socket.abort();
    erster.reset();
    bxcontrol::Steuerserver dritter(&zweite_sitzung);
    // Once the first server is destroyed the address is free, and a third server with the second
    // session can start on it.
    QVERIFY(dritter.starten());
}

QTEST_GUILESS_MAIN(TestSteueradresse)
#include "tst_steueradresse.moc"

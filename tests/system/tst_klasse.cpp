// The class link as a classroom runs it: window-less stations against
// simulators, a broker of scripts/klasse-broker's making with its own CA
// and passwords, and the teacher's window on a private X server.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/klassenbroker.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/xserver.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

struct Station {
    QString name;
    std::unique_ptr<sim::SimProcess> sim;
    std::unique_ptr<Pultprozess> pult;
    QStringList log;

    // The simulator's log until every one of `zeilen` has come.
    bool warte_auf_wire(const QStringList &zeilen, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                log += sim->takeLog();
                return std::all_of(zeilen.begin(), zeilen.end(), [&](const QString &z) { return log.contains(z); });
            },
            ms);
    }
    bool motoren_an()
    {
        // A stop by a person (the class's too) holds until the program's
        // own stop releases it.
        if (ctl_ausfuehren({QStringLiteral("--control"), pult->adresse(), QStringLiteral("stop")}).exit_code != 0)
            return false;
        const Ctl_ergebnis e = ctl_ausfuehren(
            {QStringLiteral("--control"), pult->adresse(), QStringLiteral("motors"), QStringLiteral("rrrr")});
        if (e.exit_code != 0)
            return false;
        log.clear();
        return warte_auf_wire({QStringLiteral("COM2 M1r"), QStringLiteral("COM2 M2r"), QStringLiteral("COM2 M3r"),
                               QStringLiteral("COM2 M4r")});
    }
};

const QStringList alle_aus {QStringLiteral("COM2 M1a"), QStringLiteral("COM2 M2a"), QStringLiteral("COM2 M3a"),
                            QStringLiteral("COM2 M4a")};

std::unique_ptr<Station> station_starten(const Klassenbroker &b, const QString &name, QStringList extra = {})
{
    auto s = std::make_unique<Station>();
    s->name = name;
    s->sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    if (!s->sim)
        return nullptr;
    // After the simulator: the panel takes its ports folder from it.
    s->pult = std::make_unique<Pultprozess>(QStringList {QStringLiteral("--port"), QStringLiteral("2")}
                                            + (extra.isEmpty() ? b.station_args(name) : extra));
    s->pult->starten();
    return s;
}

// How many lines so far hold `text`.
int zeilen_mit(Pultprozess &p, const QString &text)
{
    const QStringList z = p.zeilen();
    return int(std::count_if(z.begin(), z.end(), [&](const QString &l) { return l.contains(text); }));
}

// Connected to its interface and to the broker, in whichever order.
bool bereit(Station &s)
{
    return s.pult->warte_bis([&] {
        return zeilen_mit(*s.pult, QStringLiteral("verbunden mit 1 Interface")) > 0
            && zeilen_mit(*s.pult, QStringLiteral("Klasse: verbunden")) > 0;
    });
}

QJsonObject json(const QByteArray &b)
{
    return QJsonDocument::fromJson(b).object();
}

QByteArray thema(const QString &station, const char *was)
{
    return QStringLiteral("bautrix/7b/%1/%2").arg(station, QLatin1String(was)).toUtf8();
}

// A publish as a user of the broker would, with mosquitto_pub: its words
// when the broker refuses.
QString veroeffentlichen(const Klassenbroker &b, const QString &benutzer, const QString &id, const QString &t,
                         const QByteArray &inhalt)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("mosquitto_pub"),
            {QStringLiteral("-V"), QStringLiteral("5"), QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-h"),
             QStringLiteral("localhost"), QStringLiteral("-p"), QString::number(b.port()), QStringLiteral("--cafile"),
             b.ca(), QStringLiteral("-u"), benutzer, QStringLiteral("-P"),
             QString::fromUtf8(b.lesen(benutzer + QStringLiteral(".passwort"))), QStringLiteral("-i"), id,
             QStringLiteral("-t"), t, QStringLiteral("-s")});
    p.write(inhalt);
    p.closeWriteChannel();
    p.waitForFinished(15000);
    return QString::fromUtf8(p.readAll());
}

QString ereignisse(Klassenhoerer &h)
{
    QStringList l;
    for (const auto &n : h.nachrichten())
        if (n.thema.endsWith("/ereignis"))
            l << QString::fromUtf8(n.thema + ' ' + n.inhalt);
    return l.join(QLatin1Char('\n'));
}

int stationen_im_test()
{
    const int n = qEnvironmentVariableIntValue("BXUSB_KLASSE_STATIONEN");
    return n > 0 ? n : 5;
}

} // namespace

class TstKlasse : public QObject {
    Q_OBJECT

private slots:
    void zustand_und_letzter_wille();
    void klassenstopp_erreicht_alle();
    void acl_verweigert();
    void feindliche_stopps_data();
    void feindliche_stopps();
    void broker_weg_und_wieder_da();
    void falsche_zugaenge_data();
    void falsche_zugaenge();
    void lehrerpult_mit_30_kacheln();
};

void TstKlasse::zustand_und_letzter_wille()
{
    Klassenbroker b;
    QVERIFY(b.starten());
    Klassenhoerer h(b);
    QVERIFY(h.verbunden());
    auto s = station_starten(b, QStringLiteral("tisch-1"));
    QVERIFY(s);
    QVERIFY2(bereit(*s), qPrintable(s->pult->zeilen().join(QLatin1Char('\n'))));
    QVERIFY(h.warte_auf(thema(s->name, "zustand"), [](const QByteArray &i) {
        const QJsonObject o = json(i);
        return o.value(QLatin1String("online")).toBool() && o.value(QLatin1String("connected")).toBool()
            && o.value(QLatin1String("motors")).toArray().size() == 4;
    }));
    // A reading as the socket's read gives it, and no more than 2 a second.
    QVERIFY(h.warte_auf(thema(s->name, "messung"), [](const QByteArray &i) {
        return json(i).value(QLatin1String("motors")).toString() == QLatin1String("aaaa");
    }));
    // The state follows the motors.
    QVERIFY(s->motoren_an());
    QVERIFY(h.warte_auf(thema(s->name, "zustand"), [](const QByteArray &i) {
        const QJsonArray m = json(i).value(QLatin1String("motors")).toArray();
        return m.size() == 4 && m.at(0).toObject().value(QLatin1String("dir")).toString() == QLatin1String("r");
    }));
    {
        // Retained: a client that comes later learns it at once.
        Klassenhoerer spaet(b, {QStringLiteral("bautrix/7b/+/zustand")}, QStringLiteral("lehrer"),
                            QStringLiteral("spaet"));
        QVERIFY(spaet.warte_auf(thema(s->name, "zustand"),
                                [](const QByteArray &i) { return json(i).value(QLatin1String("online")).toBool(); }));
        QVERIFY(spaet.nachrichten().constFirst().retained);
    }
    const QList<Klassenhoerer::Nachricht> n = h.nachrichten();
    qint64 erste = -1, letzte = -1;
    int messungen = 0;
    for (const auto &m : n) {
        if (m.thema == thema(s->name, "messung")) {
            ++messungen;
            erste = erste < 0 ? m.ms : erste;
            letzte = m.ms;
        }
    }
    if (messungen > 4)
        QVERIFY2((letzte - erste) * 2 + 1000 >= (messungen - 1) * 1000, "more than 2 readings a second");
    // Killed: the broker's last will says it is gone.
    ::kill(pid_t(s->pult->pid()), SIGKILL);
    QVERIFY(h.warte_auf(thema(s->name, "zustand"), [](const QByteArray &i) { return i == R"({"online":false})"; }));
    // An orderly end says the same.
    auto s2 = station_starten(b, QStringLiteral("tisch-2"));
    QVERIFY(s2 && bereit(*s2));
    QVERIFY(h.warte_auf(thema(s2->name, "zustand"),
                        [](const QByteArray &i) { return json(i).value(QLatin1String("online")).toBool(); }));
    s2->pult->prozess().terminate();
    QVERIFY(s2->pult->ende_abwarten());
    QVERIFY(h.warte_auf(thema(s2->name, "zustand"), [](const QByteArray &i) { return i == R"({"online":false})"; }));
}

void TstKlasse::klassenstopp_erreicht_alle()
{
    // 30 stations on two cores are the benchmark's (bench/klasse); the
    // suite runs fewer, BXUSB_KLASSE_STATIONEN says how many.
    const int anzahl = stationen_im_test();
    Klassenbroker b;
    QVERIFY(b.starten());
    Klassenhoerer h(b);
    QVERIFY(h.verbunden());
    std::vector<std::unique_ptr<Station>> stationen;
    for (int i = 1; i <= anzahl; ++i) {
        stationen.push_back(station_starten(b, QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0'))));
        QVERIFY(stationen.back());
    }
    for (auto &s : stationen) {
        QVERIFY2(bereit(*s), qPrintable(s->pult->zeilen().join(QLatin1Char('\n'))));
        QVERIFY(s->motoren_an());
        s->log.clear();
    }
    QVERIFY(h.mqtt().senden(QStringLiteral("bautrix/7b/stopp"), R"({"von":"Lehrerpult"})", 1, false));
    for (auto &s : stationen) {
        QVERIFY2(s->warte_auf_wire(alle_aus), qPrintable(s->name + QLatin1Char(' ') + s->log.join(QLatin1Char(' '))));
        QVERIFY(s->pult->warte_auf(QStringLiteral("Alle Motoren aus: Stopp der Klasse (Lehrerpult)")));
        QVERIFY2(h.warte_auf(thema(s->name, "ereignis"),
                             [](const QByteArray &i) {
                                 const QJsonObject o = json(i);
                                 return o.value(QLatin1String("event")).toString() == QLatin1String("stopped")
                                     && o.value(QLatin1String("cause")).toString() == QLatin1String("key")
                                     && o.value(QLatin1String("message")).toString()
                                     == QLatin1String("Alle Motoren aus: Stopp der Klasse (Lehrerpult)");
                             }),
                 qPrintable(ereignisse(h)));
    }
    // One station's own stop reaches that one only.
    for (auto &s : stationen)
        QVERIFY(s->motoren_an());
    QVERIFY(h.mqtt().senden(QStringLiteral("bautrix/7b/s01/stopp"), {}, 1, false));
    QVERIFY(stationen.front()->warte_auf_wire(alle_aus));
    // The others keep running: a whole cycle each with M1r and no M1a.
    for (std::size_t i = 1; i < stationen.size(); ++i) {
        Station &s = *stationen[i];
        s.log.clear();
        QVERIFY(s.warte_auf_wire({QStringLiteral("COM2 M1r"), QStringLiteral("COM2 EX")}));
        QVERIFY(!s.log.contains(QStringLiteral("COM2 M1a")));
    }
}

void TstKlasse::acl_verweigert()
{
    Klassenbroker b;
    QVERIFY(b.starten());
    Klassenhoerer h(b);
    QVERIFY(h.verbunden());
    auto s = station_starten(b, QStringLiteral("tisch-1"));
    QVERIFY(s && bereit(*s));
    QVERIFY(s->motoren_an());
    // With the stations' account: a stop for the class, for a station, and
    // a state under another's name are refused by the broker.
    const QString nein = QStringLiteral("Not authorized");
    QVERIFY(veroeffentlichen(b, QStringLiteral("station"), QStringLiteral("tisch-2"),
                             QStringLiteral("bautrix/7b/stopp"), "x")
                .contains(nein));
    QVERIFY(veroeffentlichen(b, QStringLiteral("station"), QStringLiteral("tisch-2"),
                             QStringLiteral("bautrix/7b/tisch-1/stopp"), "x")
                .contains(nein));
    QVERIFY(veroeffentlichen(b, QStringLiteral("station"), QStringLiteral("tisch-2"),
                             QStringLiteral("bautrix/7b/tisch-1/zustand"), R"({"online":false})")
                .contains(nein));
    // Its own name it may use: the evidence that the refusals were the ACL's.
    QVERIFY(!veroeffentlichen(b, QStringLiteral("station"), QStringLiteral("tisch-2"),
                              QStringLiteral("bautrix/7b/tisch-2/zustand"), R"({"online":true})")
                 .contains(nein));
    QVERIFY(h.warte_auf(thema(QStringLiteral("tisch-2"), "zustand"), [](const QByteArray &) { return true; }));
    // Nothing reached the station: its motors still run, cycle after cycle.
    s->log.clear();
    QVERIFY(s->warte_auf_wire({QStringLiteral("COM2 M1r"), QStringLiteral("COM2 EX")}));
    QVERIFY(s->warte_auf_wire({QStringLiteral("COM2 M1r"), QStringLiteral("COM2 EY")}));
    QVERIFY(!s->log.contains(QStringLiteral("COM2 M1a")));
    for (const auto &n : h.nachrichten())
        QVERIFY(!n.thema.endsWith("/stopp") && n.thema != thema(QStringLiteral("tisch-1"), "zustand") + "x");
    const auto z = h.nachrichten();
    const bool gefaelscht = std::any_of(z.begin(), z.end(), [](const Klassenhoerer::Nachricht &n) {
        return n.thema == "bautrix/7b/tisch-1/zustand" && n.inhalt == R"({"online":false})";
    });
    QVERIFY(!gefaelscht);
}

void TstKlasse::feindliche_stopps_data()
{
    QTest::addColumn<QByteArray>("inhalt");
    QTest::addColumn<QString>("zeile");
    const QString ohne = QStringLiteral("Alle Motoren aus: Stopp der Klasse");
    QTest::newRow("leer") << QByteArray() << ohne;
    QTest::newRow("binaer") << QByteArray("\x00\xff\xfe\x01\x80{\"von\"", 12) << ohne;
    QTest::newRow("kaputtes_json") << QByteArray(R"({"von": "Lehrer)") << ohne;
    QTest::newRow("json_liste") << QByteArray(R"(["von","x"])") << ohne;
    QTest::newRow("von_keine_zeichenkette") << QByteArray(R"({"von": 5})") << ohne;
    QTest::newRow("zu_gross_fuer_den_namen")
        << (QByteArray(R"({"von":"Lehrerpult","x":")") + QByteArray(5000, 'a') + "\"}") << ohne;
    QTest::newRow("riesig") << QByteArray(2 * 1024 * 1024, 'z') << ohne;
    QTest::newRow("steuerzeichen") << QByteArray("{\"von\":\"A\\u0007\\u202eB\\nC\"}") << QStringLiteral("(ABC)");
    QTest::newRow("langer_name") << (QByteArray(R"({"von":")") + QByteArray(300, 'n') + "\"}")
                                 << QStringLiteral("(%1)").arg(QString(64, QLatin1Char('n')));
}

void TstKlasse::feindliche_stopps()
{
    QFETCH(QByteArray, inhalt);
    QFETCH(QString, zeile);
    static Klassenbroker *b = nullptr;
    static std::unique_ptr<Station> s;
    static std::unique_ptr<Klassenhoerer> h;
    // One broker and one station for the table's rows.
    if (!b) {
        b = new Klassenbroker;
        QVERIFY(b->starten());
        h = std::make_unique<Klassenhoerer>(*b);
        QVERIFY(h->verbunden());
        s = station_starten(*b, QStringLiteral("tisch-1"));
        QVERIFY(s && bereit(*s));
    }
    QVERIFY2(s->pult->prozess().state() == QProcess::Running, qPrintable(s->pult->zustand()));
    QVERIFY(s->motoren_an());
    s->log.clear();
    QVERIFY(h->mqtt().senden(QStringLiteral("bautrix/7b/stopp"), inhalt, 1, false));
    QVERIFY(s->warte_auf_wire(alle_aus));
    QVERIFY(s->pult->warte_auf(zeile));
    QVERIFY(s->pult->prozess().state() == QProcess::Running);
    if (QByteArray(QTest::currentDataTag()) == "langer_name") {
        s.reset();
        h.reset();
        delete b;
        b = nullptr;
    }
}

void TstKlasse::broker_weg_und_wieder_da()
{
    Klassenbroker b;
    QVERIFY(b.starten());
    auto s = station_starten(b, QStringLiteral("tisch-1"));
    QVERIFY(s && bereit(*s));
    QVERIFY(s->motoren_an());
    b.toeten();
    QVERIFY(s->pult->warte_auf(QStringLiteral("Klasse: getrennt")));
    // Nothing else changes at the station: its motors keep running.
    s->log.clear();
    QVERIFY(s->warte_auf_wire({QStringLiteral("COM2 M1r"), QStringLiteral("COM2 EY")}));
    QVERIFY(!s->log.contains(QStringLiteral("COM2 M1a")));
    QVERIFY(b.starten());
    QVERIFY2(s->pult->warte_bis([&] { return zeilen_mit(*s->pult, QStringLiteral("Klasse: verbunden")) == 2; }, 60000),
             qPrintable(s->pult->zeilen().join(QLatin1Char('\n'))));
    Klassenhoerer h(b);
    QVERIFY(h.verbunden());
    // Its state is there again (the broker kept nothing), and a stop works.
    QVERIFY(h.warte_auf(thema(s->name, "zustand"),
                        [](const QByteArray &i) { return json(i).value(QLatin1String("online")).toBool(); }));
    s->log.clear();
    QVERIFY(h.mqtt().senden(QStringLiteral("bautrix/7b/stopp"), "{}", 1, false));
    QVERIFY(s->warte_auf_wire(alle_aus));
}

void TstKlasse::falsche_zugaenge_data()
{
    QTest::addColumn<QString>("fall");
    QTest::addColumn<QString>("zeile");
    QTest::newRow("fremde_ca") << QStringLiteral("ca") << QStringLiteral("Zertifikat des Brokers passt nicht");
    QTest::newRow("falsches_passwort") << QStringLiteral("passwort")
                                       << QStringLiteral("Benutzername oder Passwort falsch");
    QTest::newRow("unverschluesselt_auf_tls") << QStringLiteral("klartext") << QStringLiteral("Klasse: getrennt");
}

void TstKlasse::falsche_zugaenge()
{
    QFETCH(QString, fall);
    QFETCH(QString, zeile);
    Klassenbroker b;
    QVERIFY(b.starten());
    QTemporaryDir tmp;
    QStringList args = b.station_args(QStringLiteral("tisch-1"));
    if (fall == QLatin1String("ca")) {
        // Another classroom's CA, made the same way.
        Klassenbroker andere(tmp.filePath(QStringLiteral("andere")));
        args[5] = andere.ca();
    } else if (fall == QLatin1String("passwort")) {
        QFile f(tmp.filePath(QStringLiteral("falsch")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("falsch\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        f.close();
        args[7] = f.fileName();
    } else {
        args = QStringList {QStringLiteral("--klasse"), QStringLiteral("mqtt://127.0.0.1:%1/7b").arg(b.port()),
                            QStringLiteral("--station"), QStringLiteral("tisch-1")};
    }
    auto s = station_starten(b, QStringLiteral("tisch-1"), args);
    QVERIFY(s);
    QVERIFY2(s->pult->warte_auf(zeile, 30000), qPrintable(s->pult->zeilen().join(QLatin1Char('\n'))));
    // The station itself works on.
    QVERIFY(s->pult->warte_bis([&] { return zeilen_mit(*s->pult, QStringLiteral("verbunden mit 1 Interface")) > 0; }));
    QVERIFY(s->motoren_an());
}

void TstKlasse::lehrerpult_mit_30_kacheln()
{
    Klassenbroker b;
    QVERIFY(b.starten());
    // 30 stations' states as they would leave them, each under its own name.
    for (int i = 1; i <= 30; ++i) {
        const QString name = QStringLiteral("platz-%1").arg(i, 2, 10, QLatin1Char('0'));
        Klassenhoerer st(b, {}, QStringLiteral("station"), name);
        QVERIFY(st.verbunden());
        const QByteArray z = i % 7 == 0 ? QByteArray(R"({"online":false})")
            : i % 4 == 0
            ? QByteArray(
                R"({"online":true,"connected":true,"interfaces":1,"model":"Aufzug","motors":[{"nr":1,"name":"Kabine","dir":"r"},{"nr":2,"dir":"a"},{"nr":3,"dir":"l"},{"nr":4,"dir":"a"}],"version":"1.0.0"})")
            : QByteArray(
                R"({"online":true,"connected":true,"interfaces":1,"model":"","motors":[{"nr":1,"dir":"a"}],"last_stop":{"cause":"key","text":"Alle Motoren aus: F12","time":"2026-12-17T10:15:00.000Z"},"version":"1.0.0"})");
        int mid = -1;
        QVERIFY(st.mqtt().senden(QStringLiteral("bautrix/7b/%1/zustand").arg(name), z, 1, true, &mid));
        st.mqtt().beenden();
    }
    XServer x(QStringLiteral("1366x768x24"));
    QVERIFY(!x.display.isEmpty());
    Klassenhoerer h(b);
    QVERIFY(h.verbunden());
    QProcess lp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QTemporaryDir cfg;
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), cfg.path());
    lp.setProcessEnvironment(env);
    lp.start(QStringLiteral(BXKLASSE_PATH),
             {b.url(QStringLiteral("lehrer")), QStringLiteral("--klasse-ca"), b.ca(),
              QStringLiteral("--klasse-passwort"), b.lehrer_passwort()});
    QByteArray err;
    QVERIFY(QTest::qWaitFor(
        [&] {
            lp.waitForReadyRead(50);
            err += lp.readAllStandardError();
            return err.contains("30 Stationen");
        },
        20000));
    QVERIFY(x.xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                       QStringLiteral("bautrix-klasse")}));
    // The picture as the teacher sees it.
    const QString bild = qEnvironmentVariable("BXUSB_KLASSE_BILD", cfg.filePath(QStringLiteral("lehrerpult.png")));
    QTest::qWait(500); // the last tiles' paint; evidence is the picture itself, looked at
    QProcess imp;
    QProcessEnvironment ienv = QProcessEnvironment::systemEnvironment();
    ienv.insert(QStringLiteral("DISPLAY"), x.display);
    imp.setProcessEnvironment(ienv);
    imp.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), bild});
    QVERIFY(imp.waitForFinished(20000) && imp.exitCode() == 0);
    QVERIFY(QFileInfo(bild).size() > 10000);
    // F12 publishes the class's stop, naming the teacher's window. With no
    // window manager the keyboard goes to the window under the pointer: a
    // click on the status line first.
    QVERIFY(x.click(700, 755));
    QVERIFY(x.xdotool({QStringLiteral("key"), QStringLiteral("F12")}));
    const auto stopps = [&h] {
        int n = 0;
        for (const auto &m : h.nachrichten())
            n += m.thema == "bautrix/7b/stopp"
                && json(m.inhalt).value(QLatin1String("von")).toString() == QLatin1String("Lehrerpult");
        return n;
    };
    QVERIFY(QTest::qWaitFor([&] { return stopps() == 1; }, 10000));
    // The big button does the same, and a tile's own button stops that station.
    QVERIFY(x.click(683, 40));
    QVERIFY(QTest::qWaitFor([&] { return stopps() == 2; }, 10000));
    // The first tile's "Stopp", top right in the tile: that station only.
    QVERIFY(x.click(190, 106));
    QVERIFY(h.warte_auf("bautrix/7b/platz-01/stopp", [](const QByteArray &i) {
        return json(i).value(QLatin1String("von")).toString() == QLatin1String("Lehrerpult");
    }));
    QCOMPARE(stopps(), 2);
    lp.terminate();
    lp.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TstKlasse)
#include "tst_klasse.moc"

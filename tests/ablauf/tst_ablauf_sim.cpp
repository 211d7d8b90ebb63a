// Sequences run through the control socket against the simulator, with
// the wire checked in its log: the order of the motor commands, a wait
// against its bound, waits on an input and on an analog value, a bound
// that runs out, rounds, and every stop ending a run with the offs last,
// the model's guards among them.

#include "ablauf/spieler.h"
#include "app/pult.h"
#include "control/steuerserver.h"
#include "session/sitzung.h"
#include "tests/support/sim_helpers.h"
#include "tests/support/steuer_client.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <mutex>

namespace {

bool ok(const QJsonObject &o)
{
    return o.value(QLatin1String("ok")).toBool();
}

QByteArray run_zeile(const QByteArray &text)
{
    const QJsonObject o {{QLatin1String("cmd"), QStringLiteral("run")},
                         {QLatin1String("sequence"), QString::fromUtf8(text)}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Each motor's changes on port 2's wire, in their order: "M1r", "M2l", …
QStringList wechsel(const QStringList &log)
{
    std::array<QChar, 5> zuletzt;
    zuletzt.fill(QLatin1Char('a'));
    QStringList w;
    for (const QString &m : motors(log, 2)) {
        const int nr = m.mid(1, 1).toInt();
        if (nr < 1 || nr > 4 || m.size() != 3 || m.at(2) == zuletzt[std::size_t(nr)])
            continue;
        zuletzt[std::size_t(nr)] = m.at(2);
        w << m;
    }
    return w;
}

// Whether every motor command from the first off after `ab` on is an off:
// nothing ran again after the stop, and the offs came last.
bool aus_zuletzt(const QStringList &log, qsizetype ab)
{
    const QStringList m = motors(log.mid(ab), 2);
    const qsizetype erstes_aus = m.indexOf(QStringLiteral("M1a"));
    if (erstes_aus < 0)
        return false;
    for (qsizetype i = erstes_aus; i < m.size(); ++i)
        if (!m.at(i).endsWith(QLatin1Char('a')))
            return false;
    return true;
}

// The cause of the first stopped event before the sequence's end.
QString stopp_vor_ende(const Steuerclient_test &c)
{
    for (const QJsonObject &o : c.eingang) {
        const QString e = o.value(QLatin1String("event")).toString();
        if (e == QLatin1String("sequence_end"))
            break;
        if (e == QLatin1String("stopped"))
            return o.value(QLatin1String("cause")).toString();
    }
    return {};
}

struct Aufbau {
    std::unique_ptr<sim::SimProcess> sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QTemporaryDir ordner;
    QString adresse = ordner.path() + QStringLiteral("/control");
    Pult pult {Pult::Vorgaben {adresse, false, 8769, {}}};
    Steuerclient_test c;
    QStringList log;

    bool auf()
    {
        QString grund;
        return sim && pult.steuerung_starten(&grund) && c.verbinden(adresse)
            && ok(c.anfrage(R"({"cmd":"watch","on":true})")) && ok(c.anfrage(R"({"cmd":"connect","port":2})"));
    }
    // Collects the log until `zeile` has come from index `ab` on; the
    // milliseconds since `uhr` when it was read, or -1.
    qint64 warte_auf(const QString &zeile, qsizetype ab = 0, const QElapsedTimer *uhr = nullptr)
    {
        QElapsedTimer frist;
        frist.start();
        while (frist.elapsed() < 15000) {
            log += sim->takeLog();
            if (log.indexOf(zeile, ab) >= 0)
                return uhr ? uhr->elapsed() : 0;
            sim->waitForLog(1, 20);
        }
        return -1;
    }
    // Waits for `n` more cycles on the wire.
    bool zyklen(int n)
    {
        const qsizetype ab = log.size();
        QElapsedTimer frist;
        frist.start();
        while (frist.elapsed() < 15000) {
            log += sim->takeLog();
            if (log.mid(ab).count(QStringLiteral("COM2 EY")) >= n)
                return true;
            sim->waitForLog(1, 20);
        }
        return false;
    }
};

} // namespace

class TstAblaufSim : public QObject {
    Q_OBJECT
private slots:
    void reihenfolge_und_warte();
    void letzter_schritt_data();
    void letzter_schritt();
    void warte_bis_data();
    void warte_bis();
    void hoechstens_laeuft_ab();
    void wiederhole_drei();
    void wiederhole_bis_stopp();
    void jeder_stopp_data();
    void jeder_stopp();
    void waechter_data();
    void waechter();
    void endschalter_im_lauf();
    void abgelehnt();
};

void TstAblaufSim::reihenfolge_und_warte()
{
    Aufbau a;
    // Each cycle's start, in the session's own clock, in the order of the
    // cycles on the wire.
    QList<qint64> zeiten;
    QObject kontext;
    QObject::connect(a.pult.sitzung(), &bxsession::Sitzung::gemessen, &kontext,
                     [&zeiten](const bxsession::Messung &m) { zeiten << m.zeit_ms; });
    QVERIFY(a.auf());
    QCOMPARE(a.c.anfrage(run_zeile("motoren r---\nwarte 0.5\nmotoren -l--\nwarte 0.3\nmotoren a---\nmotoren -a--\n")),
             QJsonObject({{QLatin1String("ok"), true}}));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M1r")) >= 0);
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M2l")) >= 0);
    // The cycle a line went out in: the cycles that ended before it (the
    // connect's probe reads no EY).
    auto zyklus = [&a](const QString &zeile) {
        return int(a.log.mid(0, a.log.indexOf(zeile)).count(QStringLiteral("COM2 EY")));
    };
    const int r = zyklus(QStringLiteral("COM2 M1r")), l = zyklus(QStringLiteral("COM2 M2l"));
    QTRY_VERIFY(zeiten.size() > l);
    // On the wire at least its time, at most one cycle more (and a little
    // for a late cycle).
    const qint64 dauer = zeiten.at(l) - zeiten.at(r);
    QVERIFY2(dauer >= 500 && dauer <= 500 + bxsession::Sitzung::intervall_ms + 100, qPrintable(QString::number(dauer)));
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"));
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(true));
    QCOMPARE(ende.value(QLatin1String("line")), QJsonValue(6));
    QCOMPARE(ende.value(QLatin1String("reason")), QJsonValue(QStringLiteral("done")));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M2a")) >= 0);
    QCOMPARE(wechsel(a.log), QStringList({"M1r", "M2l", "M1a", "M2a"}));
    // Every step reported, in order.
    QList<int> zeilen;
    for (const QJsonObject &o : std::as_const(a.c.eingang))
        if (o.value(QLatin1String("event")) == QJsonValue(QStringLiteral("step")))
            zeilen << o.value(QLatin1String("line")).toInt();
    QCOMPARE(zeilen, QList<int>({1, 2, 3, 4, 5, 6}));
}

void TstAblaufSim::letzter_schritt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("draht"); // each motor's changes on the wire, in order
    QTest::addColumn<qint64>("mindest_ms"); // M1r to the first M1a at least this long; -1: not timed
    QTest::newRow("a wait, then the last step")
        << QByteArray("motoren r---\nwarte 0.5\nmotoren a---\n") << QStringList({"M1r", "M1a"}) << qint64(500);
    QTest::newRow("ending in a wait") << QByteArray("motoren r---\nwarte 0.5\n") << QStringList({"M1r", "M1a"})
                                      << qint64(500);
    QTest::newRow("ending in a step") << QByteArray("motoren r---\nwarte 0.3\nmotoren l---\n")
                                      << QStringList({"M1r", "M1l", "M1a"}) << qint64(-1);
    QTest::newRow("one step alone") << QByteArray("motoren r---\n") << QStringList({"M1r", "M1a"}) << qint64(-1);
    QTest::newRow("steps without a wait")
        << QByteArray("motoren r---\nmotoren -l--\nmotoren a---\nmotoren r---\nmotoren aa--\n")
        << QStringList({"M1r", "M2l", "M1a", "M1r", "M1a", "M2a"}) << qint64(-1);
}

// Every step on the wire, in a cycle of its own, and the end's offs after
// the last one: the session's own clock at each cycle's start and at each
// stop's offs tells when a letter went out.
void TstAblaufSim::letzter_schritt()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, draht);
    QFETCH(qint64, mindest_ms);
    Aufbau a;
    struct Zeitpunkt {
        qint64 ms;
        QChar m1; // the letter motor 1 got; 'a' for a stop's offs
    };
    std::mutex mx;
    QList<Zeitpunkt> zeiten;
    QObject kontext;
    QObject::connect(
        a.pult.sitzung(), &bxsession::Sitzung::gemessen, &kontext,
        [&](const bxsession::Messung &m) {
            const std::lock_guard<std::mutex> l(mx);
            zeiten.append({m.uhr_ms, QLatin1Char(bxsession::buchstabe(m.motoren[1]))});
        },
        Qt::DirectConnection);
    QObject::connect(
        a.pult.sitzung(), &bxsession::Sitzung::aus_geschrieben, &kontext,
        [&](quint64) {
            const std::lock_guard<std::mutex> l(mx);
            zeiten.append({bxsession::uhr_ms(), QLatin1Char('a')});
        },
        Qt::DirectConnection);
    QVERIFY(a.auf());
    QVERIFY(ok(a.c.anfrage(run_zeile(text))));
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"));
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(true));
    QVERIFY(a.zyklen(2));
    QCOMPARE(wechsel(a.log), draht);
    if (mindest_ms < 0)
        return;
    const std::lock_guard<std::mutex> l(mx);
    qint64 r = -1, aus = -1;
    for (const Zeitpunkt &z : std::as_const(zeiten)) {
        if (r < 0 && z.m1 == QLatin1Char('r'))
            r = z.ms;
        else if (r >= 0 && z.m1 == QLatin1Char('a')) {
            aus = z.ms;
            break;
        }
    }
    QVERIFY(r >= 0 && aus >= 0);
    // At least its time, at most one cycle more (and a little for a late
    // cycle).
    qInfo("M1r to M1a: %lld ms", aus - r);
    QVERIFY2(aus - r >= mindest_ms && aus - r <= mindest_ms + bxsession::Sitzung::intervall_ms + 100,
             qPrintable(QString::number(aus - r)));
}

void TstAblaufSim::warte_bis_data()
{
    QTest::addColumn<QByteArray>("bedingung");
    QTest::addColumn<QString>("vorher");
    QTest::addColumn<QString>("dann");
    QTest::addColumn<bool>("mit_modell");
    QTest::newRow("input closed") << QByteArray("warte bis E3 = 1 höchstens 30") << "input 2 3 0"
                                  << "input 2 3 1" << false;
    QTest::newRow("input open") << QByteArray("warte bis E5 = 0") << "input 2 5 1"
                                << "input 2 5 0" << false;
    QTest::newRow("analog above") << QByteArray("warte bis EX > 100 höchstens 30") << "analog 2 X 100"
                                  << "analog 2 X 101" << false;
    QTest::newRow("analog below") << QByteArray("warte bis EY < 20") << "analog 2 Y 20"
                                  << "analog 2 Y 19" << false;
    // Temperatur = roh × 0.5 − 10: 60 is 20 °C, 61 is 20.5 °C.
    QTest::newRow("analog in the model's unit") << QByteArray("warte bis Temperatur > 20") << "analog 2 X 60"
                                                << "analog 2 X 61" << true;
    QTest::newRow("input by the model's name") << QByteArray("warte bis oben = 1") << "input 2 3 0"
                                               << "input 2 3 1" << true;
}

void TstAblaufSim::warte_bis()
{
    QFETCH(QByteArray, bedingung);
    QFETCH(QString, vorher);
    QFETCH(QString, dann);
    QFETCH(bool, mit_modell);
    Aufbau a;
    if (mit_modell) {
        bxsession::Modell m;
        m.eingaenge[3] = QStringLiteral("oben");
        m.analog[0].name = QStringLiteral("Temperatur");
        m.analog[0].skala = 0.5;
        m.analog[0].versatz = -10;
        m.analog[0].skaliert = true;
        a.pult.sitzung()->modell_setzen(m);
    }
    QVERIFY(a.sim->control(vorher));
    QVERIFY(a.auf());
    QVERIFY(ok(a.c.anfrage(run_zeile("motoren r---\n" + bedingung + "\nmotoren a---\n"))));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M1r")) >= 0);
    // It waits: cycles go by with the motor running.
    QVERIFY(a.zyklen(4));
    QCOMPARE(wechsel(a.log), QStringList({"M1r"}));
    QCOMPARE(a.c.zahl(QStringLiteral("sequence_end")), 0);
    QVERIFY(a.sim->control(dann));
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"));
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(true));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M1a")) >= 0);
    QCOMPARE(wechsel(a.log), QStringList({"M1r", "M1a"}));
}

void TstAblaufSim::hoechstens_laeuft_ab()
{
    Aufbau a;
    QVERIFY(a.auf());
    QVERIFY(ok(a.c.anfrage(run_zeile("motoren r---\nwarte bis E3 = 1 höchstens 0.5\nmotoren l---\n"))));
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"));
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(false));
    QCOMPARE(ende.value(QLatin1String("line")), QJsonValue(2));
    QCOMPARE(ende.value(QLatin1String("reason")), QJsonValue(QStringLiteral("sequence")));
    // The motor it left running, stopped for it: before the end.
    QCOMPARE(stopp_vor_ende(a.c), QStringLiteral("sequence"));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M1a")) >= 0);
    QVERIFY(a.zyklen(2));
    // Never the step after it.
    QCOMPARE(wechsel(a.log), QStringList({"M1r", "M1a"}));
}

void TstAblaufSim::wiederhole_drei()
{
    Aufbau a;
    QVERIFY(a.auf());
    QVERIFY(ok(a.c.anfrage(run_zeile("motoren r---\nwarte 0.2\nmotoren a---\nwarte 0.2\nwiederhole 3\n"))));
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"), 15000);
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(true));
    QCOMPARE(ende.value(QLatin1String("line")), QJsonValue(5));
    QVERIFY(a.zyklen(3));
    QCOMPARE(wechsel(a.log), QStringList({"M1r", "M1a", "M1r", "M1a", "M1r", "M1a"}));
    QCOMPARE(a.c.zahl(QStringLiteral("step")), 15);
}

void TstAblaufSim::wiederhole_bis_stopp()
{
    Aufbau a;
    QVERIFY(a.auf());
    QVERIFY(ok(a.c.anfrage(run_zeile("motoren r---\nwarte 0.2\nmotoren a---\nwarte 0.2\nwiederhole\n"))));
    // Four rounds, and on.
    QVERIFY(QTest::qWaitFor(
        [&] {
            a.log += a.sim->takeLog();
            return wechsel(a.log).count(QStringLiteral("M1r")) >= 4;
        },
        15000));
    const qsizetype ab = a.log.size();
    QVERIFY(ok(a.c.anfrage(R"({"cmd":"stop"})")));
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"));
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(false));
    QCOMPARE(ende.value(QLatin1String("reason")), QJsonValue(QStringLiteral("client")));
    QVERIFY(a.zyklen(4));
    QVERIFY(aus_zuletzt(a.log, ab) || wechsel(a.log.mid(0, ab)).constLast() == QStringLiteral("M1a"));
    // Nothing of it after the stop.
    QVERIFY(!motors(a.log.mid(ab), 2).mid(1).contains(QStringLiteral("M1r")));
}

void TstAblaufSim::jeder_stopp_data()
{
    QTest::addColumn<QString>("wie");
    QTest::addColumn<QString>("grund");
    QTest::newRow("F12 or the button") << "taste"
                                       << "key";
    QTest::newRow("the socket's stop") << "stop"
                                       << "client";
    QTest::newRow("the starter's watchdog") << "wachhund"
                                            << "watchdog";
    // A stop of one motor only (as a guard's): the run ends, the rest off.
    QTest::newRow("another program's watchdog, one motor") << "fremder_wachhund"
                                                           << "watchdog";
    QTest::newRow("the window stalls") << "stall"
                                       << "window";
    QTest::newRow("a lost interface") << "verlust"
                                      << "lost";
    QTest::newRow("a disconnect") << "trennen"
                                  << "disconnected";
}

void TstAblaufSim::jeder_stopp()
{
    QFETCH(QString, wie);
    QFETCH(QString, grund);
    Aufbau a;
    QVERIFY(a.auf());
    Steuerclient_test starter;
    QVERIFY(starter.verbinden(a.adresse));
    QVERIFY(ok(starter.anfrage(R"({"cmd":"watchdog","ms":0})")));
    Steuerclient_test fremder;
    QVERIFY(fremder.verbinden(a.adresse));
    QVERIFY(ok(starter.anfrage(run_zeile("motoren rl--\nwarte 60\n"))));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M2l")) >= 0);
    // The step goes out between two exchanges (M1r M2l), and the cycle's
    // own motor part carries it again: what follows its M3a is the time of
    // the stop.
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M3a"), a.log.indexOf(QStringLiteral("COM2 M2l")) + 1) >= 0);
    if (wie == QLatin1String("fremder_wachhund")) {
        QVERIFY(ok(fremder.anfrage(R"({"cmd":"watchdog","ms":0})")));
        QVERIFY(ok(fremder.anfrage(R"({"cmd":"motor","nr":3,"dir":"r"})")));
        QVERIFY(a.warte_auf(QStringLiteral("COM2 M3r")) >= 0);
    }
    const qsizetype ab = a.log.size();
    if (wie == QLatin1String("taste")) {
        a.pult.sitzung()->alle_aus(bxsession::Ursache::taste);
    } else if (wie == QLatin1String("stop")) {
        QVERIFY(ok(a.c.anfrage(R"({"cmd":"stop"})")));
    } else if (wie == QLatin1String("wachhund")) {
        starter.socket.disconnectFromServer();
    } else if (wie == QLatin1String("fremder_wachhund")) {
        fremder.socket.disconnectFromServer();
    } else if (wie == QLatin1String("stall")) {
        a.pult.sitzung()->ansicht_grenze_setzen(300);
        // This thread is the views': it gives no sign of life while it sleeps.
        QThread::msleep(900);
    } else if (wie == QLatin1String("verlust")) {
        QVERIFY(a.sim->control(QStringLiteral("fault 2 silent 1")));
    } else {
        QVERIFY(ok(a.c.anfrage(R"({"cmd":"disconnect"})")));
    }
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"), 15000);
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(false));
    QCOMPARE(ende.value(QLatin1String("reason")), QJsonValue(grund));
    QCOMPARE(ende.value(QLatin1String("line")), QJsonValue(2));
    if (wie != QLatin1String("trennen"))
        QCOMPARE(stopp_vor_ende(a.c), grund);
    if (wie == QLatin1String("verlust") || wie == QLatin1String("trennen")) {
        // The session's own last offs; nothing after them.
        QTRY_VERIFY(!a.pult.sitzung()->ist_verbunden());
        a.log += a.sim->takeLog();
        QVERIFY(aus_zuletzt(a.log, ab));
        // Connected again, nothing starts by itself.
        if (wie == QLatin1String("verlust"))
            QVERIFY(a.sim->control(QStringLiteral("fault 2 none")));
        const int schritte = a.c.zahl(QStringLiteral("step"));
        QJsonObject verbunden;
        QTRY_VERIFY_WITH_TIMEOUT(ok(verbunden = a.c.anfrage(R"({"cmd":"connect","port":2})"))
                                     || verbunden.value(QLatin1String("error"))
                                         == QJsonValue(QStringLiteral("already_connected")),
                                 10000);
        QVERIFY(a.zyklen(5));
        QCOMPARE(a.c.zahl(QStringLiteral("step")), schritte);
        QVERIFY2(!motors(a.log.mid(ab), 2).contains(QStringLiteral("M1r")),
                 qPrintable(a.log.mid(ab).join(QLatin1Char(' '))));
        return;
    }
    QVERIFY(a.zyklen(3));
    QVERIFY(aus_zuletzt(a.log, ab));
    bxsession::Richtungen aus;
    aus.fill(bxsession::Richtung::aus);
    QCOMPARE(a.pult.sitzung()->richtungen(), aus);
}

void TstAblaufSim::waechter_data()
{
    QTest::addColumn<bool>("endschalter");
    QTest::addColumn<QString>("grund");
    QTest::addColumn<QString>("text");
    QTest::newRow("the longest run is over") << false << "limit"
                                             << "Ablauf beendet in Zeile 2: Laufzeit überschritten; alle Motoren aus";
}

// A guard of the model stops the motor under a running sequence: the run
// ends for the guard's cause, the offs last, and nothing starts again when
// the switch opens. (An end switch does not end it: endschalter_im_lauf.)
void TstAblaufSim::waechter()
{
    QFETCH(bool, endschalter);
    QFETCH(QString, grund);
    QFETCH(QString, text);
    Aufbau a;
    // Cycles on the wire with the events of this thread's socket taken in
    // meanwhile, so that what the run reports is counted too.
    auto zyklen = [&a](int n) {
        const qsizetype von = a.log.size();
        return QTest::qWaitFor(
            [&] {
                a.log += a.sim->takeLog();
                return a.log.mid(von).count(QStringLiteral("COM2 EY")) >= n;
            },
            15000);
    };
    bxsession::Modell m;
    if (endschalter)
        m.motoren[1].stop_r = 1;
    else
        m.motoren[1].max_s = 0.5;
    a.pult.sitzung()->modell_setzen(m);
    QVERIFY(a.sim->control(QStringLiteral("input 2 1 0")));
    QVERIFY(a.auf());
    QVERIFY(ok(a.c.anfrage(run_zeile("motoren r---\nwarte 30\n"))));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M1r")) >= 0);
    const qsizetype ab = a.log.size();
    if (endschalter) {
        // It runs until the switch closes.
        QVERIFY(zyklen(3));
        QCOMPARE(a.c.zahl(QStringLiteral("sequence_end")), 0);
        QVERIFY(a.sim->control(QStringLiteral("input 2 1 1")));
    }
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"), 15000);
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(false));
    QCOMPARE(ende.value(QLatin1String("reason")), QJsonValue(grund));
    QCOMPARE(ende.value(QLatin1String("line")), QJsonValue(2));
    QCOMPARE(ende.value(QLatin1String("text")), QJsonValue(text));
    QCOMPARE(stopp_vor_ende(a.c), grund);
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M1a"), ab) >= 0);
    QVERIFY(zyklen(3));
    QVERIFY(aus_zuletzt(a.log, ab));
    QCOMPARE(wechsel(a.log), QStringList({"M1r", "M1a"}));
    // The switch open again (or the time's pause over), nothing of the run
    // comes back.
    const int schritte = a.c.zahl(QStringLiteral("step"));
    const qsizetype danach = a.log.size();
    if (endschalter)
        QVERIFY(a.sim->control(QStringLiteral("input 2 1 0")));
    QVERIFY(zyklen(5));
    QCOMPARE(a.c.zahl(QStringLiteral("step")), schritte);
    QCOMPARE(a.c.zahl(QStringLiteral("sequence_end")), 1);
    QVERIFY(!motors(a.log.mid(danach), 2).contains(QStringLiteral("M1r")));
    bxsession::Richtungen aus;
    aus.fill(bxsession::Richtung::aus);
    QCOMPARE(a.pult.sitzung()->richtungen(), aus);
}

// An end switch stops its motor and the run goes on: the "warte bis" on
// that switch is met, and the steps after it run to the end.
void TstAblaufSim::endschalter_im_lauf()
{
    Aufbau a;
    bxsession::Modell m;
    m.motoren[1].stop_r = 1;
    a.pult.sitzung()->modell_setzen(m);
    QVERIFY(a.sim->control(QStringLiteral("input 2 1 0")));
    QVERIFY(a.auf());
    QVERIFY(ok(a.c.anfrage(run_zeile("motoren r---\nwarte bis E1 = 1 höchstens 30\nmotoren l---\nwarte 0.3\n"))));
    QVERIFY(a.warte_auf(QStringLiteral("COM2 M1r")) >= 0);
    QVERIFY(a.zyklen(3));
    QCOMPARE(a.c.zahl(QStringLiteral("sequence_end")), 0);
    QVERIFY(a.sim->control(QStringLiteral("input 2 1 1")));
    const QJsonObject ende = a.c.ereignis(QStringLiteral("sequence_end"), 15000);
    QCOMPARE(ende.value(QLatin1String("ok")), QJsonValue(true));
    QCOMPARE(ende.value(QLatin1String("line")), QJsonValue(4));
    // The guard's stop was said, and the run went on after it.
    QCOMPARE(stopp_vor_ende(a.c), QStringLiteral("interlock"));
    QVERIFY(a.zyklen(2));
    QCOMPARE(wechsel(a.log), QStringList({"M1r", "M1a", "M1l", "M1a"}));
}

void TstAblaufSim::abgelehnt()
{
    Aufbau a;
    QVERIFY(a.sim);
    QString grund;
    QVERIFY(a.pult.steuerung_starten(&grund));
    QVERIFY(a.c.verbinden(a.adresse));
    QCOMPARE(a.c.anfrage(run_zeile("motoren r---\n")).value(QLatin1String("error")),
             QJsonValue(QStringLiteral("not_connected")));
    QVERIFY(ok(a.c.anfrage(R"({"cmd":"connect","port":2})")));
    const QJsonObject falsch = a.c.anfrage(run_zeile("motoren r---\nwarte ewig\n"));
    QCOMPARE(falsch.value(QLatin1String("error")), QJsonValue(QStringLiteral("bad_value")));
    QCOMPARE(falsch.value(QLatin1String("message")).toString().left(9), QStringLiteral("Zeile 2: "));
    const QJsonObject zwei = a.c.anfrage(run_zeile("motoren r---\nmotoren ----r\n"));
    QCOMPARE(zwei.value(QLatin1String("error")), QJsonValue(QStringLiteral("bad_value")));
    QCOMPARE(zwei.value(QLatin1String("message")),
             QJsonValue(QStringLiteral("Zeile 2: Motor 5 gibt es nur mit zwei Interfaces")));
    QCOMPARE(a.c.anfrage(R"({"cmd":"run","sequence":7})").value(QLatin1String("error")),
             QJsonValue(QStringLiteral("bad_value")));
    // Nothing of the refused ones went out.
    QVERIFY(a.zyklen(3));
    QVERIFY(!motors(a.log, 2).contains(QStringLiteral("M1r")));
    QVERIFY(ok(a.c.anfrage(run_zeile("warte 60\n"))));
    QCOMPARE(a.c.anfrage(run_zeile("warte 1\n")).value(QLatin1String("error")), QJsonValue(QStringLiteral("busy")));
    QVERIFY(ok(a.c.anfrage(R"({"cmd":"stop"})")));
    QCOMPARE(a.c.ereignis(QStringLiteral("sequence_end")).value(QLatin1String("reason")),
             QJsonValue(QStringLiteral("client")));
}

QTEST_GUILESS_MAIN(TstAblaufSim)
#include "tst_ablauf_sim.moc"

// The session on its own, without any window: its cycle, its directions and
// their reports, the stuck-view bound, and the answers to connect and
// disconnect, against scripted fake ports.

#include "tests/support/fake_port.h"

#include "link/interface_link.h"
#include "session/sitzung.h"
#include "session/sitzungsthread.h"
#include "session/texte.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using bxsession::Fehler;
using bxsession::Richtungen;
using bxsession::Sitzung;

Q_DECLARE_METATYPE(bxsession::Fehler)

namespace {

// One cycle's commands on `anz` lines for the motors' letters, line by line
// as je_linie() puts them.
QStringList zyklus(const QByteArray &motoren, int anz = 1)
{
    QStringList z;
    for (int n = 1; n <= anz; ++n) {
        const QString vor = QStringLiteral("%1 ").arg(n);
        for (int i = 0; i < 4; ++i)
            z << vor + QStringLiteral("M%1%2").arg(i + 1).arg(QLatin1Char(motoren[4 * (n - 1) + i]));
        for (int j = 1; j <= 8; ++j)
            z << vor + QStringLiteral("E%1").arg(j);
        z << vor + QStringLiteral("EX") << vor + QStringLiteral("EY");
    }
    return z;
}

// Journal entries line by line, each line's in its own order: how the two
// lines interleave is no part of the contract.
QStringList je_linie(QStringList journal)
{
    std::stable_sort(journal.begin(), journal.end(), [](const QString &x, const QString &y) { return x[0] < y[0]; });
    return journal;
}

// The tables write directions as the interfaces' letters. A wish for
// motors 1..8 from a text: '-', any other character and the motors past
// its end stay as they are, as a view reads text into a wish.
bxsession::Wunsch richtungen_aus(const QByteArray &text)
{
    bxsession::Wunsch w;
    for (int i = 0; i < text.size() && i < 8; ++i)
        w[std::size_t(i + 1)] = bxsession::richtung_von(QLatin1Char(text[i]));
    return w;
}

QByteArray text_von(const Richtungen &r)
{
    return bxsession::buchstaben(r, 8).toLatin1();
}

void setzen(Sitzung &s, int nr, char buchstabe)
{
    bxsession::Wunsch w;
    w[std::size_t(nr)] = bxsession::richtung_von(QLatin1Char(buchstabe));
    s.richtungen_setzen(w, {});
}

char buchstabe_von(bxsession::Richtung r)
{
    return bxsession::buchstabe(r);
}

// The direction reports as "<motor><letter>" each, in their order.
QByteArray berichte_von(const QSignalSpy &spy)
{
    QByteArray b;
    for (const QList<QVariant> &r : spy)
        b += QByteArray::number(r.at(0).toInt()) + bxsession::buchstabe(r.at(1).value<bxsession::Richtung>());
    return b;
}

// A session on the test's thread, its lines one after the other, with two
// healthy fake interfaces.
struct Aufbau {
    fake::Rig rig;
    Sitzung sitzung;

    Aufbau() { rig.first->script = rig.second->script = fake::healthy(); }
    ~Aufbau() { sitzung.notaus(0); }

    bool verbinden(int anz)
    {
        QSignalSpy ok(&sitzung, &Sitzung::verbunden);
        sitzung.verbinden({2, 3, anz == 2, {}});
        return ok.count() == 1;
    }
    // The journal of the next timed cycle. A change asked before it goes out
    // at once, between the cycles, as motor commands alone (kept in
    // `davor`); the cycle itself is whole and in its order.
    QStringList naechster_zyklus()
    {
        const qsizetype vorher = rig.journal.size();
        QCoreApplication::sendPostedEvents();
        const qsizetype ab = rig.journal.size();
        davor = rig.journal.mid(vorher, ab - vorher);
        for (const QString &z : std::as_const(davor))
            if (z.mid(2, 1) != QLatin1String("M"))
                return {QStringLiteral("not a motor command between the cycles: ") + z};
        QSignalSpy gemessen(&sitzung, &Sitzung::gemessen);
        return gemessen.wait(5000) ? rig.journal.mid(ab) : QStringList {};
    }
    QStringList davor;
};

void einrichten(fake::Port *p, const QString &art)
{
    p->script = art == QLatin1String("stumm") ? fake::silent() : fake::healthy();
    p->openResult = art == QLatin1String("abgelehnt") ? 0 : 1;
    p->reason = QStringLiteral("belegt");
}

} // namespace

class TestSitzung : public QObject {
    Q_OBJECT
private slots:
    void zyklusJeLeitung_data();
    void zyklusJeLeitung();
    void zyklusAufSitzungsthread();
    void behalten_data();
    void behalten();
    void folgeWaechst();
    void folgeZweierThreads();
    void stillgelegt_data();
    void stillgelegt();
    void fenster_data();
    void fenster();
    void fensterWiederScharf();
    void verbinden_data();
    void verbinden();
    void ende_data();
    void ende();
    void beschaeftigt();
    void stoppImZyklus_data();
    void stoppImZyklus();
    void stoppWaehrendDerOffs();
    void aenderungZwischenAustauschen_data();
    void aenderungZwischenAustauschen();
    void wiederholterWunschSendetNichts();
    void klickImLetztenZyklus_data();
    void klickImLetztenZyklus();
    void messungTraegtDieMotoren_data();
    void messungTraegtDieMotoren();
    void stoppText_data();
    void stoppText();
    void ursachenTabelle();
};

void TestSitzung::zyklusJeLeitung_data()
{
    QTest::addColumn<int>("anz");
    QTest::addColumn<QByteArray>("richtungen");
    QTest::newRow("one interface") << 1 << QByteArray("rlarlrla");
    QTest::newRow("two interfaces") << 2 << QByteArray("rlarlral");
}

void TestSitzung::zyklusJeLeitung()
{
    QFETCH(int, anz);
    QFETCH(QByteArray, richtungen);
    Aufbau a;
    QVERIFY(a.verbinden(anz));
    a.sitzung.richtungen_setzen(richtungen_aus(richtungen), {});
    QSignalSpy gemessen(&a.sitzung, &Sitzung::gemessen);
    QCOMPARE(je_linie(a.naechster_zyklus()), zyklus(richtungen, anz));
    QCOMPARE(gemessen.count(), 1);
    const auto m = qvariant_cast<bxsession::Messung>(gemessen.first().first());
    QCOMPARE(m.anz_interfaces, anz);
    // Every input answered "0" (red), EX and EY 7 and 200.
    for (std::size_t j = 0; j < 16; ++j)
        QCOMPARE(m.eingang_gueltig[j] && m.rot[j], j < std::size_t(8 * anz));
    QCOMPARE(m.analog,
             (std::array<std::uint8_t, 4> {7, 200, std::uint8_t(anz == 2 ? 7 : 0), std::uint8_t(anz == 2 ? 200 : 0)}));
    QCOMPARE(m.analog_gueltig[2], anz == 2);
}

// The same order with the session on its thread. One interface only: the
// fake clock and the journal are plain data that two lines side by side
// would both write.
void TestSitzung::zyklusAufSitzungsthread()
{
    fake::Rig rig;
    // What the test waits on: the journal is the session thread's until it
    // has stopped.
    std::atomic<int> mit_richtung {0};
    rig.first->script = [&mit_richtung](const QByteArray &c) {
        mit_richtung += c == "M1r";
        return fake::healthy()(c);
    };
    bxsession::Sitzungsthread t;
    Sitzung *s = t.sitzung();
    QObject hier;
    QList<int> getrennt;
    connect(s, &Sitzung::getrennt, &hier,
            [&getrennt](const bxsession::Trennung &tr) { getrennt << tr.auftraggeber.nummer; });
    QMetaObject::invokeMethod(
        s,
        [s] {
            s->verbinden({2, 3, false, bxsession::programm(5)});
        },
        Qt::BlockingQueuedConnection);
    QCOMPARE(s->ports(), QList<int> {2});
    s->richtungen_setzen(richtungen_aus("rlar"), {});
    QTRY_VERIFY_WITH_TIMEOUT(mit_richtung >= 2, 5000);
    QMetaObject::invokeMethod(
        s, [s] { s->trennen(bxsession::programm(6)); }, Qt::BlockingQueuedConnection);

    // The probe, whole cycles with the old or the new letters, the last
    // with every motor off, and the close. The change went out once right
    // after the exchange in flight, the three motors that changed (unless
    // a cycle's motor part took it as it started): from there on the
    // cycle's own motor part carries the new letters.
    QStringList l = rig.journal;
    const QStringList extra {QStringLiteral("1 M1r"), QStringLiteral("1 M2l"), QStringLiteral("1 M4r")};
    qsizetype bei = -1;
    for (qsizetype i = 0; i + 3 <= l.size() && bei < 0; ++i)
        if (l.mid(i, 3) == extra)
            bei = i;
    if (bei >= 0)
        l.remove(bei, 3);
    QCOMPARE(l.first(), QStringLiteral("1 E2"));
    QCOMPARE(l.last(), QStringLiteral("1 close"));
    QCOMPARE((l.size() - 2) % 14, 0);
    int neue = 0;
    for (qsizetype i = 1; i + 1 < l.size(); i += 14) {
        const QStringList z = l.mid(i, 14);
        if (bei > i && bei < i + 14) {
            // The motors sent before the gap have the old letters.
            const QByteArray neu("rlar");
            QByteArray gemischt("aaaa");
            for (qsizetype k = bei - i; k < 4; ++k)
                gemischt[k] = neu[k];
            QVERIFY2(z == zyklus(gemischt), qPrintable(z.join(QLatin1Char(' '))));
            continue;
        }
        QVERIFY2(z == zyklus("aaaa") || z == zyklus("rlar"), qPrintable(z.join(QLatin1Char(' '))));
        neue += z == zyklus("rlar");
    }
    QCOMPARE(neue + (bei >= 0 ? 1 : 0), mit_richtung.load());
    QCOMPARE(l.mid(l.size() - 15, 14), zyklus("aaaa"));
    QTRY_COMPARE(getrennt, QList<int> {6});
    QVERIFY(s->ports().isEmpty() && !s->ist_verbunden());
}

void TestSitzung::behalten_data()
{
    QTest::addColumn<int>("anz");
    QTest::addColumn<QByteArray>("vorher");
    QTest::addColumn<QByteArray>("setzen");
    QTest::addColumn<QByteArray>("nachher");
    QTest::addColumn<QByteArray>("gemeldet");
    QTest::newRow("dash keeps") << 1 << QByteArray("rlrl") << QByteArray("-a-r") << QByteArray("rarraaaa")
                                << QByteArray("2a4r");
    QTest::newRow("all dashes") << 1 << QByteArray("rlrl") << QByteArray("--------") << QByteArray("rlrlaaaa")
                                << QByteArray();
    QTest::newRow("other characters") << 1 << QByteArray("rlrl") << QByteArray("xR\0a", 4) << QByteArray("rlraaaaa")
                                      << QByteArray("4a");
    QTest::newRow("two interfaces") << 2 << QByteArray("rlrlrlrl") << QByteArray("-lA a\xe1-r")
                                    << QByteArray("rlrlalrr") << QByteArray("5a8r");
}

void TestSitzung::behalten()
{
    QFETCH(int, anz);
    QFETCH(QByteArray, vorher);
    QFETCH(QByteArray, setzen);
    QFETCH(QByteArray, nachher);
    QFETCH(QByteArray, gemeldet);
    Aufbau a;
    QVERIFY(a.verbinden(anz));
    a.sitzung.richtungen_setzen(richtungen_aus(vorher), {});
    QSignalSpy berichte(&a.sitzung, &Sitzung::richtung_geaendert);
    a.sitzung.richtungen_setzen(richtungen_aus(setzen), {});
    QCOMPARE(berichte_von(berichte), gemeldet);
    QCOMPARE(text_von(a.sitzung.richtungen()), nachher);
    QCOMPARE(je_linie(a.naechster_zyklus()), zyklus(nachher, anz)); // all of it in the one next cycle
}

// Every way a report comes about, in the order they happened.
void TestSitzung::folgeWaechst()
{
    Aufbau a;
    QSignalSpy berichte(&a.sitzung, &Sitzung::richtung_geaendert);
    setzen(a.sitzung, 1, 'r');
    a.sitzung.richtungen_setzen(richtungen_aus("lr-l"), {});
    QVERIFY(a.verbinden(1)); // a connect starts no motor
    setzen(a.sitzung, 3, 'l');
    a.sitzung.trennen();
    a.sitzung.stilllegen();
    setzen(a.sitzung, 2, 'r'); // refused: it keeps "a"
    QCOMPARE(berichte_von(berichte), QByteArray("1r1l2r4l1a2a4a3l3a2a"));
    for (qsizetype i = 1; i < berichte.size(); ++i)
        QVERIFY(berichte.at(i).at(2).toULongLong() > berichte.at(i - 1).at(2).toULongLong());
}

// Two threads set the same motor at once, round after round: the report
// with the highest `folge` is always what the motor ended with.
void TestSitzung::folgeZweierThreads()
{
    Sitzung s;
    std::mutex sperre;
    std::pair<quint64, char> neuester {};
    QList<quint64> alle;
    connect(
        &s, &Sitzung::richtung_geaendert, &s,
        [&](int, bxsession::Richtung r, quint64 folge) {
            const std::lock_guard<std::mutex> l(sperre);
            alle << folge;
            if (folge > neuester.first)
                neuester = {folge, buchstabe_von(r)};
        },
        Qt::DirectConnection);
    int falsch = 0;
    for (int runde = 0; runde < 1000; ++runde) {
        std::atomic<bool> los {false};
        auto setzer = [&s, &los](char r) {
            while (!los) { }
            s.richtungen_setzen(richtungen_aus(QByteArray(1, r)), {});
        };
        std::thread t1(setzer, 'r'), t2(setzer, 'l');
        los = true;
        t1.join();
        t2.join();
        falsch += neuester.second != buchstabe_von(s.richtungen()[1]);
        setzen(s, 1, 'a');
    }
    QCOMPARE(falsch, 0);
    QCOMPARE(alle.size(), 3000);
    std::sort(alle.begin(), alle.end());
    QVERIFY(std::adjacent_find(alle.begin(), alle.end()) == alle.end());
}

void TestSitzung::stillgelegt_data()
{
    QTest::addColumn<char>("vorher");
    QTest::addColumn<char>("wunsch");
    QTest::addColumn<QByteArray>("bericht");
    QTest::addColumn<char>("nachher");
    QTest::newRow("start refused") << 'a' << 'r' << QByteArray("3a") << 'a';
    QTest::newRow("change refused") << 'r' << 'l' << QByteArray("3r") << 'r';
    QTest::newRow("off allowed") << 'l' << 'a' << QByteArray("3a") << 'a';
    QTest::newRow("off when off") << 'a' << 'a' << QByteArray() << 'a';
    QTest::newRow("keep marker") << 'r' << '-' << QByteArray() << 'r';
    QTest::newRow("not a letter") << 'r' << 'x' << QByteArray() << 'r';
}

void TestSitzung::stillgelegt()
{
    QFETCH(char, vorher);
    QFETCH(char, wunsch);
    QFETCH(QByteArray, bericht);
    QFETCH(char, nachher);
    Aufbau a;
    QVERIFY(a.verbinden(1));
    setzen(a.sitzung, 3, vorher);
    a.sitzung.stilllegen();
    QSignalSpy berichte(&a.sitzung, &Sitzung::richtung_geaendert);
    setzen(a.sitzung, 3, wunsch);
    QCOMPARE(berichte_von(berichte), bericht);
    QCOMPARE(buchstabe_von(a.sitzung.richtungen()[3]), nachher);
    QCOMPARE(a.naechster_zyklus().at(2), QStringLiteral("1 M3") + QLatin1Char(nachher));
}

void TestSitzung::fenster_data()
{
    QTest::addColumn<bool>("beobachtet");
    QTest::addColumn<bool>("abgemeldet");
    QTest::addColumn<bool>("steht");
    QTest::newRow("stuck view") << true << false << true;
    QTest::newRow("never watched") << false << false << false;
    QTest::newRow("no longer watched") << true << true << false;
}

void TestSitzung::fenster()
{
    QFETCH(bool, beobachtet);
    QFETCH(bool, abgemeldet);
    QFETCH(bool, steht);
    Aufbau a;
    QVERIFY(a.verbinden(2));
    a.sitzung.ansicht_grenze_setzen(300);
    a.sitzung.richtungen_setzen(richtungen_aus("rlrlrlrl"), {});
    QSignalSpy stillstand(&a.sitzung, &Sitzung::ansicht_stand_still);
    QSignalSpy gemessen(&a.sitzung, &Sitzung::gemessen);
    if (beobachtet)
        a.sitzung.lebenszeichen();
    if (abgemeldet)
        a.sitzung.nicht_mehr_beobachten();
    // Ten cycles are at least 900 ms apart: three bounds without a sign of life.
    QCOMPARE(Sitzung::intervall_ms, 100);
    QCOMPARE(Sitzung::ansicht_grenze_ms, 2000);
    QTRY_VERIFY_WITH_TIMEOUT(gemessen.count() >= 10, 10000);
    QCOMPARE(stillstand.count(), steht ? 1 : 0);
    const QByteArray erwartet = steht ? "aaaaaaaa" : "rlrlrlrl";
    QCOMPARE(text_von(a.sitzung.richtungen()), erwartet);
    QCOMPARE(je_linie(a.naechster_zyklus()), zyklus(erwartet, 2));
}

// A sign of life re-arms the bound; a connect does not restart its clock:
// a view stuck since before is stuck still, and the first cycle says so.
void TestSitzung::fensterWiederScharf()
{
    Aufbau a;
    QVERIFY(a.verbinden(1));
    a.sitzung.ansicht_grenze_setzen(500);
    QSignalSpy stillstand(&a.sitzung, &Sitzung::ansicht_stand_still);
    a.sitzung.lebenszeichen();
    QVERIFY(stillstand.wait(5000));
    setzen(a.sitzung, 1, 'r');
    a.sitzung.lebenszeichen();
    const qsizetype ab = a.rig.journal.size();
    QVERIFY(stillstand.wait(5000));
    QCOMPARE(stillstand.count(), 2);
    QVERIFY(a.rig.journal.indexOf(QStringLiteral("1 M1r"), ab) > 0);
    QCOMPARE(a.sitzung.richtungen()[1], bxsession::Richtung::aus);

    a.sitzung.trennen();
    QSignalSpy gemessen(&a.sitzung, &Sitzung::gemessen);
    int zyklen_davor = -1;
    connect(&a.sitzung, &Sitzung::ansicht_stand_still, &gemessen, [&] { zyklen_davor = int(gemessen.count()); });
    QVERIFY(a.verbinden(1));
    QVERIFY(stillstand.wait(5000));
    QCOMPARE(zyklen_davor, 0);
}

void TestSitzung::verbinden_data()
{
    QTest::addColumn<bool>("zwei");
    QTest::addColumn<int>("pnr2");
    QTest::addColumn<QString>("arten"); // how the first and the second port behave
    QTest::addColumn<QString>("vorher");
    QTest::addColumn<Fehler>("fehler");
    QTest::addColumn<QList<int>>("ports");
    using L = QList<int>;
    QTest::newRow("one interface") << false << 3 << "gesund gesund"
                                   << "" << Fehler::keiner << L {2};
    QTest::newRow("two interfaces") << true << 3 << "gesund gesund"
                                    << "" << Fehler::keiner << L {2, 3};
    QTest::newRow("refused first port") << false << 3 << "abgelehnt gesund"
                                        << "" << Fehler::falscher_port << L {};
    QTest::newRow("refused first of two") << true << 3 << "abgelehnt gesund"
                                          << "" << Fehler::falscher_port << L {};
    QTest::newRow("no probe answer") << true << 3 << "stumm gesund"
                                     << "" << Fehler::keine_antwort << L {};
    QTest::newRow("same ports") << true << 2 << "gesund gesund"
                                << "" << Fehler::gleiche_ports << L {};
    QTest::newRow("refused second port") << true << 3 << "gesund abgelehnt"
                                         << "" << Fehler::falscher_port2 << L {};
    QTest::newRow("no answer from the second") << true << 3 << "gesund stumm"
                                               << "" << Fehler::keine_antwort2 << L {};
    QTest::newRow("already connected") << true << 3 << "gesund gesund"
                                       << "verbunden" << Fehler::schon_verbunden << L {2};
    QTest::newRow("shut for good") << false << 3 << "gesund gesund"
                                   << "stillgelegt" << Fehler::halt << L {};
    QTest::newRow("shut while connected") << false << 3 << "gesund gesund"
                                          << "verbunden stillgelegt" << Fehler::halt << L {2};
}

void TestSitzung::verbinden()
{
    QFETCH(bool, zwei);
    QFETCH(int, pnr2);
    QFETCH(QString, arten);
    QFETCH(QString, vorher);
    QFETCH(Fehler, fehler);
    QFETCH(QList<int>, ports);
    Aufbau a;
    if (vorher.contains(QLatin1String("verbunden")))
        QVERIFY(a.verbinden(1));
    if (vorher.contains(QLatin1String("stillgelegt")))
        a.sitzung.stilllegen();
    einrichten(a.rig.first, arten.section(QLatin1Char(' '), 0, 0));
    einrichten(a.rig.second, arten.section(QLatin1Char(' '), 1, 1));
    const int geoeffnet = a.rig.first->opens + a.rig.second->opens;
    QSignalSpy mit(&a.sitzung, &Sitzung::verbunden_mit);
    QSignalSpy verbunden(&a.sitzung, &Sitzung::verbunden);
    QSignalSpy fehlgeschlagen(&a.sitzung, &Sitzung::fehlgeschlagen);
    a.sitzung.verbinden({2, pnr2, zwei, bxsession::programm(42)});

    if (fehler == Fehler::keiner) {
        QCOMPARE(fehlgeschlagen.count(), 0);
        QCOMPARE(mit.count(), 1);
        QCOMPARE(verbunden.count(), 1);
        QVERIFY(qvariant_cast<bxsession::Auftrag>(mit.first().at(0)).auftraggeber == bxsession::programm(42));
        QCOMPARE(mit.first().at(1).toInt(), ports.size());
        QCOMPARE(verbunden.first().at(0).toInt(), ports.size());
        QVERIFY(a.rig.first->settings_.last().startsWith("COM2:"));
        QVERIFY(!zwei || a.rig.second->settings_.last().startsWith("COM3:"));
    } else {
        QCOMPARE(mit.count() + verbunden.count(), 0);
        QCOMPARE(fehlgeschlagen.count(), 1);
        const auto e = qvariant_cast<bxsession::Verbindungsergebnis>(fehlgeschlagen.first().at(0));
        QCOMPARE(int(e.fehler), int(fehler));
        QVERIFY(e.auftraggeber == bxsession::programm(42));
        // A refused port comes with its number and what was found of it.
        const int abgelehnt = fehler == Fehler::falscher_port ? 2 : fehler == Fehler::falscher_port2 ? pnr2 : 0;
        if (abgelehnt) {
            QCOMPARE(e.pnr, abgelehnt);
            QCOMPARE(e.diagnose.geraet, QStringLiteral("/dev/fake"));
            QCOMPARE(e.diagnose.grund, QStringLiteral("belegt"));
        }
        if (fehler == Fehler::halt)
            QCOMPARE(a.rig.first->opens + a.rig.second->opens, geoeffnet);
    }
    QCOMPARE(a.sitzung.ports(), ports);
    QCOMPARE(a.sitzung.ist_verbunden(), !ports.isEmpty());
    QVERIFY(!a.sitzung.beschaeftigt());
    // Nothing held open that is not in use.
    QCOMPARE(a.rig.first->open, ports.size() >= 1);
    QCOMPARE(a.rig.second->open, ports.size() == 2);
}

void TestSitzung::ende_data()
{
    QTest::addColumn<QString>("weg");
    QTest::addColumn<int>("anz");
    QTest::addColumn<bool>("antwortet");
    QTest::newRow("trennen, nothing connected") << "trennen" << 0 << true;
    QTest::newRow("trennen, one interface") << "trennen" << 1 << true;
    QTest::newRow("trennen, two interfaces") << "trennen" << 2 << true;
    QTest::newRow("notaus, answered") << "notaus" << 2 << true;
    QTest::newRow("notaus, unanswered") << "notaus" << 2 << false;
}

// Every way out: trennen() with one last cycle of offs, the quick ones with
// the offs alone, each waiting no more than their short bound for a reply;
// the second port closed before the first.
void TestSitzung::ende()
{
    QFETCH(QString, weg);
    QFETCH(int, anz);
    QFETCH(bool, antwortet);
    Aufbau a;
    if (anz > 0)
        QVERIFY(a.verbinden(anz));
    a.sitzung.richtungen_setzen(richtungen_aus("rlrlrlrl"), {});
    if (!antwortet)
        a.rig.first->script = a.rig.second->script = fake::silent();
    const qsizetype ab = a.rig.journal.size();
    const std::uint32_t start = a.rig.clock.now;
    QSignalSpy getrennt(&a.sitzung, &Sitzung::getrennt);
    const bool geordnet = weg == QLatin1String("trennen");
    if (geordnet)
        a.sitzung.trennen(bxsession::programm(7));
    else
        QVERIFY(a.sitzung.notaus(5000));
    a.sitzung.trennen(bxsession::programm(8)); // nothing left to close, answered all the same
    QCOMPARE(getrennt.count(), 2);
    const auto t = qvariant_cast<bxsession::Trennung>(getrennt.at(0).at(0));
    QVERIFY(t.auftraggeber
            == (geordnet ? bxsession::programm(7) : bxsession::Auftraggeber {bxsession::Auftraggeber::Art::sitzung}));
    QCOMPARE(t.war_getrennt, anz == 0);
    QVERIFY(t.verloren.isEmpty());
    const auto t2 = qvariant_cast<bxsession::Trennung>(getrennt.at(1).at(0));
    QVERIFY(t2.auftraggeber == bxsession::programm(8) && t2.war_getrennt);

    if (!geordnet)
        QVERIFY(a.rig.clock.now - start <= 8 * (bxlink::grenzen().notaus_grenze_ms + 1));
    // The offs are the first four commands of a cycle.
    QStringList erwartet;
    for (int n = 1; n <= anz; ++n)
        erwartet << zyklus("aaaaaaaa", 2).mid(14 * (n - 1), geordnet ? 14 : 4) << QStringLiteral("%1 close").arg(n);
    QCOMPARE(je_linie(a.rig.journal.mid(ab)), erwartet);
    if (anz == 2)
        QVERIFY(a.rig.journal.indexOf(QStringLiteral("2 close"), ab)
                < a.rig.journal.indexOf(QStringLiteral("1 close"), ab));
    if (geordnet && anz > 0)
        QCOMPARE(text_von(a.sitzung.richtungen()), QByteArray("aaaaaaaa"));
    QVERIFY(!a.sitzung.ist_verbunden() && a.sitzung.ports().isEmpty() && !a.sitzung.beschaeftigt());
    QVERIFY(!a.rig.first->open && !a.rig.second->open);
    if (!geordnet) {
        // The way out is over: the session connects again.
        a.rig.first->script = a.rig.second->script = fake::healthy();
        QVERIFY(a.verbinden(2));
    }
}

// Busy while connecting and disconnecting, not during the cycles between.
void TestSitzung::beschaeftigt()
{
    QList<bool> waehrend; // outlives the session, which still sends its offs at the end
    Aufbau a;
    a.rig.first->script = [&](const QByteArray &c) {
        waehrend << a.sitzung.beschaeftigt();
        return fake::healthy()(c);
    };
    QVERIFY(a.verbinden(1));
    QCOMPARE(waehrend, QList<bool> {true}); // the probe
    waehrend.clear();
    QCOMPARE(a.naechster_zyklus().size(), 14);
    QCOMPARE(waehrend, QList<bool>(14, false));
    waehrend.clear();
    a.sitzung.trennen();
    QCOMPARE(waehrend, QList<bool>(14, true)); // the last cycle
    QVERIFY(!a.sitzung.beschaeftigt());
}

void TestSitzung::stoppImZyklus_data()
{
    QTest::addColumn<int>("anz");
    // The first line's exchange in flight when the stop comes.
    QTest::addColumn<QByteArray>("bei");
    QTest::newRow("one interface, during the inputs") << 1 << QByteArray("E3");
    QTest::newRow("two interfaces, during the inputs") << 2 << QByteArray("E3");
    QTest::newRow("one interface, during the motors") << 1 << QByteArray("M2l");
    QTest::newRow("two interfaces, during the motors") << 2 << QByteArray("M2l");
}

// A stop in the middle of a cycle goes out right after the exchange in
// flight; the rest of the cycle follows with the directions it left.
void TestSitzung::stoppImZyklus()
{
    QFETCH(int, anz);
    QFETCH(QByteArray, bei);
    Aufbau a;
    QVERIFY(a.verbinden(anz));
    const QByteArray laufen = QByteArray("rlrlrlrl").left(4 * anz), aus = QByteArray("aaaaaaaa").left(4 * anz);
    a.sitzung.richtungen_setzen(richtungen_aus(laufen), {});
    QCOMPARE(je_linie(a.naechster_zyklus()), zyklus(laufen, anz));

    bool gestoppt = false;
    a.rig.first->script = [&](const QByteArray &c) {
        if (c == bei && !gestoppt) {
            gestoppt = true;
            a.sitzung.alle_aus(bxsession::Ursache::taste);
        }
        return fake::healthy()(c);
    };
    QSignalSpy geschrieben(&a.sitzung, &Sitzung::aus_geschrieben);
    QSignalSpy stopp(&a.sitzung, &Sitzung::gestoppt);
    const QStringList z = je_linie(a.naechster_zyklus());
    QVERIFY(gestoppt);
    QStringList erwartet = zyklus(laufen.left(4), 1);
    const QStringList offs {QStringLiteral("M1a"), QStringLiteral("M2a"), QStringLiteral("M3a"), QStringLiteral("M4a")};
    // The first line: after the exchange in flight its offs, then the cycle
    // goes on; the motors it had still to send are the offs' already.
    const auto danach = erwartet.indexOf(QStringLiteral("1 ") + QString::fromLatin1(bei)) + 1;
    if (bei.startsWith('M'))
        erwartet.erase(erwartet.begin() + danach, erwartet.begin() + 4);
    for (qsizetype i = 0; i < offs.size(); ++i)
        erwartet.insert(danach + i, QStringLiteral("1 ") + offs[i]);
    // The second, still to start its part: the offs first, then its inputs.
    if (anz == 2) {
        for (const QString &o : offs)
            erwartet << QStringLiteral("2 ") + o;
        erwartet << zyklus(QByteArray("aaaaaaaa"), 2).mid(14 + 4);
    }
    QCOMPARE(z, erwartet);
    QCOMPARE(geschrieben.count(), 1);
    QCOMPARE(stopp.count(), 1);
    QCOMPARE(stopp.first().at(1).value<QList<int>>(),
             anz == 2 ? (QList<int> {1, 2, 3, 4, 5, 6, 7, 8}) : (QList<int> {1, 2, 3, 4}));
    // Nothing left over for between the cycles: the next is an ordinary one.
    QCOMPARE(je_linie(a.naechster_zyklus()), zyklus(aus, anz));
    QCOMPARE(geschrieben.count(), 1);
}

void TestSitzung::messungTraegtDieMotoren_data()
{
    QTest::addColumn<int>("anz");
    // The first line's exchange in flight when a stop comes; empty: none.
    QTest::addColumn<QByteArray>("bei");
    QTest::addColumn<QByteArray>("erwartet");
    QTest::newRow("one interface") << 1 << QByteArray() << QByteArray("rlrl");
    QTest::newRow("two interfaces") << 2 << QByteArray() << QByteArray("rlrlrlrl");
    QTest::newRow("one interface, stop during the inputs") << 1 << QByteArray("E3") << QByteArray("aaaa");
    QTest::newRow("two interfaces, stop during the inputs") << 2 << QByteArray("E3") << QByteArray("aaaaaaaa");
    QTest::newRow("one interface, stop during the motors") << 1 << QByteArray("M2l") << QByteArray("aaaa");
}

// A cycle's readings carry the letters it sent, each motor's last one: a
// stop within the cycle shows as its offs, not as the wish the cycle began
// with. The wire has the same.
void TestSitzung::messungTraegtDieMotoren()
{
    QFETCH(int, anz);
    QFETCH(QByteArray, bei);
    QFETCH(QByteArray, erwartet);
    Aufbau a;
    QVERIFY(a.verbinden(anz));
    a.sitzung.richtungen_setzen(richtungen_aus(QByteArray("rlrlrlrl").left(4 * anz)), {});
    QVERIFY(!a.naechster_zyklus().isEmpty());
    bool gestoppt = false;
    a.rig.first->script = [&](const QByteArray &c) {
        if (c == bei && !gestoppt) {
            gestoppt = true;
            a.sitzung.alle_aus(bxsession::Ursache::taste);
        }
        return fake::healthy()(c);
    };
    QSignalSpy gemessen(&a.sitzung, &Sitzung::gemessen);
    const qsizetype ab = a.rig.journal.size();
    QVERIFY(gemessen.wait(5000));
    QCOMPARE(gestoppt, !bei.isEmpty());
    const auto m = gemessen.first().at(0).value<bxsession::Messung>();
    QCOMPARE(text_von(m.motoren).left(4 * anz), erwartet);
    // Each line calls its motors M1 to M4: the last letter each got.
    QByteArray gesendet(std::size_t(4 * anz), '?');
    for (const QString &e : a.rig.journal.mid(ab)) {
        const QStringList teile = e.split(QLatin1Char(' '));
        if (teile.size() != 2 || !teile[1].startsWith(QLatin1Char('M')) || teile[1].size() != 3)
            continue;
        const int nr = 4 * (teile[0].toInt() - 1) + teile[1].mid(1, 1).toInt();
        gesendet[nr - 1] = teile[1].at(2).toLatin1();
    }
    QCOMPARE(gesendet, erwartet);
}

// A second stop while the first one's offs are going out: the report that
// they are written comes once, after the second's offs too, and names the
// second, so that whoever waits for the second is not answered by the first.
void TestSitzung::stoppWaehrendDerOffs()
{
    Aufbau a;
    QVERIFY(a.verbinden(1));
    a.sitzung.richtungen_setzen(richtungen_aus("rlrl"), {});
    QCOMPARE(je_linie(a.naechster_zyklus()), zyklus(QByteArray("rlrl"), 1));

    quint64 zweiter = 0;
    a.rig.first->script = [&](const QByteArray &c) {
        if (c == "M2a" && !zweiter) {
            a.sitzung.richtung_setzen(4, bxsession::Richtung::links, {});
            zweiter = a.sitzung.alle_aus(bxsession::Ursache::programm);
        }
        return fake::healthy()(c);
    };
    QList<quint64> berichte;
    QList<qsizetype> gesendet_bei;
    connect(
        &a.sitzung, &Sitzung::aus_geschrieben, this,
        [&](quint64 bis) {
            berichte << bis;
            gesendet_bei << a.rig.first->sent.size();
        },
        Qt::DirectConnection);
    const qsizetype vorher = a.rig.first->sent.size();
    const quint64 erster = a.sitzung.alle_aus(bxsession::Ursache::taste);
    QVERIFY(QTest::qWaitFor([&] { return !berichte.isEmpty(); }, 5000));
    QVERIFY(zweiter > erster);
    QCOMPARE(berichte, QList<quint64> {zweiter});
    const QList<QByteArray> offs {"M1a", "M2a", "M3a", "M4a"};
    // Both stops' offs were on the wire when it came.
    QCOMPARE(a.rig.first->sent.mid(vorher, gesendet_bei.first() - vorher), offs + offs);
    QCOMPARE(bxsession::buchstaben(a.sitzung.richtungen(), 4), QStringLiteral("aaaa"));
}

void TestSitzung::aenderungZwischenAustauschen_data()
{
    // The motors' letters before; the first line's command in flight; what
    // is done then ("2r": the window asks motor 2 for "r", "stop": F12);
    // the extra commands right after the one in flight; the letters of the
    // cycle's own motor part.
    QTest::addColumn<QByteArray>("vorher");
    QTest::addColumn<QByteArray>("bei");
    QTest::addColumn<QStringList>("tun");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("motorteil");
    QTest::newRow("a click during the inputs")
        << QByteArray("raaa") << QByteArray("E3") << QStringList {"2r"} << QStringList {"M2r"} << QByteArray("raaa");
    QTest::newRow("during the analog part")
        << QByteArray("raaa") << QByteArray("EX") << QStringList {"1l"} << QStringList {"M1l"} << QByteArray("raaa");
    QTest::newRow("during the cycle's last exchange")
        << QByteArray("raaa") << QByteArray("EY") << QStringList {"4l"} << QStringList {"M4l"} << QByteArray("raaa");
    QTest::newRow("during the motors, one not sent yet")
        << QByteArray("raaa") << QByteArray("M1r") << QStringList {"3r"} << QStringList {"M3r"} << QByteArray("rara");
    QTest::newRow("during the motors, one sent already")
        << QByteArray("raaa") << QByteArray("M3a") << QStringList {"1a"} << QStringList {"M1a"} << QByteArray("raaa");
    QTest::newRow("two asks of one motor in one gap: the newest")
        << QByteArray("raaa") << QByteArray("E3") << QStringList {"2r", "2l"} << QStringList {"M2l"}
        << QByteArray("raaa");
    QTest::newRow("two motors in one gap") << QByteArray("raaa") << QByteArray("E5") << QStringList {"4r", "2l"}
                                           << QStringList {"M2l", "M4r"} << QByteArray("raaa");
    QTest::newRow("asked back before it went out: nothing")
        << QByteArray("raaa") << QByteArray("E3") << QStringList {"1l", "1r"} << QStringList {} << QByteArray("raaa");
    QTest::newRow("what it has already: nothing")
        << QByteArray("rlaa") << QByteArray("E3") << QStringList {"1r", "2l", "3a"} << QStringList {}
        << QByteArray("rlaa");
    QTest::newRow("a stop's offs first, then a newer change")
        << QByteArray("rlaa") << QByteArray("E3") << QStringList {"stop", "2r"}
        << QStringList {"M1a", "M2a", "M3a", "M4a", "M2r"} << QByteArray("rlaa");
    QTest::newRow("a change, then a stop: the offs alone")
        << QByteArray("rlaa") << QByteArray("E3") << QStringList {"3r", "stop"}
        << QStringList {"M1a", "M2a", "M3a", "M4a"} << QByteArray("rlaa");
}

// A change asked between two exchanges goes out right after the one in
// flight, as one motor command each, and the cycle goes on in its order
// with every motor in its own motor part.
void TestSitzung::aenderungZwischenAustauschen()
{
    QFETCH(QByteArray, vorher);
    QFETCH(QByteArray, bei);
    QFETCH(QStringList, tun);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, motorteil);
    Aufbau a;
    QVERIFY(a.verbinden(1));
    a.sitzung.richtungen_setzen(richtungen_aus(vorher), {});
    // What goes out between the cycles and the cycle after.
    a.naechster_zyklus();
    QCOMPARE(a.naechster_zyklus(), zyklus(vorher));
    bool getan = false;
    a.rig.first->script = [&](const QByteArray &c) {
        if (c == bei && !getan) {
            getan = true;
            for (const QString &t : std::as_const(tun)) {
                if (t == QLatin1String("stop"))
                    a.sitzung.alle_aus(bxsession::Ursache::taste);
                else
                    setzen(a.sitzung, t.left(1).toInt(), t.at(1).toLatin1());
            }
        }
        return fake::healthy()(c);
    };
    const QStringList z = a.naechster_zyklus();
    QVERIFY(getan);
    QStringList erwartet = zyklus(motorteil);
    const auto danach = erwartet.indexOf(QStringLiteral("1 ") + QString::fromLatin1(bei)) + 1;
    for (qsizetype i = 0; i < extra.size(); ++i)
        erwartet.insert(danach + i, QStringLiteral("1 ") + extra[i]);
    QCOMPARE(z, erwartet);
    // The next cycle is an ordinary one with what the wishes left.
    QCOMPARE(a.naechster_zyklus(), zyklus(bxsession::buchstaben(a.sitzung.richtungen(), 4).toLatin1()));
}

void TestSitzung::klickImLetztenZyklus_data()
{
    // The first line's command in flight when a driver asks for motors to
    // run while "Port schließen" runs its last cycle.
    QTest::addColumn<QByteArray>("bei");
    QTest::newRow("during the motor part") << QByteArray("M2a");
    QTest::newRow("during the inputs") << QByteArray("E3");
    QTest::newRow("during the cycle's last exchange") << QByteArray("EY");
}

// The last cycle of a disconnect switches every motor off and nothing after
// it turns one on again: a wish asked during it never reaches the wire,
// not even as a change between its exchanges.
void TestSitzung::klickImLetztenZyklus()
{
    QFETCH(QByteArray, bei);
    Aufbau a;
    QVERIFY(a.verbinden(1));
    a.sitzung.richtungen_setzen(richtungen_aus("rlaa"), {});
    a.naechster_zyklus();
    bool getan = false;
    a.rig.first->script = [&](const QByteArray &c) {
        if (c == bei && !getan) {
            getan = true;
            setzen(a.sitzung, 1, 'r');
            setzen(a.sitzung, 4, 'l');
        }
        return fake::healthy()(c);
    };
    const qsizetype ab = a.rig.journal.size();
    a.sitzung.trennen();
    QVERIFY(getan);
    QCOMPARE(a.rig.journal.mid(ab), zyklus("aaaa") << QStringLiteral("1 close"));
}

// A driver that asks for the same every 100 ms adds nothing to the wire.
void TestSitzung::wiederholterWunschSendetNichts()
{
    Aufbau a;
    QVERIFY(a.verbinden(1));
    setzen(a.sitzung, 1, 'r');
    a.naechster_zyklus();
    a.naechster_zyklus();
    QTimer treiber;
    int gesendet = 0;
    QObject::connect(&treiber, &QTimer::timeout, &treiber, [&] {
        setzen(a.sitzung, 1, 'r');
        setzen(a.sitzung, 2, 'a');
        ++gesendet;
    });
    treiber.start(100);
    const qsizetype ab = a.rig.journal.size();
    QSignalSpy gemessen(&a.sitzung, &Sitzung::gemessen);
    QVERIFY(QTest::qWaitFor([&] { return gemessen.count() >= 6 && gesendet >= 5; }, 20000));
    treiber.stop();
    QVERIFY(gemessen.wait(5000));
    const QStringList z = a.rig.journal.mid(ab);
    // Whole cycles only, each the same.
    QVERIFY(z.size() >= 14 * 6);
    for (qsizetype i = 0; i + 14 <= z.size(); i += 14)
        QCOMPARE(z.mid(i, 14), zyklus("raaa"));
    QCOMPARE(z.size() % 14, 0);
}

void TestSitzung::stoppText_data()
{
    using bxsession::Ursache;
    QTest::addColumn<Ursache>("ursache");
    QTest::addColumn<QList<int>>("motoren");
    QTest::addColumn<QString>("text");
    QTest::newRow("key") << Ursache::taste << QList<int> {1, 2} << "Alle Motoren aus: F12";
    QTest::newRow("program") << Ursache::programm << QList<int> {3} << "Motor 3 aus: Stopp von einem Programm";
    QTest::newRow("watchdog") << Ursache::wachhund << QList<int> {1, 2} << "Motoren 1, 2 aus: Wachhund eines Programms";
    QTest::newRow("window") << Ursache::fenster << QList<int> {8} << "Motor 8 aus: Anzeige reagiert nicht";
    QTest::newRow("lost") << Ursache::verlust << QList<int> {1, 5} << "Motoren 1, 5 aus: Interface verloren";
    QTest::newRow("signal") << Ursache::signal << QList<int> {2} << "Motor 2 aus: Signal zum Beenden";
    QTest::newRow("end") << Ursache::ende << QList<int> {4, 6, 7} << "Motoren 4, 6, 7 aus: Programmende";
}

void TestSitzung::stoppText()
{
    QFETCH(bxsession::Ursache, ursache);
    QFETCH(QList<int>, motoren);
    QFETCH(QString, text);
    QCOMPARE(bxsession::stopp_text(ursache, motoren), text);
}

void TestSitzung::ursachenTabelle()
{
    using bxsession::Ursache;
    // Every cause once, with words and a name on the wire; the stops by
    // hand share "key" (what programs have always read), every other cause
    // has a name of its own.
    const QList<bxsession::Ursachenwort> &alle = bxsession::ursachen();
    QSet<int> gesehen;
    QSet<QString> namen;
    for (const bxsession::Ursachenwort &u : alle) {
        QVERIFY2(!gesehen.contains(int(u.ursache)), qPrintable(u.wort));
        gesehen.insert(int(u.ursache));
        QVERIFY(!u.wort.isEmpty());
        QVERIFY(!u.name.isEmpty());
        QCOMPARE(&bxsession::ursache_eintrag(u.ursache), &u);
        if (bxsession::von_person(u.ursache)) {
            QCOMPARE(QString(u.name), QStringLiteral("key"));
        } else {
            QVERIFY2(!namen.contains(u.name), u.name.data());
            namen.insert(u.name);
        }
    }
    QCOMPARE(gesehen.size(), int(Ursache::klasse) + 1);
    // The four stops by hand say which of them it was, each differently.
    QSet<QString> hand;
    for (Ursache u : {Ursache::taste, Ursache::knopf, Ursache::menue, Ursache::editor})
        hand.insert(bxsession::stopp_text(u, {1}));
    QCOMPARE(hand.size(), 4);
}

QTEST_GUILESS_MAIN(TestSitzung)
#include "tst_sitzung.moc"

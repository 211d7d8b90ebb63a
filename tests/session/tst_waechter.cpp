// The model's guards in the session, for every driver alike: an end switch
// that keeps a direction from starting or stops it within one cycle, a
// reading that was not valid, and the longest run in fake time. The cycles
// are run one by one on the test's thread against scripted fake ports.

#include "tests/support/fake_port.h"

#include "session/sitzung.h"
#include "session/texte.h"
#include "session/waechter.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>

using bxsession::Auftraggeber;
using bxsession::Modell;
using bxsession::Richtung;
using bxsession::Sitzung;
using bxsession::Sperre;
using bxsession::Ursache;

namespace {

// A session with one or two fake interfaces whose inputs the test sets:
// "1OK" closed, "0OK" open, anything else not valid.
struct Aufbau {
    fake::Rig rig;
    Sitzung sitzung;
    std::array<QByteArray, 17> eingang;
    std::atomic<qint64> uhr {0};

    Aufbau()
    {
        eingang.fill("0OK");
        const auto skript = [this](int erster) {
            return [this, erster](const QByteArray &c) -> std::vector<fake::Piece> {
                if (c.size() >= 2 && c[0] == 'E' && c[1] >= '1' && c[1] <= '8')
                    return {{1, eingang[std::size_t(erster + c[1] - '1')]}};
                return fake::healthy(1)(c);
            };
        };
        rig.first->script = skript(1);
        rig.second->script = skript(9);
        eigenes_skript = rig.first->script;
        sitzung.uhr_setzen([this] { return uhr.load(); });
    }
    ~Aufbau() { sitzung.notaus(0); }

    bool verbinden(int anz = 1)
    {
        QSignalSpy ok(&sitzung, &Sitzung::verbunden);
        sitzung.verbinden({2, 3, anz == 2, {}});
        return ok.count() == 1;
    }
    // One cycle now; what it sent to motor 1 ("M1r").
    QString zyklus()
    {
        const qsizetype ab = rig.journal.size();
        sitzung.abfrage();
        for (const QString &z : rig.journal.mid(ab))
            if (z.startsWith(QLatin1String("1 M1")))
                return z.mid(2);
        return {};
    }
    // One cycle now, in which `tun` runs while the first line's command
    // `bei` is in flight (once); what the first line sent in it.
    QStringList zyklus_mit(const QByteArray &bei, const std::function<void()> &tun)
    {
        bool getan = false;
        rig.first->script = [&, this](const QByteArray &c) {
            if (c == bei && !getan) {
                getan = true;
                tun();
            }
            return eigenes_skript(c);
        };
        const qsizetype ab = rig.journal.size();
        sitzung.abfrage();
        rig.first->script = eigenes_skript;
        QStringList z;
        for (const QString &e : rig.journal.mid(ab))
            if (e.startsWith(QLatin1String("1 ")))
                z << e.mid(2);
        return z;
    }
    std::function<std::vector<fake::Piece>(const QByteArray &)> eigenes_skript;
    char richtung(int nr) const { return bxsession::buchstabe(sitzung.richtungen()[std::size_t(nr)]); }
};

Modell aufzug()
{
    Modell m;
    m.motoren[1] = {QStringLiteral("Kabine"), QStringLiteral("auf"), QStringLiteral("ab"), 1, 2, 0};
    m.eingaenge[1] = QStringLiteral("oben");
    m.eingaenge[2] = QStringLiteral("unten");
    return m;
}

// One cycle's commands on the first line for the motors' letters, with
// `extra` inserted after the command `nach`.
QStringList zyklus_von(const QByteArray &motoren, const QByteArray &nach = {}, const QStringList &extra = {})
{
    QStringList z;
    for (int i = 0; i < 4; ++i)
        z << QStringLiteral("M%1%2").arg(i + 1).arg(QLatin1Char(motoren[i]));
    for (int j = 1; j <= 8; ++j)
        z << QStringLiteral("E%1").arg(j);
    z << QStringLiteral("EX") << QStringLiteral("EY");
    if (!nach.isEmpty())
        for (qsizetype i = 0; i < extra.size(); ++i)
            z.insert(z.indexOf(QString::fromLatin1(nach)) + 1 + i, extra[i]);
    return z;
}

bxsession::Wunsch wunsch(int nr, Richtung r)
{
    bxsession::Wunsch w;
    w[std::size_t(nr)] = r;
    return w;
}

} // namespace

class TestWaechter : public QObject {
    Q_OBJECT

private slots:
    // The check alone, without a session: the model, the reading and the
    // clock in, the refusal (or none) out.
    void pruefen_data()
    {
        QTest::addColumn<char>("richtung");
        // Input 1's reading: 'z' open, 'g' closed, '?' not valid.
        QTest::addColumn<char>("e1");
        QTest::addColumn<int>("laeuft_seit"); // -1: off
        QTest::addColumn<int>("jetzt");
        QTest::addColumn<int>("ursache"); // -1: none
        QTest::addColumn<bool>("gelesen");
        const int keine = -1;
        const int es = int(Ursache::endschalter);
        const int gr = int(Ursache::grenze);
        QTest::newRow("up, switch open, off") << 'r' << 'z' << -1 << 0 << keine << true;
        QTest::newRow("up, switch closed") << 'r' << 'g' << -1 << 0 << es << true;
        QTest::newRow("up, switch not valid") << 'r' << '?' << -1 << 0 << es << false;
        QTest::newRow("down, up's switch closed") << 'l' << 'g' << -1 << 0 << keine << true;
        QTest::newRow("off, switch closed") << 'a' << 'g' << 500 << 999999 << keine << true;
        QTest::newRow("running, 1 ms short of max_s") << 'l' << 'z' << 1000 << 2999 << keine << true;
        QTest::newRow("running, at max_s") << 'l' << 'z' << 1000 << 3000 << gr << true;
        QTest::newRow("off, long since") << 'l' << 'z' << -1 << 100000 << keine << true;
        QTest::newRow("switch before max_s") << 'r' << 'g' << 0 << 100000 << es << true;
    }
    void pruefen()
    {
        QFETCH(char, richtung);
        QFETCH(char, e1);
        QFETCH(int, laeuft_seit);
        QFETCH(int, jetzt);
        QFETCH(int, ursache);
        QFETCH(bool, gelesen);
        Modell m = aufzug();
        m.motoren[1].max_s = 2;
        bxsession::Lage lage;
        lage.gelesen.fill(true);
        lage.gelesen[0] = e1 != '?';
        lage.geschlossen[0] = e1 == 'g';
        const Richtung r = *bxsession::richtung_von(QLatin1Char(richtung));
        const auto seit = laeuft_seit < 0 ? std::nullopt : std::optional<qint64>(laeuft_seit);
        const std::optional<Sperre> s = bxsession::pruefen(m, lage, 1, r, seit, jetzt);
        QCOMPARE(s.has_value(), ursache >= 0);
        if (!s)
            return;
        QCOMPARE(int(s->ursache), ursache);
        QCOMPARE(s->motor, 1);
        QCOMPARE(s->richtung, r);
        QCOMPARE(s->gelesen, gelesen);
        QCOMPARE(s->eingang, ursache == int(Ursache::endschalter) ? 1 : 0);
        // A motor without guards is never refused, whatever the reading.
        QVERIFY(!bxsession::pruefen(m, lage, 3, r, seit, jetzt));
    }

    // A cycle's reading as the guards take it: only what was validly read
    // on the interfaces connected.
    void lage_von()
    {
        bxsession::Messung m;
        m.anz_interfaces = 1;
        m.eingang_gueltig.fill(true);
        m.eingang_gueltig[2] = false;
        m.rot.fill(true);
        m.rot[0] = false; // closed
        const bxsession::Lage l = bxsession::lage_von(m);
        QVERIFY(l.gelesen[0] && l.geschlossen[0]);
        QVERIFY(l.gelesen[1] && !l.geschlossen[1]);
        QVERIFY(!l.gelesen[2] && !l.geschlossen[2]);
        QVERIFY(!l.gelesen[8]);
        QVERIFY(l.irgendeins_gelesen());
        QVERIFY(!bxsession::Lage {}.irgendeins_gelesen());
    }

    // A wish against the last cycle's reading: refused at once (the motor
    // keeps "a", and whoever asked hears it) or let through.
    void start_data()
    {
        QTest::addColumn<int>("stop_eingang");
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<bool>("messen");
        QTest::addColumn<char>("wunsch");
        QTest::addColumn<bool>("gesperrt");
        QTest::addColumn<bool>("gelesen");
        QTest::addColumn<QString>("text");
        QTest::newRow("switch closed") << 1 << QByteArray("1OK") << true << 'r' << true << true
                                       << "Kabine aus: Endschalter oben";
        QTest::newRow("switch closed, the other way") << 1 << QByteArray("1OK") << true << 'l' << false << true << "";
        QTest::newRow("switch open") << 1 << QByteArray("0OK") << true << 'r' << false << true << "";
        QTest::newRow("reading not valid")
            << 1 << QByteArray("0XX") << true << 'r' << true << false << "Kabine aus: Endschalter oben nicht lesbar";
        QTest::newRow("no cycle yet") << 1 << QByteArray("0OK") << false << 'r' << true << false
                                      << "Kabine aus: Endschalter oben nicht lesbar";
        QTest::newRow("switch on the interface not connected")
            << 9 << QByteArray("0OK") << true << 'r' << true << false << "Kabine aus: Endschalter E9 nicht lesbar";
        QTest::newRow("off is always allowed") << 1 << QByteArray("1OK") << true << 'a' << false << true << "";
    }
    void start()
    {
        QFETCH(int, stop_eingang);
        QFETCH(QByteArray, antwort);
        QFETCH(bool, messen);
        QFETCH(char, wunsch);
        QFETCH(bool, gesperrt);
        QFETCH(bool, gelesen);
        QFETCH(QString, text);
        Aufbau a;
        Modell m = aufzug();
        m.motoren[1].stop_r = stop_eingang;
        m.motoren[1].stop_l = 0;
        a.sitzung.modell_setzen(m);
        QVERIFY(a.verbinden());
        a.eingang[std::size_t(stop_eingang)] = antwort;
        if (messen)
            a.zyklus();
        QSignalSpy berichte(&a.sitzung, &Sitzung::richtung_geaendert);
        QSignalSpy stopp(&a.sitzung, &Sitzung::gestoppt);
        const Richtung r = *bxsession::richtung_von(QLatin1Char(wunsch));
        const QList<Sperre> antwort_der_sitzung = a.sitzung.richtungen_setzen(::wunsch(1, r), bxsession::programm(1));
        QCOMPARE(antwort_der_sitzung.size(), gesperrt ? 1 : 0);
        if (!gesperrt) {
            QCOMPARE(a.richtung(1), wunsch);
            QCOMPARE(stopp.count(), 0);
            QCOMPARE(a.zyklus(), QStringLiteral("M1") + QLatin1Char(wunsch));
            return;
        }
        const Sperre &s = antwort_der_sitzung.constFirst();
        QCOMPARE(s.motor, 1);
        QCOMPARE(s.richtung, r);
        QCOMPARE(s.ursache, Ursache::endschalter);
        QCOMPARE(s.eingang, stop_eingang);
        QCOMPARE(s.gelesen, gelesen);
        QCOMPARE(a.richtung(1), 'a');
        // The view that asked is told what the motor keeps.
        QCOMPARE(berichte.count(), 1);
        QCOMPARE(berichte.first().at(1).value<Richtung>(), Richtung::aus);
        QCOMPARE(stopp.count(), 1);
        QCOMPARE(stopp.first().at(0).value<Ursache>(), Ursache::endschalter);
        QCOMPARE(stopp.first().at(1).value<QList<int>>(), QList<int> {1});
        QCOMPARE(bxsession::stopp_text(Ursache::endschalter, {1}, m, stopp.first().at(2).value<QList<Sperre>>()), text);
        QCOMPARE(a.zyklus(), QStringLiteral("M1a"));
    }

    // Running up against the switch: off after the cycle that read it
    // closed, the next cycle sends "a", and it stays off when it opens.
    void schliesst_im_lauf_data()
    {
        QTest::addColumn<QByteArray>("antwort");
        QTest::addColumn<QString>("text");
        QTest::newRow("closes") << QByteArray("1OK") << "Kabine aus: Endschalter oben";
        QTest::newRow("cannot be read") << QByteArray("???") << "Kabine aus: Endschalter oben nicht lesbar";
    }
    void schliesst_im_lauf()
    {
        QFETCH(QByteArray, antwort);
        QFETCH(QString, text);
        Aufbau a;
        a.sitzung.modell_setzen(aufzug());
        QVERIFY(a.verbinden());
        a.zyklus();
        QVERIFY(a.sitzung.richtungen_setzen(wunsch(1, Richtung::rechts), {}).isEmpty());
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        QSignalSpy stopp(&a.sitzung, &Sitzung::gestoppt);
        a.eingang[1] = antwort;
        // This cycle still sends "r" before it reads the switch; the reply
        // that shows it closed is followed at once by motor 1's "a" alone,
        // before the next query.
        const qsizetype ab = a.rig.journal.size();
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        QStringList erwartet;
        for (const QString &z : zyklus_von("raaa", "E1", {QStringLiteral("M1a")}))
            erwartet << QStringLiteral("1 ") + z;
        QCOMPARE(a.rig.journal.mid(ab), erwartet);
        QCOMPARE(a.richtung(1), 'a');
        QCOMPARE(stopp.count(), 1);
        QCOMPARE(bxsession::stopp_text(stopp.first().at(0).value<Ursache>(), stopp.first().at(1).value<QList<int>>(),
                                       aufzug(), stopp.first().at(2).value<QList<Sperre>>()),
                 text);
        QCOMPARE(a.zyklus(), QStringLiteral("M1a"));
        a.eingang[1] = "0OK";
        QCOMPARE(a.zyklus(), QStringLiteral("M1a"));
        QCOMPARE(a.zyklus(), QStringLiteral("M1a"));
        QCOMPARE(stopp.count(), 1);
        // Away from the switch is allowed throughout, and up again once open.
        QVERIFY(a.sitzung.richtungen_setzen(wunsch(1, Richtung::rechts), {}).isEmpty());
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
    }

    // Any driver: the window, a program, and the window right after F12.
    void jeder_auftraggeber_data()
    {
        QTest::addColumn<int>("art");
        QTest::addColumn<bool>("vorher_f12");
        QTest::newRow("the window") << int(Auftraggeber::Art::fenster) << false;
        QTest::newRow("a program") << int(Auftraggeber::Art::programm) << false;
        QTest::newRow("F12, then the window") << int(Auftraggeber::Art::fenster) << true;
    }
    void jeder_auftraggeber()
    {
        QFETCH(int, art);
        QFETCH(bool, vorher_f12);
        Aufbau a;
        a.sitzung.modell_setzen(aufzug());
        QVERIFY(a.verbinden());
        a.eingang[2] = "1OK";
        a.zyklus();
        QVERIFY(a.sitzung.richtung_setzen(1, Richtung::rechts, {}).isEmpty());
        if (vorher_f12)
            a.sitzung.alle_aus(Ursache::taste);
        const Auftraggeber wer {Auftraggeber::Art(art), art == int(Auftraggeber::Art::programm) ? 3 : 0};
        const auto g = a.sitzung.richtung_setzen(1, Richtung::links, wer);
        QCOMPARE(g.size(), 1);
        QCOMPARE(g.constFirst().eingang, 2);
        QCOMPARE(a.richtung(1), 'a');
        QCOMPARE(a.zyklus(), QStringLiteral("M1a"));
    }

    // The longest run in fake time: off with the first cycle at or after
    // max_s; turning round is no pause, "a" is.
    void laufzeit()
    {
        Aufbau a;
        Modell m;
        m.motoren[1].name = QStringLiteral("Kabine");
        m.motoren[1].max_s = 2;
        a.sitzung.modell_setzen(m);
        QVERIFY(a.verbinden());
        QSignalSpy stopp(&a.sitzung, &Sitzung::gestoppt);
        a.uhr = 1000;
        a.sitzung.richtung_setzen(1, Richtung::rechts, {});
        // The run counts from the command on the wire.
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        a.uhr = 2500;
        a.sitzung.richtung_setzen(1, Richtung::links, {});
        a.uhr = 2999;
        QCOMPARE(a.zyklus(), QStringLiteral("M1l"));
        QCOMPARE(a.richtung(1), 'l');
        a.uhr = 3000;
        a.zyklus();
        QCOMPARE(a.richtung(1), 'a');
        QCOMPARE(stopp.count(), 1);
        QCOMPARE(stopp.first().at(0).value<Ursache>(), Ursache::grenze);
        const auto sperren = stopp.first().at(2).value<QList<Sperre>>();
        QCOMPARE(bxsession::stopp_text(Ursache::grenze, {1}, m, sperren),
                 QStringLiteral("Kabine aus: Laufzeit 2 s überschritten"));
        QCOMPARE(a.zyklus(), QStringLiteral("M1a"));
        // A new start counts from its own beginning.
        a.uhr = 10000;
        QVERIFY(a.sitzung.richtung_setzen(1, Richtung::rechts, {}).isEmpty());
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        a.uhr = 11999;
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        QCOMPARE(a.richtung(1), 'r');
        QCOMPARE(stopp.count(), 1);
        a.uhr = 12000;
        a.zyklus();
        QCOMPARE(a.richtung(1), 'a');
        QCOMPARE(stopp.count(), 2);
    }

    // The longest run counts from the command on the wire, not from the
    // wish, and its "a" goes out right after the exchange in flight when it
    // runs out, alone.
    void laufzeit_vom_draht()
    {
        Aufbau a;
        Modell m;
        m.motoren[1].max_s = 1;
        a.sitzung.modell_setzen(m);
        QVERIFY(a.verbinden());
        a.zyklus();
        a.uhr = 1000;
        a.sitzung.richtung_setzen(1, Richtung::rechts, {});
        // Asked at 1000, on the wire at 1400.
        a.uhr = 1400;
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        a.uhr = 2399;
        QCOMPARE(a.zyklus_mit("E4", [] {}), zyklus_von("raaa"));
        QCOMPARE(a.richtung(1), 'r');
        // It runs out while E4 is in flight.
        QCOMPARE(a.zyklus_mit("E4", [&] { a.uhr = 2400; }), zyklus_von("raaa", "E4", {QStringLiteral("M1a")}));
        QCOMPARE(a.richtung(1), 'a');
        QCOMPARE(a.zyklus_mit("E4", [] {}), zyklus_von("aaaa"));
    }

    // An end switch read closed stops only the motors it guards, each
    // with its own "a" right after the reply, the others untouched; a
    // switch on the second interface stops a motor of the first before
    // the first line's next query.
    void endschalter_sofort_data()
    {
        QTest::addColumn<int>("eingang");
        QTest::addColumn<QByteArray>("nach");
        QTest::addColumn<QStringList>("extra");
        QTest::newRow("motor 1's switch") << 1 << QByteArray("E1") << QStringList {QStringLiteral("M1a")};
        QTest::newRow("motor 2's switch") << 4 << QByteArray("E4") << QStringList {QStringLiteral("M2a")};
        QTest::newRow("a switch nobody uses") << 5 << QByteArray() << QStringList {};
    }
    void endschalter_sofort()
    {
        QFETCH(int, eingang);
        QFETCH(QByteArray, nach);
        QFETCH(QStringList, extra);
        Aufbau a;
        Modell m = aufzug();
        m.motoren[2] = {QStringLiteral("Tor"), {}, {}, 3, 4, 0};
        a.sitzung.modell_setzen(m);
        QVERIFY(a.verbinden());
        a.zyklus();
        a.sitzung.richtungen_setzen(::wunsch(1, Richtung::rechts), {});
        a.sitzung.richtung_setzen(2, Richtung::links, {});
        a.sitzung.richtung_setzen(3, Richtung::rechts, {});
        QCOMPARE(a.zyklus_mit("EY", [] {}), zyklus_von("rlra"));
        a.eingang[std::size_t(eingang)] = "1OK";
        QCOMPARE(a.zyklus_mit("EY", [] {}), zyklus_von("rlra", nach, extra));
        // Nothing more the next time round.
        const QByteArray danach = extra.isEmpty() ? QByteArray("rlra") : eingang == 1 ? "alra" : "rara";
        QCOMPARE(a.zyklus_mit("EY", [] {}), zyklus_von(danach));
    }

    // A switch on the second interface guarding a motor of the first: that
    // motor's "a" alone on the first line, at its next exchange after the
    // reply (here, its part of the cycle done, right after the cycle).
    void endschalter_anderes_interface()
    {
        Aufbau a;
        Modell m;
        m.motoren[1] = {QStringLiteral("Kabine"), {}, {}, 9, 0, 0};
        a.sitzung.modell_setzen(m);
        QVERIFY(a.verbinden(2));
        a.zyklus();
        a.sitzung.richtung_setzen(1, Richtung::rechts, {});
        a.sitzung.richtung_setzen(6, Richtung::links, {});
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        a.eingang[9] = "1OK";
        const qsizetype ab = a.rig.journal.size();
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        const QStringList z = a.rig.journal.mid(ab);
        QCOMPARE(z.size(), 2 * 14 + 1);
        QCOMPARE(z.mid(14, 1), QStringList {QStringLiteral("2 M1a")});
        QCOMPARE(z.mid(15, 1), QStringList {QStringLiteral("2 M2l")});
        QCOMPARE(z.last(), QStringLiteral("1 M1a"));
        QCOMPARE(a.richtung(1), 'a');
        QCOMPARE(a.richtung(6), 'l');
    }

    // Without a model nothing is guarded, as before.
    void ohne_modell()
    {
        Aufbau a;
        QVERIFY(a.verbinden());
        a.eingang.fill("1OK");
        a.zyklus();
        a.uhr = 1000000;
        QVERIFY(a.sitzung.richtung_setzen(1, Richtung::rechts, {}).isEmpty());
        a.uhr = 100000000;
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
        QCOMPARE(a.zyklus(), QStringLiteral("M1r"));
    }

    void stopp_text_data()
    {
        QTest::addColumn<int>("ursache");
        QTest::addColumn<QList<int>>("motoren");
        QTest::addColumn<QString>("text");
        QTest::newRow("a named motor") << int(Ursache::wachhund) << QList<int> {1}
                                       << "Kabine aus: Wachhund eines Programms";
        QTest::newRow("named and not") << int(Ursache::programm) << QList<int> {1, 3}
                                       << "Kabine, Motor 3 aus: Stopp von einem Programm";
        QTest::newRow("none named") << int(Ursache::verlust) << QList<int> {2, 3}
                                    << "Motoren 2, 3 aus: Interface verloren";
    }
    void stopp_text()
    {
        QFETCH(int, ursache);
        QFETCH(QList<int>, motoren);
        QFETCH(QString, text);
        QCOMPARE(bxsession::stopp_text(Ursache(ursache), motoren, aufzug(), {}), text);
    }
};

QTEST_GUILESS_MAIN(TestWaechter)
#include "tst_waechter.moc"

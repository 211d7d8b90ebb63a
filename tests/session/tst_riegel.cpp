// A stop holds a motor against programs that keep asking: every cause, what
// releases it, and what the line gets meanwhile. The cycles run one by one
// on the test's thread against scripted fake ports, on a fake clock that
// moves 100 ms per cycle; each driver asks again before every cycle, as a
// loop in a program does.

#include "tests/support/fake_port.h"

#include "session/sitzung.h"
#include "session/texte.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using bxsession::Auftraggeber;
using bxsession::Modell;
using bxsession::Richtung;
using bxsession::Sitzung;
using bxsession::Sperre;
using bxsession::Ursache;

namespace {

constexpr qint64 takt_ms = 100;

struct Aufbau {
    fake::Rig rig;
    Sitzung sitzung;
    std::array<QByteArray, 17> eingang;
    std::atomic<qint64> uhr {0};

    Aufbau()
    {
        eingang.fill("0OK");
        rig.first->script = [this](const QByteArray &c) -> std::vector<fake::Piece> {
            if (c.size() >= 2 && c[0] == 'E' && c[1] >= '1' && c[1] <= '8')
                return {{1, eingang[std::size_t(c[1] - '0')]}};
            return fake::healthy(1)(c);
        };
        rig.second->script = fake::healthy();
        sitzung.uhr_setzen([this] { return uhr.load(); });
    }
    ~Aufbau() { sitzung.notaus(0); }

    bool verbinden()
    {
        QSignalSpy ok(&sitzung, &Sitzung::verbunden);
        sitzung.verbinden({2, 3, false, {}});
        return ok.count() == 1;
    }
    // One cycle 100 ms after the last; every command it and the exchanges
    // between cycles put on motor 1's line, in order.
    QStringList zyklus()
    {
        uhr += takt_ms;
        const qsizetype ab = rig.journal.size();
        sitzung.abfrage();
        QStringList m1;
        for (const QString &z : rig.journal.mid(ab))
            if (z.startsWith(QLatin1String("1 M1")))
                m1 << z.mid(2);
        return m1;
    }
    QList<Sperre> setzen(Richtung r, const Auftraggeber &wer)
    {
        bxsession::Wunsch w;
        w[1] = r;
        return sitzung.richtungen_setzen(w, wer);
    }
    char richtung() const { return bxsession::buchstabe(sitzung.richtungen()[1]); }
    std::optional<bxsession::Riegel> riegel() const { return sitzung.riegel()[1]; }
};

const Auftraggeber programm = bxsession::programm(7);
// Another connection of the same program, as each call of a shell loop is.
const Auftraggeber anderes_programm = bxsession::programm(8);
const Auftraggeber ablauf {Auftraggeber::Art::ablauf};
const Auftraggeber fenster {Auftraggeber::Art::fenster};

Modell mit_laufzeit(double max_s)
{
    Modell m;
    m.motoren[1].max_s = max_s;
    return m;
}

// Stops motor 1, which `programm` runs, for `wie`.
void stoppen(Aufbau &a, const QString &wie)
{
    if (wie == QLatin1String("taste"))
        a.sitzung.alle_aus(Ursache::taste);
    else if (wie == QLatin1String("wachhund"))
        QVERIFY(a.sitzung.aus_fuer(programm));
    else if (wie == QLatin1String("ablauf"))
        a.sitzung.alle_aus(Ursache::ablauf);
    else if (wie == QLatin1String("verlust"))
        a.sitzung.alle_aus(Ursache::verlust);
    else if (wie == QLatin1String("fenster")) {
        a.sitzung.ansicht_grenze_setzen(1);
        a.sitzung.lebenszeichen();
        QTest::qWait(5);
        // The stall is checked at a timed cycle's start.
        QSignalSpy still(&a.sitzung, &Sitzung::ansicht_stand_still);
        QVERIFY(still.wait(5000));
        a.sitzung.nicht_mehr_beobachten();
    } else
        QFAIL("unknown stop");
}

} // namespace

class TestRiegel : public QObject {
    Q_OBJECT

private slots:
    // max_s against a program that asks for "r" before every cycle for
    // 6 s: on the wire at most max_s and one cycle, then never again until
    // it asks "a".
    void laufzeit_gegen_wiederholer()
    {
        Aufbau a;
        a.sitzung.modell_setzen(mit_laufzeit(1.5));
        QVERIFY(a.verbinden());
        a.zyklus();
        QSignalSpy stopp(&a.sitzung, &Sitzung::gestoppt);
        int an = 0;
        int erster = -1;
        int letzter = -1;
        QList<Sperre> zuletzt;
        for (int k = 0; k < 60; ++k) {
            zuletzt = a.setzen(Richtung::rechts, programm);
            if (a.zyklus().contains(QStringLiteral("M1r"))) {
                ++an;
                letzter = k;
                if (erster < 0)
                    erster = k;
            }
        }
        QVERIFY(erster == 0);
        // Cycles with "r" on the wire, at 100 ms each: 1.5 s and one cycle.
        QVERIFY2(an <= 15 + 1, qPrintable(QString::number(an)));
        QCOMPARE(an, letzter - erster + 1);
        QCOMPARE(stopp.count(), 1);
        QCOMPARE(a.richtung(), 'a');
        QCOMPARE(zuletzt.size(), 1);
        QVERIFY(zuletzt.constFirst().gehalten);
        QCOMPARE(zuletzt.constFirst().ursache, Ursache::grenze);
        QCOMPARE(bxsession::riegel_text(1, *a.riegel(), Modell {}),
                 QStringLiteral("Motor 1 ist gestoppt (Laufzeit): erst „aus“, dann wieder an."));
        // The "a" frees it; the next "r" runs again.
        QVERIFY(a.setzen(Richtung::aus, programm).isEmpty());
        QVERIFY(!a.riegel());
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
        QCOMPARE(a.zyklus(), QStringList {QStringLiteral("M1r")});
    }

    // Each cause, against a program re-sending "r" before every cycle, and
    // what frees the motor: after the release the next "r" runs it (or,
    // for a click, the click itself does).
    void freigabe_data()
    {
        QTest::addColumn<QString>("stopp");
        QTest::addColumn<int>("ursache");
        QTest::addColumn<QString>("freigabe");
        QTest::addColumn<bool>("frei");
        QTest::addColumn<QString>("text");
        const QString person
            = QStringLiteral("Alle Motoren wurden am Pult gestoppt (F12): freigeben mit „bautrix-ctl stop“ oder einem "
                             "Klick im Pult.");
        QTest::newRow("F12, an aus") << "taste" << int(Ursache::taste) << "a" << false << person;
        QTest::newRow("F12, an aus from a sequence") << "taste" << int(Ursache::taste) << "a ablauf" << false << person;
        QTest::newRow("F12, a program's stop") << "taste" << int(Ursache::taste) << "stop" << true << person;
        QTest::newRow("F12, a click") << "taste" << int(Ursache::taste) << "klick" << true << person;
        QTest::newRow("F12, a run starts") << "taste" << int(Ursache::taste) << "freigeben" << true << person;
        QTest::newRow("F12, nothing") << "taste" << int(Ursache::taste) << "" << false << person;
        const QString wachhund
            = QStringLiteral("Motor 1 ist gestoppt (Wachhund eines Programms): erst „aus“, dann wieder an.");
        QTest::newRow("watchdog, an aus") << "wachhund" << int(Ursache::wachhund) << "a" << true << wachhund;
        QTest::newRow("watchdog, an aus from another connection")
            << "wachhund" << int(Ursache::wachhund) << "a andere" << true << wachhund;
        QTest::newRow("watchdog, nothing") << "wachhund" << int(Ursache::wachhund) << "" << false << wachhund;
        QTest::newRow("watchdog, a click") << "wachhund" << int(Ursache::wachhund) << "klick" << true << wachhund;
        QTest::newRow("end of a sequence, an aus")
            << "ablauf" << int(Ursache::ablauf) << "a" << true
            << QStringLiteral("Motor 1 ist gestoppt (Ablauf): erst „aus“, dann wieder an.");
        QTest::newRow("end of a sequence, nothing")
            << "ablauf" << int(Ursache::ablauf) << "" << false
            << QStringLiteral("Motor 1 ist gestoppt (Ablauf): erst „aus“, dann wieder an.");
        QTest::newRow("lost interface, a program's stop")
            << "verlust" << int(Ursache::verlust) << "stop" << true
            << QStringLiteral("Motor 1 ist gestoppt (Interface verloren): erst „aus“, dann wieder an.");
        QTest::newRow("the view stood still, an aus")
            << "fenster" << int(Ursache::fenster) << "a" << true
            << QStringLiteral("Motor 1 ist gestoppt (Anzeige reagiert nicht): erst „aus“, dann wieder an.");
    }
    void freigabe()
    {
        QFETCH(QString, stopp);
        QFETCH(int, ursache);
        QFETCH(QString, freigabe);
        QFETCH(bool, frei);
        QFETCH(QString, text);
        Aufbau a;
        QVERIFY(a.verbinden());
        a.zyklus();
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
        QCOMPARE(a.zyklus(), QStringList {QStringLiteral("M1r")});
        QSignalSpy geaendert(&a.sitzung, &Sitzung::riegel_geaendert);
        stoppen(a, stopp);
        QCOMPARE(a.richtung(), 'a');
        QVERIFY(a.riegel());
        QCOMPARE(int(a.riegel()->ursache), ursache);
        QVERIFY(geaendert.count() >= 1);
        QCOMPARE(bxsession::riegel_text(1, *a.riegel(), Modell {}), text);
        // Three seconds of asking, from the same program and from new
        // connections alike: nothing on the wire but "a".
        for (int k = 0; k < 30; ++k) {
            const QList<Sperre> g = a.setzen(Richtung::rechts, k % 2 ? programm : anderes_programm);
            QCOMPARE(g.size(), 1);
            QVERIFY(g.constFirst().gehalten);
            QCOMPARE(int(g.constFirst().ursache), ursache);
            const QStringList m1 = a.zyklus();
            QVERIFY2(!m1.contains(QStringLiteral("M1r")), qPrintable(m1.join(u' ')));
        }
        QCOMPARE(a.richtung(), 'a');
        QSignalSpy stoppe(&a.sitzung, &Sitzung::gestoppt);
        if (freigabe == QLatin1String("a"))
            QVERIFY(a.setzen(Richtung::aus, programm).isEmpty());
        else if (freigabe == QLatin1String("a andere"))
            QVERIFY(a.setzen(Richtung::aus, anderes_programm).isEmpty());
        else if (freigabe == QLatin1String("a ablauf"))
            QVERIFY(a.setzen(Richtung::aus, ablauf).isEmpty());
        else if (freigabe == QLatin1String("stop"))
            a.sitzung.alle_aus(Ursache::programm);
        else if (freigabe == QLatin1String("klick")) {
            // The click itself starts it, at once.
            QVERIFY(a.setzen(Richtung::rechts, fenster).isEmpty());
            QCOMPARE(a.richtung(), 'r');
        } else if (freigabe == QLatin1String("freigeben"))
            a.sitzung.alle_freigeben();
        QCOMPARE(!a.riegel(), frei);
        const QList<Sperre> g = a.setzen(Richtung::rechts, programm);
        QCOMPARE(g.isEmpty(), frei);
        QCOMPARE(a.zyklus().contains(QStringLiteral("M1r")), frei);
        // A refusal of a held motor is no stop.
        for (const QList<QVariant> &s : std::as_const(stoppe))
            QVERIFY(s.at(0).value<Ursache>() == Ursache::programm);
    }

    // After F12 a loop switching "r" and "a" every 0.5 s never turns the
    // motor again; a program's stop frees it, and the loop's next "r" runs.
    void an_aus_schleife_nach_f12()
    {
        Aufbau a;
        QVERIFY(a.verbinden());
        a.zyklus();
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
        a.zyklus();
        a.sitzung.alle_aus(Ursache::taste);
        for (int k = 0; k < 40; ++k) {
            a.setzen((k / 5) % 2 ? Richtung::aus : Richtung::rechts, k % 3 ? programm : anderes_programm);
            QVERIFY(!a.zyklus().contains(QStringLiteral("M1r")));
        }
        a.sitzung.alle_aus(Ursache::programm);
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
        // The stop's offs go out first, the start it allows after them.
        QCOMPARE(a.zyklus(), (QStringList {QStringLiteral("M1a"), QStringLiteral("M1r")}));
    }

    // F12 holds every motor, the ones that did not run as well; only the
    // clicked one is freed by its click.
    void f12_haelt_alle()
    {
        Aufbau a;
        QVERIFY(a.verbinden());
        a.zyklus();
        a.sitzung.alle_aus(Ursache::taste);
        const bxsession::Riegelstand r = a.sitzung.riegel();
        for (int nr = 1; nr <= 8; ++nr)
            QVERIFY(r[std::size_t(nr)]);
        QVERIFY(a.sitzung.richtung_setzen(2, Richtung::links, fenster).isEmpty());
        QVERIFY(!a.sitzung.riegel()[2]);
        QVERIFY(a.sitzung.riegel()[1]);
        QCOMPARE(a.sitzung.richtung_setzen(1, Richtung::links, programm).size(), 1);
        QVERIFY(a.sitzung.richtung_setzen(2, Richtung::rechts, programm).isEmpty());
    }

    // An automatic stop holds only what it switched off; a program's stop
    // holds nothing.
    void nur_was_lief()
    {
        Aufbau a;
        QVERIFY(a.verbinden());
        a.zyklus();
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
        a.sitzung.alle_aus(Ursache::verlust);
        QVERIFY(a.sitzung.riegel()[1]);
        QVERIFY(!a.sitzung.riegel()[2]);
        QVERIFY(a.sitzung.richtung_setzen(2, Richtung::rechts, programm).isEmpty());
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty() == false);
        a.sitzung.alle_aus(Ursache::programm);
        for (const auto &r : a.sitzung.riegel())
            QVERIFY(!r);
    }

    // An end switch that stopped the motor holds the direction it guards,
    // once it opens too, until "aus"; away from it is never held.
    void endschalter()
    {
        Aufbau a;
        Modell m;
        m.motoren[1] = {QStringLiteral("Kabine"), QStringLiteral("auf"), QStringLiteral("ab"), 1, 2, 0};
        m.eingaenge[1] = QStringLiteral("oben");
        a.sitzung.modell_setzen(m);
        QVERIFY(a.verbinden());
        a.zyklus();
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
        a.zyklus();
        a.eingang[1] = "1OK";
        a.zyklus();
        QCOMPARE(a.richtung(), 'a');
        QVERIFY(a.riegel());
        QCOMPARE(a.riegel()->ursache, Ursache::endschalter);
        // Closed: the guard's own refusal, as ever.
        QList<Sperre> g = a.setzen(Richtung::rechts, programm);
        QCOMPARE(g.size(), 1);
        QVERIFY(!g.constFirst().gehalten);
        // Open again: still held for a program that keeps asking.
        a.eingang[1] = "0OK";
        a.zyklus();
        g = a.setzen(Richtung::rechts, programm);
        QCOMPARE(g.size(), 1);
        QVERIFY(g.constFirst().gehalten);
        QCOMPARE(g.constFirst().ursache, Ursache::endschalter);
        QCOMPARE(bxsession::riegel_text(1, *a.riegel(), m),
                 QStringLiteral("Kabine ist gestoppt (Endschalter): erst „aus“ oder die andere Richtung."));
        QVERIFY(!a.zyklus().contains(QStringLiteral("M1r")));
        // The other way is free, and ends the hold.
        QVERIFY(a.setzen(Richtung::links, programm).isEmpty());
        QCOMPARE(a.zyklus(), QStringList {QStringLiteral("M1l")});
        QVERIFY(!a.riegel());
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
    }

    // The other direction stays free while the switch is still closed.
    void endschalter_andere_richtung_sofort()
    {
        Aufbau a;
        Modell m;
        m.motoren[1] = {QStringLiteral("Kabine"), QStringLiteral("auf"), QStringLiteral("ab"), 1, 2, 0};
        a.sitzung.modell_setzen(m);
        QVERIFY(a.verbinden());
        a.zyklus();
        QVERIFY(a.setzen(Richtung::rechts, programm).isEmpty());
        a.eingang[1] = "1OK";
        a.zyklus();
        QVERIFY(a.riegel());
        QVERIFY(a.setzen(Richtung::links, ablauf).isEmpty());
        QCOMPARE(a.zyklus(), QStringList {QStringLiteral("M1l")});
    }
};

QTEST_GUILESS_MAIN(TestRiegel)
#include "tst_riegel.moc"

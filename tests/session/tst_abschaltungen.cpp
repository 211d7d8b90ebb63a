// The bookkeeping of a stop's offs on its own: which stop's number is
// reported when, with one line and two, and a newer stop while a line
// writes an older one's; and a change, owed beside a stop's offs.

#include "session/abschaltungen.h"

#include <QTest>

using bxsession::Abschaltungen;

class TestAbschaltungen : public QObject {
    Q_OBJECT

private slots:
    void ablauf_data()
    {
        // Steps: "a<n>" a stop for n lines, "g<l>" a guard's offs on line l,
        // "s<l>" line l takes and writes its offs, "e" everything sent
        // another way. After each step: what is reported ("-" nothing),
        // and whether the step's take found offs owed ('+'/'-').
        QTest::addColumn<QStringList>("schritte");
        QTest::addColumn<QStringList>("erwartet");
        QTest::newRow("nothing connected") << QStringList {"a0"} << QStringList {"1"};
        QTest::newRow("one line") << QStringList {"a1", "s0", "s0"} << QStringList {"-", "1+", "--"};
        QTest::newRow("two lines, reported by the last")
            << QStringList {"a2", "s1", "s0"} << QStringList {"-", "-+", "1+"};
        QTest::newRow("a newer stop while line 0 writes")
            << QStringList {"a2", "s1", "a2", "s0", "s1", "s0"} << QStringList {"-", "-+", "-", "-+", "2+", "--"};
        QTest::newRow("a guard's offs report the last number")
            << QStringList {"a1", "s0", "g0", "s0"} << QStringList {"-", "1+", "-", "1+"};
        QTest::newRow("sent another way") << QStringList {"a2", "s0", "e", "s1"} << QStringList {"-", "-+", "1", "--"};
        QTest::newRow("nothing owed, nothing sent another way") << QStringList {"e"} << QStringList {"-"};
        // "c<l>" a change on line l; "t<l>" line l takes whatever it owes
        // ('s': a stop's offs among it, '+': a change alone).
        QTest::newRow("a change alone: taken, no stop, nothing reported")
            << QStringList {"c0", "t0", "t0"} << QStringList {"-", "-+", "--"};
        QTest::newRow("a change is not a stop's offs")
            << QStringList {"c0", "s0", "t0"} << QStringList {"-", "--", "-+"};
        QTest::newRow("a stop and a change in one gap: taken together, stop first")
            << QStringList {"a1", "c0", "t0", "t0"} << QStringList {"-", "-", "1s", "--"};
        QTest::newRow("a change on the other line leaves the stop owed")
            << QStringList {"a2", "c1", "t1", "t0"} << QStringList {"-", "-", "-s", "1s"};
        QTest::newRow("a change after a close's offs is still owed")
            << QStringList {"a1", "c0", "e", "t0"} << QStringList {"-", "-", "1", "-+"};
    }
    void ablauf()
    {
        QFETCH(QStringList, schritte);
        QFETCH(QStringList, erwartet);
        Abschaltungen a;
        QCOMPARE(schritte.size(), erwartet.size());
        for (qsizetype i = 0; i < schritte.size(); ++i) {
            const QString &s = schritte[i];
            const int zahl = s.size() > 1 ? s.mid(1).toInt() : 0;
            QString ist;
            std::optional<quint64> bericht;
            if (s[0] == u'a') {
                const quint64 n = a.anmelden(zahl);
                if (zahl == 0)
                    bericht = n;
            } else if (s[0] == u'g') {
                a.linie_anmelden(zahl);
            } else if (s[0] == u'c') {
                a.aendern(zahl);
            } else if (s[0] == u't') {
                bool stopp = false;
                const bool genommen = a.nehmen(zahl, &stopp);
                bericht = genommen && stopp ? a.geschrieben(zahl) : std::nullopt;
                ist = !genommen ? QStringLiteral("-") : stopp ? QStringLiteral("s") : QStringLiteral("+");
            } else if (s[0] == u's') {
                const bool genommen = a.nehmen(zahl);
                bericht = genommen ? a.geschrieben(zahl) : std::nullopt;
                ist = genommen ? QStringLiteral("+") : QStringLiteral("-");
            } else {
                bericht = a.erledigt();
            }
            if (bericht)
                a.gemeldet(*bericht);
            ist.prepend(bericht ? QString::number(*bericht) : QStringLiteral("-"));
            QVERIFY2(ist == erwartet[i], qPrintable(QStringLiteral("step %1 (%2): %3").arg(i).arg(s, ist)));
        }
    }

    // The reported number never goes back.
    void bis_waechst()
    {
        Abschaltungen a;
        a.gemeldet(3);
        a.gemeldet(2);
        QCOMPARE(a.bis(), quint64(3));
    }
};

QTEST_GUILESS_MAIN(TestAbschaltungen)
#include "tst_abschaltungen.moc"

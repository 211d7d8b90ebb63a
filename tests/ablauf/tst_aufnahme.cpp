// Teach-in from a script of clicks with their times: the file it writes.

#include "ablauf/aufnahme.h"

#include <QTest>

class TstAufnahme : public QObject {
    Q_OBJECT
private slots:
    void datei_data();
    void datei();
};

void TstAufnahme::datei_data()
{
    // Each click: "m NR RICHTUNG MS" (a motor group) or "e NR 0|1 MS" (a
    // lamp: the state to wait for).
    QTest::addColumn<QStringList>("klicks");
    QTest::addColumn<bool>("mit_modell");
    QTest::addColumn<QString>("datei");
    QTest::newRow("up, wait for the top, off") << QStringList {"m 1 r 1000", "e 3 1 1500", "m 1 a 9000"} << false
                                               << "motoren r---\nwarte bis E3 = 1\nmotoren a---\n";
    QTest::newRow("times between changes, to a tenth")
        << QStringList {"m 1 r 0", "m 1 a 2480", "m 2 l 2520", "m 2 a 2560", "m 6 r 3700"} << false
        << "motoren r---\nwarte 2.5\nmotoren a---\nmotoren -l--\nmotoren -a--\nwarte 1.1\nmotoren -----r--\n";
    QTest::newRow("a long pause is an hour at most")
        << QStringList {"m 4 l 0", "m 4 a 4000000"} << false << "motoren ---l\nwarte 3600\nmotoren ---a\n";
    QTest::newRow("by the model's names")
        << QStringList {"m 1 r 0", "e 3 1 100", "m 1 l 200", "e 2 0 300", "m 1 a 400", "m 2 r 5000"} << true
        << "motor Kabine auf\nwarte bis oben = 1\nmotor Kabine ab\nwarte bis E2 = 0\nmotor Kabine aus\nwarte 4.6\n"
           "motoren -r--\n";
}

void TstAufnahme::datei()
{
    QFETCH(QStringList, klicks);
    QFETCH(bool, mit_modell);
    QFETCH(QString, datei);
    bxsession::Modell m;
    if (mit_modell) {
        m.motoren[1].name = QStringLiteral("Kabine");
        m.motoren[1].r = QStringLiteral("auf");
        m.motoren[1].l = QStringLiteral("ab");
        m.eingaenge[3] = QStringLiteral("oben");
    }
    bxablauf::Aufnahme a;
    for (const QString &k : klicks) {
        const QStringList w = k.split(QLatin1Char(' '));
        const qint64 ms = w.at(3).toLongLong();
        if (w.at(0) == QLatin1String("m"))
            a.motor(w.at(1).toInt(), *bxsession::richtung_von(w.at(2).at(0)), ms);
        else
            a.eingang(w.at(1).toInt(), w.at(2) == QLatin1String("1"), ms);
    }
    QString text;
    for (const bxablauf::Schritt &s : a.schritte())
        text += bxablauf::zeile_von(s, m) + QLatin1Char('\n');
    QCOMPARE(text, datei);
    // And the file reads back as a sequence.
    QVERIFY(bxablauf::lesen(text.toUtf8(), m).ablauf);
}

QTEST_GUILESS_MAIN(TstAufnahme)
#include "tst_aufnahme.moc"

// The recording's header with the model's names: the codes' header stays
// exactly as it was whatever model is in use, and with names each column
// is called what the model calls it, units and all, its scaled values in
// that unit.

#include "tests/support/messung_helpers.h"

#include "record/aufzeichnung.h"
#include "session/sitzung.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using bxsession::Messung;
using bxsession::Modell;

namespace {

QByteArray inhalt(const QString &pfad)
{
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<nicht lesbar>");
}

Modell aufzug()
{
    Modell m;
    m.motoren[1].name = QStringLiteral("Kabine");
    m.eingaenge[1] = QStringLiteral("oben");
    m.eingaenge[2] = QStringLiteral("unten");
    // A name that holds a comma and a quote stays one field.
    m.eingaenge[12] = QStringLiteral("Tür \"zu\", innen");
    m.analog[0] = {QStringLiteral("Temperatur"), QStringLiteral("°C"), 0.5, -20, true};
    m.analog[1] = {QStringLiteral("Licht"), {}, 1, 0, false};
    m.analog[3] = {QStringLiteral("Spannung"), QStringLiteral("V"), 0.05, 0, true};
    return m;
}

} // namespace

class TestKopfNamen : public QObject {
    Q_OBJECT
private slots:
    void kopf_data();
    void kopf();
    void modell_wechselt_mit_der_naechsten_verbindung();
};

void TestKopfNamen::kopf_data()
{
    QTest::addColumn<bool>("namen");
    QTest::addColumn<bool>("mit_modell");
    QTest::addColumn<int>("anz");
    QTest::addColumn<QList<Messung>>("messungen");
    QTest::addColumn<QByteArray>("erwartet");

    const QList<Messung> eins {
        messung(0, 1, {1}, {42, 99, 0, 0}),
        ungueltig(messung(140, 1, {}, {43, 98, 0, 0}), {2}, {0}),
    };
    const QByteArray eins_codes = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY\n"
                                  "0.000,0,1,1,1,1,1,1,1,42,99\n"
                                  "0.140,1,,1,1,1,1,1,1,,98\n";
    QTest::newRow("Codes ohne Modell") << false << false << 1 << eins << eins_codes;
    QTest::newRow("Codes mit Modell") << false << true << 1 << eins << eins_codes;
    // Names without a model name nothing: the codes' header.
    QTest::newRow("Namen ohne Modell") << true << false << 1 << eins << eins_codes;
    // 42 × 0.5 − 20 = 1; a failed reading stays an empty field.
    QTest::newRow("Namen, ein Interface") << true << true << 1 << eins
                                          << QByteArray("zeit_s,oben,unten,E3,E4,E5,E6,E7,E8,Temperatur [°C],Licht\n"
                                                        "0.000,0,1,1,1,1,1,1,1,1,99\n"
                                                        "0.140,1,,1,1,1,1,1,1,,98\n");

    const QList<Messung> zwei {messung(5, 2, {}, {41, 0, 3, 255})};
    QTest::newRow("Codes, zwei Interfaces")
        << false << true << 2 << zwei
        << QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY,E9,E10,E11,E12,E13,E14,E15,E16,EZ,ET\n"
                      "0.005,1,1,1,1,1,1,1,1,41,0,1,1,1,1,1,1,1,1,3,255\n");
    // 41 × 0.5 − 20 = 0.5; 255 × 0.05 = 12.75.
    QTest::newRow("Namen, zwei Interfaces")
        << true << true << 2 << zwei
        << QByteArray("zeit_s,oben,unten,E3,E4,E5,E6,E7,E8,Temperatur [°C],Licht,E9,E10,E11,"
                      "\"Tür \"\"zu\"\", innen\",E13,E14,E15,E16,EZ,Spannung [V]\n"
                      "0.005,1,1,1,1,1,1,1,1,0.5,0,1,1,1,1,1,1,1,1,3,12.75\n");
}

void TestKopfNamen::kopf()
{
    QFETCH(bool, namen);
    QFETCH(bool, mit_modell);
    QFETCH(int, anz);
    QFETCH(QList<Messung>, messungen);
    QFETCH(QByteArray, erwartet);

    bxsession::Sitzung sitzung;
    if (mit_modell)
        sitzung.modell_setzen(aufzug());
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("aufzug.csv"));
    Aufzeichnung a;
    a.folgen(&sitzung);
    QVERIFY(!a.kopf_mit_namen());
    a.kopf_mit_namen(namen);
    QString fehler;
    QVERIFY2(a.starten(pfad, false, &fehler), qPrintable(fehler));
    a.neue_verbindung(anz);
    for (const Messung &m : messungen)
        a.hinzufuegen(m);
    a.beenden();
    QCOMPARE(inhalt(pfad), erwartet);
    if (!namen)
        QCOMPARE(inhalt(pfad).left(inhalt(pfad).indexOf('\n')), Aufzeichnung::kopfzeile(anz));
    sitzung.notaus(0);
}

// A model set while a connection is recorded leaves that connection's
// header and rows as they began; the next connection's header has it.
void TestKopfNamen::modell_wechselt_mit_der_naechsten_verbindung()
{
    bxsession::Sitzung sitzung;
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("wechsel.csv"));
    Aufzeichnung a;
    a.folgen(&sitzung);
    a.kopf_mit_namen(true);
    QVERIFY(a.starten(pfad, false));
    a.neue_verbindung(1);
    a.hinzufuegen(messung(0, 1, {}, {42, 0, 0, 0}));
    sitzung.modell_setzen(aufzug());
    a.hinzufuegen(messung(140, 1, {}, {42, 0, 0, 0}));
    a.neue_verbindung(1);
    a.hinzufuegen(messung(0, 1, {}, {42, 0, 0, 0}));
    a.beenden();
    QCOMPARE(inhalt(pfad),
             QByteArray("zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY\n"
                        "0.000,1,1,1,1,1,1,1,1,42,0\n"
                        "0.140,1,1,1,1,1,1,1,1,42,0\n"
                        "zeit_s,oben,unten,E3,E4,E5,E6,E7,E8,Temperatur [°C],Licht\n"
                        "0.000,1,1,1,1,1,1,1,1,1,0\n"));
    sitzung.notaus(0);
}

QTEST_MAIN(TestKopfNamen)
#include "tst_kopf_namen.moc"

// The recording's header as the built program writes it, window-less,
// with --model: the codes without --record-header or with "codes", the
// model's names and a scaled value in its unit with "names".

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

const QByteArray aufzug = R"({"name": "Aufzug",
    "inputs": {"1": "oben", "3": "Lichtschranke"},
    "analog": {"EX": {"name": "Temperatur", "unit": "°C", "scale": 0.5, "offset": -20}}})";

} // namespace

class TestKopfPult : public QObject {
    Q_OBJECT
    QTemporaryDir m_einstellungen;

private slots:
    // The model the program keeps for its next start stays in the test's
    // own folder.
    void initTestCase() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_einstellungen.path())); }

    void kopf_data()
    {
        QTest::addColumn<QStringList>("optionen");
        QTest::addColumn<QByteArray>("kopf");
        QTest::addColumn<QByteArray>("ex"); // EX from the simulator's 77
        const QByteArray codes = "zeit_s,E1,E2,E3,E4,E5,E6,E7,E8,EX,EY";
        QTest::newRow("ohne --record-header") << QStringList() << codes << QByteArray("77");
        QTest::newRow("codes") << QStringList {QStringLiteral("--record-header"), QStringLiteral("codes")} << codes
                               << QByteArray("77");
        // 77 × 0.5 − 20 = 18.5.
        QTest::newRow("names") << QStringList {QStringLiteral("--record-header"), QStringLiteral("names")}
                               << QByteArray("zeit_s,oben,E2,Lichtschranke,E4,E5,E6,E7,E8,Temperatur [°C],EY")
                               << QByteArray("18.5");
    }

    void kopf()
    {
        QFETCH(QStringList, optionen);
        QFETCH(QByteArray, kopf);
        QFETCH(QByteArray, ex);
        QTemporaryDir ordner;
        const QString modell = ordner.filePath(QStringLiteral("aufzug.json"));
        {
            QFile f(modell);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(aufzug) == aufzug.size());
        }
        const QString datei = ordner.filePath(QStringLiteral("werte.csv"));
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        QVERIFY(s->control(QStringLiteral("analog 2 X 77")));
        Pultprozess pult(QStringList {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--model"), modell,
                                      QStringLiteral("--record"), datei}
                         + optionen);
        pult.starten();
        QVERIFY2(pult.warte_auf(QStringLiteral("bautrix-usb: verbunden mit 1 Interface an COM2; alle Motoren aus")),
                 qPrintable(pult.zeilen().join(QLatin1Char('\n'))));
        s->takeLog();
        QVERIFY(s->waitForLog(3 * 14, 5000));
        ::kill(pid_t(pult.pid()), SIGTERM);
        QVERIFY(pult.ende_abwarten());
        QFile f(datei);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> z = f.readAll().split('\n');
        QVERIFY(z.size() >= 4);
        QCOMPARE(z.at(0), kopf);
        QCOMPARE(z.at(1).split(',').size(), 11);
        QCOMPARE(z.at(1).split(',').at(9), ex);
    }
};

QTEST_MAIN(TestKopfPult)
#include "tst_kopf_pult.moc"

// The examples to copy, run as they are against the window-less panel and
// the simulator: motor 1 turns right until input 1 closes, then it is off.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QTest>

class TestBeispiele : public QObject {
    Q_OBJECT
private slots:
    void motor_bis_taster_data()
    {
        QTest::addColumn<QString>("programm");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("python") << QStringLiteral(PYTHON3_PATH)
                                << QStringList {QStringLiteral(BEISPIELE_DIR "/motor_bis_taster.py")};
        QTest::newRow("shell") << QStringLiteral("/bin/sh")
                               << QStringList {QStringLiteral(BEISPIELE_DIR "/motor_bis_taster.sh")};
    }
    void motor_bis_taster()
    {
        QFETCH(QString, programm);
        QFETCH(QStringList, args);
        auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(s);
        Pultprozess pult({QStringLiteral("--port"), QStringLiteral("2")});
        pult.starten();
        QVERIFY2(pult.warte_auf(QStringLiteral("verbunden mit 1 Interface")),
                 qPrintable(pult.zeilen().join(QLatin1Char('\n'))));

        QProcess beispiel;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BAUTRIX_CONTROL"), pult.adresse());
        env.insert(QStringLiteral("BAUTRIX_CTL"), QStringLiteral(BXCTL_PATH));
        beispiel.setProcessEnvironment(env);
        beispiel.start(programm, args);
        QVERIFY(beispiel.waitForStarted());

        // The motor runs, and keeps running over several cycles while the
        // input stays open.
        s->takeLog();
        QStringList log;
        QTRY_VERIFY_WITH_TIMEOUT((log += s->takeLog()).contains(QStringLiteral("COM2 M1r")), 10000);
        const qsizetype an = log.lastIndexOf(QStringLiteral("COM2 M1r"));
        QVERIFY(s->waitForLog(5 * 14, 5000));
        log += s->takeLog();
        QVERIFY2(!log.mid(an).contains(QStringLiteral("COM2 M1a")), "motor 1 went off before input 1 closed");
        QCOMPARE(beispiel.state(), QProcess::Running);

        QVERIFY(s->control(QStringLiteral("input 2 1 1")));
        QVERIFY(beispiel.waitForFinished(10000));
        QCOMPARE(beispiel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(beispiel.exitCode(), 0);
        QCOMPARE(beispiel.readAllStandardOutput(), QByteArray("E1 geschlossen, Motor 1 aus\n"));
        QTRY_VERIFY_WITH_TIMEOUT((log += s->takeLog()).mid(an).contains(QStringLiteral("COM2 M1a")), 5000);
    }
};

QTEST_GUILESS_MAIN(TestBeispiele)
#include "tst_beispiele.moc"

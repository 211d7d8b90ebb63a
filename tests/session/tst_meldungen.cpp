// The lines the loss box and the window-less mode say of a lost interface,
// word for word.

#include "session/meldungen.h"

#include <QTest>

using bxsession::Notaus;
using bxsession::Verlustgrund;

class TestMeldungen : public QObject {
    Q_OBJECT
private slots:
    void verlust_data()
    {
        QTest::addColumn<int>("instanz");
        QTest::addColumn<QString>("geraet");
        QTest::addColumn<Verlustgrund>("grund");
        QTest::addColumn<int>("befehle");
        QTest::addColumn<Notaus>("notaus");
        QTest::addColumn<QString>("erwartet");
        QTest::newRow("ein Befehl")
            << 1 << "/dev/ttyUSB0" << Verlustgrund::schweigt << 1 << Notaus::bestaetigt
            << "1. Interface, COM3 = /dev/ttyUSB0: antwortet nicht mehr, nach 1 Befehl; Motoren aus (bestätigt)";
        QTest::newRow("keiner") << 2 << "" << Verlustgrund::verschwunden << 0 << Notaus::nicht_gesendet
                                << "2. Interface, COM3: Gerät verschwunden (abgesteckt?), nach 0 Befehlen; "
                                   "„Motoren aus“ hat das Interface nicht erreicht: Motoren prüfen!";
        QTest::newRow("mehrere") << 1 << "/dev/ttyACM1" << Verlustgrund::unsinn << 21 << Notaus::gesendet
                                 << "1. Interface, COM3 = /dev/ttyACM1: antwortet Unsinn, nach 21 Befehlen; "
                                    "„Motoren aus“ gesendet, aber nicht bestätigt: Motoren prüfen!";
    }

    void verlust()
    {
        QFETCH(int, instanz);
        QFETCH(QString, geraet);
        QFETCH(Verlustgrund, grund);
        QFETCH(int, befehle);
        QFETCH(Notaus, notaus);
        QFETCH(QString, erwartet);
        bxsession::Verlorenes v;
        v.instanz = instanz;
        v.pnr = 3;
        v.geraet = geraet;
        v.verlust = {grund, befehle};
        v.notaus = notaus;
        QCOMPARE(verlust_text(v), erwartet);
    }
};

QTEST_MAIN(TestMeldungen)
#include "tst_meldungen.moc"

// Reads that fail on a line to a healthy interface (a flaky USB adapter),
// through the session against the simulator. Run with the preloaded
// lesefehler_shim, which makes reads on the port's descriptor fail with EIO.

#include "tests/support/sim_helpers.h"

#include "link/interface_link.h"
#include "port/port.h"
#include "session/sitzung.h"

#include <QSignalSpy>
#include <QTest>

#include <dlfcn.h>

namespace {

using Armieren = void (*)(int fd, int pass, int count);
using Gezaehlt = int (*)();

// What reached the simulator, without the port names: "M1r", "E1", ...
QStringList befehle(const QStringList &log)
{
    QStringList b;
    for (const QString &line : log)
        b.append(line.section(QLatin1Char(' '), 1));
    return b;
}

} // namespace

class TestLesefehler : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() { anz_interfaces = 0; }
    void readErrorWhileAMotorRuns_data();
    void readErrorWhileAMotorRuns();

private:
    Armieren m_armieren = nullptr;
    Gezaehlt m_gezaehlt = nullptr;
};

void TestLesefehler::initTestCase()
{
    m_armieren = reinterpret_cast<Armieren>(::dlsym(RTLD_DEFAULT, "bxtest_lesefehler"));
    m_gezaehlt = reinterpret_cast<Gezaehlt>(::dlsym(RTLD_DEFAULT, "bxtest_lesefehler_gezaehlt"));
    QVERIFY2(m_armieren && m_gezaehlt, "needs LD_PRELOAD=liblesefehler_shim.so");
}

void TestLesefehler::readErrorWhileAMotorRuns_data()
{
    QTest::addColumn<int>("pass");  // reads that still succeed once armed
    QTest::addColumn<int>("count"); // reads that then fail; -1: every one
    QTest::addColumn<bool>("givenUp");
    // One EIO is ridden out, wherever in the exchange it hits.
    QTest::newRow("ride-out, before a command") << 0 << 1 << false;
    QTest::newRow("ride-out, on a reply") << 1 << 1 << false;
    QTest::newRow("ride-out, two in a row") << 0 << 2 << false;
    // Nothing can be read any more: given up after three failed exchanges,
    // and the motors still get their offs.
    QTest::newRow("give-up") << 0 << -1 << true;
}

void TestLesefehler::readErrorWhileAMotorRuns()
{
    QFETCH(int, pass);
    QFETCH(int, count);
    QFETCH(bool, givenUp);
    auto s = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s);
    bxsession::Sitzung sitzung;
    QSignalSpy getrennt(&sitzung, &bxsession::Sitzung::getrennt);
    sitzung.verbinden(bxsession::Auftrag {});
    QVERIFY(sitzung.ist_verbunden());
    sitzung.richtung_setzen(1, bxsession::Richtung::rechts, {});
    sitzung.abfrage();
    QVERIFY(s->waitForLog(1 + 14));
    s->takeLog();

    const int fd = port::descriptorForSignalHandler(1);
    QVERIFY(fd >= 0);
    m_armieren(fd, pass, count);
    int zyklen = 0;
    for (; zyklen < 5 && !bxlink::interface_verloren(1); ++zyklen)
        sitzung.abfrage();
    QVERIFY(m_gezaehlt() >= 1);
    QCOMPARE(bxlink::interface_verloren(1), givenUp);

    if (!givenUp) {
        // Still connected; motor 1 kept its command in every cycle, and
        // the last cycle came through whole.
        // A failed read before a command keeps that command back.
        QCOMPARE(zyklen, 5);
        QVERIFY(s->waitForLog(5 * 14 - count));
        const QStringList b = befehle(s->takeLog());
        QVERIFY2(!b.contains(QStringLiteral("M1a")), qPrintable(b.join(QLatin1Char(' '))));
        QVERIFY(b.count(QStringLiteral("M1r")) >= 5 - count);
        QCOMPARE(
            b.mid(b.size() - 14),
            (QStringList {"M1r", "M2a", "M3a", "M4a", "E1", "E2", "E3", "E4", "E5", "E6", "E7", "E8", "EX", "EY"}));
        m_armieren(-1, 0, 0);
        sitzung.trennen();
        QCOMPARE(getrennt.size(), 1);
        QVERIFY(getrennt.at(0).at(0).value<bxsession::Trennung>().verloren.isEmpty());
        return;
    }

    QCOMPARE(bxlink::verlust(1).grund, bxlink::Verlustgrund::schweigt);
    sitzung.trennen();
    m_armieren(-1, 0, 0);
    QCOMPARE(getrennt.size(), 1);
    const auto verloren = getrennt.at(0).at(0).value<bxsession::Trennung>().verloren;
    QCOMPARE(verloren.size(), 1);
    QCOMPARE(verloren.at(0).verlust.grund, bxsession::Verlustgrund::schweigt);
    // Written, but no reply could be read: the box must not call them sure.
    QCOMPARE(verloren.at(0).notaus, bxsession::Notaus::gesendet);
    // The offs reached the interface last.
    QVERIFY(s->waitForLog(4));
    const QStringList b = befehle(s->takeLog());
    QCOMPARE(b.mid(b.size() - 4), (QStringList {"M1a", "M2a", "M3a", "M4a"}));
}

QTEST_GUILESS_MAIN(TestLesefehler)
#include "tst_lesefehler.moc"

// The simulated interface's protocol core, the oracle of every pty test:
// how it splits and resynchronises commands, and how each fault answers.
// Then the simulator process's control lines and a few faults on a pty.

#include "port/port.h"
#include "sim/control_lines.h"
#include "sim/interface_sim.h"
#include "tests/support/programme.h"
#include "tests/support/sim_process.h"

#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

using sim::Fault;

namespace {

// The commands found in `chunks` fed one after the other, joined by '|'.
QByteArray commandsOf(const QList<QByteArray> &chunks)
{
    sim::Interface core;
    QByteArrayList found;
    for (const QByteArray &chunk : chunks)
        for (const QByteArray &c : core.feed(chunk))
            found << c;
    return found.join('|');
}

} // namespace

class TestSimInterface : public QObject {
    Q_OBJECT
private slots:
    void feed_data();
    void feed();
    void feedKeepsOnlyACommandsStart();
    void answer_data();
    void answer();
    void everyFaultHasItsName();
    void controlLines_data();
    void controlLines();

    void controlLinesOfTheProcess();
    void faultsOnThePty_data();
    void faultsOnThePty();
    void floodIsBoundedOnOurSide();
};

void TestSimInterface::feed_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("commands");
    QTest::newRow("queries and motors") << QList<QByteArray> {"E1EXM3rEY"} << QByteArray("E1|EX|M3r|EY");
    QTest::newRow("split in every place") << QList<QByteArray> {"E", "1M", "2", "l"} << QByteArray("E1|M2l");
    QTest::newRow("noise in between") << QList<QByteArray> {"x\r\nE8zzM1a\0"} << QByteArray("E8|M1a");
    QTest::newRow("no query 9 or Z") << QList<QByteArray> {"E9EZE2"} << QByteArray("E2");
    QTest::newRow("resync inside a bad command")
        << QList<QByteArray> {"EEX", "MM4r", "M5rM1x", "E3"} << QByteArray("EX|M4r|E3");
    QTest::newRow("motor 1..4 only, directions a r l") << QList<QByteArray> {"M0rM4aM2bM1l"} << QByteArray("M4a|M1l");
    QTest::newRow("nothing") << QList<QByteArray> {"", "xyz"} << QByteArray();
}

void TestSimInterface::feed()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, commands);
    QCOMPARE(commandsOf(chunks), commands);
}

void TestSimInterface::feedKeepsOnlyACommandsStart()
{
    // A megabyte of noise leaves nothing behind, and the next command is
    // found at once.
    sim::Interface core;
    QVERIFY(core.feed(QByteArray(1 << 20, 'E')).empty());
    const auto after = core.feed("1");
    QCOMPARE(after.size(), std::size_t(1));
    QCOMPARE(after.front(), QByteArray("E1"));
}

void TestSimInterface::answer_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("count");          // commands sent, all "E1" with input 1 closed
    QTest::addColumn<QByteArray>("replies"); // each reply's bytes, joined by '|'
    QTest::addColumn<QString>("delays");     // each reply's extra delay, joined by ','

    QTest::newRow("none") << "none" << 0 << 0 << 2 << QByteArray("1OK|1OK") << "0,0";
    QTest::newRow("silent after 1") << "silent" << 1 << 0 << 3 << QByteArray("1OK||") << "0,0,0";
    QTest::newRow("short") << "short" << 0 << 0 << 1 << QByteArray("1O") << "0";
    QTest::newRow("trailing") << "trailing" << 0 << 0 << 1 << QByteArray("1OKx") << "0";
    QTest::newRow("stray") << "stray" << 0 << 0 << 1 << QByteArray("x1OK") << "0";
    QTest::newRow("garbage") << "garbage" << 0 << 0 << 1 << QByteArray("#?!") << "0";
    QTest::newRow("slow 400") << "slow" << 0 << 400 << 2 << QByteArray("1OK|1OK") << "400,400";
    QTest::newRow("slow 1500 after 1") << "slow" << 1 << 1500 << 2 << QByteArray("1OK|1OK") << "0,1500";
    QTest::newRow("nul") << "nul" << 0 << 0 << 2 << QByteArray("\0\0\0|\0\0\0", 7) << "0,0";
    QTest::newRow("long") << "long" << 0 << 0 << 1
                          << QByteArray("0OK") + QByteArray(sim::Interface::longReplyBytes - 3, '~') << "0";
    QTest::newRow("lag") << "lag" << 0 << 0 << 3 << QByteArray("|1OK|1OK") << "0,0,0";
    // Every 25th reply since the fault began comes late, 1500 ms unless given.
    const auto spikes = [](int count, int ms) {
        QStringList d;
        for (int i = 1; i <= count; ++i)
            d << QString::number(i % sim::Interface::spikeEvery == 0 ? ms : 0);
        return d.join(QLatin1Char(','));
    };
    const QByteArray healthy50 = QByteArrayList(QList<QByteArray>(50, "1OK")).join('|');
    QTest::newRow("spike") << "spike" << 0 << 0 << 50 << healthy50 << spikes(50, 1500);
    QTest::newRow("spike=300") << "spike" << 0 << 300 << 50 << healthy50 << spikes(50, 300);
    QTest::newRow("flood answers no single command") << "flood" << 0 << 0 << 2 << QByteArray("|") << "0,0";
}

void TestSimInterface::answer()
{
    QFETCH(QString, fault);
    QFETCH(int, after);
    QFETCH(int, delayMs);
    QFETCH(int, count);
    QFETCH(QByteArray, replies);
    QFETCH(QString, delays);
    sim::Interface core;
    core.setInput(1, true);
    const auto f = sim::faultFromName(fault);
    QVERIFY(f);
    core.setFault(*f, after, delayMs);
    QByteArrayList got;
    QStringList waited;
    for (int i = 0; i < count; ++i) {
        const sim::Reply r = core.answer("E1");
        QVERIFY(!r.hangUp);
        got << r.bytes;
        waited << QString::number(r.extraDelayMs);
    }
    QCOMPARE(got.join('|'), replies);
    QCOMPARE(waited.join(QLatin1Char(',')), delays);
}

void TestSimInterface::everyFaultHasItsName()
{
    for (Fault f : sim::allFaults())
        QCOMPARE(sim::faultFromName(sim::faultName(f)), std::optional<Fault>(f));
    QCOMPARE(sim::faultFromName(QStringLiteral("bogus")), std::nullopt);
}

void TestSimInterface::controlLines_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("lines"); // joined by '|'; "<lang>" for an over-long line
    const QByteArray cap(sim::ControlLines::maxLineBytes, 'a');
    QTest::newRow("two in one read") << QList<QByteArray> {"timing on\ninput 2 1 1\n"}
                                     << QByteArray("timing on|input 2 1 1");
    QTest::newRow("split across reads") << QList<QByteArray> {"tim", "ing o", "ff\nx"} << QByteArray("timing off");
    QTest::newRow("exactly the cap") << QList<QByteArray> {cap + "\n"} << cap;
    QTest::newRow("one over, then a good one")
        << QList<QByteArray> {cap, "b", "cc\nquit\n"} << QByteArray("<lang>|quit");
    QTest::newRow("over-long within one read") << QList<QByteArray> {cap + "bb\nok\n"} << QByteArray("<lang>|ok");
    QTest::newRow("a NUL stays in its line")
        << QList<QByteArray> {QByteArray("input\0 2\n", 9)} << QByteArray("input\0 2", 8);
    QTest::newRow("empty lines") << QList<QByteArray> {"\n\n"} << QByteArray("|");
}

void TestSimInterface::controlLines()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, lines);
    sim::ControlLines split;
    QByteArrayList got;
    for (const QByteArray &chunk : chunks)
        for (const auto &l : split.feed(chunk.constData(), chunk.size()))
            got << (l.tooLong ? QByteArray("<lang>") : l.text);
    QCOMPARE(got.join('|'), lines);
}

void TestSimInterface::controlLinesOfTheProcess()
{
    sim::SimProcess s(QStringLiteral(BXSIM_PATH), {QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(s.start());
    // Eight megabytes in one line: one error line, then the next line is
    // carried out as usual.
    QCOMPARE(s.controlReply(QByteArray(8 << 20, 'x') + '\n'),
             QStringLiteral("fehler Zeile länger als %1 Bytes").arg(sim::ControlLines::maxLineBytes));
    QVERIFY(s.control(QStringLiteral("input 2 1 1")));
    // A NUL byte: still exactly one whole line in answer, the NUL shown as
    // '?', and the next line is answered on its own.
    QCOMPARE(s.controlReply(QByteArray("input 2 1\0 1\n", 13)), QStringLiteral("ok input 2 1? 1"));
    QCOMPARE(s.controlReply(QByteArray("input 2 9\0\n", 11)), QStringLiteral("fehler unbekannter Befehl: input 2 9?"));
    QVERIFY(s.control(QStringLiteral("timing off")));
}

void TestSimInterface::faultsOnThePty_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("reply"); // to "E1", input 1 open
    QTest::newRow("nul") << QStringLiteral("2:nul") << QByteArray(3, '\0');
    QTest::newRow("long") << QStringLiteral("2:long") << QByteArray("0OK") + QByteArray(97, '~');
    QTest::newRow("slow 400") << QStringLiteral("2:slow=400") << QByteArray("0OK");
}

void TestSimInterface::faultsOnThePty()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, reply);
    sim::SimProcess s(QStringLiteral(BXSIM_PATH),
                      {QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--fault"), fault});
    QVERIFY(s.start());
    port::Instance &p = port::instance(1);
    QVERIFY(p.opencom("COM2:4800,n,8,1") > 0);
    p.sendstring("E1");
    QByteArray got;
    QDeadlineTimer deadline(3000);
    while (got.size() < reply.size() && !deadline.hasExpired()) {
        p.waitForInput(50);
        char buffer[64];
        for (int n; (n = p.lesen(buffer, int(sizeof buffer))) > 0;)
            got.append(buffer, n);
    }
    p.closecom();
    QCOMPARE(got, reply);
}

void TestSimInterface::floodIsBoundedOnOurSide()
{
    sim::SimProcess s(
        QStringLiteral(BXSIM_PATH),
        {QStringLiteral("--ports"), QStringLiteral("2"), QStringLiteral("--fault"), QStringLiteral("2:flood")});
    QVERIFY(s.start());
    port::Instance &p = port::instance(1);
    QVERIFY(p.opencom("COM2:4800,n,8,1") > 0);
    // However much the device pours in, one read takes no more than 4 KiB,
    // however much room it is offered, and it holds the flood's own bytes.
    // (A pty's driver holds just under 4 KiB itself.)
    std::vector<char> buffer(1 << 16);
    int held = 0;
    int most = 0;
    // A loaded machine fills the pty slowly: give the flood time between
    // reads until one read has met the cap.
    for (int i = 0; i < 100 && most < 4000; ++i) {
        p.waitForInput(20);
        QThread::msleep(i < 10 ? 0 : 20);
        held = p.lesen(buffer.data(), int(buffer.size()));
        QVERIFY2(held <= 4096, qPrintable(QString::number(held)));
        most = std::max(most, held);
    }
    QVERIFY2(most >= 4000, qPrintable(QString::number(most)));
    const QByteArray pattern("0OK");
    const int start = pattern.indexOf(buffer[0]);
    QVERIFY(start >= 0);
    for (int i = 1; i < 30; ++i)
        QCOMPARE(int(buffer[std::size_t(i)]), int(pattern[(start + i) % 3]));
    // The simulator keeps its event loop: it still takes control lines.
    QVERIFY(s.control(QStringLiteral("input 2 1 1")));
    QVERIFY(s.control(QStringLiteral("fault 2 none")));
    p.closecom();
}

QTEST_GUILESS_MAIN(TestSimInterface)
#include "tst_sim_interface.moc"

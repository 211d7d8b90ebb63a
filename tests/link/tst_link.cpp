// The interface link against scripted fake ports and a fake clock.

#include "tests/support/fake_port.h"

#include "link/interface_link.h"
#include "sim/interface_sim.h"

#include <QTest>

#include <cerrno>
#include <functional>
#include <memory>

using fake::Piece;

namespace {

// The link's documented bounds, pinned here rather than read from it.
constexpr std::uint32_t antwort_ms = 1000;
constexpr std::uint32_t ruhe_ms = 600;
constexpr std::uint32_t stumm_ms = 3000;
constexpr std::uint32_t notaus_ms = 50;

std::uint32_t link_bound()
{
    return antwort_ms;
}

fake::Script replyWith(std::vector<Piece> pieces)
{
    return [pieces](const QByteArray &) { return pieces; };
}

// Opens the first (and with two, the second) instance on healthy fakes and
// forgets what that sent, so a test sees only its own exchanges.
void oeffne(fake::Rig &rig, int anz)
{
    rig.first->script = fake::healthy();
    rig.second->script = fake::healthy();
    QCOMPARE(int(port_oeffnen(2)), 0);
    if (anz == 2)
        QCOMPARE(int(port2_oeffnen(3)), 0);
    rig.first->sent.clear();
    rig.second->sent.clear();
    rig.journal.clear();
}

// Input n answers "0" when n is odd; EX reads 7 and EY 200. Each reply
// comes `delay(k)` ms after the k-th command (k from 0).
fake::Script numbered(std::function<int(int)> delay)
{
    auto k = std::make_shared<int>(0);
    return [delay, k](const QByteArray &c) -> std::vector<Piece> {
        const int d = delay((*k)++);
        if (c.startsWith('M'))
            return {{d, "k"}};
        if (c == "EX")
            return {{d, QByteArray(1, char(7)) + "OK"}};
        if (c == "EY")
            return {{d, QByteArray(1, char(200)) + "OK"}};
        return {{d, (c.mid(1).toInt() % 2 ? "0" : "1") + QByteArray("OK")}};
    };
}

// The simulator's own protocol core behind a fake port: every fault mode
// gives the bytes the simulator gives, at its times. A reply crosses the
// 4800-baud line in about 12 ms, then comes the fault's extra delay. A
// hang-up ends the line as a pty's does: every read fails from then on,
// and the port layer finds the line hung up. A flood is the simulator's:
// "0OK" over and over, 4096 bytes whenever the line has room, for a minute.
struct SimLine {
    sim::Interface core;
    bool flooding = false;
};

fake::Script simulated(fake::Port *port, sim::Fault fault, int after, int delayMs)
{
    auto line = std::make_shared<SimLine>();
    line->core.setInput(3, true);
    line->core.setAnalog('X', 42);
    line->core.setAnalog('Y', 99);
    line->core.setFault(fault, after, delayMs);
    return [port, line](const QByteArray &c) -> std::vector<Piece> {
        std::vector<Piece> pieces;
        for (const QByteArray &command : line->core.feed(c)) {
            const sim::Reply r = line->core.answer(command);
            if (r.hangUp) {
                port->evidence = {EIO, false, false, true};
                port->readFailures = -1;
                return {};
            }
            if (!r.bytes.isEmpty())
                pieces.push_back({12 + r.extraDelayMs, r.bytes});
        }
        if (line->core.floods() && !line->flooding) {
            line->flooding = true;
            const QByteArray chunk = QByteArray("0OK").repeated(4096 / 3 + 1).left(4096);
            for (int t = 1; t < 60000; t += 5)
                pieces.push_back({t, chunk});
        }
        return pieces;
    };
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Piece>)
Q_DECLARE_METATYPE(fake::Script)

class TestLink : public QObject {
    Q_OBJECT
private slots:
    // Closing both resets whatever a test before left of the link's state.
    void init()
    {
        fake::Rig rig;
        port_schliessen();
        port2_schliessen();
        anz_interfaces = 0;
    }

    void settingsStringAndProbeCommand_data();
    void settingsStringAndProbeCommand();
    void probe_data();
    void probe();
    void refusedPortSendsNothing();
    void probeLimitCountsTheOpen_data();
    void probeLimitCountsTheOpen();
    void probeLimitAcrossTheWrap_data();
    void probeLimitAcrossTheWrap();
    void retryAfterFailedProbe();
    void openAndCloseCount();

    void numberMapping_data();
    void numberMapping();
    void inputReplyCheck_data();
    void inputReplyCheck();
    void analogValues_data();
    void analogValues();
    void motorReplyIsDropped();

    void waitEndsAtThreeOrMoreBytes();
    void queryBound_data();
    void queryBound();
    void lateReplyIsNotTakenForTheNext();
    void lostAfterThreeTimeoutsInARow();
    void lostWhenDeviceVanishes();
    void instancesAreLostIndependently();
    void lineFaults_data();
    void lineFaults();
    void lostInterfaceStillGetsItsOff_data();
    void lostInterfaceStillGetsItsOff();
    void closedInstanceReturnsAtOnce();
    void ioErrorIsOneFailedExchange_data();
    void ioErrorIsOneFailedExchange();
    void everyReadFailingGivesUpAfterThree();
    void exchangeAsksThePortFourTimes_data();
    void exchangeAsksThePortFourTimes();
    void replyInPieces_data();
    void replyInPieces();
    void boundsAreTheDocumentedOnes();
    void simulatorFaults_data();
    void simulatorFaults();
};

void TestLink::settingsStringAndProbeCommand_data()
{
    QTest::addColumn<int>("instanz");
    QTest::addColumn<int>("pnr");
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("first, 1") << 1 << 1 << QByteArray("COM1:4800,n,8,1");
    QTest::newRow("first, 9") << 1 << 9 << QByteArray("COM9:4800,n,8,1");
    QTest::newRow("second, 3") << 2 << 3 << QByteArray("COM3:4800,n,8,1");
}

void TestLink::settingsStringAndProbeCommand()
{
    QFETCH(int, instanz);
    QFETCH(int, pnr);
    QFETCH(QByteArray, settings);
    fake::Rig rig;
    fake::Port *p = instanz == 1 ? rig.first : rig.second;
    fake::Port *other = instanz == 1 ? rig.second : rig.first;
    p->script = fake::healthy();
    const auto r = instanz == 1 ? port_oeffnen(std::uint8_t(pnr)) : port2_oeffnen(std::uint8_t(pnr));
    QCOMPARE(int(r), 0);
    QCOMPARE(p->settings_, QList<QByteArray> {settings});
    QCOMPARE(p->dtrState, 1);
    QCOMPARE(p->sent, QList<QByteArray> {"E2"});
    QVERIFY(other->sent.isEmpty());
    QCOMPARE(anz_interfaces, 1);
}

void TestLink::probe_data()
{
    QTest::addColumn<std::vector<Piece>>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("maxElapsed");

    QTest::newRow("0OK") << std::vector<Piece> {{12, "0OK"}} << 0 << 12;
    QTest::newRow("1OK") << std::vector<Piece> {{12, "1OK"}} << 0 << 12;
    QTest::newRow("in two pieces") << std::vector<Piece> {{5, "0O"}, {9, "K"}} << 0 << 9;
    // A trailing byte in the same packet must not stall the probe.
    QTest::newRow("0OKx at once") << std::vector<Piece> {{12, "0OKx"}} << 0 << 12;
    QTest::newRow("x0OK") << std::vector<Piece> {{12, "x0OK"}} << 2 << 12;
    QTest::newRow("0ok") << std::vector<Piece> {{12, "0ok"}} << 2 << 12;
    QTest::newRow("OK alone") << std::vector<Piece> {{12, "OK"}} << 2 << 2501;
    QTest::newRow("silence") << std::vector<Piece> {} << 2 << 2501;
    QTest::newRow("last byte too late") << std::vector<Piece> {{10, "0O"}, {2600, "K"}} << 2 << 2501;
    QTest::newRow("just in time") << std::vector<Piece> {{2500, "0OK"}} << 0 << 2500;
}

void TestLink::probe()
{
    QFETCH(std::vector<Piece>, reply);
    QFETCH(int, result);
    QFETCH(int, maxElapsed);
    fake::Rig rig;
    rig.first->script = replyWith(reply);
    const std::uint32_t start = rig.clock.now;

    QCOMPARE(int(port_oeffnen(2)), result);
    const std::uint32_t elapsed = rig.clock.now - start;
    QVERIFY2(elapsed <= std::uint32_t(maxElapsed), qPrintable(QString::number(elapsed)));
    if (maxElapsed == 2501)
        QCOMPARE(elapsed, 2501u);
    QCOMPARE(anz_interfaces, result == 0 ? 1 : 0);
    // A port that no interface answers on is given back at once; nothing
    // that arrived is left over.
    QCOMPARE(rig.first->open, result == 0);
    QCOMPARE(rig.first->closes, result == 0 ? 0 : 1);
    QVERIFY(rig.first->waiting().isEmpty());
    // It waits on the port rather than asking it over and over.
    QVERIFY2(rig.first->reads < 12, qPrintable(QString::number(rig.first->reads)));
}

void TestLink::refusedPortSendsNothing()
{
    fake::Rig rig;
    rig.first->openResult = 0;
    QCOMPARE(int(port_oeffnen(2)), 1);
    rig.second->openResult = -1;
    QCOMPARE(int(port2_oeffnen(3)), 1);
    QVERIFY(rig.first->sent.isEmpty());
    QVERIFY(rig.second->sent.isEmpty());
    QCOMPARE(rig.first->dtrState, -1);
    QCOMPARE(anz_interfaces, 0);
}

void TestLink::probeLimitCountsTheOpen_data()
{
    QTest::addColumn<int>("openTakes");
    QTest::addColumn<int>("replyAfter");
    QTest::addColumn<int>("result");
    QTest::newRow("2000 + 400") << 2000 << 400 << 0;
    QTest::newRow("2400 + 200") << 2400 << 200 << 2;
    // The byte count is looked at before the clock on every pass.
    QTest::newRow("open too long, reply already there") << 2600 << 0 << 0;
    QTest::newRow("open too long, reply later") << 2600 << 10 << 2;
}

void TestLink::probeLimitCountsTheOpen()
{
    QFETCH(int, openTakes);
    QFETCH(int, replyAfter);
    QFETCH(int, result);
    fake::Rig rig;
    rig.first->openTakesMs = std::uint32_t(openTakes);
    rig.first->script = replyWith({{replyAfter, "0OK"}});
    QCOMPARE(int(port_oeffnen(2)), result);
}

void TestLink::probeLimitAcrossTheWrap_data()
{
    QTest::addColumn<quint32>("start");
    QTest::addColumn<int>("replyAfter");
    QTest::addColumn<int>("result");
    QTest::newRow("wrap during wait, answered") << quint32(0xFFFFFF00u) << 1000 << 0;
    QTest::newRow("wrap during wait, silent") << quint32(0xFFFFFF00u) << -1 << 2;
    QTest::newRow("last tick before wrap, silent") << quint32(0xFFFFFFFFu) << -1 << 2;
    QTest::newRow("last tick before wrap, answered") << quint32(0xFFFFFFFFu) << 2400 << 0;
}

void TestLink::probeLimitAcrossTheWrap()
{
    QFETCH(quint32, start);
    QFETCH(int, replyAfter);
    QFETCH(int, result);
    fake::Rig rig(start);
    rig.first->script = replyAfter < 0 ? fake::silent() : replyWith({{replyAfter, "1OK"}});
    QCOMPARE(int(port_oeffnen(2)), result);
    // Neither gives up early nor waits on past the limit.
    const std::uint32_t elapsed = rig.clock.now - start;
    QCOMPARE(elapsed, replyAfter < 0 ? 2501u : std::uint32_t(replyAfter));
}

void TestLink::retryAfterFailedProbe()
{
    fake::Rig rig;
    rig.first->script = fake::silent();
    QCOMPARE(int(port_oeffnen(2)), 2);
    QCOMPARE(anz_interfaces, 0);
    rig.first->script = fake::healthy();
    QCOMPARE(int(port_oeffnen(2)), 0);
    QCOMPARE(anz_interfaces, 1);
}

void TestLink::openAndCloseCount()
{
    fake::Rig rig;
    rig.first->script = fake::healthy();
    rig.second->script = fake::healthy();
    QCOMPARE(int(port_oeffnen(2)), 0);
    QCOMPARE(int(port2_oeffnen(3)), 0);
    QCOMPARE(anz_interfaces, 2);
    port2_schliessen();
    QCOMPARE(anz_interfaces, 1);
    QVERIFY(!rig.second->open);
    QVERIFY(rig.first->open);
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
    QVERIFY(!rig.first->open);
}

// Which instance an operation talks to, and what it sends there.
void TestLink::numberMapping_data()
{
    QTest::addColumn<char>("op");     // 'E' input, 'A' analog, 'M' motor
    QTest::addColumn<int>("arg");     // input or motor number, or the channel letter
    QTest::addColumn<int>("count");   // anz_interfaces
    QTest::addColumn<int>("instanz"); // 0: nothing sent
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("input 1") << 'E' << 1 << 1 << 1 << QByteArray("E1");
    QTest::newRow("input 8") << 'E' << 8 << 1 << 1 << QByteArray("E8");
    QTest::newRow("input 0") << 'E' << 0 << 2 << 0 << QByteArray();
    QTest::newRow("input 17") << 'E' << 17 << 2 << 0 << QByteArray();
    QTest::newRow("input 9, one interface") << 'E' << 9 << 1 << 0 << QByteArray();
    QTest::newRow("input 9, two") << 'E' << 9 << 2 << 2 << QByteArray("E1");
    QTest::newRow("input 16, two") << 'E' << 16 << 2 << 2 << QByteArray("E8");
    QTest::newRow("analog X") << 'A' << int('X') << 1 << 1 << QByteArray("EX");
    QTest::newRow("analog Y") << 'A' << int('Y') << 2 << 1 << QByteArray("EY");
    QTest::newRow("analog Z, one interface") << 'A' << int('Z') << 1 << 0 << QByteArray();
    QTest::newRow("analog Z, two") << 'A' << int('Z') << 2 << 2 << QByteArray("EX");
    QTest::newRow("analog T, two") << 'A' << int('T') << 2 << 2 << QByteArray("EY");
    QTest::newRow("analog lower-case x") << 'A' << int('x') << 2 << 0 << QByteArray();
    QTest::newRow("analog Q") << 'A' << int('Q') << 2 << 0 << QByteArray();
    QTest::newRow("motor 1 r") << 'M' << 1 << 1 << 1 << QByteArray("M1r");
    QTest::newRow("motor 4 l") << 'M' << 4 << 2 << 1 << QByteArray("M4l");
    QTest::newRow("motor 5, one interface") << 'M' << 5 << 1 << 0 << QByteArray();
    QTest::newRow("motor 5 r, two") << 'M' << 5 << 2 << 2 << QByteArray("M1r");
    QTest::newRow("motor 8 a, two") << 'M' << 8 << 2 << 2 << QByteArray("M4a");
    QTest::newRow("motor 0") << 'M' << 0 << 2 << 0 << QByteArray();
    QTest::newRow("motor 9") << 'M' << 9 << 2 << 0 << QByteArray();
}

void TestLink::numberMapping()
{
    QFETCH(char, op);
    QFETCH(int, arg);
    QFETCH(int, count);
    QFETCH(int, instanz);
    QFETCH(QByteArray, command);
    fake::Rig rig;
    rig.first->script = fake::healthy();
    rig.second->script = fake::healthy();
    oeffne(rig, count);
    const std::uint32_t before = rig.clock.now;

    if (op == 'E') {
        QCOMPARE(eingang_lesen(std::uint8_t(arg)), instanz != 0);
    } else if (op == 'A') {
        const int expected = instanz == 0 ? 0 : (command == "EX" ? 7 : 200);
        QCOMPARE(int(analog_lesen(char(arg))), expected);
    } else {
        const char dir = command.isEmpty() ? 'r' : command.at(2);
        motor_setzen(std::uint8_t(arg), dir);
    }
    QCOMPARE(rig.first->sent, instanz == 1 ? QList<QByteArray> {command} : QList<QByteArray> {});
    QCOMPARE(rig.second->sent, instanz == 2 ? QList<QByteArray> {command} : QList<QByteArray> {});
    if (instanz == 0)
        QCOMPARE(rig.clock.now, before);
}

void TestLink::inputReplyCheck_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("expected");
    QTest::newRow("0OK") << QByteArray("0OK") << true;
    QTest::newRow("1OK") << QByteArray("1OK") << false;
    QTest::newRow("AOK") << QByteArray("AOK") << false;
    QTest::newRow("0ok") << QByteArray("0ok") << false;
    QTest::newRow("0NO") << QByteArray("0NO") << false;
    QTest::newRow("0OKx") << QByteArray("0OKx") << true;
    QTest::newRow("x0OK") << QByteArray("x0OK") << false;
    QTest::newRow("0O, then silence") << QByteArray("0O") << false;
}

void TestLink::inputReplyCheck()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, expected);
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->script = replyWith({{10, reply}});
    QCOMPARE(eingang_lesen(3), expected);
    QVERIFY(rig.first->waiting().isEmpty());
}

void TestLink::analogValues_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << (QByteArray(1, '\0') + "OK") << 0;
    QTest::newRow("7") << (QByteArray(1, char(7)) + "OK") << 7;
    QTest::newRow("A is 65") << QByteArray("AOK") << 65;
    QTest::newRow("128") << (QByteArray(1, char(128)) + "OK") << 128;
    QTest::newRow("255") << (QByteArray(1, char(255)) + "OK") << 255;
    QTest::newRow("invalid") << (QByteArray(1, char(99)) + "NO") << 0;
    QTest::newRow("short") << QByteArray("cO") << 0;
}

void TestLink::analogValues()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    fake::Rig rig;
    oeffne(rig, 2);
    rig.first->script = replyWith({{10, reply}});
    rig.second->script = replyWith({{10, reply}});
    QCOMPARE(int(analog_lesen('X')), expected);
    QCOMPARE(int(analog_lesen('T')), expected);
}

void TestLink::motorReplyIsDropped()
{
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->script = [](const QByteArray &c) -> std::vector<Piece> {
        if (c.startsWith('M'))
            return {{8, "k"}, {8, "zz"}};
        return {{10, "0OK"}};
    };
    motor_setzen(2, 'l');
    QCOMPARE(rig.first->sent, QList<QByteArray> {"M2l"});
    QVERIFY(rig.first->waiting().isEmpty());
    // Nothing of the motor reply spoils the next query.
    QVERIFY(eingang_lesen(1));
}

void TestLink::waitEndsAtThreeOrMoreBytes()
{
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->script = replyWith({{10, "0OKx"}});
    const std::uint32_t before = rig.clock.now;
    QVERIFY(eingang_lesen(1));
    QCOMPARE(rig.clock.now - before, 10u);
    QCOMPARE(int(analog_lesen('X')), int('0'));
    QCOMPARE(rig.clock.now - before, 20u);
}

void TestLink::queryBound_data()
{
    QTest::addColumn<int>("replyAfter"); // -1: never
    QTest::addColumn<bool>("valid");
    const int bound = int(antwort_ms);
    QTest::newRow("prompt") << 12 << true;
    QTest::newRow("just under the bound") << bound - 1 << true;
    QTest::newRow("at the bound") << bound << true;
    QTest::newRow("over the bound") << bound + 50 << false;
    QTest::newRow("never") << -1 << false;
}

void TestLink::queryBound()
{
    QFETCH(int, replyAfter);
    QFETCH(bool, valid);
    const auto bound = link_bound();
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->script = [replyAfter](const QByteArray &c) -> std::vector<Piece> {
        if (replyAfter < 0)
            return {};
        return {{replyAfter, c.startsWith('M') ? QByteArray("k") : QByteArray("0OK")}};
    };
    // A late reply is waited out until the line is quiet and dropped.
    const std::uint32_t most = valid ? bound + 1 : bound + 51 + ruhe_ms + 1;

    std::uint32_t t = rig.clock.now;
    QCOMPARE(eingang_lesen(1), valid);
    QVERIFY(rig.clock.now - t <= most);
    QVERIFY(rig.first->waiting().isEmpty());
    t = rig.clock.now;
    QCOMPARE(analog_lesen('Y') != 0, valid);
    QVERIFY(rig.clock.now - t <= most);
    t = rig.clock.now;
    motor_setzen(1, 'r');
    QVERIFY(rig.clock.now - t <= most);
    QVERIFY(rig.first->waiting().isEmpty());
}

void TestLink::lateReplyIsNotTakenForTheNext()
{
    fake::Rig rig;
    oeffne(rig, 1);
    // Every reply comes a little after its time is up; each query's own
    // answer would say "0", so any true here is somebody else's reply.
    rig.first->script = [](const QByteArray &c) -> std::vector<Piece> {
        return {{int(link_bound()) + 30, c == "E1" ? QByteArray("0OK") : QByteArray("1OK")}};
    };
    QVERIFY(!eingang_lesen(2));
    QVERIFY(!eingang_lesen(1));
    QVERIFY(!bxlink::interface_verloren(1));
    QVERIFY(!eingang_lesen(3));
    QVERIFY(bxlink::interface_verloren(1));
    QCOMPARE(rig.first->sent, (QList<QByteArray> {"E2", "E1", "E3"}));
}

void TestLink::lostAfterThreeTimeoutsInARow()
{
    fake::Rig rig;
    rig.first->script = fake::healthy();
    QCOMPARE(int(port_oeffnen(2)), 0);
    bool answering = false;
    // Not answering in time, yet not silent: the reply comes, but too late.
    rig.first->script = [&answering](const QByteArray &c) {
        return answering ? fake::healthy()(c) : fake::healthy(int(link_bound()) + 100)(c);
    };

    // Two time-outs, then an answer: the count starts again.
    QVERIFY(!eingang_lesen(1));
    motor_setzen(1, 'a');
    QVERIFY(!bxlink::interface_verloren(1));
    answering = true;
    QVERIFY(eingang_lesen(1));
    answering = false;
    QVERIFY(!eingang_lesen(1));
    QCOMPARE(int(analog_lesen('X')), 0);
    QVERIFY(!bxlink::interface_verloren(1));
    motor_setzen(2, 'r');
    QVERIFY(bxlink::interface_verloren(1));

    // Lost: nothing is sent and nothing waits.
    const auto sent = rig.first->sent.size();
    const std::uint32_t t = rig.clock.now;
    answering = true;
    QVERIFY(!eingang_lesen(1));
    QCOMPARE(int(analog_lesen('Y')), 0);
    motor_setzen(3, 'l');
    QCOMPARE(rig.first->sent.size(), sent);
    QCOMPARE(rig.clock.now, t);

    QCOMPARE(bxlink::verlust(1).grund, bxlink::Verlustgrund::schweigt);

    // Closing ends it; a new open starts afresh.
    port_schliessen();
    QVERIFY(!bxlink::interface_verloren(1));
    QCOMPARE(int(port_oeffnen(2)), 0);
    QVERIFY(eingang_lesen(1));

    // A line with not one byte on it is given up sooner.
    rig.first->script = fake::silent();
    const std::uint32_t t0 = rig.clock.now;
    QVERIFY(!eingang_lesen(1));
    QVERIFY(!bxlink::interface_verloren(1));
    QVERIFY(!eingang_lesen(2));
    QVERIFY(bxlink::interface_verloren(1));
    QVERIFY(rig.clock.now - t0 >= stumm_ms);
}

void TestLink::lostWhenDeviceVanishes()
{
    fake::Rig rig;
    rig.first->script = fake::healthy();
    QCOMPARE(int(port_oeffnen(2)), 0);
    rig.first->gone = true;
    rig.first->script = fake::silent();
    const std::uint32_t t = rig.clock.now;
    QVERIFY(!eingang_lesen(4));
    QVERIFY(bxlink::interface_verloren(1));
    QVERIFY(rig.clock.now - t <= 1);
}

void TestLink::instancesAreLostIndependently()
{
    fake::Rig rig;
    rig.first->script = fake::healthy();
    rig.second->script = fake::healthy();
    QCOMPARE(int(port_oeffnen(2)), 0);
    QCOMPARE(int(port2_oeffnen(3)), 0);
    rig.second->script = fake::silent();
    for (int i = 0; i < bxlink::verloren_nach; ++i)
        QVERIFY(!eingang_lesen(9));
    QVERIFY(bxlink::interface_verloren(2));
    QVERIFY(!bxlink::interface_verloren(1));
    QVERIFY(eingang_lesen(1));
    port2_schliessen();
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
}

// How the link fares on an imperfect line over many cycles: whether it
// gives the interface up, why, and that no reading ever belongs to another
// command.
void TestLink::lineFaults_data()
{
    QTest::addColumn<fake::Script>("script");
    QTest::addColumn<int>("grund");  // bxlink::Verlustgrund
    QTest::addColumn<int>("misses"); // at most this many readings lost

    using G = bxlink::Verlustgrund;
    const int bound = int(antwort_ms);
    QTest::newRow("prompt") << numbered([](int) { return 12; }) << int(G::keiner) << 0;
    QTest::newRow("70 ms late") << numbered([](int) { return 70; }) << int(G::keiner) << 0;
    QTest::newRow("400 ms late") << numbered([](int) { return 400; }) << int(G::keiner) << 0;
    QTest::newRow("one in 25 1.5 s late")
        << numbered([](int k) { return k % 25 == 24 ? 1500 : 12; }) << int(G::keiner) << 280 / 25;
    QTest::newRow("every reply beyond the bound")
        << numbered([bound](int) { return bound + 150; }) << int(G::schweigt) << 100;
    QTest::newRow("silent") << fake::silent() << int(G::schweigt) << 100;
    QTest::newRow("NUL replies") << replyWith({{12, QByteArray(3, '\0')}}) << int(G::unsinn) << 100;
    QTest::newRow("over-long replies") << replyWith({{12, "0OK" + QByteArray(100, 'x')}}) << int(G::unsinn) << 100;
    // A device babbling without end: a new burst every 5 ms for a minute.
    std::vector<Piece> flut;
    for (int t = 1; t < 60000; t += 5)
        flut.push_back({t, QByteArray(64, 'K')});
    QTest::newRow("flood") << replyWith(flut) << int(G::unsinn) << 100;
}

void TestLink::lineFaults()
{
    QFETCH(fake::Script, script);
    QFETCH(int, grund);
    QFETCH(int, misses);
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->script = script;
    int missed = 0;
    for (int cycle = 0; cycle < 20 && !bxlink::interface_verloren(1); ++cycle) {
        for (int i = 1; i <= 4; ++i)
            motor_setzen(std::uint8_t(i), 'a');
        for (int j = 1; j <= 8; ++j) {
            const bool rot = eingang_lesen(std::uint8_t(j));
            // A reading may go missing (false), but never be another's.
            QVERIFY2(!rot || j % 2 == 1, qPrintable(QStringLiteral("E%1 in cycle %2").arg(j).arg(cycle)));
            missed += (j % 2 == 1) && !rot;
        }
        const int x = analog_lesen('X');
        const int y = analog_lesen('Y');
        QVERIFY(x == 7 || x == 0);
        QVERIFY(y == 200 || y == 0);
        missed += (x == 0) + (y == 0);
    }
    QCOMPARE(int(bxlink::verlust(1).grund), grund);
    QCOMPARE(bxlink::interface_verloren(1), grund != int(bxlink::Verlustgrund::keiner));
    if (grund == int(bxlink::Verlustgrund::keiner))
        QVERIFY2(missed <= misses, qPrintable(QString::number(missed)));
    else
        QVERIFY(bxlink::verlust(1).befehle > 0);
    // However the line behaves, nothing piles up.
    QVERIFY(rig.first->waiting().size() <= bxlink::antwort_max_bytes + 64);
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
}

// Switching the motors of a lost interface off: tried whatever it was lost
// for, each with a short wait, and the result says how far it got.
void TestLink::lostInterfaceStillGetsItsOff_data()
{
    QTest::addColumn<bool>("vanished");
    QTest::addColumn<bool>("motorsAnswer");
    QTest::addColumn<int>("notaus"); // bxlink::Notaus
    using N = bxlink::Notaus;
    QTest::newRow("too short replies, motors answer") << false << true << int(N::bestaetigt);
    QTest::newRow("too short replies, motors silent") << false << false << int(N::gesendet);
    QTest::newRow("unplugged") << true << true << int(N::nicht_gesendet);
}

void TestLink::lostInterfaceStillGetsItsOff()
{
    QFETCH(bool, vanished);
    QFETCH(bool, motorsAnswer);
    QFETCH(int, notaus);
    fake::Rig rig;
    oeffne(rig, 1);
    // Queries get two bytes, one too few.
    rig.first->script = [](const QByteArray &c) -> std::vector<Piece> {
        return {{12, c.startsWith('M') ? QByteArray("k") : QByteArray("0O")}};
    };
    for (int j = 1; j <= 3; ++j)
        eingang_lesen(std::uint8_t(j));
    QVERIFY(bxlink::interface_verloren(1));
    if (!motorsAnswer)
        rig.first->script = fake::silent();
    if (vanished) {
        // The node is gone: every write fails from now on.
        rig.first->gone = true;
        rig.first->writeFailures = -1;
    }
    rig.first->sent.clear();
    rig.first->attempted.clear();
    const std::uint32_t t = rig.clock.now;
    QCOMPARE(int(bxlink::motoren_aus_ohne_antwort(1)), notaus);
    const QList<QByteArray> offs {"M1a", "M2a", "M3a", "M4a"};
    QCOMPARE(rig.first->attempted, offs);
    QCOMPARE(rig.first->sent, vanished ? QList<QByteArray> {} : offs);
    QVERIFY(rig.clock.now - t <= 4 * (notaus_ms + 1));
}

// A read or write that fails is one failed exchange, unless the device is
// really gone: its node missing or another device's, the line hung up, or
// the driver saying the device is no more.
void TestLink::ioErrorIsOneFailedExchange_data()
{
    QTest::addColumn<bool>("onWrite");
    QTest::addColumn<int>("readsFirst"); // reads that succeed before the failure
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("nodeMissing");
    QTest::addColumn<bool>("otherDevice");
    QTest::addColumn<bool>("hungUp");
    QTest::addColumn<bool>("gone");
    QTest::newRow("EIO on the stale read") << false << 0 << EIO << false << false << false << false;
    QTest::newRow("EIO on the reply") << false << 1 << EIO << false << false << false << false;
    QTest::newRow("EIO on the write") << true << 0 << EIO << false << false << false << false;
    QTest::newRow("EIO, node gone") << false << 1 << EIO << true << false << false << true;
    QTest::newRow("EIO, node of another device") << false << 1 << EIO << false << true << false << true;
    QTest::newRow("EIO, hung up") << false << 1 << EIO << false << false << true << true;
    QTest::newRow("ENODEV") << false << 1 << ENODEV << false << false << false << true;
    QTest::newRow("ENXIO on the write") << true << 0 << ENXIO << false << false << false << true;
}

void TestLink::ioErrorIsOneFailedExchange()
{
    QFETCH(bool, onWrite);
    QFETCH(int, readsFirst);
    QFETCH(int, error);
    QFETCH(bool, nodeMissing);
    QFETCH(bool, otherDevice);
    QFETCH(bool, hungUp);
    QFETCH(bool, gone);
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->evidence = {error, nodeMissing, otherDevice, hungUp};
    if (onWrite)
        rig.first->writeFailures = 1;
    else
        rig.first->readFailures = 1;
    rig.first->readsBeforeFailure = readsFirst;
    QVERIFY(!eingang_lesen(1));
    QCOMPARE(bxlink::interface_verloren(1), gone);
    if (gone) {
        QCOMPARE(bxlink::verlust(1).grund, bxlink::Verlustgrund::verschwunden);
        return;
    }
    // The interface answers again, and the count of failures starts afresh.
    for (int i = 0; i < 2 * bxlink::verloren_nach; ++i) {
        QVERIFY(eingang_lesen(1));
        QCOMPARE(int(analog_lesen('Y')), 200);
    }
    QVERIFY(!bxlink::interface_verloren(1));
}

void TestLink::everyReadFailingGivesUpAfterThree()
{
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->readFailures = -1;
    for (int i = 1; i < bxlink::verloren_nach; ++i) {
        motor_setzen(1, 'r');
        QVERIFY(!bxlink::interface_verloren(1));
    }
    motor_setzen(1, 'r');
    QVERIFY(bxlink::interface_verloren(1));
    QCOMPARE(bxlink::verlust(1).grund, bxlink::Verlustgrund::schweigt);
    // The offs still go out; none is answered, since none can be read.
    rig.first->sent.clear();
    QCOMPARE(bxlink::motoren_aus_ohne_antwort(1), bxlink::Notaus::gesendet);
    QCOMPARE(rig.first->sent, (QList<QByteArray> {"M1a", "M2a", "M3a", "M4a"}));
}

// What one exchange asks of the port: one read that finds nothing stale,
// the write, one wait and one read. Each is a system call on a real line.
void TestLink::exchangeAsksThePortFourTimes_data()
{
    QTest::addColumn<char>("op");
    QTest::newRow("query") << 'E';
    QTest::newRow("analog") << 'A';
    QTest::newRow("motor") << 'M';
}

void TestLink::exchangeAsksThePortFourTimes()
{
    QFETCH(char, op);
    fake::Rig rig;
    oeffne(rig, 1);
    for (int round = 0; round < 3; ++round) {
        rig.first->reads = rig.first->writes = rig.first->waits = rig.first->clears = 0;
        if (op == 'E')
            QVERIFY(eingang_lesen(1));
        else if (op == 'A')
            QCOMPARE(int(analog_lesen('X')), 7);
        else
            motor_setzen(1, 'r');
        QCOMPARE(rig.first->writes, 1);
        QCOMPARE(rig.first->waits, 1);
        QCOMPARE(rig.first->reads, 2);
        QCOMPARE(rig.first->clears, 0);
    }
}

void TestLink::replyInPieces_data()
{
    QTest::addColumn<std::vector<Piece>>("reply");
    QTest::addColumn<bool>("expected");
    QTest::newRow("0O, then K") << std::vector<Piece> {{5, "0O"}, {9, "K"}} << true;
    QTest::newRow("0, O, K") << std::vector<Piece> {{3, "0"}, {6, "O"}, {9, "K"}} << true;
    QTest::newRow("0, then OKx") << std::vector<Piece> {{3, "0"}, {9, "OKx"}} << true;
    QTest::newRow("1O, then K") << std::vector<Piece> {{5, "1O"}, {9, "K"}} << false;
    QTest::newRow("0O, K too late") << std::vector<Piece> {{5, "0O"}, {1200, "K"}} << false;
}

void TestLink::replyInPieces()
{
    QFETCH(std::vector<Piece>, reply);
    QFETCH(bool, expected);
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->script = replyWith(reply);
    QCOMPARE(eingang_lesen(5), expected);
    // The next command finds nothing of it.
    rig.first->script = fake::healthy();
    QVERIFY(eingang_lesen(5));
    QVERIFY(rig.first->waiting().isEmpty());
}

// The bounds in force are the documented ones, and a test that scales them
// down gets exactly what it set.
void TestLink::boundsAreTheDocumentedOnes()
{
    const bxlink::Grenzen g = bxlink::grenzen();
    QCOMPARE(g.probe_grenze_ms, 2500u);
    QCOMPARE(g.antwort_grenze_ms, 1000u);
    QCOMPARE(g.ruhe_ms, 600u);
    QCOMPARE(g.ruhe_grenze_ms, 2000u);
    QCOMPARE(g.stumm_grenze_ms, 3000u);
    QCOMPARE(g.notaus_grenze_ms, 50u);

    struct Zurueck {
        ~Zurueck() { bxlink::grenzen_setzen({}); }
    } zurueck;
    bxlink::grenzen_setzen({250, 100, 60, 200, 300, 5});
    fake::Rig rig;
    oeffne(rig, 1);
    rig.first->script = fake::silent();
    const std::uint32_t t = rig.clock.now;
    QVERIFY(!eingang_lesen(1));
    // 100 ms for the reply, then 60 ms of quiet.
    QCOMPARE(rig.clock.now - t, 101u + 60u);
}

void TestLink::closedInstanceReturnsAtOnce()
{
    fake::Rig rig;
    rig.first->script = fake::healthy();
    const std::uint32_t t = rig.clock.now;
    QCOMPARE(int(analog_lesen('X')), 0);
    QVERIFY(!eingang_lesen(1));
    motor_setzen(1, 'r');
    QCOMPARE(bxlink::motoren_aus_ohne_antwort(1), bxlink::Notaus::nicht_gesendet);
    QVERIFY(rig.first->attempted.isEmpty());
    QCOMPARE(rig.clock.now, t);
    // Closing what is not open leaves the count alone.
    port_schliessen();
    port2_schliessen();
    QCOMPARE(anz_interfaces, 0);
    oeffne(rig, 1);
    port2_schliessen();
    QCOMPARE(anz_interfaces, 1);
    port_schliessen();
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
}

// Every fault mode of the simulator, from the probe on or from the middle
// of the second cycle, over the cycles a session runs (four motors, eight
// inputs, two analog values). Whatever the line does, the probe refuses it
// or the session goes on or the interface is given up, for the reason
// that fits; and where it goes on, no reading is ever another command's.
void TestLink::simulatorFaults_data()
{
    QTest::addColumn<int>("fault"); // sim::Fault
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("after");  // exchanges answered well before the fault
    QTest::addColumn<int>("probe");  // what port_oeffnen returns
    QTest::addColumn<int>("grund");  // bxlink::Verlustgrund at the end
    QTest::addColumn<int>("misses"); // readings a session that goes on may lose

    using F = sim::Fault;
    using G = bxlink::Verlustgrund;
    const int bound = int(antwort_ms);
    struct Zeile {
        const char *name;
        F fault;
        int delay;
        int probe;      // from the probe on
        int grundProbe; // from the probe on, once the probe has passed
        int grundMitte; // from mid-session
        int misses;
    };
    // A reply one command behind loses the probe's reply, and after it one
    // query's in every cycle: the one after the last motor's.
    const Zeile zeilen[] {
        {"silent", F::silent, 0, 2, 0, int(G::schweigt), 0},
        // A reply a byte short is one that never came in full.
        {"short", F::short_reply, 0, 2, 0, int(G::schweigt), 0},
        {"trailing", F::trailing, 0, 0, int(G::keiner), int(G::keiner), 0},
        {"stray", F::stray, 0, 2, 0, int(G::unsinn), 0},
        {"garbage", F::garbage, 0, 2, 0, int(G::unsinn), 0},
        {"slow under bound", F::slow, bound / 4, 0, int(G::keiner), int(G::keiner), 0},
        {"slow over bound", F::slow, bound + 150, 0, int(G::schweigt), int(G::schweigt), 0},
        {"hang-up", F::hang_up, 0, 2, 0, int(G::verschwunden), 0},
        {"flood", F::flood, 0, 2, 0, int(G::unsinn), 0},
        {"nul", F::nul, 0, 2, 0, int(G::unsinn), 0},
        {"long", F::long_reply, 0, 2, 0, int(G::unsinn), 0},
        {"spike", F::spike, bound * 3 / 2, 0, int(G::keiner), int(G::keiner), 20 * 14 / sim::Interface::spikeEvery},
        {"lag", F::lag, 0, 2, 0, int(G::keiner), -1},
    };
    for (const Zeile &z : zeilen) {
        QTest::addRow("probe, %s", z.name) << int(z.fault) << z.delay << 0 << z.probe << z.grundProbe << z.misses;
        // The fault begins in the second cycle, as a line that goes bad
        // during a session does.
        QTest::addRow("mid-session, %s", z.name) << int(z.fault) << z.delay << 20 << 0 << z.grundMitte << z.misses;
    }
}

void TestLink::simulatorFaults()
{
    QFETCH(int, fault);
    QFETCH(int, delay);
    QFETCH(int, after);
    QFETCH(int, probe);
    QFETCH(int, grund);
    QFETCH(int, misses);
    fake::Rig rig;
    rig.first->script = simulated(rig.first, sim::Fault(fault), after, delay);
    QCOMPARE(int(port_oeffnen(2)), probe);
    if (probe != 0) {
        // Refused: given back at once, and nothing but the probe was sent.
        QCOMPARE(anz_interfaces, 0);
        QCOMPARE(rig.first->open, false);
        QCOMPARE(rig.first->sent, QList<QByteArray> {"E2"});
        return;
    }
    QCOMPARE(anz_interfaces, 1);
    int missed = 0;
    int cycles = 0;
    for (; cycles < 20 && !bxlink::interface_verloren(1); ++cycles) {
        for (int i = 1; i <= 4; ++i)
            motor_setzen(std::uint8_t(i), 'r');
        for (int j = 1; j <= 8; ++j) {
            // Input 3 is closed, the rest open: true means open.
            const bool offen = eingang_lesen(std::uint8_t(j));
            if (misses >= 0)
                QVERIFY2(!offen || j != 3, qPrintable(QStringLiteral("E%1 in cycle %2").arg(j).arg(cycles)));
            missed += j != 3 && !offen;
        }
        const int x = analog_lesen('X');
        const int y = analog_lesen('Y');
        if (misses >= 0) {
            QVERIFY2(x == 42 || x == 0, qPrintable(QString::number(x)));
            QVERIFY2(y == 99 || y == 0, qPrintable(QString::number(y)));
        }
        missed += (x == 0) + (y == 0);
    }
    QCOMPARE(int(bxlink::verlust(1).grund), grund);
    QCOMPARE(bxlink::interface_verloren(1), grund != int(bxlink::Verlustgrund::keiner));
    if (grund == int(bxlink::Verlustgrund::keiner)) {
        QCOMPARE(cycles, 20);
        if (misses >= 0)
            QVERIFY2(missed <= misses, qPrintable(QString::number(missed)));
    } else {
        // Given up within a few cycles of the fault's start.
        QVERIFY2(cycles <= after / 14 + 2, qPrintable(QString::number(cycles)));
    }
    // However the line behaves, nothing piles up.
    QVERIFY(rig.first->waiting().size() <= bxlink::antwort_max_bytes + 4096);
    port_schliessen();
    QCOMPARE(anz_interfaces, 0);
}

QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"

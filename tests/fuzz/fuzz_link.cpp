// libFuzzer target: the link fed arbitrary reply bytes and timings through
// the fake port, driven by the session's own connect, cycle and disconnect.
// It checks that nothing crashes, every call returns within its bound, and
// the count of interfaces stays within 0..2.

#include "tests/support/fake_port.h"

#include "link/interface_link.h"
#include "session/sitzung.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Reads the fuzzer's bytes in order; zeros once they run out.
class Stream {
public:
    Stream(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) { }
    std::uint8_t next() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    bool done() const { return m_pos >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// Each command's reply: up to three pieces of up to seven bytes, each after
// a delay of up to about a second.
fake::Script fromStream(Stream &in)
{
    return [&in](const QByteArray &) {
        std::vector<fake::Piece> pieces;
        const int count = in.next() % 4;
        int delay = 0;
        for (int i = 0; i < count; ++i) {
            delay += in.next() * 4;
            QByteArray bytes;
            const int length = in.next() % 8;
            for (int k = 0; k < length; ++k)
                bytes.append(char(in.next()));
            pieces.push_back({delay, bytes});
        }
        return pieces;
    };
}

// Runs one call and checks it came back within `limit` ms of fake time.
template <typename F> void within(fake::Rig &rig, std::uint32_t limit, F call)
{
    const std::uint32_t before = rig.clock.now;
    call();
    check(rig.clock.now - before <= limit, "call returned within its bound");
    check(anz_interfaces >= 0 && anz_interfaces <= 2, "anz_interfaces within 0..2");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // The session's timer wants an application object, though no event
    // loop ever runs here.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Stream in(data, size);
    // Any start time, so the clock's wrap is covered too.
    std::uint32_t start = 0;
    for (int i = 0; i < 4; ++i)
        start = (start << 8) | in.next();
    fake::Rig rig(start);
    rig.first->script = fromStream(in);
    rig.second->script = fromStream(in);
    rig.first->openTakesMs = in.next();
    rig.second->openTakesMs = in.next();
    const bool zwei = in.next() & 1;
    anz_interfaces = 0;

    // The session's own connect, cycle and disconnect, on this thread.
    bxsession::Sitzung sitzung;
    bxsession::Auftrag auftrag;
    auftrag.zwei = zwei;
    const bxlink::Grenzen g = bxlink::grenzen();
    const std::uint32_t probe = 2 * (g.probe_grenze_ms + 1 + 255);
    // One exchange at its worst: the reply bound, then waiting for quiet.
    const std::uint32_t exchange = g.antwort_grenze_ms + 1 + g.ruhe_grenze_ms + 1;
    const std::uint32_t cycle = 28 * exchange;

    bool connected = false;
    QObject::connect(&sitzung, &bxsession::Sitzung::verbunden, [&connected] { connected = true; });
    within(rig, probe, [&] { sitzung.verbinden(auftrag); });
    check(connected == (anz_interfaces > 0), "connected exactly when interfaces are counted");
    if (!connected)
        return 0;

    // Poll cycles until the input runs out, as the timer would.
    using bxsession::Richtung;
    const Richtung richtungen[] = {Richtung::aus, Richtung::rechts, Richtung::links};
    for (int n = 0; n < 50 && !in.done(); ++n) {
        for (int i = 1; i <= 8; ++i)
            sitzung.richtung_setzen(i, richtungen[in.next() % 3], {});
        within(rig, cycle, [&] {
            const bxsession::Messung m = sitzung.abfrage();
            check(m.anz_interfaces == anz_interfaces, "the reading says how many interfaces");
            if (m.anz_interfaces < 2)
                check(m.analog[2] == 0 && m.analog[3] == 0, "no Z or T with one interface");
        });
        if (bxlink::interface_verloren(1) || bxlink::interface_verloren(2))
            break;
    }

    // Disconnect: the last cycle switches every motor off, then the ports close.
    within(rig, cycle + 8 * (g.notaus_grenze_ms + 1), [&] { sitzung.trennen(); });
    check(anz_interfaces == 0, "back to 0 after disconnecting");
    check(!sitzung.ist_verbunden(), "disconnected");
    return 0;
}

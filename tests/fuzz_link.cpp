// libFuzzer target: the link fed arbitrary reply bytes and timings through
// the fake port, driven in the window's calling order. It checks that
// nothing crashes, every call returns within its bound, and the count of
// interfaces stays within 0..2.

#include "fake_port.h"

#include <interface_link.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>

namespace {

// Reads the fuzzer's bytes in order; zeros once they run out.
class Stream {
public:
    Stream(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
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
template <typename F>
void within(fake::Rig &rig, std::uint32_t limit, F call)
{
    const std::uint32_t before = rig.clock.now;
    call();
    check(rig.clock.now - before <= limit, "call returned within its bound");
    check(anz_interfaces >= 0 && anz_interfaces <= 2, "anz_interfaces within 0..2");
}

} // namespace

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

    const std::uint32_t probe = bxlink::probe_grenze_ms + 1 + 255;
    const std::uint32_t exchange = 2 * bxlink::antwort_grenze_ms + 1;

    // Connect as the window does.
    std::uint8_t r = 0;
    within(rig, probe, [&] { r = port_oeffnen(2); });
    check(r <= 2, "open result 0..2");
    if (r != 0)
        return 0;
    if (zwei) {
        std::uint8_t r2 = 0;
        within(rig, probe, [&] { r2 = port2_oeffnen(3); });
        check(r2 <= 2, "open result 0..2");
        if (r2 != 0) {
            port_schliessen();
            check(anz_interfaces == 0, "back to 0 after a failed second open");
            return 0;
        }
    }

    // Poll cycles until the input runs out, as the timer would.
    const char richtungen[] = {'a', 'r', 'l'};
    for (int cycle = 0; cycle < 50 && !in.done(); ++cycle) {
        const int n = anz_interfaces;
        for (int i = 1; i <= 4 * n; ++i)
            within(rig, exchange, [&] { motor_setzen(std::uint8_t(i), richtungen[in.next() % 3]); });
        for (int j = 1; j <= 8 * n; ++j) {
            within(rig, exchange, [&] {
                const bool v = eingang_lesen(std::uint8_t(j));
                check(v == true || v == false, "input is true or false");
            });
        }
        for (char kanal : {'X', 'Y', 'Z', 'T'}) {
            within(rig, exchange, [&] {
                const int v = analog_lesen(kanal);
                check(v >= 0 && v <= 255, "reading 0..255");
            });
        }
        if (bxlink::interface_verloren(1) || bxlink::interface_verloren(2))
            break;
    }

    // Disconnect as the window does: every motor off, then close.
    const int n = anz_interfaces;
    for (int i = 1; i <= 4 * n; ++i)
        within(rig, exchange, [&] { motor_setzen(std::uint8_t(i), 'a'); });
    if (anz_interfaces == 2)
        port2_schliessen();
    port_schliessen();
    check(anz_interfaces == 0, "back to 0 after disconnecting");
    return 0;
}

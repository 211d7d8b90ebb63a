// libFuzzer target: the control socket's request parser fed arbitrary
// lines. It checks that nothing crashes, that a request it accepts holds
// only values within their fixed ranges, and that every reply it would
// write is one JSON object on one line.

#include "control/protokoll.h"

#include <QJsonDocument>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

void eine_zeile(const QByteArray &z)
{
    check(z.endsWith('\n') && z.indexOf('\n') == z.size() - 1, "one line");
    check(QJsonDocument::fromJson(z).isObject(), "a JSON object");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bxcontrol;
    const QByteArrayView zeile(reinterpret_cast<const char *>(data), qsizetype(size));
    const Gelesen g = lesen(zeile);
    if (!g.anfrage) {
        eine_zeile(fehler(g.fehler.id, g.fehler.code, g.fehler.text));
        return 0;
    }
    const Anfrage &a = *g.anfrage;
    switch (a.befehl) {
    case Befehl::motor:
        // By number, or by a name of bounded length for the model.
        check((a.nr >= 1 && a.nr <= 8) != !a.motor_name.isEmpty(), "motor number or name");
        check(a.motor_name.size() <= max_name && a.richtung_wort.size() <= max_name, "names bounded");
        check(bxsession::richtung_von(QLatin1Char(bxsession::buchstabe(a.richtung))) == a.richtung, "direction");
        break;
    case Befehl::motors:
        check(a.anz_gewuenscht >= 1 && a.anz_gewuenscht <= 8, "motors length");
        for (std::size_t i = std::size_t(a.anz_gewuenscht) + 1; i < a.wunsch.size(); ++i)
            check(!a.wunsch[i], "motors beyond the string");
        break;
    case Befehl::connect:
        check(a.port >= 1 && a.port <= 9 && a.port2 >= 0 && a.port2 <= 9, "port numbers");
        break;
    case Befehl::watchdog:
        check(a.ms == -1 || a.ms == 0 || (a.ms >= wachhund_min_ms && a.ms <= wachhund_max_ms), "watchdog");
        break;
    default:
        break;
    }
    eine_zeile(antwort(a.id));
    return 0;
}

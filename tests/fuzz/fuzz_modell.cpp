// libFuzzer target: the model file's reader fed arbitrary bytes. It checks
// that nothing crashes, that a model it accepts keeps every value within
// the file's rules, and that writing it and reading it back gives the same
// model again.

#include "session/modell_datei.h"

#include <cmath>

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

bool name_passt(const QString &name)
{
    return name.isEmpty() || (name.size() <= 2 * bxsession::modell_max_zeichen && !name.front().isSpace());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace bxsession;
    const QByteArray inhalt(reinterpret_cast<const char *>(data), qsizetype(size));
    const Modellergebnis e = modell_lesen(inhalt, QStringLiteral("fuzz.json"));
    if (const auto *f = std::get_if<Modellfehler>(&e)) {
        check(f->text.startsWith(QStringLiteral("Modell fuzz.json")), "the message names the file");
        return 0;
    }
    const Modell &m = std::get<Modell>(e);
    check(name_passt(m.name), "model name");
    for (int nr = 1; nr <= 8; ++nr) {
        const Motormodell &mm = m.motoren[std::size_t(nr)];
        check(name_passt(mm.name) && name_passt(mm.r) && name_passt(mm.l), "motor names");
        check(mm.r.isEmpty() || mm.r != mm.l, "two directions, two names");
        check(mm.stop_r >= 0 && mm.stop_r <= 16 && mm.stop_l >= 0 && mm.stop_l <= 16, "end switches");
        check(mm.max_s == 0 || (mm.max_s >= modell_min_s && mm.max_s <= modell_hoechst_s), "max_s");
    }
    for (int nr = 1; nr <= 16; ++nr)
        check(name_passt(m.eingaenge[std::size_t(nr)]), "input names");
    for (int i = 0; i < 4; ++i)
        for (const int roh : {0, 255}) {
            const double w = m.wert(i, roh);
            check(std::isfinite(w) && std::fabs(w) <= modell_max_wert, "scaled values within their bound");
        }
    const QByteArray geschrieben = modell_schreiben(m);
    const Modellergebnis wieder = modell_lesen(geschrieben, QStringLiteral("fuzz.json"));
    check(std::holds_alternative<Modell>(wieder), "what is written reads back");
    check(modell_schreiben(std::get<Modell>(wieder)) == geschrieben, "the same model again");
    return 0;
}

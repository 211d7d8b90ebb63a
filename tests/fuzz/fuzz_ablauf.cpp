// libFuzzer target: the sequence file's parser fed arbitrary bytes, with
// and without a model. It checks that nothing crashes, that a refusal
// names a line within the file, and that an accepted sequence holds only
// values within their ranges, with "wiederhole" last if at all, and reads
// back the same from the lines the editor writes for it.

#include "ablauf/ablaufdatei.h"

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

bxsession::Modell modell()
{
    bxsession::Modell m;
    m.motoren[1].name = QStringLiteral("Kabine");
    m.motoren[1].r = QStringLiteral("auf");
    m.motoren[1].l = QStringLiteral("ab");
    m.eingaenge[3] = QStringLiteral("oben");
    m.analog[0].name = QStringLiteral("Temperatur");
    return m;
}

void pruefen(const QByteArray &text, const bxsession::Modell &m)
{
    using bxablauf::Schritt;
    const bxablauf::Gelesen g = bxablauf::lesen(text, m);
    if (!g.ablauf) {
        check(!g.fehler.isEmpty(), "a refusal says why");
        check(g.zeile >= 0 && g.zeile <= text.count('\n') + 1, "the line is in the file");
        return;
    }
    const QList<Schritt> &s = g.ablauf->schritte;
    check(!s.isEmpty() && s.size() <= bxablauf::max_zeilen, "step count");
    QByteArray wieder;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const Schritt &x = s.at(i);
        check(x.zeile >= 1 && (i == 0 || x.zeile > s.at(i - 1).zeile), "lines in order");
        check(x.art != Schritt::Art::wiederhole || i == s.size() - 1, "wiederhole last");
        switch (x.art) {
        case Schritt::Art::warte:
            check(x.sekunden >= bxablauf::warte_min_s && x.sekunden <= bxablauf::warte_max_s, "wait");
            break;
        case Schritt::Art::warte_eingang:
            check(x.eingang >= 1 && x.eingang <= 16, "input");
            break;
        case Schritt::Art::warte_analog:
            check(x.analog >= 0 && x.analog <= 3, "analog");
            break;
        case Schritt::Art::wiederhole:
            check(x.runden >= 0 && x.runden <= bxablauf::max_runden, "rounds");
            break;
        case Schritt::Art::motoren:
            break;
        }
        if (x.art == Schritt::Art::warte_eingang || x.art == Schritt::Art::warte_analog)
            check(x.sekunden == 0 || (x.sekunden >= bxablauf::warte_min_s && x.sekunden <= bxablauf::warte_max_s),
                  "höchstens");
        wieder += bxablauf::zeile_von(x, m).toUtf8() + '\n';
    }
    const bxablauf::Gelesen w = bxablauf::lesen(wieder, m);
    check(w.ablauf && w.ablauf->schritte.size() == s.size(), "written lines read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), qsizetype(size));
    pruefen(text, {});
    pruefen(text, modell());
    return 0;
}

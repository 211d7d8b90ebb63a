/*
 * Turns one request line into an Anfrage, and writes replies and events as compact JSON lines.
 * lesen checks in order: the length, the JSON object, a string "cmd" found in the command table,
 * then that command's own fields, and gives back the first failure with the id where one was read.
 * The tables of commands, error codes with their German texts, events and error events serve both
 * the wire and the name lists. Replies add "id" and "ok" to the caller's fields; messwerte
 * flattens a cycle's readings into one object.
 */
#include "control/protokoll.h"

#include "session/konstanten.h"
#include "session/richtung.h"
#include "session/spalten.h"
#include "session/texte.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace bxcontrol {

namespace {

struct Name {
    const char *name;
    Befehl befehl;
};
constexpr Name befehle[] = {
    {"status", Befehl::status},
    {"motor", Befehl::motor},
    {"motors", Befehl::motors},
    {"read", Befehl::read},
    {"watch", Befehl::watch},
    {"connect", Befehl::connect},
    {"disconnect", Befehl::disconnect},
    {"watchdog", Befehl::watchdog},
    {"stop", Befehl::stop},
    {"model", Befehl::model},
    {"run", Befehl::run},
    {"pair", Befehl::pair},
};

// A JSON number that is a whole number within [von, bis]. JSON has no
// integer type of its own, so 2.0 counts as 2, but 2.5 and "2" do not.
std::optional<int> ganzzahl(const QJsonValue &v, int von, int bis)
{
    // QJsonValue holds every JSON number as a double. With [1, 8], 3.0 gives 3, 3.5 fails the
    // floor test, and NaN or infinity fail before the cast, so int(d) is always within range.
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::floor(d) || d < von || d > bis)
        return std::nullopt;
    return int(d);
}

QByteArray zeile(const QJsonObject &o)
{
    // Compact output has no line break inside, so the appended '\n' is the line's only end: one
    // object per line.
    QByteArray z = QJsonDocument(o).toJson(QJsonDocument::Compact);
    z.append('\n');
    return z;
}

// "scaled": optional, true or false.
bool skaliert_lesen(const QJsonObject &o, Anfrage &a)
{
    // A missing key leaves skaliert false and passes. Any other value sets it through toBool,
    // which gives false for a non-bool, and passes only when it is a bool.
    const QJsonValue v = o.value(QLatin1String("scaled"));
    if (v.isUndefined())
        return true;
    a.skaliert = v.toBool();
    return v.isBool();
}

// The id defaults to undefined, so a line rejected before its id is read gets a reply without
// "id".
Gelesen abgelehnt(Code code, const QString &text, const QJsonValue &id = QJsonValue(QJsonValue::Undefined))
{
    Gelesen g;
    g.fehler = {code, text, id};
    return g;
}

} // namespace

namespace {

// Every error code once: its name on the wire and what it tells a person.
struct Codeeintrag {
    Code code;
    const char *name;
    QString (*text)();
};
// Each text is made by a function when it is asked for. The order of this table is the order
// codenamen() gives.
const Codeeintrag codes[] = {
    {Code::bad_request, "bad_request", [] { return bxsession::text_keine_anfrage; }},
    {Code::unknown_cmd, "unknown_cmd", [] { return bxsession::text_unbekannter_befehl; }},
    {Code::too_long, "too_long", [] { return bxsession::zu_lang_text(max_zeile); }},
    {Code::bad_value, "bad_value", [] { return bxsession::text_ungueltiger_wert; }},
    {Code::not_connected, "not_connected", [] { return bxsession::text_nicht_verbunden; }},
    {Code::no_reading, "no_reading", [] { return bxsession::text_keine_messung; }},
    {Code::already_connected, "already_connected", [] { return bxsession::text_schon_verbunden; }},
    {Code::busy, "busy", [] { return bxsession::text_verbindung_im_gang; }},
    {Code::wrong_port, "wrong_port", [] { return text_von(bxsession::Fehler::falscher_port); }},
    {Code::no_answer, "no_answer", [] { return text_von(bxsession::Fehler::keine_antwort); }},
    {Code::same_ports, "same_ports", [] { return text_von(bxsession::Fehler::gleiche_ports); }},
    {Code::wrong_port2, "wrong_port2", [] { return text_von(bxsession::Fehler::falscher_port2); }},
    {Code::no_answer2, "no_answer2", [] { return text_von(bxsession::Fehler::keine_antwort2); }},
    {Code::interlock, "interlock", [] { return bxsession::text_endschalter; }},
    {Code::not_paired, "not_paired",
     [] { return QStringLiteral("Erst verbinden: den Code eingeben, den das Pult zeigt."); }},
    {Code::wrong_code, "wrong_code", [] { return QStringLiteral("Falscher Code."); }},
    {Code::locked, "locked",
     [] {
         return QStringLiteral("Nach %1 falschen Codes nimmt das Pult %2 Sekunden lang keinen Code an.")
             .arg(bxsession::kopplung_max_fehlversuche)
             .arg(bxsession::kopplung_sperre_ms / 1000);
     }},
};

// A linear search; nullptr for a code without an entry, which code_name and code_text turn into an
// empty string.
const Codeeintrag *eintrag(Code code)
{
    for (const Codeeintrag &e : codes)
        if (e.code == code)
            return &e;
    return nullptr;
}

// The events, and the error events that close a connection.
const char *const ereignisse[]
    = {"hello", "cycle", "motor", "stopped", "step", "sequence_end", "connected", "disconnected", "error"};
const char *const fehlerereignisse[] = {"too_many_clients", "not_allowed", "lease_expired", "pairing_timeout"};

template <typename Liste, typename Name> QStringList namen(const Liste &liste, Name name)
{
    QStringList n;
    for (const auto &e : liste)
        n << QString::fromLatin1(name(e));
    return n;
}

} // namespace

QString code_name(Code code)
{
    const Codeeintrag *e = eintrag(code);
    return e ? QString::fromLatin1(e->name) : QString();
}

QString code_text(Code code)
{
    const Codeeintrag *e = eintrag(code);
    return e ? e->text() : QString();
}

QStringList befehlsnamen()
{
    return namen(befehle, [](const Name &n) { return n.name; });
}

QStringList codenamen()
{
    return namen(codes, [](const Codeeintrag &e) { return e.name; });
}

QStringList ereignisnamen()
{
    return namen(ereignisse, [](const char *n) { return n; });
}

QStringList fehlerereignisnamen()
{
    return namen(fehlerereignisse, [](const char *n) { return n; });
}

QStringList ursachennamen()
{
    // The session's table: several stops by hand share one name.
    QStringList n;
    for (const bxsession::Ursachenwort &e : bxsession::ursachen())
        n << QString(e.name);
    // Keeps the first occurrence of each name, so the table's order holds.
    n.removeDuplicates();
    return n;
}

Code code_von(bxsession::Fehler f)
{
    using bxsession::Fehler;
    switch (f) {
    case Fehler::falscher_port:
        return Code::wrong_port;
    case Fehler::keine_antwort:
        return Code::no_answer;
    case Fehler::gleiche_ports:
        return Code::same_ports;
    case Fehler::falscher_port2:
        return Code::wrong_port2;
    case Fehler::keine_antwort2:
        return Code::no_answer2;
    case Fehler::schon_verbunden:
        return Code::already_connected;
    // halt and keiner have no code of their own and fall through to busy below.
    case Fehler::halt:
    case Fehler::keiner:
        break;
    }
    // The program is ending: as good as a disconnect under way.
    return Code::busy;
}

// The session's own text comes first, then the ending program's text for halt, and otherwise the
// text of the code code_von maps to.
QString text_von(bxsession::Fehler f)
{
    QString t = bxsession::fehlertext(f);
    if (!t.isEmpty())
        return t;
    if (f == bxsession::Fehler::halt)
        return bxsession::text_programm_endet;
    return code_text(code_von(f));
}

Gelesen lesen(QByteArrayView z)
{
    // The '\r' comes off before the length test, so 4096 bytes of JSON followed by CRLF still
    // pass.
    if (z.endsWith('\r'))
        z.chop(1);
    // Rejected before parsing, so the reply can carry no id.
    if (z.size() > max_zeile)
        return abgelehnt(Code::too_long, code_text(Code::too_long));
    QJsonParseError fehler;
    const QJsonDocument doc = QJsonDocument::fromJson(z.toByteArray(), &fehler);
    if (fehler.error != QJsonParseError::NoError || !doc.isObject())
        return abgelehnt(Code::bad_request, code_text(Code::bad_request));
    const QJsonObject o = doc.object();
    // The id is read before "cmd" is checked, so a bad_request for a missing command still echoes
    // it.
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue cmd = o.value(QLatin1String("cmd"));
    if (!cmd.isString())
        return abgelehnt(Code::bad_request, code_text(Code::bad_request), id);

    Anfrage a;
    a.id = id;
    const QString name = cmd.toString();
    bool bekannt = false;
    // The table's names are all distinct, so at most one entry matches, even though the loop does
    // not stop at the first.
    for (const Name &n : befehle) {
        if (name == QLatin1String(n.name)) {
            a.befehl = n.befehl;
            bekannt = true;
        }
    }
    if (!bekannt)
        return abgelehnt(Code::unknown_cmd, bxsession::unbekannter_befehl_text(name.left(40)), id);

    auto ungueltig = [&id](const QString &text) { return abgelehnt(Code::bad_value, text, id); };
    switch (a.befehl) {
    // The name is used only when "nr" is absent. With both, "nr" wins; with neither, the request
    // fails on "nr".
    case Befehl::motor: {
        // A motor by the model's name instead of its number.
        if (const QJsonValue name = o.value(QLatin1String("name"));
            !o.contains(QLatin1String("nr")) && !name.isUndefined()) {
            if (!name.isString() || name.toString().isEmpty() || name.toString().size() > max_name)
                return ungueltig(bxsession::name_text(QStringLiteral("name")));
            a.motor_name = name.toString();
        } else {
            const auto nr = ganzzahl(o.value(QLatin1String("nr")), 1, 8);
            if (!nr)
                return ungueltig(bxsession::ganzzahl_text(QStringLiteral("nr"), 1, 8));
            a.nr = *nr;
        }
        // A missing or non-string "dir" reads as empty and is refused. One character must be a
        // direction letter; two up to max_name characters are kept as a word; an unknown single
        // letter is refused too.
        const QString dir = o.value(QLatin1String("dir")).toString();
        const std::optional<bxsession::Richtung> richtung
            = dir.size() == 1 ? bxsession::richtung_von(dir.front()) : std::nullopt;
        // Longer words are the model's (or "rechts", "links", "aus"): the
        // caller resolves them.
        if (richtung)
            a.richtung = *richtung;
        else if (dir.size() > 1 && dir.size() <= max_name)
            a.richtung_wort = dir;
        else
            return ungueltig(bxsession::richtung_text());
        break;
    }
    case Befehl::motors: {
        // One character per motor; '-' leaves a motor as it is.
        const QString dirs = o.value(QLatin1String("dirs")).toString();
        // Between one and eight characters. The loop ends at the first character that is neither
        // '-' nor a direction.
        bool gut = !dirs.isEmpty() && dirs.size() <= 8;
        for (qsizetype i = 0; gut && i < dirs.size(); ++i) {
            if (dirs[i] == QLatin1Char('-'))
                continue;
            // Motor 1 is index 1. Three characters with '-' in the middle set wunsch[1] and
            // wunsch[3], leave wunsch[2] at its default, and give anz_gewuenscht 3.
            a.wunsch[std::size_t(i + 1)] = bxsession::richtung_von(dirs[i]);
            gut = a.wunsch[std::size_t(i + 1)].has_value();
        }
        if (!gut)
            return ungueltig(bxsession::richtungen_text());
        // Whether this count fits the motors present is checked later by richtungen_passen.
        a.anz_gewuenscht = int(dirs.size());
        break;
    }
    case Befehl::watch: {
        const QJsonValue on = o.value(QLatin1String("on"));
        if (!on.isBool())
            return ungueltig(bxsession::schalter_text());
        a.an = on.toBool();
        if (!skaliert_lesen(o, a))
            return ungueltig(bxsession::skaliert_text());
        break;
    }
    case Befehl::read: {
        // Without "name", messwert stays empty, which means all readings.
        if (const QJsonValue name = o.value(QLatin1String("name")); !name.isUndefined()) {
            if (!name.isString() || name.toString().isEmpty() || name.toString().size() > max_name)
                return ungueltig(bxsession::name_text(QStringLiteral("name")));
            a.messwert = name.toString();
        }
        if (!skaliert_lesen(o, a))
            return ungueltig(bxsession::skaliert_text());
        break;
    }
    case Befehl::connect: {
        const auto port = ganzzahl(o.value(QLatin1String("port")), 1, 9);
        if (!port)
            return ungueltig(bxsession::ganzzahl_text(QStringLiteral("port"), 1, 9));
        a.port = *port;
        // port2 is read only when the key is there; otherwise it stays 0 for one interface.
        if (o.contains(QLatin1String("port2"))) {
            const auto port2 = ganzzahl(o.value(QLatin1String("port2")), 1, 9);
            if (!port2)
                return ungueltig(bxsession::ganzzahl_text(QStringLiteral("port2"), 1, 9));
            a.port2 = *port2;
        }
        break;
    }
    case Befehl::watchdog: {
        const auto ms = ganzzahl(o.value(QLatin1String("ms")), wachhund_aus, wachhund_max_ms);
        // The range runs from -1 (off) to 60000; 0 acts when the connection ends, and 1 to 49 are
        // refused. A request with 30 ms fails here, one with 50 passes.
        if (!ms || (*ms > 0 && *ms < wachhund_min_ms))
            return ungueltig(bxsession::wachhund_text(wachhund_min_ms, wachhund_max_ms));
        a.ms = *ms;
        break;
    }
    case Befehl::run: {
        const QJsonValue text = o.value(QLatin1String("sequence"));
        // Only the type is checked; the sequence text is read against the model later.
        if (!text.isString())
            return ungueltig(QStringLiteral("Ungültiger Wert: \"sequence\" muss der Text eines Ablaufs sein."));
        a.ablauf = text.toString();
        break;
    }
    case Befehl::pair: {
        const QJsonValue code = o.value(QLatin1String("code"));
        // An empty code passes here; only its type and its length of at most max_code characters
        // are checked.
        if (!code.isString() || code.toString().size() > max_code)
            return ungueltig(QStringLiteral("Ungültiger Wert: \"code\" ist der Code als Text, etwa \"123456\"."));
        a.code = code.toString();
        break;
    }
    case Befehl::status:
    case Befehl::disconnect:
    case Befehl::stop:
    case Befehl::model:
        break;
    }
    // fehler stays at its default; the caller tells success by anfrage having a value.
    Gelesen g;
    g.anfrage = a;
    return g;
}

bool motor_passt(int nr, int anz_motoren)
{
    // With 4 motors, nr 5 does not fit.
    return nr >= 1 && nr <= anz_motoren;
}

bool richtungen_passen(const Anfrage &a, int anz_motoren)
{
    // Eight letters on an interface with 4 motors pass lesen but fail here.
    return a.anz_gewuenscht >= 1 && a.anz_gewuenscht <= anz_motoren;
}

QByteArray antwort(const QJsonValue &id, QJsonObject felder)
{
    // "id" and "ok" go in after the caller's fields, so they replace any keys of those names the
    // caller passed.
    if (!id.isUndefined())
        felder.insert(QLatin1String("id"), id);
    felder.insert(QLatin1String("ok"), true);
    return zeile(felder);
}

QByteArray fehler(const QJsonValue &id, Code code, const QString &text, const QString &detail)
{
    QJsonObject o;
    if (!id.isUndefined())
        o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("ok"), false);
    o.insert(QLatin1String("error"), code_name(code));
    // An empty text takes the code's own text from the table, e.g. fehler(id, Code::busy) carries
    // the busy message.
    o.insert(QLatin1String("message"), text.isEmpty() ? code_text(code) : text);
    if (!detail.isEmpty())
        o.insert(QLatin1String("detail"), detail);
    return zeile(o);
}

QByteArray fehler(const QJsonValue &id, const QString &code, const QString &text)
{
    QJsonObject o;
    if (!id.isUndefined())
        o.insert(QLatin1String("id"), id);
    o.insert(QLatin1String("ok"), false);
    // The error name is free text here, as a stop cause gives it, rather than one from the code
    // table.
    o.insert(QLatin1String("error"), code);
    o.insert(QLatin1String("message"), text);
    return zeile(o);
}

QByteArray ereignis(const QString &name, QJsonObject felder)
{
    // "event" is set last, so it replaces any field of that name.
    felder.insert(QLatin1String("event"), name);
    return zeile(felder);
}

QByteArray hallo(const QString &version)
{
    return ereignis(QStringLiteral("hello"),
                    {{QLatin1String("program"), QStringLiteral("bautrix-usb")},
                     {QLatin1String("version"), version},
                     {QLatin1String("protocol"), protokoll_version}});
}

QJsonObject messwerte(const bxsession::Messung &m)
{
    QJsonObject o;
    // Milliseconds as the recording writes them: three decimals, exactly.
    o.insert(QLatin1String("t"), double(m.zeit_ms) / 1000.0);
    // The number of inputs follows anz_interfaces; an input not valid in this cycle is null.
    for (int j = 0; j < bxsession::anz_eingaenge(m.anz_interfaces); ++j) {
        const auto i = std::size_t(j);
        o.insert(bxsession::eingangsname(j),
                 m.eingang_gueltig[i] ? QJsonValue(m.geschlossen(i) ? 1 : 0) : QJsonValue(QJsonValue::Null));
    }
    for (int k = 0; k < bxsession::anz_analog(m.anz_interfaces); ++k) {
        const auto i = std::size_t(k);
        o.insert(bxsession::analogname(k),
                 m.analog_gueltig[i] ? QJsonValue(int(m.analog[i])) : QJsonValue(QJsonValue::Null));
    }
    // What the cycle sent, as status gives the directions ("rlaa").
    o.insert(QLatin1String("motors"), bxsession::buchstaben(m.motoren, bxsession::anz_motoren(m.anz_interfaces)));
    return o;
}

QJsonObject messwerte(const bxsession::Messung &m, const bxsession::Modell &modell)
{
    QJsonObject o = messwerte(m);
    // "units" is always added, even empty when the model scales no analog value; values it does
    // not scale are left out.
    QJsonObject einheiten;
    for (int k = 0; k < bxsession::anz_analog(m.anz_interfaces); ++k) {
        const auto i = std::size_t(k);
        const bxsession::Analogmodell &a = modell.analog[i];
        if (!a.skaliert)
            continue;
        QJsonObject e {{QLatin1String("value"),
                        m.analog_gueltig[i] ? QJsonValue(modell.wert(k, m.analog[i])) : QJsonValue(QJsonValue::Null)}};
        if (!a.einheit.isEmpty())
            e.insert(QLatin1String("unit"), a.einheit);
        einheiten.insert(bxsession::analogname(k), e);
    }
    o.insert(QLatin1String("units"), einheiten);
    return o;
}

QString grund_name(bxsession::Verlustgrund grund)
{
    switch (grund) {
    case bxsession::Verlustgrund::verschwunden:
        return QStringLiteral("vanished");
    case bxsession::Verlustgrund::unsinn:
        return QStringLiteral("garbage");
    case bxsession::Verlustgrund::schweigt:
    case bxsession::Verlustgrund::keiner:
        break;
    }
    // schweigt and keiner are both reported as "silent".
    return QStringLiteral("silent");
}

QJsonObject verloren(const bxsession::Verlorenes &v)
{
    return {{QLatin1String("interface"), v.instanz},
            {QLatin1String("port"), v.pnr},
            {QLatin1String("device"), v.geraet},
            {QLatin1String("reason"), grund_name(v.verlust.grund)}};
}

QString ursache_name(bxsession::Ursache ursache)
{
    // The name comes from the session's table of causes, the same table ursachennamen() lists.
    return bxsession::ursache_eintrag(ursache).name;
}

} // namespace bxcontrol

/*
 * Turns a model file's bytes into a Modell, or into one sentence naming the first broken rule, and
 * turns a Modell back into such a file. modell_laden reads the file within modell_max_bytes and
 * hands the bytes to modell_lesen. modell_lesen checks size, encoding, JSON syntax and duplicate
 * keys on the raw text, then aus_objekt walks name, motors, inputs and analog through the per-item
 * readers. Every check returns a Fehler made by a Pruefer and stops at the first one.
 * modell_uebernehmen writes the model with modell_schreiben and reads it back through modell_lesen
 * before setting it on the session and storing it at modell_ablage.
 */
#include "session/modell_datei.h"
#include "session/dateiinhalt.h"

#include "session/sitzung.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cmath>
#include <optional>
#include <vector>

namespace bxsession {

namespace {

// Thrown nowhere: each check returns its sentence, the first one found wins.
using Fehler = std::optional<QString>;

// Carries the file's name so that every sentence begins "Modell <datei>": ganz for a rule of the
// whole file, bei for a rule broken at a dotted key path such as "motors.2.max_s".
class Pruefer {
public:
    explicit Pruefer(const QString &datei) : datei_(datei) { }

    QString ganz(const QString &regel) const { return QStringLiteral("Modell %1: %2").arg(datei_, regel); }
    QString bei(const QString &schluessel, const QString &regel) const
    {
        return QStringLiteral("Modell %1, %2: %3").arg(datei_, schluessel, regel);
    }

private:
    QString datei_;
};

QString liste(const QStringList &namen)
{
    return namen.join(QStringLiteral(", "));
}

// A JSON string's text between its quotes, escapes resolved. Qt has already
// found the whole text valid, so the string is well formed.
QString schluessel_text(const QByteArray &roh)
{
    if (!roh.contains('\\'))
        return QString::fromUtf8(roh);
    // Wrapping the raw text in quotes and an array lets Qt's own parser resolve the escapes, so a
    // raw a\"b comes back as a"b.
    const QJsonDocument d = QJsonDocument::fromJson('[' + ('"' + roh + '"') + ']');
    return d.array().at(0).toString();
}

// Qt keeps one of two equal keys in an object without a word; a file that
// says the same thing twice is refused instead, with the path of the key.
// `text` is valid JSON, walked without recursion.
Fehler doppelte_schluessel(const QByteArray &text, const Pruefer &p)
{
    // One open object or array. pfad is its dotted path, schluessel the keys seen in it so far,
    // schluessel_erwartet is true right after '{' or ',' in an object, and letzter is the last
    // key, which names a container opened under it.
    struct Ebene {
        bool objekt = false;
        QString pfad;
        QStringList schluessel;
        bool schluessel_erwartet = false;
        QString letzter;
    };
    std::vector<Ebene> stapel;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text.at(i);
        // The inner loop runs to the closing quote and steps over the character after each
        // backslash, so an escaped quote does not end the string; braces and commas inside any
        // string, key or value, are never seen by the outer loop.
        if (c == '"') {
            const qsizetype anfang = i + 1;
            for (++i; i < n && text.at(i) != '"'; ++i)
                if (text.at(i) == '\\')
                    ++i;
            // Only a string right after '{' or ',' in an object is a key; clearing the flag keeps
            // the value string after the colon from being taken as another key.
            if (!stapel.empty() && stapel.back().objekt && stapel.back().schluessel_erwartet) {
                Ebene &e = stapel.back();
                const QString s = schluessel_text(text.mid(anfang, i - anfang));
                const QString pfad = e.pfad.isEmpty() ? s : e.pfad + QLatin1Char('.') + s;
                if (e.schluessel.contains(s))
                    return p.bei(pfad, QStringLiteral("steht zweimal in derselben Ebene"));
                e.schluessel << s;
                e.letzter = s;
                e.schluessel_erwartet = false;
            }
        } else if (c == '{' || c == '[') {
            QString pfad;
            if (!stapel.empty()) {
                const Ebene &e = stapel.back();
                // A container under an object key takes that key onto the path
                // ({"motors":{"1":{…}}} gives "motors", then "motors.1"); one inside an array
                // keeps the array's path, so array items carry no index.
                pfad = e.objekt ? (e.pfad.isEmpty() ? e.letzter : e.pfad + QLatin1Char('.') + e.letzter) : e.pfad;
            }
            // Fields in order objekt, pfad, schluessel, schluessel_erwartet, letzter: a new object
            // expects a key at once.
            stapel.push_back({c == '{', pfad, {}, c == '{', {}});
        } else if (c == '}' || c == ']') {
            if (!stapel.empty())
                stapel.pop_back();
        } else if (c == ',') {
            // A comma in an array changes nothing here; only an object then expects a key.
            if (!stapel.empty() && stapel.back().objekt)
                stapel.back().schluessel_erwartet = true;
        }
    }
    return std::nullopt;
}

// "E3", "M1", "EX", "7": what the program's own codes look like, in any case.
bool sieht_aus_wie_code(const QString &name)
{
    // An optional E or M followed by digits, or EX, EY, EZ, ET, in any case: "e3", "m12", "7" and
    // "et" match, while "E" alone and "Motor 2" do not.
    static const QRegularExpression code(QStringLiteral("^(?:[EM]?[0-9]+|E[XYZT])$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return code.match(name).hasMatch();
}

// The rules every name, direction's name and unit shares: 1 to 32
// characters, no control characters, no blank at either end (nobody could
// type it back on a command line).
Fehler text_pruefen(const QJsonValue &wert, const QString &schluessel, const Pruefer &p)
{
    if (!wert.isString())
        return p.bei(schluessel, QStringLiteral("muss ein Text sein"));
    const QString s = wert.toString();
    // Length is counted in code points, so a character outside the Basic Multilingual Plane counts
    // once and not as two UTF-16 units.
    const auto zeichen = s.toUcs4();
    if (zeichen.isEmpty() || zeichen.size() > modell_max_zeichen)
        return p.bei(schluessel, QStringLiteral("muss 1 bis %1 Zeichen lang sein").arg(modell_max_zeichen));
    // Invisible format characters (a byte order mark, zero-width joiners)
    // make two names look alike, and Qt's JSON reader drops a leading byte
    // order mark from a string, so such a name would not read back as it
    // was written.
    for (const char32_t z : zeichen)
        if (QChar::category(z) == QChar::Other_Control || QChar::category(z) == QChar::Other_Format
            || QChar::category(z) == QChar::Separator_Line || QChar::category(z) == QChar::Separator_Paragraph)
            return p.bei(schluessel, QStringLiteral("darf keine Steuerzeichen enthalten"));
    // The string is not empty here, since a length of zero was refused above.
    if (s.front().isSpace() || s.back().isSpace())
        return p.bei(schluessel, QStringLiteral("darf nicht mit einem Leerzeichen beginnen oder enden"));
    return std::nullopt;
}

Fehler name_pruefen(const QJsonValue &wert, const QString &schluessel, const Pruefer &p)
{
    if (auto f = text_pruefen(wert, schluessel, p))
        return f;
    // A name spelled like a code could not be told apart from that code where a person types
    // either one.
    if (sieht_aus_wie_code(wert.toString()))
        return p.bei(schluessel,
                     QStringLiteral("„%1“ sieht aus wie ein Code (E3, M1, EX); ein Name muss anders lauten")
                         .arg(wert.toString()));
    return std::nullopt;
}

// The first key, in the object's own key order, that is not in erlaubt; at the top level pfad is
// empty and the key stands alone in the sentence.
Fehler nur_bekannte(const QJsonObject &o, const QString &pfad, const QStringList &erlaubt, const Pruefer &p)
{
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!erlaubt.contains(it.key()))
            return p.bei(pfad.isEmpty() ? it.key() : pfad + QLatin1Char('.') + it.key(),
                         QStringLiteral("unbekannter Schlüssel; erlaubt sind %1").arg(liste(erlaubt)));
    return std::nullopt;
}

// The keys "1" to "bis" as text; "0", "01" or "9" under motors are unknown keys.
QStringList nummern(int bis)
{
    QStringList l;
    for (int i = 1; i <= bis; ++i)
        l << QString::number(i);
    return l;
}

// Names of one kind must differ: the first key that repeats an earlier name.
struct Namensraum {
    QStringList namen;
    QStringList schluessel;

    // Compares case-sensitively; a repeat is refused with the key that first had the name, e.g.
    // "„oben“ heißt schon inputs.3".
    Fehler aufnehmen(const QString &name, const QString &wo, const Pruefer &p)
    {
        const auto i = namen.indexOf(name);
        if (i >= 0)
            return p.bei(
                wo, QStringLiteral("„%1“ heißt schon %2; Namen müssen verschieden sein").arg(name, schluessel.at(i)));
        namen << name;
        schluessel << wo;
        return std::nullopt;
    }
};

Fehler richtung_pruefen(const QJsonValue &wert, const QString &schluessel, const Pruefer &p)
{
    if (auto f = text_pruefen(wert, schluessel, p))
        return f;
    // A direction's name may not be a word that a direction is already typed as, in any case:
    // "Auf" passes, "R" or "Links" is refused.
    static const QStringList vergeben {QStringLiteral("a"),   QStringLiteral("r"),      QStringLiteral("l"),
                                       QStringLiteral("aus"), QStringLiteral("rechts"), QStringLiteral("links")};
    if (vergeben.contains(wert.toString(), Qt::CaseInsensitive))
        return p.bei(schluessel,
                     QStringLiteral("„%1“ ist schon eine Richtung (a, r, l, aus, rechts, links)").arg(wert.toString()));
    return std::nullopt;
}

std::optional<int> eingang_code(const QJsonValue &wert)
{
    // Only a capital E and 1 to 16 without a leading zero: "E0", "E17", "e3" and "E03" are all
    // refused.
    static const QRegularExpression code(QStringLiteral("^E([1-9]|1[0-6])$"));
    const auto m = code.match(wert.toString());
    if (!wert.isString() || !m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

Fehler motor_lesen(const QJsonValue &wert, const QString &pfad, Motormodell &m, const Pruefer &p)
{
    if (!wert.isObject())
        return p.bei(pfad, QStringLiteral("muss ein Objekt sein"));
    const QJsonObject o = wert.toObject();
    const auto unter = [&pfad](const char *k) { return pfad + QLatin1Char('.') + QLatin1String(k); };
    if (auto f = nur_bekannte(o, pfad,
                              {QStringLiteral("name"), QStringLiteral("r"), QStringLiteral("l"),
                               QStringLiteral("stop_r"), QStringLiteral("stop_l"), QStringLiteral("max_s")},
                              p))
        return f;
    if (o.contains(QLatin1String("name"))) {
        if (auto f = name_pruefen(o.value(QLatin1String("name")), unter("name"), p))
            return f;
        m.name = o.value(QLatin1String("name")).toString();
    }
    if (o.contains(QLatin1String("r"))) {
        if (auto f = richtung_pruefen(o.value(QLatin1String("r")), unter("r"), p))
            return f;
        m.r = o.value(QLatin1String("r")).toString();
    }
    if (o.contains(QLatin1String("l"))) {
        if (auto f = richtung_pruefen(o.value(QLatin1String("l")), unter("l"), p))
            return f;
        m.l = o.value(QLatin1String("l")).toString();
        // r is read before l, whatever the order in the file; l is at least one character here, so
        // an absent r, which is empty, never equals it.
        if (m.l == m.r)
            return p.bei(unter("l"), QStringLiteral("„%1“ heißt schon die Richtung r").arg(m.l));
    }
    for (const char *k : {"stop_r", "stop_l"}) {
        if (!o.contains(QLatin1String(k)))
            continue;
        const auto nr = eingang_code(o.value(QLatin1String(k)));
        if (!nr)
            return p.bei(unter(k), QStringLiteral("muss ein Eingang als Code sein, „E1“ bis „E16“"));
        (k[5] == 'r' ? m.stop_r : m.stop_l) = *nr;
    }
    if (o.contains(QLatin1String("max_s"))) {
        const QJsonValue v = o.value(QLatin1String("max_s"));
        const double s = v.toDouble();
        // Both bounds are inclusive: 0.1 and 3600 pass, 0 and 3600.5 are refused.
        if (!v.isDouble() || !std::isfinite(s) || s < modell_min_s || s > modell_hoechst_s)
            return p.bei(unter("max_s"), QStringLiteral("muss eine Zahl von 0.1 bis 3600 (Sekunden) sein"));
        m.max_s = s;
    }
    return std::nullopt;
}

Fehler analog_lesen(const QJsonValue &wert, const QString &pfad, Analogmodell &a, const Pruefer &p)
{
    if (!wert.isObject())
        return p.bei(pfad, QStringLiteral("muss ein Objekt sein"));
    const QJsonObject o = wert.toObject();
    const auto unter = [&pfad](const char *k) { return pfad + QLatin1Char('.') + QLatin1String(k); };
    if (auto f = nur_bekannte(
            o, pfad,
            {QStringLiteral("name"), QStringLiteral("unit"), QStringLiteral("scale"), QStringLiteral("offset")}, p))
        return f;
    if (o.contains(QLatin1String("name"))) {
        if (auto f = name_pruefen(o.value(QLatin1String("name")), unter("name"), p))
            return f;
        a.name = o.value(QLatin1String("name")).toString();
    }
    if (o.contains(QLatin1String("unit"))) {
        if (auto f = text_pruefen(o.value(QLatin1String("unit")), unter("unit"), p))
            return f;
        a.einheit = o.value(QLatin1String("unit")).toString();
    }
    for (const char *k : {"scale", "offset"}) {
        if (!o.contains(QLatin1String(k)))
            continue;
        const QJsonValue v = o.value(QLatin1String(k));
        if (!v.isDouble() || !std::isfinite(v.toDouble()))
            return p.bei(unter(k), QStringLiteral("muss eine Zahl sein"));
        (k[0] == 's' ? a.skala : a.versatz) = v.toDouble();
        a.skaliert = true;
    }
    // The value is linear in the raw reading: its ends, at 0 and 255, bound
    // all of it.
    const QString grenze = QString::number(modell_max_wert, 'f', 0);
    // Runs even when neither key was given; the defaults 1 and 0 give 0 and 255 and pass. With
    // scale 4000000 and offset 0, 255 × 4000000 = 1.02e9 is above 1e9 and is refused.
    if (!(std::fabs(a.versatz) <= modell_max_wert))
        return p.bei(unter("offset"), QStringLiteral("muss eine Zahl von -%1 bis %1 sein").arg(grenze));
    if (!(std::fabs(255 * a.skala + a.versatz) <= modell_max_wert))
        return p.bei(unter(o.contains(QLatin1String("scale")) ? "scale" : "offset"),
                     QStringLiteral("ist zu groß: Rohwert × scale + offset muss für jeden Rohwert von 0 bis 255 "
                                    "zwischen -%1 und %1 liegen")
                         .arg(grenze));
    return std::nullopt;
}

Modellergebnis aus_objekt(const QJsonObject &wurzel, const Pruefer &p)
{
    Modell m;
    // Wraps a sentence as the failing alternative of the result.
    const auto falsch = [](QString text) { return Modellergebnis(Modellfehler {std::move(text)}); };
    if (auto f = nur_bekannte(
            wurzel, {},
            {QStringLiteral("name"), QStringLiteral("motors"), QStringLiteral("inputs"), QStringLiteral("analog")}, p))
        return falsch(*f);
    if (wurzel.contains(QLatin1String("name"))) {
        if (auto f = name_pruefen(wurzel.value(QLatin1String("name")), QStringLiteral("name"), p))
            return falsch(*f);
        m.name = wurzel.value(QLatin1String("name")).toString();
    }
    if (wurzel.contains(QLatin1String("motors"))) {
        const QJsonValue v = wurzel.value(QLatin1String("motors"));
        if (!v.isObject())
            return falsch(p.bei(QStringLiteral("motors"), QStringLiteral("muss ein Objekt sein")));
        const QJsonObject o = v.toObject();
        if (auto f = nur_bekannte(o, QStringLiteral("motors"), nummern(8), p))
            return falsch(*f);
        Namensraum namen;
        for (int nr = 1; nr <= 8; ++nr) {
            const QString pfad = QStringLiteral("motors.%1").arg(nr);
            // Motors are read in number order, not file order, so the first error reported is the
            // lowest motor's, and a name clash is reported at the higher number.
            if (!o.contains(QString::number(nr)))
                continue;
            auto &motor = m.motoren[std::size_t(nr)];
            if (auto f = motor_lesen(o.value(QString::number(nr)), pfad, motor, p))
                return falsch(*f);
            // Only named motors enter their namespace, which is kept apart from the one for inputs
            // and analog values.
            if (!motor.name.isEmpty())
                if (auto f = namen.aufnehmen(motor.name, pfad + QStringLiteral(".name"), p))
                    return falsch(*f);
        }
    }
    // Inputs and analog values are both what `read` names, so they share one
    // set of names.
    Namensraum messwerte;
    if (wurzel.contains(QLatin1String("inputs"))) {
        const QJsonValue v = wurzel.value(QLatin1String("inputs"));
        if (!v.isObject())
            return falsch(p.bei(QStringLiteral("inputs"), QStringLiteral("muss ein Objekt sein")));
        const QJsonObject o = v.toObject();
        if (auto f = nur_bekannte(o, QStringLiteral("inputs"), nummern(16), p))
            return falsch(*f);
        for (int nr = 1; nr <= 16; ++nr) {
            const QString pfad = QStringLiteral("inputs.%1").arg(nr);
            if (!o.contains(QString::number(nr)))
                continue;
            if (auto f = name_pruefen(o.value(QString::number(nr)), pfad, p))
                return falsch(*f);
            m.eingaenge[std::size_t(nr)] = o.value(QString::number(nr)).toString();
            // Inputs are recorded before analog values, so a clash between an input's name and an
            // analog value's name is reported at the analog key.
            if (auto f = messwerte.aufnehmen(m.eingaenge[std::size_t(nr)], pfad, p))
                return falsch(*f);
        }
    }
    if (wurzel.contains(QLatin1String("analog"))) {
        const QJsonValue v = wurzel.value(QLatin1String("analog"));
        if (!v.isObject())
            return falsch(p.bei(QStringLiteral("analog"), QStringLiteral("muss ein Objekt sein")));
        const QJsonObject o = v.toObject();
        QStringList codes;
        for (const char *c : analog_codes)
            codes << QLatin1String(c);
        if (auto f = nur_bekannte(o, QStringLiteral("analog"), codes, p))
            return falsch(*f);
        for (std::size_t i = 0; i < analog_codes.size(); ++i) {
            // i is the position in analog_codes and in m.analog alike: EX is 0, EY 1, EZ 2, ET 3.
            const QString pfad = QStringLiteral("analog.") + codes.at(qsizetype(i));
            if (!o.contains(codes.at(qsizetype(i))))
                continue;
            auto &a = m.analog[i];
            if (auto f = analog_lesen(o.value(codes.at(qsizetype(i))), pfad, a, p))
                return falsch(*f);
            if (!a.name.isEmpty())
                if (auto f = messwerte.aufnehmen(a.name, pfad + QStringLiteral(".name"), p))
                    return falsch(*f);
        }
    }
    return m;
}

} // namespace

Modellergebnis modell_lesen(const QByteArray &inhalt, const QString &datei)
{
    const Pruefer p(datei);
    const auto falsch = [](QString text) { return Modellergebnis(Modellfehler {std::move(text)}); };
    // The size is checked before any decoding; the sentence states the limit, not the file's size.
    if (inhalt.size() > modell_max_bytes)
        return falsch(p.ganz(QStringLiteral("größer als 64 KiB (%1 Bytes)").arg(modell_max_bytes)));
    QByteArray text = inhalt;
    // Some editors begin a UTF-8 file with a byte order mark.
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    // Only the decoder's error flag is used. A NUL byte is valid UTF-8, so it is refused
    // separately.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString dekodiert = utf8(text);
    if (utf8.hasError() || text.contains('\0'))
        return falsch(p.ganz(QStringLiteral("kein gültiges UTF-8")));
    Q_UNUSED(dekodiert)
    QJsonParseError fehler {};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &fehler);
    // The offset counts from the text with any byte order mark removed, so it can be three less
    // than in the file.
    if (fehler.error != QJsonParseError::NoError)
        return falsch(p.ganz(QStringLiteral("kein gültiges JSON (Fehler nahe Byte %1)").arg(fehler.offset)));
    if (!doc.isObject())
        return falsch(p.ganz(QStringLiteral("muss ein JSON-Objekt sein")));
    // The raw scan runs only after Qt has accepted the text, which schluessel_text relies on to
    // find every string well formed.
    if (auto f = doppelte_schluessel(text, p))
        return falsch(*f);
    return aus_objekt(doc.object(), p);
}

Modellergebnis modell_laden(const QString &pfad)
{
    const Pruefer p(pfad);
    // A failed read comes back as a sentence in d.fehler, which is prefixed with the file's name
    // like every other rule.
    const Dateiinhalt d = dateiinhalt(pfad, modell_max_bytes);
    if (!d.fehler.isEmpty())
        return Modellergebnis(Modellfehler {p.ganz(d.fehler)});
    return modell_lesen(d.bytes, pfad);
}

// Only what is set is written: an empty name, a stop of 0, a max_s of 0 and a motor or analog
// value with nothing set are left out, so an empty model gives an object with no keys.
QByteArray modell_schreiben(const Modell &modell)
{
    QJsonObject wurzel;
    if (!modell.name.isEmpty())
        wurzel.insert(QLatin1String("name"), modell.name);
    QJsonObject motoren;
    for (int nr = 1; nr <= 8; ++nr) {
        const auto &m = modell.motoren[std::size_t(nr)];
        QJsonObject o;
        if (!m.name.isEmpty())
            o.insert(QLatin1String("name"), m.name);
        if (!m.r.isEmpty())
            o.insert(QLatin1String("r"), m.r);
        if (!m.l.isEmpty())
            o.insert(QLatin1String("l"), m.l);
        if (m.stop_r)
            o.insert(QLatin1String("stop_r"), QStringLiteral("E%1").arg(m.stop_r));
        if (m.stop_l)
            o.insert(QLatin1String("stop_l"), QStringLiteral("E%1").arg(m.stop_l));
        if (m.max_s > 0)
            o.insert(QLatin1String("max_s"), m.max_s);
        if (!o.isEmpty())
            motoren.insert(QString::number(nr), o);
    }
    if (!motoren.isEmpty())
        wurzel.insert(QLatin1String("motors"), motoren);
    QJsonObject eingaenge;
    for (int nr = 1; nr <= 16; ++nr)
        if (!modell.eingaenge[std::size_t(nr)].isEmpty())
            eingaenge.insert(QString::number(nr), modell.eingaenge[std::size_t(nr)]);
    if (!eingaenge.isEmpty())
        wurzel.insert(QLatin1String("inputs"), eingaenge);
    QJsonObject analog;
    for (std::size_t i = 0; i < analog_codes.size(); ++i) {
        const auto &a = modell.analog[i];
        QJsonObject o;
        if (!a.name.isEmpty())
            o.insert(QLatin1String("name"), a.name);
        if (!a.einheit.isEmpty())
            o.insert(QLatin1String("unit"), a.einheit);
        if (a.skaliert) {
            // Both keys are written whenever either was given, so reading the result back sets
            // skaliert again.
            o.insert(QLatin1String("scale"), a.skala);
            o.insert(QLatin1String("offset"), a.versatz);
        }
        if (!o.isEmpty())
            analog.insert(QLatin1String(analog_codes[i]), o);
    }
    if (!analog.isEmpty())
        wurzel.insert(QLatin1String("analog"), analog);
    return QJsonDocument(wurzel).toJson(QJsonDocument::Indented);
}

QString modell_ablage()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/modell.json");
}

Modellergebnis modell_gemerkt()
{
    const QString pfad = modell_ablage();
    // No kept file is not an error: the result is an empty model.
    if (!QFileInfo::exists(pfad))
        return Modell {};
    return modell_laden(pfad);
}

bool modell_uebernehmen(Sitzung &sitzung, const Modell &modell, QString *fehler)
{
    // Reading the written text back applies every file rule to a model made elsewhere; the
    // sentence names the stored file by its name only.
    const QByteArray text = modell_schreiben(modell);
    const QString pfad = modell_ablage();
    const auto geprueft = modell_lesen(text, QFileInfo(pfad).fileName());
    if (const auto *f = std::get_if<Modellfehler>(&geprueft)) {
        if (fehler)
            *fehler = f->text;
        return false;
    }
    // The model is set before it is stored, so a failure below still leaves it in use for this
    // run.
    sitzung.modell_setzen(modell);
    const auto nicht_gemerkt = [&](const QString &grund) {
        if (fehler)
            *fehler = QStringLiteral("Modell nicht gemerkt: %1: %2").arg(pfad, grund);
        return false;
    };
    // An empty model removes the kept file, so the next start finds none and modell_gemerkt gives
    // an empty model.
    if (modell.leer()) {
        if (QFileInfo::exists(pfad) && !QFile::remove(pfad))
            return nicht_gemerkt(QStringLiteral("nicht zu löschen"));
        return true;
    }
    if (!QDir().mkpath(QFileInfo(pfad).path()))
        return nicht_gemerkt(QStringLiteral("Ordner nicht anzulegen"));
    // QSaveFile replaces the file only on commit, so a failed write or commit leaves the file kept
    // before untouched.
    QSaveFile datei(pfad);
    if (!datei.open(QIODevice::WriteOnly) || datei.write(text) != text.size() || !datei.commit())
        return nicht_gemerkt(datei.errorString());
    return true;
}

} // namespace bxsession

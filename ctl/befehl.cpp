/*
 * Turns bautrix-ctl's argument list into a Befehl: either a finished outcome (help, version, or a
 * usage error with its exit status and text) or one control-protocol request plus the settings for
 * printing its reply. zerlegen first splits the arguments into options and words. lese_befehl then
 * handles help and version, checks each option's value, checks which options fit the command, and
 * builds the request for the first word. A word that is neither a code nor a number is looked up
 * in the model JSON when one is passed in; otherwise it gives a usage error marked modell_fragen,
 * so the caller can fetch the model and read the arguments again.
 */
#include "ctl/befehl.h"
#include "version.h"

#include "control/pultadresse.h"
#include "session/spalten.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace ctl {

namespace {

const QString programm = QStringLiteral("bautrix-ctl");

// Builds a result that ends the program without contacting the panel; every other field keeps its
// default.
Befehl abbruch(int code, const QString &text)
{
    Befehl b;
    b.beenden = true;
    b.exit_code = code;
    b.ausgabe = text;
    return b;
}

QString aufruf_zeile()
{
    return QStringLiteral("Aufruf: %1 [--control ADRESSE] [--json] BEFEHL … (%1 --help zeigt die Befehle)")
        .arg(programm);
}

Befehl aufruf_fehler(const QString &text)
{
    // The message is three parts: the program name, the specific complaint, and the short usage
    // line that points at --help.
    return abbruch(exit_aufruf, QStringLiteral("%1: %2\n%3").arg(programm, text, aufruf_zeile()));
}

// A whole number within lo..hi, or nothing.
std::optional<int> zahl(const QString &text, int lo, int hi)
{
    // Both checks are needed: toInt reports failure through ok and returns 0, and 0 could
    // otherwise pass a range that starts at 0.
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < lo || n > hi)
        return std::nullopt;
    return n;
}

std::optional<QString> richtung(const QString &wort)
{
    // Matching ignores case, and each long word maps to its one-letter code, e.g. "Rechts" gives
    // "r" and "AUS" gives "a".
    const QString w = wort.toLower();
    if (w == QLatin1String("a") || w == QLatin1String("aus"))
        return QStringLiteral("a");
    if (w == QLatin1String("r") || w == QLatin1String("rechts"))
        return QStringLiteral("r");
    if (w == QLatin1String("l") || w == QLatin1String("links"))
        return QStringLiteral("l");
    return std::nullopt;
}

bool lesbarer_name(const QString &name)
{
    // The caller has already upper-cased the name. An E name needs a number from 1 to
    // anz_eingaenge(2) after the E, and a leading zero is refused: "E3" passes, while "E03" fails
    // even though "03" parses as 3.
    if (bxsession::analog_index(name))
        return true;
    return name.startsWith(QLatin1Char('E')) && !name.startsWith(QLatin1String("E0"))
        && zahl(name.mid(1), 1, bxsession::anz_eingaenge(2));
}

// A usage error over a word that the model may know.
Befehl namensfehler(const QString &text, const QString &adresse)
{
    // Carries the resolved address so the caller knows where to ask for the model before retrying.
    Befehl b = aufruf_fehler(text);
    b.modell_fragen = true;
    b.adresse = adresse;
    return b;
}

// The model's names, looked up in its JSON as the panel gives it.
std::optional<int> motor_im_modell(const QJsonObject &modell, const QString &wort)
{
    // The comparison is case-sensitive. The first motor whose name matches decides the result: if
    // its key is not a number from 1 to 8, the result is empty, and no later entry is tried.
    const QJsonObject motoren = modell.value(QStringLiteral("motors")).toObject();
    for (auto it = motoren.begin(); it != motoren.end(); ++it)
        if (it.value().toObject().value(QStringLiteral("name")).toString() == wort)
            return zahl(it.key(), 1, 8);
    return std::nullopt;
}

std::optional<QString> richtung_im_modell(const QJsonObject &modell, int nr, const QString &wort)
{
    // Only the motor already chosen is searched, and its "r" name is tried before its "l" name. If
    // both carry the same word, the result is "r".
    const QJsonObject m = modell.value(QStringLiteral("motors")).toObject().value(QString::number(nr)).toObject();
    for (const char *r : {"r", "l"})
        if (m.value(QLatin1String(r)).toString() == wort)
            return QString::fromLatin1(r);
    return std::nullopt;
}

std::optional<QString> messwert_im_modell(const QJsonObject &modell, const QString &wort)
{
    // Plain inputs are searched before analog readings. A plain input's key gets an "E" prefix
    // (key "3" gives "E3"), while an analog key is returned as it stands.
    const QJsonObject eingaenge = modell.value(QStringLiteral("inputs")).toObject();
    for (auto it = eingaenge.begin(); it != eingaenge.end(); ++it)
        if (it.value().toString() == wort)
            return QStringLiteral("E") + it.key();
    const QJsonObject analog = modell.value(QStringLiteral("analog")).toObject();
    for (auto it = analog.begin(); it != analog.end(); ++it)
        if (it.value().toObject().value(QStringLiteral("name")).toString() == wort)
            return it.key();
    return std::nullopt;
}

// The options a command takes, with their values; what is left over are
// its words. "--" ends the options, so "motors -- -r" works too.
struct Zerlegt {
    // woerter holds arguments that are not options, in order; the first one is the command.
    QStringList woerter;
    // Each option name is stored without its dashes, paired with its value; options without a
    // value get an empty string.
    QList<QPair<QString, QString>> optionen;
    // Non-empty only when parsing stopped at a bad option; the other fields then hold only what
    // came before it.
    QString fehler;
};

Zerlegt zerlegen(const QStringList &args, const QStringList &mit_wert, const QStringList &ohne_wert)
{
    Zerlegt z;
    bool nur_woerter = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // "-h" and "-v" are the only single-dash options. They are recorded under the same names
        // as --help and --version, so lese_befehl checks one name for each.
        if (!nur_woerter && (a == QLatin1String("-h") || a == QLatin1String("-v"))) {
            z.optionen.append({a == QLatin1String("-h") ? QStringLiteral("help") : QStringLiteral("version"), {}});
            continue;
        }
        // Anything else that is not "--…" is a word, also "-r-l" for motors.
        if (nur_woerter || !a.startsWith(QLatin1String("--"))) {
            z.woerter << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            nur_woerter = true;
            continue;
        }
        // Both "--port=3" and "--port 3" are accepted. "--port=" counts as having a value, namely
        // the empty one, which lese_befehl then rejects for each option that takes a value.
        QString name = a.mid(2);
        QString wert;
        const qsizetype gleich = name.indexOf(QLatin1Char('='));
        const bool hat_wert = gleich >= 0;
        if (hat_wert) {
            wert = name.mid(gleich + 1);
            name.truncate(gleich);
        }
        if (mit_wert.contains(name)) {
            if (!hat_wert) {
                if (i + 1 >= args.size()) {
                    z.fehler = QStringLiteral("--%1 erwartet einen Wert").arg(name);
                    return z;
                }
                // The next argument is taken as the value whatever it looks like, so "--control
                // --json" uses "--json" as the address.
                wert = args.at(++i);
            }
        } else if (ohne_wert.contains(name)) {
            if (hat_wert) {
                // This also refuses "--json=", because an equals sign alone already counts as a
                // value.
                z.fehler = QStringLiteral("--%1 erwartet keinen Wert").arg(name);
                return z;
            }
        } else {
            z.fehler = QStringLiteral("unbekannte Option --%1").arg(name);
            return z;
        }
        // Repeated options are all kept in order, so in lese_befehl the last one wins, e.g.
        // "--port 3 --port 4" connects port 4.
        z.optionen.append({name, wert});
    }
    return z;
}

} // namespace

QString hilfetext()
{
    // %1 becomes the program name and %2 the default control address, which is computed each time
    // this text is built.
    return QStringLiteral(
               "Aufruf: %1 [--control ADRESSE] [--json] BEFEHL …\n"
               "\n"
               "Steuert ein laufendes bautrix-usb über dessen Steuer-Socket.\n"
               "\n"
               "Befehle:\n"
               "  status                          Verbindung, Ports und Motoren zeigen\n"
               "  connect [--port N] [--port2 N]  verbinden wie \"Port öffnen\" (Vorgabe: --port 2)\n"
               "  disconnect                      trennen wie \"Port schließen\"\n"
               "  stop                            alle Motoren aus, gleich wer sie gestellt hat\n"
               "  motor N a|r|l|aus|rechts|links  Motor N stellen; er läuft nach dem Befehl weiter\n"
               "                                  (Motor und Richtung auch mit den Namen des Modells)\n"
               "  motors RICHTUNGEN               alle Motoren im selben Zyklus, z. B. rl-a (- lässt einen, wie er "
               "ist)\n"
               "  read [E1 … E16|EX|EY|EZ|ET]     die Eingänge des letzten Zyklus; mit einem Namen nur dessen Wert\n"
               "                                  (auch mit den Namen des Modells)\n"
               "  watch [--count N] [--excel]     jeden Zyklus als CSV-Zeile wie bei --record, bis N Zyklen oder "
               "Strg+C;\n"
               "                                  --excel: Semikolon und Dezimalkomma wie --record-format excel\n"
               "  run DATEI                       einen Ablauf laufen lassen und sein Ende abwarten (1: nicht bis "
               "zum Ende)\n"
               "\n"
               "Optionen:\n"
               "  --control ADRESSE  der Steuer-Socket des Pults (Vorgabe: %2)\n"
               "  --json             die Antworten des Pults als JSON-Zeilen ausgeben\n"
               "  -h, --help         diese Hilfe zeigen\n"
               "  -v, --version      die Version zeigen\n"
               "\n"
               "Exit-Status: 0 erledigt, 1 abgelehnt (auch: nicht verbunden), 2 falscher Aufruf,\n"
               "3 kein Pult unter der Adresse oder keine Antwort in 5 s, 4 Messwert ungültig (read).")
        .arg(programm, standard_adresse());
}

namespace {

// Where XDG_RUNTIME_DIR is unset Qt picks a folder of its own, as it does
// for the panel, and says so on standard error; that line is not ours to
// print. (This program has one thread: nothing else logs meanwhile.)
class OhneQtHinweis {
public:
    // Installs a handler that drops every Qt message and keeps the previous one to restore later.
    // Copying is deleted so that the earlier handler is put back exactly once.
    OhneQtHinweis()
        : m_vorher(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {})) { }
    // The silence lasts only as long as the object, i.e. the one address call in standard_adresse
    // or adresse_aufloesen.
    ~OhneQtHinweis() { qInstallMessageHandler(m_vorher); }
    OhneQtHinweis(const OhneQtHinweis &) = delete;
    OhneQtHinweis &operator=(const OhneQtHinweis &) = delete;

private:
    QtMessageHandler m_vorher;
};

} // namespace

QString standard_adresse()
{
    const OhneQtHinweis still;
    return bxcontrol::standard_adresse();
}

QString adresse_aufloesen(const QString &adresse)
{
    const OhneQtHinweis still;
    return bxcontrol::adresse_aufloesen(adresse);
}

Befehl lese_befehl(const QStringList &args, const QJsonObject &modell)
{
    // The program name in args[0] is skipped. Options and words may come in any order around the
    // command, e.g. "bautrix-ctl motor --json 1 r".
    const Zerlegt z = zerlegen(
        args.mid(1),
        {QStringLiteral("control"), QStringLiteral("port"), QStringLiteral("port2"), QStringLiteral("count")},
        {QStringLiteral("json"), QStringLiteral("help"), QStringLiteral("version"), QStringLiteral("excel")});
    if (!z.fehler.isEmpty())
        return aufruf_fehler(z.fehler);

    Befehl b;
    std::optional<int> port, port2, anzahl;
    // Help and version are handled in their own pass before any value is checked, so "--port 0
    // --help" prints the help rather than an error. An unknown option is still reported first,
    // because zerlegen stopped on it.
    for (const auto &[name, wert] : z.optionen) {
        if (name == QLatin1String("help"))
            return abbruch(exit_ok, hilfetext());
        if (name == QLatin1String("version"))
            return abbruch(exit_ok, QStringLiteral("%1 %2").arg(programm, QStringLiteral(BXUSB_VERSION)));
    }
    for (const auto &[name, wert] : z.optionen) {
        if (name == QLatin1String("json")) {
            b.json = true;
        } else if (name == QLatin1String("excel")) {
            b.excel = true;
        } else if (name == QLatin1String("control")) {
            // An explicitly empty address ("--control=") is an error rather than a silent switch
            // to the default.
            if (wert.isEmpty())
                return aufruf_fehler(QStringLiteral("--control erwartet eine Adresse"));
            b.adresse = adresse_aufloesen(wert);
        } else if (name == QLatin1String("port") || name == QLatin1String("port2")) {
            const std::optional<int> n = zahl(wert, 1, 9);
            if (!n)
                return aufruf_fehler(
                    QStringLiteral("--%1 erwartet eine Portnummer von 1 bis 9, nicht \"%2\"").arg(name, wert));
            (name == QLatin1String("port") ? port : port2) = n;
        } else if (name == QLatin1String("count")) {
            // A count must be at least 1, with 2^30 as the upper bound; leaving --count out means
            // 0, which watch treats as having no end.
            anzahl = zahl(wert, 1, 1 << 30);
            if (!anzahl)
                return aufruf_fehler(QStringLiteral("--count erwartet eine Zahl ab 1, nicht \"%1\"").arg(wert));
        }
    }
    // The default is filled in even when usage errors follow, because namensfehler needs an
    // address to fetch the model from.
    if (b.adresse.isEmpty())
        b.adresse = standard_adresse();
    if (z.woerter.isEmpty())
        return aufruf_fehler(QStringLiteral("kein Befehl"));

    const QString befehl = z.woerter.constFirst();
    const QStringList rest = z.woerter.mid(1);
    // Checks how many words follow the command, e.g. woerter(2, 2) for motor's number and
    // direction.
    auto woerter = [&](qsizetype min, qsizetype max) { return rest.size() >= min && rest.size() <= max; };
    const bool hat_ports = port || port2;
    // These cross-checks run before the command itself is checked, so "--port 3 foo" reports the
    // misplaced --port rather than the unknown command.
    if (hat_ports && befehl != QLatin1String("connect"))
        return aufruf_fehler(QStringLiteral("--port und --port2 gelten nur für connect"));
    if (anzahl && befehl != QLatin1String("watch"))
        return aufruf_fehler(QStringLiteral("--count gilt nur für watch"));
    if (b.excel && befehl != QLatin1String("watch"))
        return aufruf_fehler(QStringLiteral("--excel gilt nur für watch"));
    if (b.excel && b.json)
        return aufruf_fehler(QStringLiteral("--excel und --json schließen einander aus"));

    if (befehl == QLatin1String("status") || befehl == QLatin1String("disconnect") || befehl == QLatin1String("stop")) {
        if (!woerter(0, 0))
            return aufruf_fehler(QStringLiteral("%1 erwartet nichts weiter").arg(befehl));
        b.art = befehl == QLatin1String("status")   ? Art::status
            : befehl == QLatin1String("disconnect") ? Art::trennen
                                                    : Art::stoppen;
        // These three commands send just their own word as "cmd".
        b.anfrage = {{QStringLiteral("cmd"), befehl}};
    } else if (befehl == QLatin1String("connect")) {
        if (!woerter(0, 0))
            return aufruf_fehler(QStringLiteral("connect erwartet nur --port und --port2"));
        b.art = Art::verbinden;
        // Port 2 is used when --port is not given; port2 is sent only when it was asked for.
        b.anfrage = {{QStringLiteral("cmd"), befehl}, {QStringLiteral("port"), port.value_or(2)}};
        if (port2)
            b.anfrage.insert(QStringLiteral("port2"), *port2);
    } else if (befehl == QLatin1String("motor")) {
        if (!woerter(2, 2))
            return aufruf_fehler(QStringLiteral("motor erwartet eine Motornummer und eine Richtung"));
        // A number is tried first, so a model motor named "3" can only be reached as motor 3.
        // motor_name is set only when the model name was used, so the reply can repeat the user's
        // word.
        std::optional<int> nr = zahl(rest.at(0), 1, 8);
        if (!nr) {
            nr = motor_im_modell(modell, rest.at(0));
            if (nr)
                b.motor_name = rest.at(0);
        }
        // When the first pass, without a model, fails here, the caller may retry with the panel's
        // model.
        if (!nr)
            return namensfehler(
                QStringLiteral("motor erwartet eine Motornummer von 1 bis 8, nicht \"%1\"").arg(rest.at(0)), b.adresse);
        // A model direction name is looked up for the motor already resolved, so the same word can
        // mean different directions on different motors.
        std::optional<QString> dir = richtung(rest.at(1));
        if (!dir) {
            dir = richtung_im_modell(modell, *nr, rest.at(1));
            if (dir)
                b.richtung_name = rest.at(1);
        }
        if (!dir)
            return namensfehler(
                QStringLiteral("unbekannte Richtung \"%1\" (a, r, l, aus, rechts oder links)").arg(rest.at(1)),
                b.adresse);
        b.art = Art::motor;
        b.anfrage = {{QStringLiteral("cmd"), befehl}, {QStringLiteral("nr"), *nr}, {QStringLiteral("dir"), *dir}};
    } else if (befehl == QLatin1String("motors")) {
        if (!woerter(1, 1))
            return aufruf_fehler(QStringLiteral("motors erwartet die Richtungen, z. B. rl-a"));
        // Lowercasing means "RL-A" is sent as "rl-a". Each of the 1 to 8 characters stands for one
        // motor in turn, with "-" leaving that motor as it is.
        const QString dirs = rest.at(0).toLower();
        const bool gut = !dirs.isEmpty() && dirs.size() <= 8
            && std::all_of(dirs.begin(), dirs.end(), [](QChar c) { return QStringLiteral("arl-").contains(c); });
        if (!gut)
            return aufruf_fehler(
                QStringLiteral("motors erwartet bis zu 8 der Zeichen a, r, l und -, nicht \"%1\"").arg(rest.at(0)));
        b.art = Art::motoren;
        b.anfrage = {{QStringLiteral("cmd"), befehl}, {QStringLiteral("dirs"), dirs}};
    } else if (befehl == QLatin1String("read")) {
        // With no words the list stays empty, which asks for every reading. The built-in names are
        // matched in upper case ("ex" gives "EX"), while model names are matched against the word
        // as typed.
        for (const QString &wort : rest) {
            QString name = wort.toUpper();
            if (!lesbarer_name(name))
                name = messwert_im_modell(modell, wort).value_or(QString());
            if (name.isEmpty())
                return namensfehler(QStringLiteral("unbekannter Eingang \"%1\" (E1 bis E16, EX, EY, EZ, ET)").arg(wort),
                                    b.adresse);
            b.namen << name;
        }
        b.art = Art::lesen;
        b.anfrage = {{QStringLiteral("cmd"), befehl}};
    } else if (befehl == QLatin1String("watch")) {
        if (!woerter(0, 0))
            return aufruf_fehler(QStringLiteral("watch erwartet nur --count und --excel"));
        b.art = Art::beobachten;
        b.anzahl = anzahl.value_or(0);
        // "on": true switches on the cycle events that the watch loop then reads.
        b.anfrage = {{QStringLiteral("cmd"), befehl}, {QStringLiteral("on"), true}};
    } else if (befehl == QLatin1String("run")) {
        if (!woerter(1, 1))
            return aufruf_fehler(QStringLiteral("run erwartet eine Ablaufdatei"));
        // The file is opened and read here, while the arguments are parsed, so a missing or
        // unreadable file is a usage error (exit 2) and the panel is never contacted.
        QFile f(rest.at(0));
        if (!f.open(QIODevice::ReadOnly))
            return aufruf_fehler(
                QStringLiteral("run: \"%1\" lässt sich nicht lesen: %2").arg(rest.at(0), f.errorString()));
        // The panel refuses anything longer than a request line; this
        // bound only keeps a wrong file from being read whole.
        constexpr qint64 grenze = qint64(64) * 1024;
        // Reading one byte past the limit tells a file of exactly 64 KiB (accepted) apart from a
        // larger one (refused), without reading the rest.
        const QByteArray text = f.read(grenze + 1);
        if (text.size() > grenze)
            return aufruf_fehler(QStringLiteral("run: \"%1\" ist größer als 64 KiB").arg(rest.at(0)));
        b.art = Art::ablauf;
        // The bytes are decoded as UTF-8 and sent as the "sequence" string.
        b.anfrage = {{QStringLiteral("cmd"), befehl}, {QStringLiteral("sequence"), QString::fromUtf8(text)}};
        // The file goes out inside one request line, escaped as JSON and
        // with the id the request gets: the panel would refuse a longer one
        // and close the connection.
        QJsonObject mit_id = b.anfrage;
        mit_id.insert(QStringLiteral("id"), 99);
        // The measured size counts the JSON escaping, so a file below the limit can still be too
        // long. For example, 4000 bytes in 100 lines gain 100 backslashes for the newlines and
        // already exceed 4096 before the keys are counted.
        if (const qsizetype n = QJsonDocument(mit_id).toJson(QJsonDocument::Compact).size(); n > anfrage_max_bytes)
            return aufruf_fehler(QStringLiteral("run: „%1“ ergibt eine Anfrage von %2 Bytes, der Steuer-Socket nimmt "
                                                "höchstens %3 Bytes je Zeile; bitte den Ablauf kürzen "
                                                "(Kommentare, Leerzeilen) oder teilen")
                                     .arg(rest.at(0))
                                     .arg(n)
                                     .arg(anfrage_max_bytes));
    } else {
        // Any unrecognised first word ends up here, including a misspelled command.
        return aufruf_fehler(QStringLiteral("unbekannter Befehl \"%1\"").arg(befehl));
    }
    return b;
}

} // namespace ctl

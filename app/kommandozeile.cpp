/*
 * Parses the panel's command line with QCommandLineParser into a Kommandozeile. It rechecks the
 * combinations Qt does not know about and turns every failure into a German usage error with exit
 * code 2. Optionen holds the options and lists them once in help order; that one list serves for
 * registration, for the help text and for rewording parse errors. The byte-array overload keeps
 * the recording name's raw bytes, kein_bildschirm tells whether a window can appear, and
 * kommandozeile_anwenden applies the result to the built window. It starts the recording first,
 * then presets the ports and queues the connect.
 */
#include "app/kommandozeile.h"

#include "session/modell_datei.h"
#include "version.h"

#include "record/aufzeichnung.h"
#include "window/unit1.h"

#include <QCheckBox>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace bxwindow;

namespace {

const QString programm = QStringLiteral("bautrix-usb");
// The port fields accept 1 through 9; portnummer enforces this range.
constexpr int port_min = 1;
constexpr int port_max = 9;

// Each member is one option; its description is its help line, and a third argument makes it take
// a value shown under that name.
struct Optionen {
    QCommandLineOption hilfe {{QStringLiteral("h"), QStringLiteral("help")},
                              QStringLiteral("Diese Hilfe zeigen und beenden.")};
    QCommandLineOption version {{QStringLiteral("v"), QStringLiteral("version")},
                                QStringLiteral("Die Version zeigen und beenden.")};
    QCommandLineOption port {QStringLiteral("port"), QStringLiteral("Portnummer des Interfaces vorgeben (1 bis 9)."),
                             QStringLiteral("n")};
    QCommandLineOption port2 {QStringLiteral("port2"),
                              QStringLiteral("Portnummer des 2. Interfaces vorgeben, mit \"Zwei Interfaces\"."),
                              QStringLiteral("n")};
    QCommandLineOption verbinden {QStringLiteral("connect"),
                                  QStringLiteral("Beim Start verbinden, wie ein Klick auf \"Port öffnen\".")};
    QCommandLineOption aufzeichnung {
        QStringLiteral("record"),
        QStringLiteral("Die Messwerte ab der ersten Verbindung als CSV in diese Datei schreiben."),
        QStringLiteral("datei")};
    QCommandLineOption ueberschreiben {QStringLiteral("force"),
                                       QStringLiteral("Eine schon vorhandene Datei bei --record überschreiben.")};
    QCommandLineOption kopf {QStringLiteral("record-header"),
                             QStringLiteral("Kopfzeile der Aufzeichnung: codes (E1, EX; Vorgabe) oder names (Namen und "
                                            "Einheiten des Modells)."),
                             QStringLiteral("art")};
    QCommandLineOption fortsetzen {
        QStringLiteral("append"),
        QStringLiteral("Eine schon vorhandene Datei bei --record fortsetzen, wenn ihre Kopfzeile passt.")};
    QCommandLineOption format {
        QStringLiteral("record-format"),
        QStringLiteral("Das Format der Aufzeichnung: standard (Komma, Dezimalpunkt) oder excel (Semikolon, "
                       "Dezimalkomma)."),
        QStringLiteral("format")};
    QCommandLineOption steuerung {QStringLiteral("control"),
                                  QStringLiteral("Die Fernsteuerung an dieser Adresse anbieten statt an der üblichen."),
                                  QStringLiteral("adresse")};
    QCommandLineOption keine_steuerung {QStringLiteral("no-control"), QStringLiteral("Keine Fernsteuerung anbieten.")};
    QCommandLineOption modell {
        QStringLiteral("model"),
        QStringLiteral("Das Modell aus dieser JSON-Datei verwenden und für den nächsten Start merken."),
        QStringLiteral("datei")};
    QCommandLineOption bruecke {QStringLiteral("bridge"),
                                QStringLiteral("Die Browser-Brücke gleich einschalten (Scratch, ws://127.0.0.1:%1/).")
                                    .arg(bxsession::bruecke_standard_port)};
    QCommandLineOption bruecke_port {
        QStringLiteral("bridge-port"),
        QStringLiteral("Die Browser-Brücke an diesem Port anbieten statt an %1.").arg(bxsession::bruecke_standard_port),
        QStringLiteral("n")};
    QCommandLineOption fensterlos {
        QStringLiteral("headless"),
        QStringLiteral("Ohne Fenster laufen: sofort mit --port verbinden, Ereignisse auf stderr.")};
    QCommandLineOption ablauf {
        QStringLiteral("sequence"),
        QStringLiteral("Mit --headless: diesen Ablauf einmal durchlaufen, alle Motoren aus, dann beenden."),
        QStringLiteral("datei")};
    QCommandLineOption klasse {
        QStringLiteral("klasse"),
        QStringLiteral("Mit dem Broker der Klasse verbinden: mqtt[s]://[BENUTZER@]RECHNER[:PORT]/KLASSE."),
        QStringLiteral("url")};
    QCommandLineOption station {QStringLiteral("station"),
                                QStringLiteral("Mit --klasse: der Name dieser Station (Vorgabe: der Rechnername)."),
                                QStringLiteral("name")};
    QCommandLineOption klasse_passwort {
        QStringLiteral("klasse-passwort"),
        QStringLiteral("Mit --klasse: das Passwort aus dieser Datei (nur für Sie lesbar, chmod 600)."),
        QStringLiteral("datei")};
    QCommandLineOption klasse_ca {QStringLiteral("klasse-ca"),
                                  QStringLiteral("Mit --klasse: die CA-Datei des Brokers für mqtts://."),
                                  QStringLiteral("datei")};
    // Read before this parser, as the first option (app/arbeitsmappe_aufruf.h);
    // here for the help, and to say so when it comes later.
    QCommandLineOption arbeitsmappe {
        QStringLiteral("workbook"),
        QStringLiteral("Aus dieser Aufzeichnung eine Arbeitsmappe (.xlsx) machen und enden; als erste Option, "
                       "danach wahlweise der Name der Arbeitsmappe."),
        QStringLiteral("datei.csv")};
    QCommandLineOption oeffnen {
        QStringLiteral("open"),
        QStringLiteral("Diese Aufzeichnung (beide Formate) in einem Verlaufsfenster neben dem Pult zeigen."),
        QStringLiteral("datei.csv")};
    // Qt's own "-platform NAME": QApplication reads it from argv, but it has
    // to pass this parser, and it gives the window a place to appear.
    QCommandLineOption plattform {QStringLiteral("platform"), QString(), QStringLiteral("name")};

    // The only option kept out of the help text.
    Optionen() { plattform.setFlags(QCommandLineOption::HiddenFromHelp); }

    // In the order the help lists them.
    std::vector<const QCommandLineOption *> alle() const
    {
        // An option left out of this list is neither registered with the parser, nor shown in the
        // help, nor considered by parse_fehler.
        return {&port,         &port2,        &verbinden, &aufzeichnung,    &ueberschreiben, &fortsetzen,
                &format,       &kopf,         &steuerung, &keine_steuerung, &modell,         &bruecke,
                &bruecke_port, &fensterlos,   &ablauf,    &klasse,          &station,        &klasse_passwort,
                &klasse_ca,    &arbeitsmappe, &oeffnen,   &hilfe,           &version,        &plattform};
    }
};

QString schreibweise(const QString &name)
{
    // One-letter names get a single dash and the rest two: "h" becomes "-h", "port" becomes
    // "--port".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

QString hilfetext(const Optionen &o)
{
    QList<QPair<QString, QString>> zeilen;
    // Width of the widest left column, so all descriptions start in the same column; for example
    // "--port <n>" (10 characters) is padded to the longest entry.
    qsizetype breite = 0;
    for (const QCommandLineOption *opt : o.alle()) {
        if (opt->flags() & QCommandLineOption::HiddenFromHelp)
            continue;
        QStringList namen;
        for (const QString &n : opt->names())
            namen << schreibweise(n);
        QString links = namen.join(QStringLiteral(", "));
        // Options taking a value show its name after theirs, as in "--record <datei>".
        if (!opt->valueName().isEmpty())
            links += QStringLiteral(" <%1>").arg(opt->valueName());
        breite = std::max(breite, links.size());
        zeilen.append({links, opt->description()});
    }
    QString text = QStringLiteral("Aufruf: %1 [Optionen]\n\n"
                                  "Pult für ein oder zwei USB-Interfaces an virtuellen seriellen Ports.\n\n"
                                  "Optionen:\n")
                       .arg(programm);
    for (const auto &[links, beschreibung] : zeilen)
        text += QStringLiteral("  %1  %2\n").arg(links.leftJustified(breite), beschreibung);
    // Drops the newline after the last option line.
    return text.chopped(1);
}

Kommandozeile abbruch(int code, const QString &text)
{
    Kommandozeile k;
    k.beenden = true;
    k.exit_code = code;
    k.ausgabe = text;
    return k;
}

Kommandozeile aufruf_fehler(const QString &text)
{
    // Every usage error reads "bautrix-usb: TEXT (bautrix-usb --help zeigt die Optionen)" and ends
    // with exit_aufruf.
    return abbruch(exit_aufruf, QStringLiteral("%1: %2 (%1 --help zeigt die Optionen)").arg(programm, text));
}

// QCommandLineParser's own error texts are English; the panel speaks German,
// so the failure is told again from what the arguments show.
QString parse_fehler(const QCommandLineParser &parser, const Optionen &o, const QStringList &args)
{
    // Checked in order: an unknown option, then a flag given a value with "=", then a value-taking
    // option standing last without its value, and only then Qt's own text.
    if (!parser.unknownOptionNames().isEmpty())
        return QStringLiteral("unbekannte Option %1").arg(schreibweise(parser.unknownOptionNames().constFirst()));
    // mid(1) skips the program name.
    for (const QString &arg : args.mid(1)) {
        for (const QCommandLineOption *opt : o.alle()) {
            if (!opt->valueName().isEmpty())
                continue;
            for (const QString &name : opt->names()) {
                if (arg.startsWith(schreibweise(name) + QLatin1Char('=')))
                    return QStringLiteral("%1 erwartet keinen Wert").arg(schreibweise(name));
            }
        }
    }
    for (const QCommandLineOption *opt : o.alle()) {
        for (const QString &name : opt->names()) {
            // Only the last argument is checked for a missing value. Both "--port" and "-port"
            // match, since single-dash words parse as long options.
            if (!opt->valueName().isEmpty() && args.size() > 1
                && (args.constLast() == schreibweise(name) || args.constLast() == QLatin1Char('-') + name))
                return QStringLiteral("%1 erwartet einen Wert").arg(schreibweise(name));
        }
    }
    return QStringLiteral("fehlerhafter Aufruf: %1").arg(parser.errorText());
}

// A port number from the command line, or an error text.
std::optional<int> portnummer(const QString &wert, QString *fehler, const QString &option)
{
    bool ok = false;
    // toInt fails for text such as "3a"; "0" or "10" parse but fall outside 1..9 and get the same
    // message.
    const int n = wert.toInt(&ok);
    if (ok && n >= port_min && n <= port_max)
        return n;
    *fehler = QStringLiteral("%1 erwartet eine Portnummer von %2 bis %3, nicht \"%4\"")
                  .arg(option)
                  .arg(port_min)
                  .arg(port_max)
                  .arg(wert);
    return std::nullopt;
}

} // namespace

Kommandozeile lese_kommandozeile(const QStringList &args)
{
    const Optionen o;
    QCommandLineParser parser;
    // Single-dash words stay whole, so that Qt's "-platform" is one option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QCommandLineOption *opt : o.alle())
        parser.addOption(*opt);

    if (!parser.parse(args))
        return aufruf_fehler(parse_fehler(parser, o, args));
    // The panel takes no positional arguments, so any stray word is refused.
    if (!parser.positionalArguments().isEmpty())
        return aufruf_fehler(
            QStringLiteral("unerwartetes Argument \"%1\"").arg(parser.positionalArguments().constFirst()));
    // Help and version are looked at only after a successful parse, so a malformed call that also
    // has --help still fails with 2.
    if (parser.isSet(o.hilfe))
        return abbruch(0, hilfetext(o));
    if (parser.isSet(o.version))
        return abbruch(0, QStringLiteral("%1 %2").arg(programm, QStringLiteral(BXUSB_VERSION)));

    // --workbook is served before this parser only as the first argument; being set here means it
    // came elsewhere.
    if (parser.isSet(o.arbeitsmappe))
        return aufruf_fehler(QStringLiteral("--workbook muss die erste Option sein, ohne weitere außer dem Namen "
                                            "der Arbeitsmappe"));
    // A second value would silently override the first: say so instead.
    for (const QCommandLineOption *opt :
         {&o.port, &o.port2, &o.aufzeichnung, &o.format, &o.kopf, &o.modell, &o.ablauf, &o.oeffnen, &o.bruecke_port,
          &o.klasse, &o.station, &o.klasse_passwort, &o.klasse_ca}) {
        // values() returns every occurrence, so "--port 1 --port 2" gives two and is refused.
        if (parser.values(*opt).size() > 1)
            return aufruf_fehler(
                QStringLiteral("%1 darf nur einmal stehen").arg(schreibweise(opt->names().constFirst())));
    }
    // Options that only modify --record are refused on their own instead of being ignored.
    if (parser.isSet(o.ueberschreiben) && !parser.isSet(o.aufzeichnung))
        return aufruf_fehler(QStringLiteral("--force gilt nur mit --record"));
    if (parser.isSet(o.fortsetzen) && !parser.isSet(o.aufzeichnung))
        return aufruf_fehler(QStringLiteral("--append gilt nur mit --record"));
    if (parser.isSet(o.format) && !parser.isSet(o.aufzeichnung))
        return aufruf_fehler(QStringLiteral("--record-format gilt nur mit --record"));
    if (parser.isSet(o.fortsetzen) && parser.isSet(o.ueberschreiben))
        return aufruf_fehler(QStringLiteral("--append und --force schließen einander aus"));

    Kommandozeile k;
    QString fehler;
    if (parser.isSet(o.port)) {
        k.port = portnummer(parser.value(o.port), &fehler, QStringLiteral("--port"));
        if (!k.port)
            return aufruf_fehler(fehler);
    }
    if (parser.isSet(o.port2)) {
        k.port2 = portnummer(parser.value(o.port2), &fehler, QStringLiteral("--port2"));
        if (!k.port2)
            return aufruf_fehler(fehler);
    }
    k.verbinden = parser.isSet(o.verbinden);
    k.ueberschreiben = parser.isSet(o.ueberschreiben);
    k.fortsetzen = parser.isSet(o.fortsetzen);
    if (parser.isSet(o.format)) {
        // Only "standard" and "excel" are accepted; "standard" keeps the default.
        const QString f = parser.value(o.format);
        if (f == QLatin1String("excel"))
            k.format = bxsession::Csvformat::excel;
        else if (f != QLatin1String("standard"))
            return aufruf_fehler(QStringLiteral("--record-format erwartet standard oder excel, nicht \"%1\"").arg(f));
    }
    if (parser.isSet(o.aufzeichnung)) {
        k.aufzeichnung = parser.value(o.aufzeichnung);
        // A first raw spelling from the decoded name; the byte-array overload replaces it with
        // argv's own bytes.
        k.aufzeichnung_roh = QFile::encodeName(k.aufzeichnung);
        // An empty value, as from "--record=", is refused.
        if (k.aufzeichnung.isEmpty())
            return aufruf_fehler(QStringLiteral("--record erwartet einen Dateinamen"));
        // An existing file without --force or --append is a usage error before anything starts.
        if (QFileInfo::exists(k.aufzeichnung) && !k.ueberschreiben && !k.fortsetzen)
            return aufruf_fehler(QStringLiteral("die Datei \"%1\" gibt es schon; --force überschreibt sie, --append "
                                                "setzt sie fort")
                                     .arg(k.aufzeichnung));
    }
    if (parser.isSet(o.kopf)) {
        const QString art = parser.value(o.kopf);
        if (art != QLatin1String("codes") && art != QLatin1String("names"))
            return aufruf_fehler(QStringLiteral("--record-header erwartet codes oder names, nicht \"%1\"").arg(art));
        // Defaults to the codes when the option is absent.
        k.kopf_namen = art == QLatin1String("names");
    }
    k.keine_steuerung = parser.isSet(o.keine_steuerung);
    if (parser.isSet(o.steuerung)) {
        // --control together with --no-control is refused.
        if (k.keine_steuerung)
            return aufruf_fehler(QStringLiteral("--control und --no-control schließen einander aus"));
        k.steuerung = parser.value(o.steuerung);
        // An empty address is refused, since empty in `steuerung` already means the default.
        if (k.steuerung.isEmpty())
            return aufruf_fehler(QStringLiteral("--control erwartet eine Adresse"));
    }
    if (parser.isSet(o.modell)) {
        // Read here, before anything starts: a file that breaks a rule is a
        // wrong argument like any other.
        const auto gelesen = bxsession::modell_laden(parser.value(o.modell));
        // modell_laden yields either a model or a Modellfehler, whose text becomes the usage
        // error.
        if (const auto *f = std::get_if<bxsession::Modellfehler>(&gelesen))
            return aufruf_fehler(QStringLiteral("--model: %1").arg(f->text));
        k.modell = std::get<bxsession::Modell>(gelesen);
    }
    k.bruecke = parser.isSet(o.bruecke);
    if (parser.isSet(o.bruecke_port)) {
        bool ok = false;
        // toUInt fails for a negative value; values such as 80 or 70000 parse but fall outside
        // 1024..65535.
        const uint n = parser.value(o.bruecke_port).toUInt(&ok);
        if (!ok || n < 1024 || n > 65535)
            return aufruf_fehler(
                QStringLiteral("--bridge-port erwartet eine Portnummer von 1024 bis 65535, nicht \"%1\"")
                    .arg(parser.value(o.bruecke_port)));
        // The range check above ensures the value fits quint16.
        k.bruecke_port = quint16(n);
    }
    if (parser.isSet(o.klasse)) {
        // Station, password file and CA are passed as empty strings when they are not given.
        const auto v = bxklasse::vorgaben_pruefen(parser.value(o.klasse), parser.value(o.station),
                                                  parser.value(o.klasse_passwort), parser.value(o.klasse_ca), &fehler);
        if (!v)
            return aufruf_fehler(QStringLiteral("--klasse: %1").arg(fehler));
        k.klasse = v;
    } else {
        // Without --klasse, its companion options are refused instead of being ignored.
        for (const QCommandLineOption *opt : {&o.station, &o.klasse_passwort, &o.klasse_ca}) {
            if (parser.isSet(*opt))
                return aufruf_fehler(
                    QStringLiteral("%1 gilt nur mit --klasse").arg(schreibweise(opt->names().constFirst())));
        }
    }
    k.plattform = parser.isSet(o.plattform);
    k.fensterlos = parser.isSet(o.fensterlos);
    if (parser.isSet(o.oeffnen)) {
        k.oeffnen = parser.value(o.oeffnen);
        if (k.oeffnen.isEmpty())
            return aufruf_fehler(QStringLiteral("--open erwartet einen Dateinamen"));
        // --open needs a window, which --headless has none of.
        if (k.fensterlos)
            return aufruf_fehler(QStringLiteral("--open gilt nicht mit --headless"));
    }
    // A headless run without --port ends here with exit 2.
    if (k.fensterlos && !k.port)
        return aufruf_fehler(QStringLiteral("--headless braucht --port"));
    if (parser.isSet(o.ablauf)) {
        // Checked after fensterlos is read, since --sequence is valid only with --headless.
        if (!k.fensterlos)
            return aufruf_fehler(QStringLiteral("--sequence gilt nur mit --headless"));
        k.ablauf = parser.value(o.ablauf);
        if (k.ablauf.isEmpty())
            return aufruf_fehler(QStringLiteral("--sequence erwartet einen Dateinamen"));
    }
    return k;
}

Kommandozeile lese_kommandozeile(const QList<QByteArray> &roh)
{
    QStringList args;
    // Each argv entry is decoded with the system's file-name encoding before parsing.
    for (const QByteArray &a : roh)
        args << QFile::decodeName(a);
    Kommandozeile k = lese_kommandozeile(args);
    // Early exits and calls without --record return unchanged; only a recording name needs its raw
    // bytes.
    if (k.beenden || k.aufzeichnung.isEmpty())
        return k;
    // The option stands once (checked above); take its value's own bytes.
    for (qsizetype i = 1; i < roh.size(); ++i) {
        const QByteArray &a = roh.at(i);
        // Both spellings match, since single-dash words parse as long options; the value is the
        // next argument.
        if ((a == "--record" || a == "-record") && i + 1 < roh.size()) {
            k.aufzeichnung_roh = roh.at(i + 1);
            break;
        }
        if (a.startsWith("--record=") || a.startsWith("-record=")) {
            // For "--record=a.csv" the bytes after the first "=" are "a.csv".
            k.aufzeichnung_roh = a.mid(a.indexOf('=') + 1);
            break;
        }
    }
    // An existing file is refused again when the recording opens, by
    // these bytes, also where their decoded name exists under another.
    return k;
}

QString kein_bildschirm(const Kommandozeile &k)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
    // Any of -platform, QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY counts as a place for the
    // window; only with none of them is the message returned.
    if (k.plattform || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return {};
    return QStringLiteral("%1: kein Bildschirm, weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt").arg(programm);
#else
    // On other systems a display is assumed, so the text is always empty.
    Q_UNUSED(k);
    return {};
#endif
}

bool kommandozeile_anwenden(const Kommandozeile &k, TF_BXUSB &fenster)
{
    // For every recording of the run, the menu's too.
    fenster.aufzeichnung()->kopf_mit_namen(k.kopf_namen);
    if (!k.aufzeichnung.isEmpty()) {
        QString fehler;
        // Prefers argv's bytes and falls back to encoding the decoded name when only the
        // QStringList overload filled the struct.
        const QByteArray pfad = k.aufzeichnung_roh.isEmpty() ? QFile::encodeName(k.aufzeichnung) : k.aufzeichnung_roh;
        Aufzeichnung::Einstellung e;
        // Both together are refused earlier, so at most one is set; with neither, an existing file
        // is refused.
        e.vorhanden = k.fortsetzen ? Aufzeichnung::Vorhanden::fortsetzen
            : k.ueberschreiben     ? Aufzeichnung::Vorhanden::ueberschreiben
                                   : Aufzeichnung::Vorhanden::ablehnen;
        e.format = k.format;
        // The window's user may connect one interface or two: a file of
        // either count in the format is continued.
        if (!fenster.aufzeichnung()->starten_roh(pfad, e, &fehler)) {
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("%1: --record: %2").arg(programm, fehler).toLocal8Bit().constData());
            return false;
        }
    }
    // Reached only after the recording started or was not asked for, so a failing recording
    // returns false with the fields untouched.
    if (k.port)
        fenster.SpE_pnr->setValue(*k.port);
    if (k.port2) {
        fenster.SpE_2pnr->setValue(*k.port2);
        // As if the option had been revealed and clicked: the window widens.
        fenster.CheckBox1->show();
        fenster.CheckBox1->setChecked(true);
        fenster.CheckBox1Click();
    }
    if (k.verbinden)
        QTimer::singleShot(0, &fenster, &TF_BXUSB::b_oeffnenClick);
    return true;
}

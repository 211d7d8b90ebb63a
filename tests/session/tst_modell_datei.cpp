// The model file: every rule broken once and refused with its sentence, a
// file with every key taken as written, and the writer's output read back.

#include "session/modell_datei.h"
#include "session/sitzung.h"

#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace bxsession;

namespace {

// Passed to modell_lesen as the name to report, so every message from a parse here starts "Modell
// aufzug.json".
const QString datei = QStringLiteral("aufzug.json");

// Wraps the given fields in motor 1. For example, R"("r": "l")" becomes {"motors": {"1": {"r":
// "l"}}}.
QByteArray mit_motor(const QByteArray &felder)
{
    return R"({"motors": {"1": {)" + felder + "}}}";
}

// Returns the failure text held in the result, or an empty string when the result holds a Modell.
// Comparing the return value with QString() therefore asserts that the parse succeeded.
QString fehler_von(const Modellergebnis &e)
{
    const auto *f = std::get_if<Modellfehler>(&e);
    return f ? f->text : QString();
}

} // namespace

class TestModellDatei : public QObject {
    Q_OBJECT

private slots:
    // From here on, paths taken from QStandardPaths point at test-only folders, away from the
    // user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void alle_schluessel()
    {
        // Motors, inputs and analog values are keyed by their code. Stops are written as input
        // codes, and "E1" is read as input 1. Motor 8 carries only a max_s, and input 16 is the
        // highest one.
        const QByteArray text = R"({"name": "Aufzug",
            "motors": {"1": {"name": "Kabine", "r": "auf", "l": "ab",
                             "stop_r": "E1", "stop_l": "E2", "max_s": 20},
                       "8": {"max_s": 0.1}},
            "inputs": {"1": "oben", "2": "unten", "3": "Lichtschranke", "16": "Tür zu"},
            "analog": {"EX": {"name": "Temperatur", "unit": "°C", "scale": 0.5, "offset": -20},
                       "ET": {"unit": "V"}}})";
        const auto e = modell_lesen(text, datei);
        QCOMPARE(fehler_von(e), QString());
        const Modell &m = std::get<Modell>(e);
        QCOMPARE(m.name, QStringLiteral("Aufzug"));
        QCOMPARE(m.motoren[1].name, QStringLiteral("Kabine"));
        QCOMPARE(m.motoren[1].r, QStringLiteral("auf"));
        QCOMPARE(m.motoren[1].l, QStringLiteral("ab"));
        // The stop codes are stored as input numbers: "E1" becomes 1 and "E2" becomes 2.
        QCOMPARE(m.motoren[1].stop_r, 1);
        QCOMPARE(m.motoren[1].stop_l, 2);
        QCOMPARE(m.motoren[1].max_s, 20.0);
        QCOMPARE(m.motoren[8].max_s, 0.1);
        // Motor 2 is absent from the file, so it keeps an empty name.
        QVERIFY(m.motoren[2].name.isEmpty());
        QCOMPARE(m.eingaenge[3], QStringLiteral("Lichtschranke"));
        QCOMPARE(m.eingaenge[16], QStringLiteral("Tür zu"));
        // EX is stored at index 0 and ET at index 3.
        QCOMPARE(m.analog[0].name, QStringLiteral("Temperatur"));
        QCOMPARE(m.analog[0].einheit, QStringLiteral("°C"));
        QVERIFY(m.analog[0].skaliert);
        // A scaled value is raw times scale plus offset: 100 × 0.5 − 20 = 30.
        QCOMPARE(m.wert(0, 100), 30.0);
        QCOMPARE(m.analog[3].einheit, QStringLiteral("V"));
        QVERIFY(!m.analog[3].skaliert);
        // ET has a unit but no scale or offset, so its value stays unscaled and 100 remains 100.
        QCOMPARE(m.wert(3, 100), 100.0);

        // Written and read back, the same model.
        const auto zurueck = modell_lesen(modell_schreiben(m), datei);
        QCOMPARE(fehler_von(zurueck), QString());
        QCOMPARE(modell_schreiben(std::get<Modell>(zurueck)), modell_schreiben(m));
    }

    void leer_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Each of these inputs yields a model that is empty and writes as an empty object. The
        // third shows that a UTF-8 byte order mark before the JSON is accepted.
        QTest::newRow("nothing") << QByteArray("{}");
        QTest::newRow("empty parts") << QByteArray(R"({"motors": {}, "inputs": {}, "analog": {}})");
        QTest::newRow("a byte order mark") << QByteArray("\xEF\xBB\xBF{}");
    }
    void leer()
    {
        QFETCH(QByteArray, text);
        const auto e = modell_lesen(text, datei);
        QCOMPARE(fehler_von(e), QString());
        QVERIFY(std::get<Modell>(e).leer());
        // trimmed() ignores whitespace around the written object, such as a final newline.
        QCOMPARE(modell_schreiben(std::get<Modell>(e)).trimmed(), QByteArray("{\n}"));
    }

    void regel_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("meldung");
        // Builds the message for a rule broken at a dotted key path such as motors.1.r. ganz
        // builds the one for the file as a whole.
        const auto bei = [](const char *k, const char *r) {
            return QStringLiteral("Modell aufzug.json, %1: %2").arg(QLatin1String(k), QString::fromUtf8(r));
        };
        const auto ganz
            = [](const char *r) { return QStringLiteral("Modell aufzug.json: %1").arg(QString::fromUtf8(r)); };

        // A file of spaces alone would also fail as JSON, so this message shows that the size is
        // checked before any parsing.
        QTest::newRow("too big") << QByteArray(modell_max_bytes + 1, ' ') << ganz("größer als 64 KiB (65536 Bytes)");
        QTest::newRow("not UTF-8") << QByteArray("{\"name\": \"\xff\"}") << ganz("kein gültiges UTF-8");
        // The explicit length 3 keeps the NUL inside the QByteArray, where the const char *
        // constructor would stop at it. Although UTF-8 can encode NUL, the reader refuses it with
        // the UTF-8 message.
        QTest::newRow("a NUL byte") << QByteArray("{}\0", 3) << ganz("kein gültiges UTF-8");
        QTest::newRow("not JSON") << QByteArray("{\"name\": }") << ganz("kein gültiges JSON (Fehler nahe Byte 10)");
        QTest::newRow("empty file") << QByteArray() << ganz("kein gültiges JSON (Fehler nahe Byte 0)");
        QTest::newRow("an array") << QByteArray("[]") << ganz("muss ein JSON-Objekt sein");
        // Keys are compared case-sensitively: "Name" is refused, and the message lists the allowed
        // keys.
        QTest::newRow("unknown key") << QByteArray(R"({"Name": "x"})")
                                     << bei("Name", "unbekannter Schlüssel; erlaubt sind name, motors, inputs, analog");
        QTest::newRow("duplicate key") << QByteArray(R"({"name": "a", "name": "b"})")
                                       << bei("name", "steht zweimal in derselben Ebene");
        QTest::newRow("duplicate key, nested")
            << QByteArray(R"({"motors": {"1": {"r": "auf", "l": "ab", "r": "hoch"}}})")
            << bei("motors.1.r", "steht zweimal in derselben Ebene");
        QTest::newRow("duplicate key, escaped") << QByteArray(R"({"inputs": {"1": "a1", "\u0031": "a2"}})")
                                                << bei("inputs.1", "steht zweimal in derselben Ebene");
        QTest::newRow("name not text") << QByteArray(R"({"name": 3})") << bei("name", "muss ein Text sein");
        QTest::newRow("name empty") << QByteArray(R"({"name": ""})") << bei("name", "muss 1 bis 32 Zeichen lang sein");
        // 33 characters is one more than the limit of 32.
        QTest::newRow("name 33 characters")
            << ("{\"name\": \"" + QByteArray(33, 'x') + "\"}") << bei("name", "muss 1 bis 32 Zeichen lang sein");
        // In this raw string, \n is a JSON escape, which the reader turns into a real newline in
        // the name.
        QTest::newRow("name with a newline")
            << QByteArray(R"({"inputs": {"1": "ob\nen"}})") << bei("inputs.1", "darf keine Steuerzeichen enthalten");
        // Invisible characters, which JSON readers may also drop: the name
        // would not read back as written.
        QTest::newRow("a name of invisible characters")
            << QByteArray("{\"motors\": {\"1\": {\"name\": \"\xEF\xBB\xBF\xEF\xBB\xBF\"}}}")
            << bei("motors.1.name", "darf keine Steuerzeichen enthalten");
        QTest::newRow("a zero-width joiner in a name") << QByteArray("{\"inputs\": {\"2\": \"un\xE2\x80\x8Dten\"}}")
                                                       << bei("inputs.2", "darf keine Steuerzeichen enthalten");
        QTest::newRow("name with a blank at the end")
            << QByteArray(R"({"inputs": {"1": "oben "}})")
            << bei("inputs.1", "darf nicht mit einem Leerzeichen beginnen oder enden");
        // Names that look like an input, motor or analog code, or like a plain number, are refused
        // in any case: "m1" is caught as well as "E3".
        QTest::newRow("name like an input")
            << QByteArray(R"({"inputs": {"1": "E3"}})")
            << bei("inputs.1", "„E3“ sieht aus wie ein Code (E3, M1, EX); ein Name muss anders lauten");
        QTest::newRow("name like a motor")
            << mit_motor(R"("name": "m1")")
            << bei("motors.1.name", "„m1“ sieht aus wie ein Code (E3, M1, EX); ein Name muss anders lauten");
        QTest::newRow("name like an analog value")
            << QByteArray(R"({"analog": {"EY": {"name": "EX"}}})")
            << bei("analog.EY.name", "„EX“ sieht aus wie ein Code (E3, M1, EX); ein Name muss anders lauten");
        QTest::newRow("name a number") << QByteArray(
            R"({"name": "7"})") << bei("name", "„7“ sieht aus wie ein Code (E3, M1, EX); ein Name muss anders lauten");
        // A duplicate name is reported at the later key and cites the earlier key's path. The
        // analog row shows that inputs and analog names share one set of names.
        QTest::newRow("two inputs, one name")
            << QByteArray(R"({"inputs": {"1": "oben", "4": "oben"}})")
            << bei("inputs.4", "„oben“ heißt schon inputs.1; Namen müssen verschieden sein");
        QTest::newRow("two motors, one name")
            << QByteArray(R"({"motors": {"1": {"name": "Kabine"}, "2": {"name": "Kabine"}}})")
            << bei("motors.2.name", "„Kabine“ heißt schon motors.1.name; Namen müssen verschieden sein");
        QTest::newRow("an input and an analog value, one name")
            << QByteArray(R"({"inputs": {"1": "Wärme"}, "analog": {"EX": {"name": "Wärme"}}})")
            << bei("analog.EX.name", "„Wärme“ heißt schon inputs.1; Namen müssen verschieden sein");
        QTest::newRow("motors not an object")
            << QByteArray(R"({"motors": []})") << bei("motors", "muss ein Objekt sein");
        QTest::newRow("motor 9") << QByteArray(R"({"motors": {"9": {}}})")
                                 << bei("motors.9", "unbekannter Schlüssel; erlaubt sind 1, 2, 3, 4, 5, 6, 7, 8");
        // Keys are matched as text, so "01" is refused although it reads as 1.
        QTest::newRow("motor 01") << QByteArray(R"({"motors": {"01": {}}})")
                                  << bei("motors.01", "unbekannter Schlüssel; erlaubt sind 1, 2, 3, 4, 5, 6, 7, 8");
        QTest::newRow("a motor not an object")
            << QByteArray(R"({"motors": {"1": "Kabine"}})") << bei("motors.1", "muss ein Objekt sein");
        QTest::newRow("unknown motor key")
            << mit_motor(R"("speed": 3)")
            << bei("motors.1.speed", "unbekannter Schlüssel; erlaubt sind name, r, l, stop_r, stop_l, max_s");
        // A direction's name may not be a direction word, in any case, as "Aus" shows. When r and
        // l are the same, it is reported on l.
        QTest::newRow("direction a letter")
            << mit_motor(R"("r": "l")")
            << bei("motors.1.r", "„l“ ist schon eine Richtung (a, r, l, aus, rechts, links)");
        QTest::newRow("direction a word")
            << mit_motor(R"("l": "Aus")")
            << bei("motors.1.l", "„Aus“ ist schon eine Richtung (a, r, l, aus, rechts, links)");
        QTest::newRow("directions the same")
            << mit_motor(R"("r": "hin", "l": "hin")") << bei("motors.1.l", "„hin“ heißt schon die Richtung r");
        QTest::newRow("direction empty") << mit_motor(R"("r": "")")
                                         << bei("motors.1.r", "muss 1 bis 32 Zeichen lang sein");
        // Stops accept only the strings "E1" to "E16", not a number and not an input's name.
        QTest::newRow("stop by number") << mit_motor(R"("stop_r": 1)")
                                        << bei("motors.1.stop_r", "muss ein Eingang als Code sein, „E1“ bis „E16“");
        QTest::newRow("stop E17") << mit_motor(R"("stop_l": "E17")")
                                  << bei("motors.1.stop_l", "muss ein Eingang als Code sein, „E1“ bis „E16“");
        QTest::newRow("stop by the input's name")
            << QByteArray(R"({"inputs": {"1": "oben"}, "motors": {"1": {"stop_r": "oben"}}})")
            << bei("motors.1.stop_r", "muss ein Eingang als Code sein, „E1“ bis „E16“");
        // 0.09 and 3600.5 lie just outside the range of 0.1 to 3600, and the text "20" is refused,
        // so max_s must be a JSON number.
        QTest::newRow("max_s too small") << mit_motor(R"("max_s": 0.09)")
                                         << bei("motors.1.max_s", "muss eine Zahl von 0.1 bis 3600 (Sekunden) sein");
        QTest::newRow("max_s too big") << mit_motor(R"("max_s": 3600.5)")
                                       << bei("motors.1.max_s", "muss eine Zahl von 0.1 bis 3600 (Sekunden) sein");
        QTest::newRow("max_s as text") << mit_motor(R"("max_s": "20")")
                                       << bei("motors.1.max_s", "muss eine Zahl von 0.1 bis 3600 (Sekunden) sein");
        QTest::newRow("inputs not an object")
            << QByteArray(R"({"inputs": "oben"})") << bei("inputs", "muss ein Objekt sein");
        QTest::newRow("input 17") << QByteArray(R"({"inputs": {"17": "x"}})")
                                  << bei("inputs.17",
                                         "unbekannter Schlüssel; erlaubt sind 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, "
                                         "11, 12, 13, 14, 15, 16");
        // A JSON null is refused the same way as any other non-text value.
        QTest::newRow("input not text") << QByteArray(R"({"inputs": {"1": null}})")
                                        << bei("inputs.1", "muss ein Text sein");
        QTest::newRow("analog not an object")
            << QByteArray(R"({"analog": 1})") << bei("analog", "muss ein Objekt sein");
        QTest::newRow("analog EW") << QByteArray(R"({"analog": {"EW": {}}})")
                                   << bei("analog.EW", "unbekannter Schlüssel; erlaubt sind EX, EY, EZ, ET");
        QTest::newRow("unknown analog key")
            << QByteArray(R"({"analog": {"EX": {"min": 0}}})")
            << bei("analog.EX.min", "unbekannter Schlüssel; erlaubt sind name, unit, scale, offset");
        QTest::newRow("unit too long") << ("{\"analog\": {\"EX\": {\"unit\": \"" + QByteArray(33, 'm') + "\"}}}")
                                       << bei("analog.EX.unit", "muss 1 bis 32 Zeichen lang sein");
        // Scale and offset must be JSON numbers: neither the text "0.5" nor true is taken.
        QTest::newRow("scale as text") << QByteArray(R"({"analog": {"EX": {"scale": "0.5"}}})")
                                       << bei("analog.EX.scale", "muss eine Zahl sein");
        QTest::newRow("offset true") << QByteArray(R"({"analog": {"EZ": {"offset": true}}})")
                                     << bei("analog.EZ.offset", "muss eine Zahl sein");
    }
    void regel()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, meldung);
        // The whole message is compared, so any change of wording in the reader shows up here.
        QCOMPARE(fehler_von(modell_lesen(text, datei)), meldung);
    }

    // Every scaled value of raw 0 to 255 finite and at most 1e9 in size:
    // each end of the range, just inside and just outside.
    void skala_grenzen_data()
    {
        QTest::addColumn<QByteArray>("felder");
        // An empty key means the row must be accepted. Otherwise the row's message must start with
        // that key's path.
        QTest::addColumn<QString>("schluessel"); // refused for this key; empty: accepted
        // 1e308 × 255 overflows to infinity, but with an offset present the offset is the key
        // blamed.
        QTest::newRow("1e308 with offset 1e308") << QByteArray(R"("scale": 1e308, "offset": 1e308)") << "offset";
        QTest::newRow("1e308 with offset -1e308") << QByteArray(R"("scale": 1e308, "offset": -1e308)") << "offset";
        QTest::newRow("scale 1e308 alone") << QByteArray(R"("scale": 1e308)") << "scale";
        // With scale 0, every raw value gives the offset itself, so exactly 1e9 is still inside
        // the bound.
        QTest::newRow("offset 1e9") << QByteArray(R"("scale": 0, "offset": 1e9)") << "";
        // The default scale of 1 takes raw 255 to −1e9 + 255, which is inside the bound.
        QTest::newRow("offset -1e9 alone") << QByteArray(R"("offset": -1000000000)") << "";
        // Raw 255 with the scale of 1 takes it over the bound.
        QTest::newRow("offset 1e9 alone") << QByteArray(R"("offset": 1e9)") << "offset";
        // −1e9 exactly, with scale 0, is accepted because the bound includes its ends.
        QTest::newRow("offset -1e9, scale 0") << QByteArray(R"("scale": 0, "offset": -1000000000)") << "";
        // With scale 0, an offset of 1000000001 lies one over the bound.
        QTest::newRow("offset 1000000001") << QByteArray(R"("scale": 0, "offset": 1000000001)") << "offset";
        // 255 × 4e6 = 1.02e9, and minus 2e7 that gives exactly 1e9, right on the bound.
        QTest::newRow("255 gives 1e9") << QByteArray(R"("scale": 4e6, "offset": -2e7)") << "";
        QTest::newRow("255 gives -1e9") << QByteArray(R"("scale": -4e6, "offset": 2e7)") << "";
        // 1.02e9 − 1.9e7 = 1.001e9, over the bound, and this time the scale is the key blamed.
        QTest::newRow("255 gives 1.001e9") << QByteArray(R"("scale": 4e6, "offset": -1.9e7)") << "scale";
        QTest::newRow("255 gives -1.001e9") << QByteArray(R"("scale": -4e6, "offset": 1.9e7)") << "scale";
        // The smallest positive double, a subnormal, is accepted as a scale.
        QTest::newRow("the smallest scale") << QByteArray(R"("scale": 5e-324)") << "";
    }
    void skala_grenzen()
    {
        QFETCH(QByteArray, felder);
        QFETCH(QString, schluessel);
        // EY is stored at index 1, so the checks below read wert(1, …).
        const auto e = modell_lesen(R"({"analog": {"EY": {)" + felder + "}}}", datei);
        if (!schluessel.isEmpty()) {
            // The text before the first colon is the file and the key path. The message must also
            // name the bound as 1000000000.
            QCOMPARE(fehler_von(e).section(QLatin1Char(':'), 0, 0),
                     QStringLiteral("Modell aufzug.json, analog.EY.") + schluessel);
            QVERIFY2(fehler_von(e).contains(QLatin1String("1000000000")), qPrintable(fehler_von(e)));
            return;
        }
        QCOMPARE(fehler_von(e), QString());
        const Modell &m = std::get<Modell>(e);
        // Both ends, the values just inside them and the middle of the raw range are checked to be
        // finite and within 1e9.
        for (const int roh : {0, 1, 128, 254, 255}) {
            const double w = m.wert(1, roh);
            QVERIFY2(std::isfinite(w) && std::fabs(w) <= 1e9, qPrintable(QString::number(w)));
        }
    }

    // A file at its path: read within its bound; what is not a regular file
    // is not opened at all, so a FIFO cannot block the start.
    void laden()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString gut = dir.filePath(QStringLiteral("gut.json"));
        QFile f(gut);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"inputs": {"1": "oben"}})");
        f.close();
        // modell_laden reads from a path, where modell_lesen reads from bytes, and returns the
        // same kind of result.
        const auto e = modell_laden(gut);
        QCOMPARE(fehler_von(e), QString());
        QCOMPARE(std::get<Modell>(e).eingaenge[1], QStringLiteral("oben"));

        const QString fehlt = dir.filePath(QStringLiteral("fehlt.json"));
        // Messages from a load carry the full path given, not just the file name.
        QCOMPARE(fehler_von(modell_laden(fehlt)), QStringLiteral("Modell %1: Datei nicht gefunden").arg(fehlt));
        // A directory is refused as not being a regular file.
        QCOMPARE(fehler_von(modell_laden(dir.path())),
                 QStringLiteral("Modell %1: keine gewöhnliche Datei").arg(dir.path()));
#ifdef Q_OS_UNIX
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        // Opening a FIFO for reading would wait for a writer that never comes, so the refusal has
        // to happen before any open, or this test would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(fehler_von(modell_laden(fifo)), QStringLiteral("Modell %1: keine gewöhnliche Datei").arg(fifo));
#endif
#if defined(Q_OS_LINUX) && defined(BX_POSIX)
        // A regular file to stat, whose read may block or never end. Only
        // the POSIX code knows the file systems of /proc and /sys.
        const QString proc = dir.filePath(QStringLiteral("proc.json"));
        // stat follows the link and sees a regular file, so only the check of the file system
        // refuses it.
        QCOMPARE(::symlink("/proc/self/status", QFile::encodeName(proc).constData()), 0);
        QCOMPARE(fehler_von(modell_laden(proc)),
                 QStringLiteral("Modell %1: eine Datei des Systems (/proc, /sys), keine gewöhnliche Datei").arg(proc));
#endif
        const QString gross = dir.filePath(QStringLiteral("gross.json"));
        QFile g(gross);
        QVERIFY(g.open(QIODevice::WriteOnly));
        // A file of 1 MiB gets the same size message as the check on bytes in memory.
        g.write(QByteArray(1024 * 1024, ' '));
        g.close();
        QCOMPARE(fehler_von(modell_laden(gross)),
                 QStringLiteral("Modell %1: größer als 64 KiB (65536 Bytes)").arg(gross));
    }

    // A model taken over is set on the session and kept for the next start;
    // one that breaks a rule is neither; an empty one is kept as none.
    void uebernehmen()
    {
        // Removing the stored file first makes the start independent of earlier runs. With no
        // stored file, modell_gemerkt yields an empty model and no error.
        QFile::remove(modell_ablage());
        QCOMPARE(fehler_von(modell_gemerkt()), QString());
        QVERIFY(std::get<Modell>(modell_gemerkt()).leer());

        Sitzung sitzung;
        // Counts modell_geaendert, so the test can tell whether the session was actually changed.
        QSignalSpy geaendert(&sitzung, &Sitzung::modell_geaendert);
        Modell m;
        m.eingaenge[2] = QStringLiteral("unten");
        m.motoren[1].stop_l = 2;
        QString fehler;
        // An accepted model raises the signal once, becomes the session's model, and is stored so
        // that it reads back as written.
        QVERIFY2(modell_uebernehmen(sitzung, m, &fehler), qPrintable(fehler));
        QCOMPARE(geaendert.size(), 1);
        QCOMPARE(sitzung.modell()->eingaenge[2], QStringLiteral("unten"));
        const auto gemerkt = modell_gemerkt();
        QCOMPARE(fehler_von(gemerkt), QString());
        QCOMPARE(modell_schreiben(std::get<Modell>(gemerkt)), modell_schreiben(m));

        Modell falsch = m;
        falsch.eingaenge[3] = QStringLiteral("unten");
        // A model that breaks a rule is refused. The message names modell.json, not the stored
        // path, and the signal count, the session's model and the stored file all stay as they
        // were.
        QVERIFY(!modell_uebernehmen(sitzung, falsch, &fehler));
        QCOMPARE(fehler,
                 QStringLiteral(
                     "Modell modell.json, inputs.3: „unten“ heißt schon inputs.2; Namen müssen verschieden sein"));
        QCOMPARE(geaendert.size(), 1);
        QVERIFY(sitzung.modell()->eingaenge[3].isEmpty());
        QCOMPARE(modell_schreiben(std::get<Modell>(modell_gemerkt())), modell_schreiben(m));

        // Taking over an empty model clears the session's model and removes the stored file
        // instead of writing an empty object.
        QVERIFY(modell_uebernehmen(sitzung, Modell {}, &fehler));
        QVERIFY(sitzung.modell()->leer());
        QVERIFY(!QFileInfo::exists(modell_ablage()));

        // A broken kept file is a message, not a model.
        QVERIFY(QDir().mkpath(QFileInfo(modell_ablage()).path()));
        QFile kaputt(modell_ablage());
        QVERIFY(kaputt.open(QIODevice::WriteOnly));
        kaputt.write("{\"inputs\": 1}");
        kaputt.close();
        // A stored file that breaks a rule yields the reader's message with the full stored path,
        // not a model.
        QCOMPARE(fehler_von(modell_gemerkt()),
                 QStringLiteral("Modell %1, inputs: muss ein Objekt sein").arg(modell_ablage()));
        // Removes the broken file so that it does not carry over into the next run.
        QFile::remove(modell_ablage());
    }
};

QTEST_GUILESS_MAIN(TestModellDatei)
#include "tst_modell_datei.moc"

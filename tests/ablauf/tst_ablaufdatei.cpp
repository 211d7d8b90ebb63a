// The sequence file's grammar: every kind of step, with codes and with a
// model's names, and every refusal once, with the line it names.

#include "ablauf/ablaufdatei.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <unistd.h>
#endif

using bxablauf::Schritt;

namespace {

// The model of the lift the examples use.
bxsession::Modell aufzug()
{
    // Only motor 1, input 3 and analog slot 0 get names here; the rows read with this model expect
    // „Kabine auf“ as 1r, „oben“ as E3 and „Temperatur“ as A0, so these indices and those expected
    // strings must change together.
    bxsession::Modell m;
    m.name = QStringLiteral("Aufzug");
    m.motoren[1].name = QStringLiteral("Kabine");
    m.motoren[1].r = QStringLiteral("auf");
    m.motoren[1].l = QStringLiteral("ab");
    m.eingaenge[3] = QStringLiteral("oben");
    m.analog[0].name = QStringLiteral("Temperatur");
    m.analog[0].einheit = QStringLiteral("°C");
    // Scale, offset and the scaled flag are set, yet the row „Temperatur > 21,5“ expects 21.5 in
    // the step's value, so the threshold is kept as written.
    m.analog[0].skala = 0.5;
    m.analog[0].versatz = -10;
    m.analog[0].skaliert = true;
    return m;
}

// What a step holds, in a few letters, built from its fields alone.
QString beschreibung(const Schritt &s)
{
    QString t = QStringLiteral("%1:").arg(s.zeile);
    switch (s.art) {
    case Schritt::Art::motoren:
        t += QStringLiteral("motoren");
        // Motors are counted 1 to 8 as indices into wunsch; only motors with a wish set are
        // listed, so „motoren -r-l“ gives „motoren 2r 4l“ and a dash leaves its motor out.
        for (int i = 1; i <= 8; ++i)
            if (s.wunsch[std::size_t(i)])
                t += QStringLiteral(" %1%2").arg(i).arg(QLatin1Char(bxsession::buchstabe(*s.wunsch[std::size_t(i)])));
        break;
    case Schritt::Art::warte:
        t += QStringLiteral("warte %1").arg(s.sekunden);
        break;
    case Schritt::Art::warte_eingang:
        // The closed flag is printed as 0 or 1, so „warte bis E3 = 1“ becomes „E3=1“.
        t += QStringLiteral("E%1=%2").arg(s.eingang).arg(int(s.geschlossen));
        break;
    case Schritt::Art::warte_analog:
        // The value goes through QString::arg(double) with its default format, so 21.5 prints as
        // „21.5“ and 100 as „100“.
        t += QStringLiteral("A%1%2%3").arg(s.analog).arg(s.groesser ? QLatin1Char('>') : QLatin1Char('<')).arg(s.wert);
        break;
    case Schritt::Art::wiederhole:
        // A bare „wiederhole“ is expected to give 0 rounds here, while „wiederhole 3“ gives 3.
        t += QStringLiteral("wiederhole %1").arg(s.runden);
        break;
    }
    // The two wait-until kinds keep their limit in the same seconds field as a plain wait, so it
    // is appended as „ max N“; a wait without „höchstens“ is expected to show „max 0“.
    if (s.art == Schritt::Art::warte_eingang || s.art == Schritt::Art::warte_analog)
        t += QStringLiteral(" max %1").arg(s.sekunden);
    return t;
}

} // namespace

// QTest runs each private slot in turn, and a slot that has a matching _data slot runs once per
// row added there.
class TstAblaufdatei : public QObject {
    Q_OBJECT
private slots:
    void gelesen_data();
    void gelesen();
    void abgelehnt_data();
    void abgelehnt();
    void grenzen();
    void passt_data();
    void passt();
    void zeilen_lesen_sich_wieder();
    void datei_data();
    void datei();
};

// Columns: the raw bytes of the file, whether to read them with the lift's model, and the expected
// description of each step in order.
void TstAblaufdatei::gelesen_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("mit_modell");
    QTest::addColumn<QStringList>("schritte");

    QTest::newRow("the lift, by codes") << QByteArray(
        "# Aufzug einmal hoch und runter\n"
        "motoren r---             # motors 1.. by letter\n"
        "warte bis E3 = 1 höchstens 15\n"
        "motoren a---\n"
        "warte 2.5\n"
        "motoren l---\n"
        "warte bis E2 = 1 hoechstens 15\n"
        "motoren a---\n"
        "wiederhole 3\n") << false << QStringList {"2:motoren 1r", "3:E3=1 max 15", "4:motoren 1a", "5:warte 2.5",
                                                   "6:motoren 1l", "7:E2=1 max 15", "8:motoren 1a", "9:wiederhole 3"};
    // „21,5“ with a decimal comma reads as 21.5, „aus“ becomes the letter a, and a final bare
    // „wiederhole“ gives 0 rounds.
    QTest::newRow("the lift, by the model's names") << QByteArray(
        "motor Kabine auf\nwarte bis oben = 1\nmotor Kabine ab\nwarte bis Temperatur > 21,5 höchstens 60\n"
        "motor Kabine aus\nwiederhole\n") << true << QStringList {"1:motoren 1r",     "2:E3=1 max 0", "3:motoren 1l",
                                                                  "4:A0>21.5 max 60", "5:motoren 1a", "6:wiederhole 0"};
    // With a model present, codes still work: „M2“ and a bare „8“ name motors, and „EY“ is
    // expected as analog slot 1.
    QTest::newRow("codes still work with a model")
        << QByteArray("motor M2 rechts\nmotor 8 l\nwarte bis E16=0\nwarte bis EY<100\n") << true
        << QStringList {"1:motoren 2r", "2:motoren 8l", "3:E16=0 max 0", "4:A1<100 max 0"};
    // CRLF line ends and a missing last newline change nothing; 0.1 and 3600 are accepted as the
    // inclusive bounds of a plain wait.
    QTest::newRow("dashes keep, eight letters, CRLF, no last newline")
        << QByteArray("motoren -r-l\r\nmotoren aaaaaaar\r\nwarte 0.1\r\nwarte 3600") << false
        << QStringList {"1:motoren 2r 4l", "2:motoren 1a 2a 3a 4a 5a 6a 7a 8r", "3:warte 0.1", "4:warte 3600"};
    QTest::newRow("comments, blank lines and a comment after wiederhole")
        << QByteArray("\n   \n# nur Kommentar\nwarte 1 # eine Sekunde\nwiederhole\n\n# Ende\n") << false
        << QStringList {"4:warte 1", "5:wiederhole 0"};
}

void TstAblaufdatei::gelesen()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, mit_modell);
    QFETCH(QStringList, schritte);
    // An empty Modell means no names are known, so only codes are accepted.
    const bxablauf::Gelesen g = bxablauf::lesen(text, mit_modell ? aufzug() : bxsession::Modell {});
    // On failure the reader's own message is printed, which names the line it refused.
    QVERIFY2(g.ablauf, qPrintable(g.fehler));
    QVERIFY(g.fehler.isEmpty());
    QStringList ist;
    for (const Schritt &s : g.ablauf->schritte)
        ist << beschreibung(s);
    QCOMPARE(ist, schritte);
}

// Each row gives bytes that must be refused, the line the refusal names, and its exact text; 0
// stands for a refusal that concerns the whole file rather than one line.
void TstAblaufdatei::abgelehnt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("zeile");
    QTest::addColumn<QString>("fehler");

    // A file with only comments and blank lines has no line at fault, so the line is 0.
    QTest::newRow("empty") << QByteArray("# nichts\n\n") << 0 << "Der Ablauf hat keinen Schritt.";
    QTest::newRow("unknown step") << QByteArray("warte 1\nfahre los\n") << 2
                                  << "Zeile 2: unbekannter Schritt „fahre“; erlaubt sind motoren, motor, warte und "
                                     "wiederhole";
    QTest::newRow("motoren without letters")
        << QByteArray("motoren\n") << 1 << "Zeile 1: „motoren“ erwartet bis zu 8 Zeichen aus a, r, l und -";
    QTest::newRow("motoren with a wrong letter")
        << QByteArray("warte 1\nwarte 1\nmotoren rx--\n") << 3
        << "Zeile 3: „motoren“ erwartet bis zu 8 Zeichen aus a, r, l und -, nicht „rx--“";
    // Nine letters exceed the eight motors and are refused with the same message as a wrong
    // letter, quoting the word.
    QTest::newRow("motoren with nine") << QByteArray("motoren rrrrrrrrr\n") << 1
                                       << "Zeile 1: „motoren“ erwartet bis zu 8 Zeichen aus a, r, l und -, nicht "
                                          "„rrrrrrrrr“";
    QTest::newRow("motoren with more") << QByteArray("motoren r--- jetzt\n") << 1
                                       << "Zeile 1: zu viel nach „motoren“: „jetzt“";
    QTest::newRow("motor without direction")
        << QByteArray("motor 1\n") << 1
        << "Zeile 1: „motor“ erwartet einen Motor und eine Richtung, z. B. „motor M1 rechts“";
    QTest::newRow("unknown motor") << QByteArray("motor Kabine auf\n") << 1 << "Zeile 1: unbekannter Motor „Kabine“";
    QTest::newRow("motor nine") << QByteArray("motor 9 r\n") << 1 << "Zeile 1: unbekannter Motor „9“";
    QTest::newRow("unknown direction") << QByteArray("motor 2 hoch\n") << 1
                                       << "Zeile 1: unbekannte Richtung „hoch“ für Motor 2";
    QTest::newRow("warte without time") << QByteArray("warte\n") << 1
                                        << "Zeile 1: „warte“ erwartet Sekunden von 0.1 bis 3600 oder „bis“";
    QTest::newRow("warte too short") << QByteArray("warte 0.05\n") << 1
                                     << "Zeile 1: „warte“ erwartet Sekunden von 0.1 bis 3600 oder „bis“, nicht "
                                        "„0.05“";
    QTest::newRow("warte too long") << QByteArray("warte 3600.5\n") << 1
                                    << "Zeile 1: „warte“ erwartet Sekunden von 0.1 bis 3600 oder „bis“, nicht "
                                       "„3600.5“";
    // „inf“ is refused with the same message as an out-of-range time.
    QTest::newRow("warte not a number") << QByteArray("warte inf\n") << 1
                                        << "Zeile 1: „warte“ erwartet Sekunden von 0.1 bis 3600 oder „bis“, nicht "
                                           "„inf“";
    QTest::newRow("warte with more") << QByteArray("warte 1 2\n") << 1 << "Zeile 1: zu viel nach „warte“: „2“";
    QTest::newRow("warte bis cut short")
        << QByteArray("warte bis E1 =\n") << 1
        << "Zeile 1: „warte bis“ erwartet einen Eingang = 0 oder 1, oder einen Analogwert < oder > einen Wert";
    // These rows read without a model, so a name such as „oben“ is unknown.
    QTest::newRow("unknown input") << QByteArray("warte bis oben = 1\n") << 1 << "Zeile 1: unbekannter Eingang „oben“";
    // Inputs run up to E16, which the row „codes still work with a model“ accepts; E17 is refused.
    QTest::newRow("input 17") << QByteArray("warte bis E17 = 1\n") << 1 << "Zeile 1: unbekannter Eingang „E17“";
    QTest::newRow("input neither 0 nor 1") << QByteArray("warte bis E1 = 2\n") << 1
                                           << "Zeile 1: ein Eingang ist 0 (offen) oder 1 (geschlossen), nicht „2“";
    // EX is an analog value and only takes < or >; an input only takes = 0 or = 1.
    QTest::newRow("analog with =") << QByteArray("warte bis EX = 1\n") << 1
                                   << "Zeile 1: „EX“ ist ein Analogwert: nur < oder >";
    QTest::newRow("input with <") << QByteArray("warte bis E1 < 1\n") << 1
                                  << "Zeile 1: „E1“ ist ein Eingang: nur = 0 oder = 1";
    QTest::newRow("unknown analog") << QByteArray("warte bis EW > 1\n") << 1 << "Zeile 1: unbekannter Analogwert „EW“";
    QTest::newRow("analog value not a number")
        << QByteArray("warte bis EX > warm\n") << 1 << "Zeile 1: „warm“ ist keine Zahl";
    QTest::newRow("no comparison") << QByteArray("warte bis E1 ist 1\n") << 1
                                   << "Zeile 1: erwartet =, < oder > nach „E1“, nicht „ist“";
    QTest::newRow("something else than höchstens")
        << QByteArray("warte bis E1 = 1 spätestens 3\n") << 1
        << "Zeile 1: erwartet „höchstens SEKUNDEN“ oder nichts, nicht „spätestens“";
    QTest::newRow("höchstens without time")
        << QByteArray("warte bis E1 = 1 höchstens\n") << 1 << "Zeile 1: „höchstens“ erwartet Sekunden von 0.1 bis 3600";
    QTest::newRow("höchstens out of range") << QByteArray("warte bis EX > 3 hoechstens 0\n") << 1
                                            << "Zeile 1: „höchstens“ erwartet Sekunden von 0.1 bis 3600, nicht „0“";
    QTest::newRow("höchstens with more") << QByteArray("warte bis EX > 3 höchstens 2 mal\n") << 1
                                         << "Zeile 1: zu viel nach „höchstens“: „mal“";
    // The refusal names the „wiederhole“ line itself, not the step after it.
    QTest::newRow("wiederhole not last") << QByteArray("warte 1\nwiederhole 2\nwarte 1\n") << 2
                                         << "Zeile 2: „wiederhole“ darf nur der letzte Schritt sein";
    QTest::newRow("wiederhole alone") << QByteArray("# leer\nwiederhole\n") << 2
                                      << "Zeile 2: „wiederhole“ ohne einen Schritt davor";
    QTest::newRow("wiederhole 0") << QByteArray("warte 1\nwiederhole 0\n") << 2
                                  << "Zeile 2: „wiederhole“ erwartet nichts oder eine Anzahl von 1 bis 100000, nicht "
                                     "„0“";
    QTest::newRow("wiederhole with more")
        << QByteArray("warte 1\nwiederhole 2 mal\n") << 2 << "Zeile 2: zu viel nach „wiederhole“: „mal“";
    // The byte 0xff never occurs in valid UTF-8, and the refusal names the line that holds it.
    QTest::newRow("not UTF-8") << QByteArray("warte 1\nwarte bis \xff = 1\n") << 2
                               << "Zeile 2: kein gültiger UTF-8-Text";
    // The quoted word is cut to its first 24 characters, „abcdefghijklmnopqrstuvwx“, followed by
    // „…“.
    QTest::newRow("a long word is cut") << QByteArray("abcdefghijklmnopqrstuvwxyz0123456789\n") << 1
                                        << "Zeile 1: unbekannter Schritt „abcdefghijklmnopqrstuvwx…“; erlaubt sind "
                                           "motoren, motor, warte und wiederhole";
}

// Every row is read without a model, so the name rows above are refused.
void TstAblaufdatei::abgelehnt()
{
    QFETCH(QByteArray, text);
    QFETCH(int, zeile);
    QFETCH(QString, fehler);
    const bxablauf::Gelesen g = bxablauf::lesen(text, {});
    QVERIFY(!g.ablauf);
    QCOMPARE(g.fehler, fehler);
    QCOMPARE(g.zeile, zeile);
}

void TstAblaufdatei::grenzen()
{
    // 1000 lines are a sequence, the 1001st refuses it; so do more bytes
    // than 64 KiB, whatever they are.
    QByteArray tausend;
    // 1000 lines of 8 bytes are 8000 bytes, far below 64 KiB, so only the line count can refuse
    // the longer text.
    for (int i = 0; i < 1000; ++i)
        tausend += "warte 1\n";
    QVERIFY(bxablauf::lesen(tausend, {}).ablauf);
    QCOMPARE(bxablauf::lesen(tausend, {}).ablauf->schritte.size(), 1000);
    const bxablauf::Gelesen mehr = bxablauf::lesen(tausend + "warte 1\n", {});
    QVERIFY(!mehr.ablauf);
    QCOMPARE(mehr.fehler, QStringLiteral("Zeile 1001: mehr als 1000 Zeilen"));

    QByteArray gross(64 * 1024, '#');
    gross.prepend("warte 1\n");
    const bxablauf::Gelesen g = bxablauf::lesen(gross, {});
    QVERIFY(!g.ablauf);
    QCOMPARE(g.fehler, QStringLiteral("Die Datei ist größer als 64 KiB."));
    QCOMPARE(g.zeile, 0);
    // The first 65536 bytes are „warte 1\n“ and 65528 „#“ forming a comment without a newline;
    // they are accepted, so exactly 64 KiB is still allowed.
    QVERIFY(bxablauf::lesen(gross.left(64 * 1024), {}).ablauf);
}

// anz is the number of interfaces; an empty message means the sequence fits them.
void TstAblaufdatei::passt_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("anz");
    QTest::addColumn<QString>("fehler");
    // Motors 1 to 4, input E8 and analog EY are expected to fit one interface.
    QTest::newRow("four motors fit one") << QByteArray("motoren rrrr\nwarte bis E8 = 1\nwarte bis EY > 3\n") << 1 << "";
    QTest::newRow("motor 5 needs two") << QByteArray("warte 1\nmotoren ----r\n") << 1
                                       << "Zeile 2: Motor 5 gibt es nur mit zwei Interfaces";
    QTest::newRow("E9 needs two") << QByteArray("warte bis E9 = 1\n") << 1
                                  << "Zeile 1: E9 gibt es nur mit zwei Interfaces";
    QTest::newRow("EZ needs two") << QByteArray("warte bis EZ < 9\n") << 1
                                  << "Zeile 1: EZ gibt es nur mit zwei Interfaces";
    // All eight motors, E16 and ET fit two interfaces.
    QTest::newRow("all fit two") << QByteArray("motoren rrrrrrrr\nwarte bis E16 = 1\nwarte bis ET > 3\n") << 2 << "";
}

void TstAblaufdatei::passt()
{
    QFETCH(QByteArray, text);
    QFETCH(int, anz);
    QFETCH(QString, fehler);
    const bxablauf::Gelesen g = bxablauf::lesen(text, {});
    QVERIFY(g.ablauf);
    // No value means the sequence fits; value_or turns that into an empty string so it can be
    // compared with the row's "".
    const std::optional<QString> p = bxablauf::passt(*g.ablauf, anz);
    QCOMPARE(p.value_or(QString()), fehler);
}

void TstAblaufdatei::zeilen_lesen_sich_wieder()
{
    // What the editor and the teach-in write is read back as the same step.
    const bxsession::Modell m = aufzug();
    // The expected forms: a step for the named motor 1 alone comes back as „motor Kabine ab“,
    // while a step with two motors or an unnamed one keeps the motoren letters; a wait without a
    // limit writes no „höchstens“, and unnamed slots such as E5 and EY keep their codes.
    const QByteArray text
        = "motoren r-l-\nmotor Kabine ab\nmotoren -----r--\nwarte 2.5\nwarte bis oben = 0 höchstens 4\n"
          "warte bis E5 = 1\nwarte bis Temperatur < -3.5\nwarte bis EY > 200 höchstens 0.5\nwiederhole 7\n";
    const bxablauf::Gelesen g = bxablauf::lesen(text, m);
    QVERIFY(g.ablauf);
    QStringList zeilen;
    for (const Schritt &s : g.ablauf->schritte)
        zeilen << bxablauf::zeile_von(s, m);
    // The lines are joined with newlines and end in one, so each line must match the input byte
    // for byte.
    QCOMPARE(zeilen.join(QLatin1Char('\n')) + QLatin1Char('\n'), QString::fromUtf8(text));
}

// A file by its name: read within its bound; a FIFO, a directory and a
// file of /proc are refused before anything of them is read.
void TstAblaufdatei::datei_data()
{
    // art chooses what the test places at the path before it is read.
    QTest::addColumn<QString>("art");
    QTest::addColumn<QString>("fehler");
    QTest::newRow("a file") << "datei"
                            << "";
    // For „fehlt“ nothing is created, so the path does not exist.
    QTest::newRow("missing") << "fehlt"
                             << "Die Datei lässt sich nicht lesen: Datei nicht gefunden";
    QTest::newRow("a folder") << "ordner"
                              << "Die Datei lässt sich nicht lesen: keine gewöhnliche Datei";
#ifdef Q_OS_LINUX
    // Only Linux builds create a FIFO, since mkfifo comes from the POSIX headers included above.
    QTest::newRow("a FIFO") << "fifo"
                            << "Die Datei lässt sich nicht lesen: keine gewöhnliche Datei";
#endif
    // Only the POSIX code knows the file systems of /proc and /sys.
#if defined(Q_OS_LINUX) && defined(BX_POSIX)
    QTest::newRow("a link into /proc")
        << "proc"
        << "Die Datei lässt sich nicht lesen: eine Datei des Systems (/proc, /sys), keine gewöhnliche Datei";
#endif
}

void TstAblaufdatei::datei()
{
    QFETCH(QString, art);
    QFETCH(QString, fehler);
    // Each row gets a fresh temporary directory, which QTemporaryDir removes when the slot
    // returns.
    QTemporaryDir dir;
    const QString pfad = dir.filePath(QStringLiteral("ablauf.txt"));
    // The POSIX calls need the path in the file system's encoding, which QFile::encodeName gives.
    const QByteArray name = QFile::encodeName(pfad);
    if (art == QLatin1String("datei")) {
        QFile f(pfad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("motoren r---\n");
    } else if (art == QLatin1String("ordner")) {
        QVERIFY(QDir().mkdir(pfad));
#ifdef Q_OS_LINUX
    } else if (art == QLatin1String("fifo")) {
        // Opening a FIFO for reading blocks until a writer appears, so this row would hang if the
        // file were opened before it was checked.
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    } else if (art == QLatin1String("proc")) {
        // The symlink itself sits in the temporary directory, but its target is in /proc, and that
        // target is what the refusal names.
        QCOMPARE(::symlink("/proc/self/status", name.constData()), 0);
#endif
    }
    const bxablauf::Gelesen g = bxablauf::datei_lesen(pfad, {});
    QCOMPARE(g.fehler, fehler);
    // A sequence is returned exactly when no error is expected.
    QCOMPARE(g.ablauf.has_value(), fehler.isEmpty());
}

// QTEST_GUILESS_MAIN builds a main function on QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TstAblaufdatei)
#include "tst_ablaufdatei.moc"

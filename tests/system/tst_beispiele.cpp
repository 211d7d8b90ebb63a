// The examples to copy, run as they are against the window-less panel and
// the simulator: the scripts in examples/ and the ones in the pages
// (docs/scripting.md, the manual pages), each as a reader copies it. Motor 1
// turns right until input 1 closes, then it is off; and when the panel
// disconnects or is killed meanwhile, each ends by itself, with a line on
// standard error and a status that is not 0.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString quellen = QStringLiteral(BEISPIELE_DIR "/..");

QStringList zeilen_von(const QString &datei)
{
    QFile f(quellen + QLatin1Char('/') + datei);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

// The first code block of a Markdown page (lines indented by four) that
// holds `merkmal`, without its indent.
QString markdown_block(const QString &datei, const QString &merkmal)
{
    QStringList block;
    for (const QString &z : zeilen_von(datei)) {
        if (z.startsWith(QLatin1String("    "))) {
            block << z.mid(4);
            continue;
        }
        if (z.isEmpty() && !block.isEmpty()) {
            block << QString();
            continue;
        }
        if (block.join(QLatin1Char('\n')).contains(merkmal))
            break;
        block.clear();
    }
    return block.join(QLatin1Char('\n')).trimmed() + QLatin1Char('\n');
}

// A manual page's text as a reader sees it, for the escapes its examples use.
QString ohne_roff(const QString &zeile)
{
    QString aus;
    for (qsizetype i = 0; i < zeile.size(); ++i) {
        if (zeile.at(i) != QLatin1Char('\\') || i + 1 == zeile.size()) {
            aus += zeile.at(i);
            continue;
        }
        const QChar c = zeile.at(++i);
        if (c == QLatin1Char('e'))
            aus += QLatin1Char('\\');
        else if (c == QLatin1Char('-'))
            aus += QLatin1Char('-');
        else if (c == QLatin1Char('(') && zeile.mid(i + 1, 2) == QLatin1String("aq")) {
            aus += QLatin1Char('\'');
            i += 2;
        } else if (c == QLatin1Char('(') && zeile.mid(i + 1, 2) == QLatin1String("dq")) {
            aus += QLatin1Char('"');
            i += 2;
        } else if (c != QLatin1Char('&')) {
            aus += QLatin1Char('\\') + c;
        }
    }
    return aus;
}

// The first block between .nf and .fi of a manual page that holds `merkmal`.
QString roff_block(const QString &datei, const QString &merkmal)
{
    QStringList block;
    bool drin = false;
    for (const QString &z : zeilen_von(datei)) {
        if (z == QLatin1String(".nf")) {
            drin = true;
            block.clear();
        } else if (z == QLatin1String(".fi")) {
            drin = false;
            if (block.join(QLatin1Char('\n')).contains(merkmal))
                return block.join(QLatin1Char('\n')) + QLatin1Char('\n');
        } else if (drin) {
            block << ohne_roff(z);
        }
    }
    return {};
}

const char *const schleife_merkmal = "while :; do";

struct Beispiel {
    QString programm;
    QStringList args;
    // Environment beyond the panel's address folder; "@" stands for the
    // control socket's path.
    QList<QPair<QString, QString>> umgebung;
    // Connects by itself: the panel is disconnected first.
    bool verbindet = false;
    QByteArray ausgabe; // standard output when input 1 has closed
    // When the panel disconnects: status and what standard error says.
    int getrennt_code = 1;
    QString getrennt_text;
    // When the panel is killed.
    int weg_code = 3;
    QString weg_text;
};

} // namespace

Q_DECLARE_METATYPE(Beispiel)

class TestBeispiele : public QObject {
    Q_OBJECT

    // Every example, by the name of its row.
    static QList<QPair<QByteArray, Beispiel>> beispiele()
    {
        QList<QPair<QByteArray, Beispiel>> alle;
        const QString python = QStringLiteral(PYTHON3_PATH);
        const QString skript_py = QStringLiteral(BEISPIELE_DIR "/motor_bis_taster_socket.py");
        const QByteArray geschlossen = "E1 geschlossen, Motor 1 aus\n";
        const QString abgelehnt = QStringLiteral("abgelehnt: not_connected: Nicht verbunden.");
        const QString weg_py = QStringLiteral("nicht mehr da");
        alle.append(
            {"examples python socket",
             Beispiel {python, {skript_py}, {{"BAUTRIX_CONTROL", "@"}}, false, geschlossen, 1, abgelehnt, 3, weg_py}});
        // The panel's own rule for a bare name.
        alle.append(
            {"examples python socket, bare name",
             Beispiel {
                 python, {skript_py, QStringLiteral("control")}, {}, false, geschlossen, 1, abgelehnt, 3, weg_py}});
        // The same on the module bautrix, from the source tree.
        const QString skript_modul = QStringLiteral(BEISPIELE_DIR "/motor_bis_taster.py");
        const QPair<QString, QString> modul {QStringLiteral("PYTHONPATH"), QStringLiteral(BEISPIELE_DIR "/../python")};
        const QString getrennt_modul = QStringLiteral("motor_bis_taster: Das Pult wurde vom Interface getrennt.");
        const QString weg_modul = QStringLiteral("motor_bis_taster: Das Pult hat die Verbindung beendet.");
        alle.append({"examples python module",
                     Beispiel {python,
                               {skript_modul},
                               {{"BAUTRIX_CONTROL", "@"}, modul},
                               false,
                               geschlossen,
                               1,
                               getrennt_modul,
                               3,
                               weg_modul}});
        alle.append({"examples python module, bare name",
                     Beispiel {python,
                               {skript_modul, QStringLiteral("control")},
                               {modul},
                               false,
                               geschlossen,
                               1,
                               getrennt_modul,
                               3,
                               weg_modul}});
        alle.append({"examples shell",
                     Beispiel {QStringLiteral("/bin/sh"),
                               {QStringLiteral(BEISPIELE_DIR "/motor_bis_taster.sh")},
                               {{"BAUTRIX_CONTROL", "@"}, {"BAUTRIX_CTL", BXCTL_PATH}},
                               false,
                               geschlossen,
                               1,
                               QStringLiteral("motor_bis_taster: E1 lässt sich nicht lesen (Status 1)"),
                               3,
                               QStringLiteral("motor_bis_taster: E1 lässt sich nicht lesen (Status 3)")}});
        // bautrix-ctl by its name, from the PATH, as the page has it.
        const QString pfad
            = QFileInfo(QStringLiteral(BXCTL_PATH)).absolutePath() + QLatin1Char(':') + qEnvironmentVariable("PATH");
        alle.append(
            {"scripting.md shell loop",
             Beispiel {QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"),
                        markdown_block(QStringLiteral("docs/scripting.md"), QString::fromLatin1(schleife_merkmal))},
                       {{"PATH", pfad}},
                       true,
                       "verbunden mit 1 Interface\nMotor 1: rechts\nMotor 1: aus\n",
                       1,
                       QStringLiteral("E1 not readable (status 1)"),
                       3,
                       QStringLiteral("E1 not readable (status 3)")}});
        alle.append(
            {"bautrix-usb-protocol.7 python",
             Beispiel {python,
                       {QStringLiteral("-c"),
                        roff_block(QStringLiteral("data/bautrix-usb-protocol.7"), QStringLiteral("import json"))},
                       {},
                       false,
                       {},
                       1,
                       QStringLiteral("bautrix-usb: not_connected: Nicht verbunden."),
                       1,
                       QStringLiteral("bautrix-usb")}});
        return alle;
    }

    std::unique_ptr<sim::SimProcess> m_sim;
    std::unique_ptr<QTemporaryDir> m_laufzeit;
    std::unique_ptr<Pultprozess> m_pult;
    QString m_adresse;

    // The simulator and the panel connected to it, serving its default
    // address in a runtime folder of the test's own.
    bool pult_starten()
    {
        m_sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        if (!m_sim)
            return false;
        m_laufzeit = std::make_unique<QTemporaryDir>();
        m_adresse = m_laufzeit->filePath(QStringLiteral("bautrix-usb/control"));
        m_pult = std::make_unique<Pultprozess>(QStringList {QStringLiteral("--port"), QStringLiteral("2")});
        QProcessEnvironment env = m_pult->prozess().processEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_laufzeit->path());
        m_pult->prozess().setProcessEnvironment(env);
        m_pult->starten(false);
        return m_pult->warte_auf(QStringLiteral("verbunden mit 1 Interface"));
    }

    // Starts the example; true once motor 1 turns right on the line.
    bool beispiel_starten(QProcess &p, const Beispiel &b, QStringList &log)
    {
        if (b.verbindet
            && ctl_ausfuehren({QStringLiteral("--control"), m_adresse, QStringLiteral("disconnect")}).exit_code != 0)
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_laufzeit->path());
        env.remove(QStringLiteral("BAUTRIX_CONTROL"));
        for (const auto &[name, wert] : b.umgebung)
            env.insert(name, wert == QLatin1String("@") ? m_adresse : wert);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QDir::tempPath());
        m_sim->takeLog();
        p.start(b.programm, b.args);
        if (!p.waitForStarted())
            return false;
        return waitForLine(*m_sim, log, QStringLiteral("COM2 M1r"));
    }

private slots:
    void cleanup()
    {
        m_pult.reset();
        m_laufzeit.reset();
        m_sim.reset();
    }

    void motor_bis_taster_data()
    {
        QTest::addColumn<Beispiel>("beispiel");
        for (const auto &[name, b] : beispiele())
            QTest::newRow(name.constData()) << b;
    }
    void motor_bis_taster()
    {
        QFETCH(Beispiel, beispiel);
        QVERIFY2(beispiel.args.constLast().size() > 1, "the example is not in its page");
        QVERIFY2(pult_starten(), qPrintable(m_pult ? m_pult->zeilen().join(QLatin1Char('\n')) : QString()));
        QProcess p;
        QStringList log;
        QVERIFY2(beispiel_starten(p, beispiel, log), p.readAllStandardError().constData());

        // The motor keeps running over several cycles while the input stays open.
        const qsizetype an = log.lastIndexOf(QStringLiteral("COM2 M1r"));
        QVERIFY(m_sim->waitForLog(5 * 14, 5000));
        log += m_sim->takeLog();
        QVERIFY2(!log.mid(an).contains(QStringLiteral("COM2 M1a")), "motor 1 went off before input 1 closed");
        QCOMPARE(p.state(), QProcess::Running);

        QVERIFY(m_sim->control(QStringLiteral("input 2 1 1")));
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QCOMPARE(p.readAllStandardOutput(), beispiel.ausgabe);
        QTRY_VERIFY_WITH_TIMEOUT((log += m_sim->takeLog()).mid(an).contains(QStringLiteral("COM2 M1a")), 5000);
    }

    void ende_data()
    {
        QTest::addColumn<Beispiel>("beispiel");
        QTest::addColumn<bool>("getoetet");
        for (const auto &[name, b] : beispiele()) {
            QTest::addRow("%s, panel disconnects", name.constData()) << b << false;
            QTest::addRow("%s, panel killed", name.constData()) << b << true;
        }
    }
    void ende()
    {
        QFETCH(Beispiel, beispiel);
        QFETCH(bool, getoetet);
        QVERIFY2(beispiel.args.constLast().size() > 1, "the example is not in its page");
        QVERIFY2(pult_starten(), qPrintable(m_pult ? m_pult->zeilen().join(QLatin1Char('\n')) : QString()));
        QProcess p;
        QStringList log;
        QVERIFY2(beispiel_starten(p, beispiel, log), p.readAllStandardError().constData());

        QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
        if (getoetet) {
            QCOMPARE(::kill(pid_t(m_pult->pid()), SIGKILL), 0);
            QVERIFY(m_pult->ende_abwarten());
        } else {
            const Ctl_ergebnis e
                = ctl_ausfuehren({QStringLiteral("--control"), m_adresse, QStringLiteral("disconnect")});
            QCOMPARE(e.exit_code, 0);
        }
        // Each ends by itself, within a few seconds.
        QVERIFY2(p.waitForFinished(5000) || p.state() == QProcess::NotRunning, "the example still runs");
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(err.contains(getoetet ? beispiel.weg_text : beispiel.getrennt_text), qPrintable(err));
        QCOMPARE(p.exitCode(), getoetet ? beispiel.weg_code : beispiel.getrennt_code);
        QVERIFY(!p.readAllStandardOutput().contains("E1 geschlossen"));
    }

    // Without XDG_RUNTIME_DIR the panel's folder is runtime-<user name> in
    // $TMPDIR, as Qt picks it; the Python examples find it by the same rule.
    void nackter_name_ohne_laufzeitordner()
    {
        m_sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
        QVERIFY(m_sim);
        QVERIFY(m_sim->control(QStringLiteral("input 2 1 1")));
        m_laufzeit = std::make_unique<QTemporaryDir>();
        // With a slash at its end, which neither takes into the path.
        const QString tmpdir = m_laufzeit->path() + QLatin1Char('/');
        auto ohne_laufzeitordner = [&tmpdir](QProcessEnvironment env) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.remove(QStringLiteral("BAUTRIX_CONTROL"));
            env.insert(QStringLiteral("TMPDIR"), tmpdir);
            return env;
        };
        m_pult = std::make_unique<Pultprozess>(QStringList {QStringLiteral("--port"), QStringLiteral("2")});
        m_pult->prozess().setProcessEnvironment(ohne_laufzeitordner(m_pult->prozess().processEnvironment()));
        m_pult->starten(false);
        QVERIFY2(m_pult->warte_auf(QStringLiteral("verbunden mit 1 Interface")),
                 qPrintable(m_pult->zeilen().join(QLatin1Char('\n'))));
        const passwd *benutzer = ::getpwuid(::getuid());
        QVERIFY(benutzer);
        QVERIFY(QFileInfo::exists(m_laufzeit->path() + QStringLiteral("/runtime-")
                                  + QString::fromLocal8Bit(benutzer->pw_name)
                                  + QStringLiteral("/bautrix-usb/control")));

        // The example by hand and the one on the module bautrix.
        for (const char *skript : {"/motor_bis_taster_socket.py", "/motor_bis_taster.py"}) {
            QProcess p;
            QProcessEnvironment env = ohne_laufzeitordner(QProcessEnvironment::systemEnvironment());
            env.insert(QStringLiteral("PYTHONPATH"), QStringLiteral(BEISPIELE_DIR "/../python"));
            p.setProcessEnvironment(env);
            p.setWorkingDirectory(QDir::tempPath());
            p.start(QStringLiteral(PYTHON3_PATH),
                    {QStringLiteral(BEISPIELE_DIR) + QLatin1String(skript), QStringLiteral("control")});
            QVERIFY(p.waitForFinished(10000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
            QCOMPARE(p.readAllStandardOutput(), QByteArray("E1 geschlossen, Motor 1 aus\n"));
        }
    }

    // The manual page has the same loop as the page on scripting.
    void handbuch_wie_seite()
    {
        const QString seite
            = markdown_block(QStringLiteral("docs/scripting.md"), QString::fromLatin1(schleife_merkmal));
        const QString handbuch
            = roff_block(QStringLiteral("data/bautrix-ctl.1"), QString::fromLatin1(schleife_merkmal));
        QVERIFY(seite.contains(QLatin1String(schleife_merkmal)));
        QCOMPARE(handbuch, seite);
    }
};

QTEST_GUILESS_MAIN(TestBeispiele)
#include "tst_beispiele.moc"

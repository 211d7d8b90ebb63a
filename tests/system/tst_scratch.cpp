// The Scratch extension in a real browser: headless Chromium loads it from
// the window-less panel's bridge as the editor would, pairs, drives motors
// and reads inputs, and the simulator's log shows each step on the wire.
// A frozen tab, a closed tab and the stop sign leave no motor running.
// With a model, the menus offer its names and a motor picked by name runs.

#include "tests/support/fensterlos_helpers.h"
#include "tests/support/programme.h"
#include "tests/support/sim_helpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A port nobody listens on now.
quint16 freier_port()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    return s.serverPort();
}

// The lines the driver prints, one at a time.
class Treiber {
public:
    // `modell`: which of the driver's plans (empty: the one without a model).
    bool starten(quint16 port, const QString &code, const QString &bild, const QString &modell)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("BRUECKE_PORT"), QString::number(port));
        env.insert(QStringLiteral("BRUECKE_CODE"), code);
        env.insert(QStringLiteral("BILD"), bild);
        if (!modell.isEmpty())
            env.insert(QStringLiteral("MODELL"), modell);
        m_p.setProcessEnvironment(env);
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(QStringLiteral(NODE_PATH), {QStringLiteral(BROWSER_DIR "/treiber.mjs")});
        return m_p.waitForStarted();
    }
    // The next line, without its end; empty when none comes in time.
    QString zeile(int ms = 30000)
    {
        QDeadlineTimer frist(ms);
        while (!m_p.canReadLine() && !frist.hasExpired() && m_p.state() != QProcess::NotRunning)
            m_p.waitForReadyRead(100);
        if (!m_p.canReadLine())
            return {};
        return QString::fromUtf8(m_p.readLine()).trimmed();
    }
    void weiter() { m_p.write("weiter\n"); }
    bool ende() { return m_p.waitForFinished(30000) && m_p.exitCode() == 0; }
    ~Treiber()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished();
        }
    }

private:
    QProcess m_p;
};

} // namespace

class TestScratch : public QObject {
    Q_OBJECT
private slots:
    void blocksInChromium_data();
    void blocksInChromium();
};

void TestScratch::blocksInChromium_data()
{
    QTest::addColumn<QByteArray>("modell");
    QTest::addColumn<QString>("bild");
    QTest::addColumn<QString>("plan");
    QTest::newRow("ohne Modell") << QByteArray() << QStringLiteral("scratch.png") << QString();
    // Motor 2 and input 3, so that a name that went to the first entry
    // would show on the wire.
    QTest::newRow("mit Modell") << QByteArray(R"({"name": "Aufzug",
        "motors": {"2": {"name": "Kabine", "r": "auf", "l": "ab"}},
        "inputs": {"3": "oben"},
        "analog": {"EX": {"name": "Temperatur", "unit": "°C", "scale": 0.5, "offset": -20}}})")
                                << QStringLiteral("scratch_modell.png") << QStringLiteral("1");
    // A "forever: Motor 1 rechts" loop against a longest run of 1 s.
    QTest::newRow("Laufzeit") << QByteArray(R"({"name": "Band", "motors": {"1": {"name": "Band", "max_s": 1}}})")
                              << QStringLiteral("scratch_laufzeit.png") << QStringLiteral("laufzeit");
}

void TestScratch::blocksInChromium()
{
    QFETCH(QByteArray, modell);
    QFETCH(QString, bild);
    QFETCH(QString, plan);
    QVERIFY2(QFileInfo::exists(QStringLiteral(NODE_PATH)), "node fehlt");
    QVERIFY2(QFileInfo::exists(QStringLiteral(BROWSER_DIR "/node_modules/playwright-core")),
             "playwright-core fehlt: npm ci in tests/browser (scripts/test tut es)");
    // A settings folder of its own: the panel keeps a model there, and
    // none from the real one may creep in.
    QTemporaryDir einstellungen;
    QVERIFY(einstellungen.isValid());
    const QByteArray xdg_vorher = qgetenv("XDG_CONFIG_HOME");
    const bool xdg_gesetzt = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(einstellungen.path()));
    const auto zurueck
        = qScopeGuard([&] { xdg_gesetzt ? qputenv("XDG_CONFIG_HOME", xdg_vorher) : qunsetenv("XDG_CONFIG_HOME"); });
    QStringList args {QStringLiteral("--port"), QStringLiteral("2"), QStringLiteral("--bridge"),
                      QStringLiteral("--bridge-port")};
    if (!modell.isEmpty()) {
        QFile f(einstellungen.filePath(QStringLiteral("aufzug.json")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(modell) == modell.size());
        f.close();
        args.insert(0, f.fileName());
        args.insert(0, QStringLiteral("--model"));
    }
    auto sim = startSim({QStringLiteral("--ports"), QStringLiteral("2")});
    QVERIFY(sim);
    const quint16 port = freier_port();
    Pultprozess pult(args << QString::number(port));
    pult.starten();
    QVERIFY2(pult.warte_auf(QStringLiteral("Code ")), qPrintable(pult.zeilen().join(QLatin1Char('\n'))));
    QString code;
    for (const QString &z : pult.zeilen())
        if (z.contains(QLatin1String("ws://127.0.0.1:")))
            code = z.section(QLatin1String("Code "), 1).trimmed();
    QCOMPARE(code.size(), 6);
    QVERIFY(pult.warte_auf(QStringLiteral("verbunden")));
    // The TLS libraries the panel has mapped before any tab: the class
    // link's MQTT library brings OpenSSL along for mqtts://, whatever the
    // bridge does.
    const auto tls_abbildungen = [&] {
        QSet<QByteArray> pfade;
        QFile maps(QStringLiteral("/proc/%1/maps").arg(pult.prozess().processId()));
        if (!maps.open(QIODevice::ReadOnly))
            return pfade;
        for (const QByteArray &z : maps.readAll().split('\n')) {
            const QByteArray pfad = z.mid(z.indexOf('/'));
            if (z.contains('/') && (pfad.contains("libssl") || pfad.contains("libcrypto") || pfad.contains("/tls/")))
                pfade.insert(pfad);
        }
        return pfade;
    };
    const QSet<QByteArray> tls_vorher = tls_abbildungen();

    // Left in the build folder, to be looked at.
    bild = QDir::current().absoluteFilePath(bild);
    QFile::remove(bild);
    Treiber t;
    QVERIFY(t.starten(port, code, bild, plan));
    QStringList log;
    auto warte = [&](const QStringList &befehle, int grenze_ms = 10000) {
        const qsizetype ab = log.size();
        QElapsedTimer uhr;
        uhr.start();
        for (const QString &b : befehle)
            if (!waitForLine(*sim, log, QStringLiteral("COM2 ") + b, int(ab), grenze_ms - int(uhr.elapsed())))
                return qint64(-1);
        return uhr.elapsed();
    };
    bool tls_geprueft = false;
    for (;;) {
        const QString z = t.zeile();
        QVERIFY2(!z.isEmpty(), "der Treiber schweigt");
        if (z == QLatin1String("fertig"))
            break;
        QVERIFY2(z.startsWith(QLatin1String("schritt ")), qPrintable(z));
        const QString s = z.mid(8);
        sim->takeLog();
        log.clear();
        if (!tls_geprueft) {
            // A tab is paired and driving: a plain ws:// on the loopback
            // needs no TLS library in the panel.
            tls_geprueft = true;
            QFile status(QStringLiteral("/proc/%1/status").arg(pult.prozess().processId()));
            QVERIFY(status.open(QIODevice::ReadOnly));
            for (const QByteArray &z : status.readAll().split('\n'))
                if (z.startsWith("VmRSS"))
                    qInfo("Pult mit dem ersten Tab: %s", z.simplified().constData());
            const QSet<QByteArray> tls = tls_abbildungen();
            // Qt's TLS plugin is what a WebSocket of Qt's would load.
            for (const QByteArray &pfad : tls)
                QVERIFY2(!pfad.contains("/tls/"), pfad.constData());
            QVERIFY2(tls == tls_vorher, "TLS-Bibliothek für die Brücke geladen");
        }
        if (s == QLatin1String("M1r") || s == QLatin1String("M1a") || s == QLatin1String("M3l")
            || s == QLatin1String("M2r") || s == QLatin1String("M2a")) {
            QVERIFY2(warte({s}) >= 0, qPrintable(s));
        } else if (s == QLatin1String("M1r M2l")) {
            QVERIFY(warte({QStringLiteral("M1r"), QStringLiteral("M2l")}) >= 0);
        } else if (s == QLatin1String("E3=1") || s == QLatin1String("E3=0")) {
            QVERIFY(sim->control(QStringLiteral("input 2 3 %1").arg(s.back())));
        } else if (s == QLatin1String("EX=123")) {
            QVERIFY(sim->control(QStringLiteral("analog 2 X 123")));
        } else if (s == QLatin1String("stopp")) {
            QVERIFY(warte({QStringLiteral("M1a"), QStringLiteral("M2a")}) >= 0);
        } else if (s == QLatin1String("eingefroren") || s == QLatin1String("geschlossen")) {
            // The lease's second, and a cycle to write the off.
            const QString aus = s == QLatin1String("geschlossen") ? QStringLiteral("M3a") : QStringLiteral("M1a");
            const qint64 ms = warte({aus}, 5000);
            qInfo("%s: %s nach %lld ms", qPrintable(s), qPrintable(aus), ms);
            QVERIFY2(ms >= 0 && ms <= 1500, qPrintable(QStringLiteral("%1 ms").arg(ms)));
            QVERIFY(pult.warte_auf(QStringLiteral("Wachhund"), 2000));
        } else if (s == QLatin1String("aufgewacht")) {
            // The woken tab's motor block: closed by the panel, it reaches
            // nothing. Ten cycles' exchanges on the wire, and no M1r.
            for (int i = 0, ab = 0; i < 10; ++i) {
                QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 E1"), ab, 5000));
                ab = int(log.indexOf(QStringLiteral("COM2 E1"), ab)) + 1;
            }
            QVERIFY2(!log.join(QLatin1Char('\n')).contains(QLatin1String("COM2 M1r")),
                     qPrintable(log.join(QLatin1Char('\n'))));
        } else if (s == QLatin1String("laufzeit")) {
            // The loop asks 30 times a second: off after about the second
            // of its longest run, and off for the next 15 cycles while the
            // loop goes on.
            QElapsedTimer seit;
            seit.start();
            QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 M1r"), 0, 5000));
            const qsizetype an = log.indexOf(QStringLiteral("COM2 M1r"));
            QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 M1a"), int(an), 5000));
            const qint64 ms = seit.elapsed();
            qInfo("forever Motor 1 rechts: aus nach %lld ms", ms);
            QVERIFY2(ms >= 800 && ms <= 2500, qPrintable(QStringLiteral("%1 ms").arg(ms)));
            int ab = int(log.indexOf(QStringLiteral("COM2 M1a"), an));
            for (int i = 0; i < 15; ++i) {
                QVERIFY(waitForLine(*sim, log, QStringLiteral("COM2 E1"), ab + 1, 5000));
                ab = int(log.indexOf(QStringLiteral("COM2 E1"), ab + 1));
            }
            const QStringList danach = log.mid(log.indexOf(QStringLiteral("COM2 M1a"), an));
            QVERIFY2(!danach.contains(QStringLiteral("COM2 M1r")), qPrintable(danach.join(QLatin1Char(' '))));
        } else if (s == QLatin1String("pult weg")) {
            pult.prozess().terminate();
            QVERIFY(pult.ende_abwarten());
        } else {
            QFAIL(qPrintable(QStringLiteral("unbekannter Schritt: %1").arg(s)));
        }
        t.weiter();
    }
    QVERIFY(t.ende());
    QVERIFY(QFileInfo(bild).size() > 0);
}

QTEST_GUILESS_MAIN(TestScratch)
#include "tst_scratch.moc"

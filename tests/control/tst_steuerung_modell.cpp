// The control socket with a model in use: names in motor and read, the
// scaled values on request, the model itself, and the guards' refusals and
// stops as two programs on the socket see them, against a session on fake
// ports whose inputs the test sets.

#include "tests/support/fake_port.h"
#include "tests/support/steuer_client.h"

#include "control/steuerserver.h"
#include "session/modell_datei.h"
#include "session/sitzung.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

using bxsession::Sitzung;

namespace {

// Runs a real Steuerserver over its local socket against a Sitzung whose interface is a fake port,
// with the elevator model in aufzug_datei in use, and checks replies, events and the commands that
// reach the port. Aufbau builds that stack anew for each test: the fake port answers E1 to E8 from
// the eingang array, the session's clock reads the uhr counter, and clients connect to a socket
// inside a temporary directory. Tests change eingang or uhr, then wait for gemessen cycles through
// zyklen, so the session has acted on the change before anything is asserted. The repeat tests
// search the rig's journal for lines such as "1 M2r" and "1 M2a" to see whether a motor was
// switched on or off on the wire.
const QByteArray aufzug_datei = R"({"name": "Aufzug",
    "motors": {"1": {"name": "Kabine", "r": "auf", "l": "ab", "stop_r": "E1", "stop_l": "E2", "max_s": 20}},
    "inputs": {"1": "oben", "2": "unten", "3": "Lichtschranke"},
    "analog": {"EX": {"name": "Temperatur", "unit": "°C", "scale": 0.5, "offset": -20}}})";

// A session on the test's thread with one fake interface whose inputs the
// test sets ("1OK" closed, "0OK" open), its clock for max_s in the test's
// hand, the model above in use, and the server beside it.
struct Aufbau {
    fake::Rig rig;
    Sitzung sitzung;
    QTemporaryDir ordner;
    // Members are initialised in declaration order, so ordner exists before its path builds
    // adresse, and sitzung and adresse both exist before server takes them.
    QString adresse = ordner.path() + QStringLiteral("/control");
    bxcontrol::Steuerserver server {&sitzung, adresse};
    // Indexed by input number, so E1 is eingang[1] and E8 is eingang[8]; index 0 is never read by
    // the script.
    std::array<QByteArray, 9> eingang;
    // Written by the tests and read only through the clock callback given to the session, in
    // milliseconds: max_s 20 means 20000 here.
    std::atomic<qint64> uhr {0};

    Aufbau()
    {
        // Every input starts open, so no end switch blocks a motor until a test sets one to "1OK".
        eingang.fill("0OK");
        // Only a two-character "E1" to "E8" query gets the test's value; every other command,
        // motor commands included, falls through to the healthy fake's answer.
        rig.first->script = [this](const QByteArray &c) -> std::vector<fake::Piece> {
            if (c.size() == 2 && c[0] == 'E' && c[1] >= '1' && c[1] <= '8')
                return {{1, eingang[std::size_t(c[1] - '0')]}};
            return fake::healthy(1)(c);
        };
        sitzung.uhr_setzen([this] { return uhr.load(); });
        // std::get throws if modell_lesen returned anything other than a Modell, so a file the
        // reader rejects fails the test at construction.
        sitzung.modell_setzen(std::get<bxsession::Modell>(bxsession::modell_lesen(aufzug_datei, QStringLiteral("t"))));
    }
    // The body runs before the members are destroyed, so the session is told to stop while its rig
    // and server still exist.
    ~Aufbau() { sitzung.notaus(0); }

    // Returns null when the connection fails, which every caller checks with QVERIFY before using
    // the client.
    std::unique_ptr<Steuerclient_test> client()
    {
        auto c = std::make_unique<Steuerclient_test>();
        if (!c->verbinden(adresse))
            return nullptr;
        return c;
    }
    // Waits until a cycle has read what the inputs are now.
    bool zyklen(int n = 2)
    {
        // The spy only counts signals from its creation on; with the default n of 2, the second
        // one comes from a cycle that began after this call, even if the first belonged to a cycle
        // already under way.
        QSignalSpy zyklus(&sitzung, &Sitzung::gemessen);
        return QTest::qWaitFor([&] { return zyklus.count() >= n; }, 5000);
    }
    bool verbinden(Steuerclient_test &c)
    {
        // Connects the session to port 2, then waits for cycles so the inputs set before this call
        // have been read; false if either step fails.
        return c.anfrage(R"({"cmd":"connect","port":2})").value(QLatin1String("ok")).toBool() && zyklen();
    }
    // Indexes richtungen() by motor number and turns the direction into the letter the tests
    // compare: 'a' off, 'r' and 'l' the two ways.
    char richtung(int nr) const { return bxsession::buchstabe(sitzung.richtungen()[std::size_t(nr)]); }
};

QJsonObject json(const QByteArray &text)
{
    // Text that is not a JSON object yields an empty QJsonObject, which would make the field loop
    // in anfragen check nothing.
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Each slot builds its own Aufbau, so no socket, session or input state carries over from one test
// to the next.
class TestSteuerungModell : public QObject {
    Q_OBJECT

private slots:
    // Qt's test mode sends QStandardPaths to test locations, so whatever the session writes there
    // stays out of the user's own directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // Each request with E2 closed ("unten") and the rest open; the reply's
    // fields as the row gives them, and the motor's letter afterwards.
    void anfragen_data()
    {
        QTest::addColumn<QByteArray>("anfrage");
        QTest::addColumn<QByteArray>("erwartet");
        QTest::addColumn<QByteArray>("motoren");
        QTest::newRow("motor by name and the model's word")
            << QByteArray(R"({"cmd":"motor","name":"Kabine","dir":"auf"})") << QByteArray(R"({"ok":true})")
            << QByteArray("ra");
        QTest::newRow("motor by code name") << QByteArray(R"({"cmd":"motor","name":"M2","dir":"rechts"})")
                                            << QByteArray(R"({"ok":true})") << QByteArray("ar");
        QTest::newRow("motor by number, as always")
            << QByteArray(R"({"cmd":"motor","nr":2,"dir":"l"})") << QByteArray(R"({"ok":true})") << QByteArray("al");
        QTest::newRow("into the closed switch")
            << QByteArray(R"({"cmd":"motor","nr":1,"dir":"ab","id":4})")
            << QByteArray(R"({"ok":false,"id":4,"error":"interlock","message":"Kabine aus: Endschalter unten"})")
            << QByteArray("aa");
        // Motor 1 "l" runs into E2 (stop_l, closed here) and is refused, yet motor 2 still goes to
        // "r": the reply is an error while the motors column shows "ar".
        QTest::newRow("several, one into the switch")
            << QByteArray(R"({"cmd":"motors","dirs":"lr"})")
            << QByteArray(R"({"ok":false,"error":"interlock","message":"Kabine aus: Endschalter unten"})")
            << QByteArray("ar");
        QTest::newRow("an unknown motor") << QByteArray(R"({"cmd":"motor","name":"Tür","dir":"r"})")
                                          << QByteArray("{\"ok\":false,\"error\":\"bad_value\",\"message\":"
                                                        "\"Ungültiger Wert: Motor \\\"Tür\\\" gibt es nicht.\"}")
                                          << QByteArray("aa");
        QTest::newRow("a word the motor does not know")
            << QByteArray(R"({"cmd":"motor","nr":2,"dir":"auf"})")
            << QByteArray("{\"ok\":false,\"error\":\"bad_value\",\"message\":\"Ungültiger Wert: \\\"dir\\\" muss "
                          "\\\"a\\\", \\\"r\\\" oder \\\"l\\\" sein.\"}")
            << QByteArray("aa");
        QTest::newRow("read by name") << QByteArray(R"({"cmd":"read","name":"unten"})")
                                      << QByteArray(R"({"ok":true,"E2":1,"name":"unten"})") << QByteArray("aa");
        QTest::newRow("read by code") << QByteArray(R"({"cmd":"read","name":"E3"})")
                                      << QByteArray(R"({"ok":true,"E3":0,"name":"Lichtschranke"})") << QByteArray("aa");
        // The raw value 7 becomes 7 × 0.5 + (−20) = −16.5 with the model's scale and offset.
        QTest::newRow("read an analog value scaled")
            << QByteArray(R"({"cmd":"read","name":"Temperatur","scaled":true})")
            << QByteArray(R"({"ok":true,"EX":7,"name":"Temperatur","units":{"EX":{"value":-16.5,"unit":"°C"}}})")
            << QByteArray("aa");
        QTest::newRow("read an unknown name")
            << QByteArray(R"({"cmd":"read","name":"Keller"})")
            << QByteArray("{\"ok\":false,\"error\":\"bad_value\",\"message\":\"Ungültiger Wert: Eingang \\\"Keller\\\" "
                          "gibt es nicht.\"}")
            << QByteArray("aa");
        QTest::newRow("read with scaled not a boolean")
            << QByteArray(R"({"cmd":"read","scaled":1})")
            << QByteArray("{\"ok\":false,\"error\":\"bad_value\",\"message\":\"Ungültiger Wert: \\\"scaled\\\" muss "
                          "true oder false sein.\"}")
            << QByteArray("aa");
        // Only the fields listed are checked, so the reply's other status fields do not affect
        // this row.
        QTest::newRow("status names the model")
            << QByteArray(R"({"cmd":"status"})") << QByteArray(R"({"ok":true,"model":"Aufzug","motors":"aaaa"})")
            << QByteArray("aa");
    }
    void anfragen()
    {
        QFETCH(QByteArray, anfrage);
        QFETCH(QByteArray, erwartet);
        QFETCH(QByteArray, motoren);
        Aufbau a;
        QVERIFY(a.server.starten());
        auto c = a.client();
        QVERIFY(c);
        // E2 is closed before connecting, so the cycles in verbinden have already read "unten" as
        // closed when the request arrives.
        a.eingang[2] = "1OK";
        QVERIFY(a.verbinden(*c));
        const QJsonObject antwort = c->anfrage(anfrage);
        const QJsonObject soll = json(erwartet);
        // Only the keys in the expected object are compared; a reply with extra fields still
        // passes, and a missing key compares as undefined and fails.
        for (auto it = soll.begin(); it != soll.end(); ++it)
            QVERIFY2(antwort.value(it.key()) == it.value(),
                     qPrintable(
                         QStringLiteral("%1 in %2").arg(it.key(), QString::fromUtf8(QJsonDocument(antwort).toJson()))));
        // Builds a two-letter string, motor 1 then motor 2, to match the row's motors column.
        QCOMPARE(QByteArray() + a.richtung(1) + a.richtung(2), motoren);
    }

    // The whole reading keeps its codes; "units" only when asked.
    void lesen_skaliert()
    {
        Aufbau a;
        QVERIFY(a.server.starten());
        auto c = a.client();
        QVERIFY(c);
        QVERIFY(a.verbinden(*c));
        const QJsonObject roh = c->anfrage(R"({"cmd":"read"})");
        QCOMPARE(roh.value(QLatin1String("EX")).toInt(), 7);
        QVERIFY(!roh.contains(QLatin1String("units")));
        const QJsonObject skaliert = c->anfrage(R"({"cmd":"read","scaled":true})");
        QCOMPARE(skaliert.value(QLatin1String("EX")).toInt(), 7);
        // EY has no analog entry in the model, so it shows up only as its raw value and never
        // under "units".
        QCOMPARE(skaliert.value(QLatin1String("EY")).toInt(), 200);
        // EY is not scaled by the model: raw only.
        QCOMPARE(skaliert.value(QLatin1String("units")).toObject(), json(R"({"EX":{"value":-16.5,"unit":"°C"}})"));
    }

    // The model as it is in use, in the file's own format.
    void modell()
    {
        Aufbau a;
        QVERIFY(a.server.starten());
        auto c = a.client();
        QVERIFY(c);
        const QJsonObject r = c->anfrage(R"({"cmd":"model"})");
        QVERIFY(r.value(QLatin1String("ok")).toBool());
        // The reply must equal the model file parsed as JSON, field for field.
        QCOMPARE(r.value(QLatin1String("model")).toObject(), json(aufzug_datei));
        // An empty model takes the model out of use: the reply becomes an empty object and status
        // stops carrying "model".
        a.sitzung.modell_setzen({});
        QCOMPARE(c->anfrage(R"({"cmd":"model"})").value(QLatin1String("model")).toObject(), QJsonObject());
        QVERIFY(!c->anfrage(R"({"cmd":"status"})").contains(QLatin1String("model")));
    }

    // Two programs at once: one drives up, the switch closes under it, both
    // watchers see the stop, the other program's try is refused, and
    // nothing starts again when the switch opens. A scaled watcher and a
    // raw one each get their own cycle line.
    void zwei_programme()
    {
        Aufbau a;
        QVERIFY(a.server.starten());
        auto eins = a.client();
        auto zwei = a.client();
        QVERIFY(eins && zwei);
        // Only the first client connects the port; the second uses the same session through the
        // server and needs no connect of its own.
        QVERIFY(a.verbinden(*eins));
        QVERIFY(eins->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
        QVERIFY(zwei->anfrage(R"({"cmd":"watch","on":true,"scaled":true})").value(QLatin1String("ok")).toBool());
        const QJsonObject roh = eins->ereignis(QStringLiteral("cycle"));
        const QJsonObject skaliert = zwei->ereignis(QStringLiteral("cycle"));
        QCOMPARE(roh.value(QLatin1String("EX")).toInt(), 7);
        QVERIFY(!roh.contains(QLatin1String("units")));
        QCOMPARE(skaliert.value(QLatin1String("units"))
                     .toObject()
                     .value(QLatin1String("EX"))
                     .toObject()
                     .value(QLatin1String("value"))
                     .toDouble(),
                 -16.5);

        QVERIFY(eins->anfrage(R"({"cmd":"motor","name":"Kabine","dir":"auf"})").value(QLatin1String("ok")).toBool());
        QCOMPARE(a.richtung(1), 'r');
        // E1 is stop_r ("oben"), so closing it stops motor 1 while it runs "r"; neither watcher
        // has to send anything to be told.
        a.eingang[1] = "1OK";
        for (Steuerclient_test *c : {eins.get(), zwei.get()}) {
            const QJsonObject e = c->ereignis(QStringLiteral("stopped"));
            QCOMPARE(e.value(QLatin1String("cause")).toString(), QStringLiteral("interlock"));
            QCOMPARE(e.value(QLatin1String("motors")).toArray(), QJsonArray {1});
            QCOMPARE(e.value(QLatin1String("message")).toString(), QStringLiteral("Kabine aus: Endschalter oben"));
        }
        QCOMPARE(a.richtung(1), 'a');
        // The other program's "r" is refused with the same interlock message while E1 stays
        // closed.
        const QJsonObject nein = zwei->anfrage(R"({"cmd":"motor","nr":1,"dir":"r"})");
        QCOMPARE(nein.value(QLatin1String("error")).toString(), QStringLiteral("interlock"));
        QCOMPARE(nein.value(QLatin1String("message")).toString(), QStringLiteral("Kabine aus: Endschalter oben"));
        // Down is allowed.
        QVERIFY(zwei->anfrage(R"({"cmd":"motor","nr":1,"dir":"ab"})").value(QLatin1String("ok")).toBool());
        QCOMPARE(a.richtung(1), 'l');
        // Motor 1 is switched off explicitly before E1 opens, so the three cycles that follow show
        // that no earlier "r" request comes back on its own.
        QVERIFY(zwei->anfrage(R"({"cmd":"motor","nr":1,"dir":"a"})").value(QLatin1String("ok")).toBool());
        a.eingang[1] = "0OK";
        QVERIFY(a.zyklen(3));
        QCOMPARE(a.richtung(1), 'a');
    }

    // The longest run in the session's fake time, as the socket reports it.
    void laufzeit()
    {
        Aufbau a;
        QVERIFY(a.server.starten());
        auto c = a.client();
        QVERIFY(c);
        QVERIFY(a.verbinden(*c));
        QVERIFY(c->anfrage(R"({"cmd":"watch","on":true})").value(QLatin1String("ok")).toBool());
        QVERIFY(c->anfrage(R"({"cmd":"motor","nr":1,"dir":"auf"})").value(QLatin1String("ok")).toBool());
        QVERIFY(a.zyklen());
        QCOMPARE(a.richtung(1), 'r');
        // Jumps the clock straight to 20000 ms, the 20 s of max_s after a start at 0, with no
        // cycles in between.
        a.uhr = 20000;
        const QJsonObject e = c->ereignis(QStringLiteral("stopped"));
        QCOMPARE(e.value(QLatin1String("cause")).toString(), QStringLiteral("limit"));
        QCOMPARE(e.value(QLatin1String("message")).toString(),
                 QStringLiteral("Kabine aus: Laufzeit 20 s überschritten"));
        QCOMPARE(a.richtung(1), 'a');
    }
    // max_s 1.5 against a program asking "r" for motor 2 before every
    // cycle for 6 s of the session's cycle clock (100 ms a cycle): on the
    // wire for at most 1.5 s and one cycle, then refused with "limit" until
    // the program asks "a"; then it runs again.
    void laufzeit_gegen_wiederholer_data()
    {
        QTest::addColumn<QByteArray>("anfrage");
        QTest::newRow("motor") << QByteArray(R"({"cmd":"motor","nr":2,"dir":"r"})");
        QTest::newRow("motors") << QByteArray(R"({"cmd":"motors","dirs":"-r"})");
    }
    void laufzeit_gegen_wiederholer()
    {
        QFETCH(QByteArray, anfrage);
        Aufbau a;
        // Works on a copy of the model in use and sets it again, so only motor 2's limit changes
        // for this test.
        bxsession::Modell m = *a.sitzung.modell();
        m.motoren[2].max_s = 1.5;
        a.sitzung.modell_setzen(m);
        QObject::connect(
            &a.sitzung, &Sitzung::gemessen, &a.sitzung, [&a] { a.uhr += 100; }, Qt::DirectConnection);
        QVERIFY(a.server.starten());
        auto c = a.client();
        QVERIFY(c);
        QVERIFY(a.verbinden(*c));
        // Commands sent while connecting are left out; only what the loop causes is counted.
        const qsizetype ab = a.rig.journal.size();
        QJsonObject zuletzt;
        // Sixty requests, one cycle each at 100 ms, make 6 s of session time.
        for (int k = 0; k < 60; ++k) {
            zuletzt = c->anfrage(anfrage);
            QVERIFY(!zuletzt.isEmpty());
            QVERIFY(a.zyklen(1));
        }
        const QStringList wire = a.rig.journal.mid(ab);
        const qsizetype r = wire.count(QStringLiteral("1 M2r"));
        // 1.5 s at 100 ms a cycle is 15 cycles; one more is allowed for the cycle in which the
        // limit is seen, so up to 16 "1 M2r" lines.
        QVERIFY2(r >= 1 && r <= 15 + 1, qPrintable(QString::number(r)));
        // Never on again once off.
        const qsizetype erstes_aus = wire.indexOf(QStringLiteral("1 M2a"), wire.indexOf(QStringLiteral("1 M2r")));
        QVERIFY(erstes_aus > 0);
        // Every "on" must come before that first "off", so repeating "r" after the limit never
        // reached the wire again.
        QCOMPARE(wire.lastIndexOf(QStringLiteral("1 M2r")) < erstes_aus, true);
        QCOMPARE(zuletzt.value(QLatin1String("error")).toString(), QStringLiteral("limit"));
        QCOMPARE(zuletzt.value(QLatin1String("message")).toString(),
                 QStringLiteral("Motor 2 ist gestoppt (Laufzeit): erst „aus“, dann wieder an."));
        const QJsonObject status = c->anfrage(R"({"cmd":"status"})");
        QCOMPARE(status.value(QLatin1String("latched")).toArray().size(), 1);
        QCOMPARE(status.value(QLatin1String("latched")).toArray().first().toObject().value(QLatin1String("cause")),
                 QStringLiteral("limit"));
        // Unlike the F12 stop below, an "a" from the program clears this latch, and status drops
        // "latched" completely.
        QCOMPARE(c->anfrage(R"({"cmd":"motor","nr":2,"dir":"a"})").value(QLatin1String("ok")), true);
        QVERIFY(!c->anfrage(R"({"cmd":"status"})").contains(QLatin1String("latched")));
        QCOMPARE(c->anfrage(anfrage).value(QLatin1String("ok")), true);
        const qsizetype danach = a.rig.journal.size();
        QVERIFY(a.zyklen(1));
        // Starting from the journal size taken just before, one cycle must put motor 2 on the wire
        // again.
        QVERIFY(a.rig.journal.mid(danach).contains(QStringLiteral("1 M2r")));
    }

    // After F12, 3 s of a program asking for motor 2 before every cycle,
    // over one connection, a new connection each time (a shell loop of
    // bautrix-ctl), and switching "r" and "a" every 0.5 s: never on the
    // wire, each "r" refused with "key" and what frees it; then a
    // program's stop or a click, and it runs.
    void f12_gegen_wiederholer_data()
    {
        QTest::addColumn<QString>("art");
        QTest::addColumn<QString>("freigabe");
        QTest::newRow("one connection, then stop") << "eine"
                                                   << "stop";
        QTest::newRow("a new connection each time, then stop") << "neue"
                                                               << "stop";
        QTest::newRow("r and a every 0.5 s, then stop") << "wechsel"
                                                        << "stop";
        QTest::newRow("one connection, then a click") << "eine"
                                                      << "klick";
    }
    void f12_gegen_wiederholer()
    {
        QFETCH(QString, art);
        QFETCH(QString, freigabe);
        Aufbau a;
        QVERIFY(a.server.starten());
        auto c = a.client();
        QVERIFY(c);
        QVERIFY(a.verbinden(*c));
        QCOMPARE(c->anfrage(R"({"cmd":"motor","nr":2,"dir":"r"})").value(QLatin1String("ok")), true);
        QVERIFY(a.zyklen(1));
        // Stops every motor with the key cause, as F12 on the console does; the cycle that follows
        // sends that stop to the port.
        a.sitzung.alle_aus(bxsession::Ursache::taste);
        QVERIFY(a.zyklen(1));
        const qsizetype ab = a.rig.journal.size();
        for (int k = 0; k < 30; ++k) {
            // In "wechsel" the request flips every 5 cycles: k from 0 to 4 asks "r", 5 to 9 "a",
            // 10 to 14 "r" again, for example k = 7 gives 7 / 5 = 1, odd, so "a".
            const bool an = art != QLatin1String("wechsel") || (k / 5) % 2 == 0;
            const QByteArray anfrage
                = an ? R"({"cmd":"motor","nr":2,"dir":"r"})" : R"({"cmd":"motor","nr":2,"dir":"a"})";
            // In "neue" each request goes over a fresh client that is destroyed at the end of the
            // iteration; in the other cases it stays null and c is used.
            std::unique_ptr<Steuerclient_test> neu = art == QLatin1String("neue") ? a.client() : nullptr;
            const QJsonObject antwort = (neu ? *neu : *c).anfrage(anfrage);
            if (an) {
                // An "a" in between is accepted but does not release the key stop: the next "r" in
                // "wechsel" is still refused with "key".
                QCOMPARE(antwort.value(QLatin1String("error")).toString(), QStringLiteral("key"));
                QCOMPARE(antwort.value(QLatin1String("message")).toString(),
                         QStringLiteral("Alle Motoren wurden am Pult gestoppt (F12): freigeben mit „bautrix-ctl stop“ "
                                        "oder einem Klick im Pult."));
            } else {
                QCOMPARE(antwort.value(QLatin1String("ok")), true);
            }
            QVERIFY(a.zyklen(1));
        }
        // Across all 30 cycles and all three kinds of repetition, motor 2 was never switched on at
        // the port.
        QVERIFY(!a.rig.journal.mid(ab).contains(QStringLiteral("1 M2r")));
        QCOMPARE(a.richtung(2), 'a');
        if (freigabe == QLatin1String("stop")) {
            QCOMPARE(c->anfrage(R"({"cmd":"stop"})").value(QLatin1String("ok")), true);
            QCOMPARE(c->anfrage(R"({"cmd":"motor","nr":2,"dir":"r"})").value(QLatin1String("ok")), true);
        } else {
            // The click is taken through the session directly, with no socket request.
            a.sitzung.richtung_setzen(2, bxsession::Richtung::rechts, {});
        }
        const qsizetype danach = a.rig.journal.size();
        QVERIFY(a.zyklen(1));
        QVERIFY(a.rig.journal.mid(danach).contains(QStringLiteral("1 M2r")));
    }
};

// Runs the tests with a QCoreApplication and no GUI, the same in every environment.
QTEST_GUILESS_MAIN(TestSteuerungModell)
#include "tst_steuerung_modell.moc"

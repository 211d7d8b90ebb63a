/*
 * Wraps one libmosquitto client per Mqtt object and runs it on a thread of its own. starten() sets
 * the client up (MQTT 5 first, credentials, TLS, last will, callbacks) and starts schleife(),
 * which connects, pumps the client and reconnects after a doubling pause. The static callbacks run
 * on that thread and get the object back from the user pointer handed to mosquitto_new; they pass
 * state changes through melden() to bei_verbindung and messages to bei_nachricht. beenden() can
 * publish a farewell and wait for it through the file-wide Abschied slot, then stops the loop
 * through m_laeuft and m_weiter and joins or detaches the thread.
 */
#include "klasse/mqtt.h"

#include <QFile>

#include <condition_variable>
#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace bxklasse {

namespace {

// Makes mosquitto_lib_init run once per process, however many Mqtt objects are built.
std::once_flag bibliothek;

// The CONNACK codes that say the name or the password was wrong: MQTT
// 3.1.1 and MQTT 5.
bool passwort_falsch(int rc)
{
    // Both numberings are checked because verbunden_cb may drop to 3.1.1, so rc can be a 3.1.1
    // CONNACK code or an MQTT 5 reason code.
    return rc == CONNACK_REFUSED_BAD_USERNAME_PASSWORD || rc == CONNACK_REFUSED_NOT_AUTHORIZED
        || rc == MQTT_RC_BAD_USERNAME_OR_PASSWORD || rc == MQTT_RC_NOT_AUTHORIZED;
}

// verbunden_cb uses this to fall back once from MQTT 5 to 3.1.1.
bool protokoll_abgelehnt(int rc)
{
    return rc == CONNACK_REFUSED_PROTOCOL_VERSION || rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
}

// Waits for one published message to be taken, for the orderly end.
struct Abschied {
    std::mutex sperre;
    std::condition_variable da;
    // Stays -1 until beenden() stores the real message id, so no publish callback matches before
    // then.
    int mid = -1;
    bool gesendet = false;
};
// Points at the Abschied on beenden()'s stack only while beenden() waits; it is one slot for the
// whole process, read by gesendet_cb under g_abschied_sperre.
Abschied *g_abschied = nullptr;
std::mutex g_abschied_sperre;

} // namespace

// The three refusals carry their remedy and name the command-line option to check.
QString verbindung_text(Verbindung v)
{
    switch (v) {
    case Verbindung::aus:
        return QStringLiteral("Klasse: aus");
    case Verbindung::verbindet:
        return QStringLiteral("Klasse: verbindet …");
    case Verbindung::verbunden:
        return QStringLiteral("Klasse: verbunden");
    case Verbindung::getrennt:
        return QStringLiteral("Klasse: getrennt");
    case Verbindung::passwort:
        return QStringLiteral("Klasse: Benutzername oder Passwort falsch – bitte die Passwortdatei "
                              "(--klasse-passwort) und den Benutzer in der Adresse mit der Lehrkraft prüfen.");
    case Verbindung::zertifikat:
        return QStringLiteral("Klasse: Das Zertifikat des Brokers passt nicht zur CA-Datei – bitte die CA-Datei der "
                              "Lehrkraft (--klasse-ca) und den Rechnernamen in der Adresse prüfen.");
    case Verbindung::verweigert:
        return QStringLiteral("Klasse: Der Broker hat die Verbindung abgelehnt – bitte die Adresse mit der Lehrkraft "
                              "prüfen.");
    }
    // Reached only for a value outside the enum, and gives an empty line.
    return {};
}

Mqtt::Mqtt()
{
    std::call_once(bibliothek, [] { mosquitto_lib_init(); });
}

Mqtt::~Mqtt()
{
    // With the header's defaults, a destroyed Mqtt ends without a farewell and waits at most 1000
    // ms for it.
    beenden();
}

bool Mqtt::starten(const Vorgaben &v, QString *fehler)
{
    // Each early return stores its reason in *fehler, when a pointer was given, and yields false.
    const auto nein = [fehler](const QString &text) {
        if (fehler)
            *fehler = text;
        return false;
    };
    m_vorgaben = v;
    // A clean session; `this` becomes the user pointer that every static callback casts back. A
    // null result is reported as an unusable client id, before any thread starts.
    m_mosq = mosquitto_new(v.client_id.toUtf8().constData(), true, this);
    if (!m_mosq)
        return nein(QStringLiteral("Klasse: Der Name „%1“ taugt nicht als Kennung beim Broker.").arg(v.client_id));
    // m_protokoll records the version so that verbunden_cb can step down to 3.1.1 (4) just once.
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    m_protokoll = 5;
    // Credentials are set only when a user or a password exists, and an empty half is passed as
    // null.
    if (!v.adresse.benutzer.isEmpty() || !v.passwort.isEmpty()) {
        mosquitto_username_pw_set(m_mosq,
                                  v.adresse.benutzer.isEmpty() ? nullptr : v.adresse.benutzer.toUtf8().constData(),
                                  v.passwort.isEmpty() ? nullptr : v.passwort.constData());
    }
    if (v.adresse.tls) {
        const QByteArray ca = QFile::encodeName(v.ca_datei);
        // A named but missing CA file gets its own message here, before libmosquitto would fail to
        // read it.
        if (!v.ca_datei.isEmpty() && !QFile::exists(v.ca_datei))
            return nein(QStringLiteral("Klasse: Die CA-Datei „%1“ gibt es nicht.").arg(v.ca_datei));
        // Without a CA file of the class's own, the system's.
        const int rc = v.ca_datei.isEmpty()
            ? mosquitto_tls_set(m_mosq, nullptr, "/etc/ssl/certs", nullptr, nullptr, nullptr)
            : mosquitto_tls_set(m_mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS)
            return nein(QStringLiteral("Klasse: Die CA-Datei „%1“ lässt sich nicht lesen.").arg(v.ca_datei));
        // The broker's name is checked against its certificate (the default).
        mosquitto_tls_opts_set(m_mosq, 1, "tlsv1.2", nullptr);
    }
    // QoS 1 and retained, so the broker leaves the will as the topic's last value when the client
    // vanishes.
    if (!v.wille_thema.isEmpty())
        mosquitto_will_set(m_mosq, v.wille_thema.toUtf8().constData(), int(v.wille.size()), v.wille.constData(), 1,
                           true);
    // Tells libmosquitto the client is used from several threads: senden() and beenden() from the
    // callers, the loop from m_faden.
    mosquitto_threaded_set(m_mosq, true);
    mosquitto_connect_callback_set(m_mosq, &Mqtt::verbunden_cb);
    mosquitto_disconnect_callback_set(m_mosq, &Mqtt::getrennt_cb);
    mosquitto_message_callback_set(m_mosq, &Mqtt::nachricht_cb);
    mosquitto_publish_callback_set(m_mosq, &Mqtt::gesendet_cb);
    mosquitto_log_callback_set(m_mosq, &Mqtt::log_cb);
    melden(Verbindung::verbindet);
    // m_laeuft and m_fertig are set before the thread starts, so a beenden() that follows at once
    // sees a running loop.
    m_laeuft = true;
    m_fertig = false;
    m_faden = std::thread([this] { schleife(); });
    return true;
}

void Mqtt::schleife()
{
    // Our own loop rather than libmosquitto's: its own gives up for good
    // after a TLS error (a broker killed mid-record is one), and its pause
    // cannot be cut short at the end.
    const QByteArray host = m_vorgaben.adresse.host.toUtf8();
    // A failed first connect does not end the loop: its rc takes the retry path below, starting
    // with the first pause.
    int rc = mosquitto_connect_async(m_mosq, host.constData(), m_vorgaben.adresse.port, keepalive_s);
    int pause_s = pause_erst_s;
    // For a broker that stays away, the pauses run 1, 2, 4, 8, 16, 30, 30 … seconds.
    while (m_laeuft) {
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_loop(m_mosq, 100, 1);
        if (rc == MOSQ_ERR_SUCCESS) {
            // The pause goes back to 1 s only once the broker has taken the connection, not merely
            // while a handshake is under way.
            if (m_verbindung == Verbindung::verbunden)
                pause_s = pause_erst_s;
            continue;
        }
        // beenden() clears m_laeuft and then disconnects; this check keeps the failed loop call
        // that follows from being reported as a loss.
        if (!m_laeuft)
            break;
        // passwort and verweigert stay in place during retries, so the status line goes on showing
        // the remedy.
        if (m_verbindung != Verbindung::passwort && m_verbindung != Verbindung::verweigert)
            melden(m_tls_fehler ? Verbindung::zertifikat : Verbindung::getrennt);
        {
            std::unique_lock<std::mutex> l(m_warten);
            // The wait ends early once beenden() clears m_laeuft and notifies.
            m_weiter.wait_for(l, std::chrono::seconds(pause_s), [this] { return !m_laeuft; });
        }
        pause_s = std::min(pause_s * 2, pause_max_s);
        if (m_laeuft)
            rc = mosquitto_reconnect(m_mosq);
    }
    std::lock_guard<std::mutex> l(m_warten);
    // beenden() waits for m_fertig to decide between joining and detaching the thread.
    m_fertig = true;
    m_weiter.notify_all();
}

bool Mqtt::senden(const QString &thema, const QByteArray &inhalt, int qos, bool retain, int *mid)
{
    // Nothing is queued while disconnected: a stop is refused at once rather than sent later.
    if (!m_mosq || m_verbindung != Verbindung::verbunden)
        return false;
    return mosquitto_publish(m_mosq, mid, thema.toUtf8().constData(), int(inhalt.size()), inhalt.constData(), qos,
                             retain)
        == MOSQ_ERR_SUCCESS;
}

void Mqtt::beenden(const QString &thema, const QByteArray &abschied, int grenze_ms)
{
    // Serializes the end; a second call finds m_mosq null and returns at once.
    std::lock_guard<std::mutex> ende(m_ende);
    if (!m_mosq)
        return;
    // The farewell is sent only while running, connected and given a topic.
    if (m_laeuft && !thema.isEmpty() && m_verbindung == Verbindung::verbunden) {
        Abschied a;
        {
            std::lock_guard<std::mutex> l(g_abschied_sperre);
            g_abschied = &a;
        }
        int mid = -1;
        {
            // The publish happens while a.sperre is held, and gesendet_cb also needs that lock, so
            // the callback cannot check the id before a.mid is set.
            std::unique_lock<std::mutex> l(a.sperre);
            if (mosquitto_publish(m_mosq, &mid, thema.toUtf8().constData(), int(abschied.size()), abschied.constData(),
                                  1, true)
                == MOSQ_ERR_SUCCESS) {
                a.mid = mid;
                // Waits up to grenze_ms for the acknowledgement, then goes on whether or not it
                // came.
                a.da.wait_for(l, std::chrono::milliseconds(grenze_ms), [&a] { return a.gesendet; });
            }
        }
        std::lock_guard<std::mutex> l(g_abschied_sperre);
        // Cleared before `a` leaves scope, so gesendet_cb never reaches a dead object.
        g_abschied = nullptr;
    }
    {
        std::lock_guard<std::mutex> l(m_warten);
        // Set under m_warten so that schleife's pause wait cannot miss the change.
        m_laeuft = false;
        m_weiter.notify_all();
    }
    mosquitto_disconnect(m_mosq);
    // The loop ends within its 100 ms, unless a connect hangs on a host
    // that does not answer: then the thread and its client are left to the
    // program's end rather than holding it up.
    bool fertig = !m_faden.joinable();
    if (!fertig) {
        std::unique_lock<std::mutex> l(m_warten);
        // Waits grenze_ms + 1000: 2000 ms with the default.
        fertig = m_weiter.wait_for(l, std::chrono::milliseconds(grenze_ms + 1000), [this] { return m_fertig; });
    }
    if (fertig) {
        if (m_faden.joinable())
            m_faden.join();
        // The client is destroyed only after the thread that uses it has ended.
        mosquitto_destroy(m_mosq);
    } else {
        // A hung thread is left running with its client still alive.
        m_faden.detach();
    }
    // A null m_mosq turns later senden() and beenden() calls into no-ops. aus is stored without
    // calling bei_verbindung.
    m_mosq = nullptr;
    m_verbindung = Verbindung::aus;
}

void Mqtt::melden(Verbindung v)
{
    // exchange returns the old state, so bei_verbindung hears only real changes: the loop's
    // repeated getrennt reaches it once.
    if (m_verbindung.exchange(v) != v && bei_verbindung)
        bei_verbindung(v);
}

void Mqtt::verbunden_cb(mosquitto *m, void *ich, int rc)
{
    auto *self = static_cast<Mqtt *>(ich);
    // Subscriptions are made again on each connection, since the clean session drops them; success
    // also clears any earlier TLS failure.
    if (rc == 0) {
        self->m_tls_fehler = false;
        for (const QString &t : self->m_vorgaben.abos)
            mosquitto_subscribe(m, nullptr, t.toUtf8().constData(), 1);
        self->melden(Verbindung::verbunden);
        return;
    }
    // Does not report anything: the state stays as it is, and the next reconnect in schleife
    // speaks 3.1.1.
    if (protokoll_abgelehnt(rc) && self->m_protokoll == 5) {
        // A broker of MQTT 3.1.1 only: the next attempt speaks that.
        mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        self->m_protokoll = 4;
        return;
    }
    self->melden(passwort_falsch(rc) ? Verbindung::passwort : Verbindung::verweigert);
}

void Mqtt::getrennt_cb(mosquitto *, void *ich, int)
{
    auto *self = static_cast<Mqtt *>(ich);
    // After beenden() has cleared m_laeuft, the disconnect it causes is not reported.
    if (!self->m_laeuft)
        return;
    if (self->m_tls_fehler)
        self->melden(Verbindung::zertifikat);
    else if (self->m_verbindung != Verbindung::passwort && self->m_verbindung != Verbindung::verweigert)
        self->melden(Verbindung::getrennt);
}

void Mqtt::nachricht_cb(mosquitto *, void *ich, const mosquitto_message *n)
{
    auto *self = static_cast<Mqtt *>(ich);
    if (!self->bei_nachricht || !n->topic)
        return;
    // An absent or empty payload becomes an empty QByteArray; the teacher's window reads that as a
    // station's state being removed.
    const QByteArray inhalt = n->payload && n->payloadlen > 0
        ? QByteArray(static_cast<const char *>(n->payload), n->payloadlen)
        : QByteArray();
    self->bei_nachricht(QByteArray(n->topic), inhalt, n->retain);
}

void Mqtt::gesendet_cb(mosquitto *, void *ich, int mid)
{
    {
        std::lock_guard<std::mutex> l(g_abschied_sperre);
        if (g_abschied) {
            std::lock_guard<std::mutex> a(g_abschied->sperre);
            // Only the farewell's id wakes beenden(); every id still reaches bei_gesendet.
            if (g_abschied->mid == mid) {
                g_abschied->gesendet = true;
                g_abschied->da.notify_all();
            }
        }
    }
    auto *self = static_cast<Mqtt *>(ich);
    if (self->bei_gesendet)
        self->bei_gesendet(mid);
}

void Mqtt::log_cb(mosquitto *, void *ich, int, const char *text)
{
    auto *self = static_cast<Mqtt *>(ich);
    if (!text)
        return;
    const QByteArray t(text);
    // libmosquitto says a failed handshake only in its log.
    if (t.contains("certificate verify failed")) {
        self->m_tls_fehler = true;
        self->melden(Verbindung::zertifikat);
    }
}

} // namespace bxklasse

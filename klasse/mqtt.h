#pragma once

// A client of the class's broker through libmosquitto, on a thread of its
// own: it connects, retries with a growing pause after a loss, and
// hands what it receives to the callbacks, which run on that thread. The
// station's link and the teacher's window share it.

#include "klasse/adresse.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

struct mosquitto;
struct mosquitto_message;

namespace bxklasse {

// What stands between the client and the broker, for the status line.
enum class Verbindung {
    aus,        // not started
    verbindet,  // the first attempt is under way
    verbunden,  // the broker took us
    getrennt,   // lost or unreachable; retrying
    passwort,   // the broker refused the user name or the password
    zertifikat, // the broker's certificate did not pass the CA file
    verweigert, // the broker refused for another reason
};

// One German line: "Klasse: getrennt", or the refusal with its remedy.
QString verbindung_text(Verbindung v);

class Mqtt {
public:
    struct Vorgaben {
        Klassenadresse adresse;
        QString client_id;
        QByteArray passwort;
        QString ca_datei;
        // The last will: published by the broker when the client goes
        // without saying goodbye. Empty topic: none.
        QString wille_thema;
        QByteArray wille;
        // The topics to subscribe, at QoS 1, on every connection.
        QStringList abos;
    };

    // The pause before a retry grows from the first to the longest.
    static constexpr int pause_erst_s = 1;
    static constexpr int pause_max_s = 30;
    static constexpr int keepalive_s = 10;

    Mqtt();
    ~Mqtt();
    Mqtt(const Mqtt &) = delete;
    Mqtt &operator=(const Mqtt &) = delete;

    // On libmosquitto's thread. Set before starten().
    std::function<void(Verbindung)> bei_verbindung;
    std::function<void(const QByteArray &thema, const QByteArray &inhalt, bool retained)> bei_nachricht;
    // A message of ours has left for the broker (QoS 0) or was taken (QoS 1).
    std::function<void(int mid)> bei_gesendet;

    // Starts the thread and the first connect; false with the reason in
    // *fehler where the options do not fit (e.g. an unreadable CA file).
    bool starten(const Vorgaben &v, QString *fehler);
    // Publishes; false when not connected or the library refused. `mid`
    // gets the message's number for bei_gesendet.
    bool senden(const QString &thema, const QByteArray &inhalt, int qos, bool retain, int *mid = nullptr);
    // The orderly end: `abschied` published (retained, QoS 1) where given and
    // connected, the connection closed, the thread ended, within `grenze_ms`.
    void beenden(const QString &thema = {}, const QByteArray &abschied = {}, int grenze_ms = 1000);

    Verbindung verbindung() const { return m_verbindung; }
    // The protocol the broker took: 5 or 4 (3.1.1).
    int protokoll() const { return m_protokoll; }

private:
    static void verbunden_cb(mosquitto *m, void *ich, int rc);
    static void getrennt_cb(mosquitto *m, void *ich, int rc);
    static void nachricht_cb(mosquitto *m, void *ich, const mosquitto_message *n);
    static void gesendet_cb(mosquitto *m, void *ich, int mid);
    static void log_cb(mosquitto *m, void *ich, int stufe, const char *text);
    void melden(Verbindung v);
    void schleife();

    mosquitto *m_mosq = nullptr;
    Vorgaben m_vorgaben;
    std::atomic<Verbindung> m_verbindung {Verbindung::aus};
    std::atomic<int> m_protokoll {5};
    // A TLS failure the log told of, for the disconnect that follows.
    std::atomic<bool> m_tls_fehler {false};
    std::atomic<bool> m_laeuft {false};
    std::mutex m_ende;
    std::thread m_faden;
    std::mutex m_warten;
    std::condition_variable m_weiter;
    bool m_fertig = false;
};

} // namespace bxklasse

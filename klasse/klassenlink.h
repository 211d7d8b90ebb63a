#pragma once

// The class link: the station's view for the teacher's broker. It publishes
// the station's state, its readings and its stops under
// bautrix/<klasse>/<station>/, and obeys the class's stop topics, and
// nothing else: no message from the broker starts a motor, changes the
// model, runs a sequence or connects an interface. The broker's client runs
// on libmosquitto's thread, the publishing on a thread of this link's own;
// a stop from the broker goes to the session straight from the client's
// thread, so that neither the window nor the session's cycle stands between.

#include "klasse/adresse.h"
#include "klasse/mqtt.h"
#include "session/messung.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class QThread;
class QTimer;

namespace bxablauf {
class Spieler;
struct Ende;
} // namespace bxablauf
namespace bxsession {
class Sitzung;
enum class Ursache;
} // namespace bxsession

namespace bxklasse {

struct Klassenvorgaben {
    Klassenadresse adresse;
    QString station;
    QByteArray passwort;
    QString ca_datei;
    // Readings a second, at most: 0 to 2; 0 publishes none.
    int messungen_pro_s = 2;
};

constexpr int max_messungen_pro_s = 2;
// A stop's payload names who stopped only when it is a JSON object of at
// most this many bytes; every payload stops.
constexpr qsizetype max_stopp = 4096;
// A name from a stop's payload, as shown, at most.
constexpr qsizetype max_von = 64;

// What the command line and the dialog give, checked: the address, the
// station's name (empty: the host name), the password file (empty: none)
// and the CA file. Nothing with one German sentence in *fehler.
std::optional<Klassenvorgaben> vorgaben_pruefen(const QString &url, const QString &station,
                                                const QString &passwort_datei, const QString &ca_datei,
                                                QString *fehler);

// Who a stop's payload names: the "von" of a JSON object within max_stopp
// bytes, cut to max_von printable characters; empty for anything else.
QString stopp_von(const QByteArray &inhalt);

class Klassenlink : public QObject {
    Q_OBJECT
public:
    Klassenlink(bxsession::Sitzung *sitzung, bxablauf::Spieler *spieler, Klassenvorgaben vorgaben,
                QObject *parent = nullptr);
    // beenden().
    ~Klassenlink() override;

    // Starts the thread and the broker's client; the first connect runs on
    // the link's thread.
    void starten();
    // The orderly end: {"online": false} published, the connection closed,
    // the threads ended. Safe to call twice.
    void beenden();

    QString zustand_text() const;
    Verbindung verbindung() const { return m_mqtt.verbindung(); }

signals:
    // The connection's state changed: one line for the status line.
    void zustand_geaendert(const QString &text);
    // A stop came from the broker; `von` as the payload named them.
    void stopp_empfangen(const QString &von);

private:
    class Arbeiter;
    void nachricht(const QByteArray &thema, const QByteArray &inhalt);
    // Who sent the last class stop, as its message named them.
    QString letzter_von() const;

    bxsession::Sitzung *m_sitzung;
    Klassenvorgaben m_vorgaben;
    QString m_stopp_klasse;
    QString m_stopp_station;
    Mqtt m_mqtt;
    std::unique_ptr<QThread> m_faden;
    Arbeiter *m_arbeiter = nullptr;
    std::atomic<bool> m_beendet {false};
    mutable std::mutex m_von_sperre;
    QString m_von;
};

} // namespace bxklasse

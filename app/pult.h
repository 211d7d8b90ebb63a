#pragma once

// The program's owner. It makes the session on a thread of its own, the
// recorder that follows the session, the control socket beside it, the
// views' sign of life and the signal thread; the view that runs (the
// window or the window-less mode) is handed the session and owns none.

#include "session/konstanten.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class Aufzeichnung;

namespace bxablauf {
class Spieler;
}
namespace bxbruecke {
class Bruecke;
}
namespace bxcontrol {
class Dienstthread;
class Steuerserver;
} // namespace bxcontrol
namespace bxklasse {
class Klassenlink;
struct Klassenvorgaben;
} // namespace bxklasse
namespace bxsession {
class Sitzung;
class Sitzungsthread;
} // namespace bxsession

class Pult : public QObject {
    Q_OBJECT
public:
    struct Vorgaben {
        // The control socket's address (empty: the default), or none.
        QString steuerung;
        bool keine_steuerung = false;
        // The browser bridge's port and the origins it takes beyond its
        // own list; it is off until turned on.
        quint16 bruecke_port = bxsession::bruecke_standard_port;
        QStringList herkuenfte;
    };

    // How long notaus() waits for the session at most.
    static constexpr int notaus_grenze_ms = 5000;

    explicit Pult(const Vorgaben &vorgaben, QObject *parent = nullptr);
    // beenden().
    ~Pult() override;

    bxsession::Sitzung *sitzung() const;
    bxsession::Sitzungsthread *sitzungsthread() const { return m_thread.get(); }
    Aufzeichnung *aufzeichnung() const { return m_aufzeichnung; }
    // The one runner of sequences, on the session's thread and ended with
    // it; no sequence starts unless a view or a program asks.
    bxablauf::Spieler *spieler() const { return m_spieler; }
    // Null where there is no control socket.
    bxcontrol::Steuerserver *steuerung() const { return m_steuerung.get(); }
    bxbruecke::Bruecke *bruecke() const { return m_bruecke.get(); }
    // The class link, off until started; a new start ends the one before.
    bxklasse::Klassenlink *klasse_starten(const bxklasse::Klassenvorgaben &vorgaben);
    void klasse_beenden();
    bxklasse::Klassenlink *klasse() const { return m_klasse.get(); }

    // Starts serving the control socket, unless it is off. A folder it may
    // not use, or another panel serving the address, costs only the socket:
    // false, with its reason in *grund.
    bool steuerung_starten(QString *grund);
    // From the first of SIGTERM, SIGINT, SIGHUP and SIGQUIT on, nothing
    // connects or starts a motor; every motor goes off, and then the event
    // loop is asked to end. Once, before the event loop.
    void signale_einrichten();
    // Logging off or shutting down may not wait for the views: every motor
    // off and the ports closed before returning, the session kept, so that
    // a cancelled logout leaves a working program.
    void notaus();
    // The end: the control socket (each program's watchdog acting on a
    // session that still runs), the recording, then the session with every
    // motor off. Safe to call twice.
    void beenden();

private:
    std::unique_ptr<bxsession::Sitzungsthread> m_thread;
    Aufzeichnung *m_aufzeichnung;
    // A child of the session.
    bxablauf::Spieler *m_spieler = nullptr;
    // The one protocol service: the control socket's programs and the
    // bridge's tabs alike.
    std::unique_ptr<bxcontrol::Dienstthread> m_dienst;
    std::unique_ptr<bxcontrol::Steuerserver> m_steuerung;
    std::unique_ptr<bxbruecke::Bruecke> m_bruecke;
    std::unique_ptr<bxklasse::Klassenlink> m_klasse;
    // The views' sign of life: the views run on this thread.
    QTimer m_puls;
};

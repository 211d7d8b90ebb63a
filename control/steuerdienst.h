#pragma once

// The control socket's work, on the server's own thread: it accepts
// programs, answers their requests through the session and tells those
// who watch what the session reports.

#include "control/protokoll.h"

#include "ablauf/spieler.h"

#include "session/messung.h"
#include "session/sitzung.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <optional>

class QLocalServer;

namespace bxcontrol {

class Steuerclient;

class Steuerdienst : public QObject {
    Q_OBJECT
public:
    static constexpr int max_clients = 16;
    // How long the end waits for the offs of a stop asked for just before.
    static constexpr int stopp_am_ende_ms = 500;

    // With `spieler`, programs may run sequences on it (`run`).
    explicit Steuerdienst(bxsession::Sitzung *sitzung, QString version, bxablauf::Spieler *spieler = nullptr);
    ~Steuerdienst() override;

    // On the server's thread: listen at `adresse` (a stale socket already
    // removed). False with the server's reason in `grund`.
    bool lauschen(const QString &adresse, QString *grund);
    // On the server's thread: every client closed (each watchdog acting as
    // it would), the server closed.
    void abbauen();
    // On the server's thread: with false, every client is closed and new
    // ones are refused.
    void erlauben(bool an);

    int clients() const { return m_anzahl; }
    // On the server's thread: serves a client that came another way (the
    // browser bridge), with a number of its own among all the session's
    // programs. Takes it as its child.
    void aufnehmen(Steuerclient *client);

signals:
    void clients_geaendert(int anzahl);

private:
    struct Offen {
        QPointer<Steuerclient> client;
        QJsonValue id;
        // The session's number for the stop it asked for.
        quint64 nummer = 0;
    };

    void neue_verbindung();
    void anfrage(Steuerclient *client, const QByteArray &zeile);
    void ausfuehren(Steuerclient &client, const Anfrage &a);
    void motoren_setzen(Steuerclient &client, const Anfrage &a);
    void lesen_antworten(Steuerclient &c, const Anfrage &a);
    // A motor request's names as the model has them; the message for a
    // name it does not know, else nothing.
    QString aufloesen(Anfrage &a) const;
    void verbinden(Steuerclient &client, const Anfrage &a);
    void trennen(Steuerclient &client, const Anfrage &a);
    // Every motor off; answered once the offs are written.
    void stoppen(Steuerclient &client, const Anfrage &a);
    // Starts a sequence; answered once it runs.
    void ablauf_starten(Steuerclient &client, const Anfrage &a);
    // A sequence's events go to the watchers and to the program that
    // started it.
    void an_ablauf(const QByteArray &zeile);
    void client_beendet(Steuerclient *client);
    // The motors this client set last go to "aus".
    void wachhund(Steuerclient *client);
    void an_beobachter(const QByteArray &zeile);
    // Answers a request the session has answered, and lets the client go on.
    std::optional<Offen> erledigt(const bxsession::Auftraggeber &wer);

    // The session's reports, on this thread.
    void verbunden_gemeldet(const bxsession::Auftrag &a, int anz);
    void fehlgeschlagen_gemeldet(const bxsession::Verbindungsergebnis &e);
    void getrennt_gemeldet(const bxsession::Trennung &t);
    void gemessen_gemeldet(const bxsession::Messung &m);
    void richtung_gemeldet(int nr, bxsession::Richtung richtung, quint64 folge);
    void gestoppt_gemeldet(bxsession::Ursache ursache, const QList<int> &motoren,
                           const QList<bxsession::Sperre> &sperren);
    void aus_geschrieben_gemeldet(quint64 bis);
    // The runner's reports, on this thread.
    void ablauf_gestartet(const bxsession::Auftraggeber &wer);
    void ablauf_abgelehnt(const bxsession::Auftraggeber &wer, bxablauf::Ablehnung ablehnung, const QString &text);
    void ablauf_beendet(const bxablauf::Ende &ende);

    bxsession::Sitzung *m_sitzung;
    QString m_version;
    bxablauf::Spieler *m_spieler;
    // The program whose sequence runs or is being started.
    QPointer<Steuerclient> m_ablauf_von;
    std::optional<Offen> m_ablauf_offen;
    // Its watchdog acted while the sequence was being started.
    bool m_ablauf_verwaist = false;
    QLocalServer *m_server = nullptr;
    QList<Steuerclient *> m_clients;
    std::atomic<int> m_anzahl {0};
    bool m_erlaubt = true;
    int m_naechste_nummer = 1;
    // The request each program waits on, by its number.
    QHash<int, Offen> m_offen;
    // The stops waiting for their offs to be written, oldest first.
    QList<Offen> m_stopps;
    std::optional<bxsession::Messung> m_letzte;
    // The newest report passed on of each motor: reports from two threads
    // may arrive here in either order.
    std::array<quint64, 9> m_richtung_folge {};
};

} // namespace bxcontrol

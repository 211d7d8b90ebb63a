#pragma once

// The one protocol service of a session, on a thread of its own: it serves
// every program that the control socket's listener or the browser bridge
// hands it, answers their requests through the session, numbers them,
// owns the sequence a program started, and tells those who watch what the
// session and the sequence runner report. The listeners only accept.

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

namespace bxcontrol {

class Steuerclient;

class Steuerdienst : public QObject {
    Q_OBJECT
public:
    // Where a client came from: each way has its own bound and is closed
    // on its own.
    enum class Weg { socket, bruecke };
    static constexpr int max_clients = 16;
    // How long the end waits for the offs of a stop asked for just before.
    static constexpr int stopp_am_ende_ms = 500;

    // With `spieler`, programs may run sequences on it (`run`).
    explicit Steuerdienst(bxsession::Sitzung *sitzung, QString version, bxablauf::Spieler *spieler = nullptr);
    ~Steuerdienst() override;

    // On the service's thread: every client closed (each watchdog acting
    // as it would), or those of one way.
    void abbauen();
    void abbauen(Weg weg);
    // On the service's thread: the clients of one way end at once.
    void abbrechen(Weg weg);

    // Safe from any thread.
    int clients(Weg weg) const { return m_anzahl[std::size_t(weg)]; }
    // On the service's thread: the number for a new client, one count for
    // all the session's programs.
    int naechste_nummer() { return m_naechste_nummer++; }
    // On the service's thread: serves a client the listener or the bridge
    // accepted. Takes it as its child.
    void aufnehmen(Steuerclient *client, Weg weg);

signals:
    void clients_geaendert(bxcontrol::Steuerdienst::Weg weg, int anzahl);

private:
    struct Offen {
        QPointer<Steuerclient> client;
        QJsonValue id;
        // The session's number for the stop it asked for.
        quint64 nummer = 0;
    };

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
    void zaehlen(Weg weg, int um);
    // The stops still waiting for their offs answered within a bound,
    // before their connections go.
    void stopps_abschliessen();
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
    QList<Steuerclient *> m_clients;
    QHash<const Steuerclient *, Weg> m_wege;
    std::array<std::atomic<int>, 2> m_anzahl {};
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

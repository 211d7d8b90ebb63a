#pragma once

// The panel without a window, for a small computer with no screen: a view
// of the session that connects at once, as "Port öffnen" would, tells each
// event in one German line on standard error, and after a lost interface
// tries again every few seconds. It starts the recording it was asked for.

#include "ablauf/spieler.h"
#include "session/sitzung.h"
#include "session/spalten.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class Aufzeichnung;

namespace bxheadless {

class Fensterlos : public QObject {
    Q_OBJECT
public:
    struct Vorgaben {
        int pnr = 2;
        // With a second port, two interfaces, as with "Zwei Interfaces".
        std::optional<int> pnr2;
        // A CSV recording of every cycle; an existing file only with
        // `ueberschreiben`, or `fortsetzen` where its header is this
        // recording's. Empty: none.
        QByteArray aufzeichnung;
        bool ueberschreiben = false;
        bool fortsetzen = false;
        bxsession::Csvformat format = bxsession::Csvformat::standard;
    };

    // How long after a loss (or a failed retry) the next attempt starts.
    static constexpr int wieder_ms = 2000;
    // The exit status when the first connect fails.
    static constexpr int exit_verbindung = 1;

    // Shows `sitzung` and records with `aufzeichnung`, which belong to the
    // caller and outlive this view. Lines go to `ausgabe` (standard error
    // by default).
    Fensterlos(bxsession::Sitzung *sitzung, Aufzeichnung *aufzeichnung, Vorgaben vorgaben,
               std::function<void(const QString &)> ausgabe = {}, QObject *parent = nullptr);
    ~Fensterlos() override;

    // Runs `ablauf` on `spieler` once the first connection stands, once
    // through, and then ends the program: aufgeben(0) when it ran to its
    // end, exit_ablauf when it ended otherwise, exit_ablauf_datei when it
    // does not fit the interfaces. Before starten().
    void ablauf_vorsehen(bxablauf::Spieler *spieler, const bxablauf::Ablauf &ablauf);
    static constexpr int exit_ablauf = 1;
    static constexpr int exit_ablauf_datei = 2;

    // Starts the recording (false with the reason in *fehler when that
    // fails) and asks for the connection.
    bool starten(QString *fehler);

    // Shows nothing more and tries no more connects; the session's owner
    // ends the rest. Safe to call twice.
    void beenden();

signals:
    // The program ends with `status`: the first connect failed, or the
    // sequence it was given has ended.
    void aufgeben(int status);

private:
    void verbinden();
    void verbunden_gemeldet(const bxsession::Auftrag &a, int anz);
    void fehlgeschlagen_gemeldet(const bxsession::Verbindungsergebnis &e);
    void getrennt_gemeldet(const bxsession::Trennung &t);
    void sagen(const QString &text);

    void ablauf_beendet(const bxablauf::Ende &ende);

    Vorgaben m_vorgaben;
    bxablauf::Spieler *m_spieler = nullptr;
    std::optional<bxablauf::Ablauf> m_ablauf;
    std::function<void(const QString &)> m_ausgabe;
    bxsession::Sitzung *m_sitzung;
    Aufzeichnung *m_aufzeichnung;
    QTimer m_wieder;
    // No connection has stood yet: a failure ends the program.
    bool m_erster_versuch = true;
    // Between a loss and the next connection.
    bool m_verloren = false;
    bool m_verbunden = false;
};

} // namespace bxheadless

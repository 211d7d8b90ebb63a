#pragma once

// The panel without a window: the session, a recording and the control
// socket, for a small computer with no screen. It connects at once, as
// "Port öffnen" would, tells each event in one German line on standard
// error, and after a lost interface tries again every few seconds.

#include "session/sitzung.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class Aufzeichnung;

namespace bxsession {
class Sitzungsthread;
}

class Fensterlos : public QObject {
    Q_OBJECT
public:
    struct Vorgaben {
        int pnr = 2;
        // With a second port, two interfaces, as with "Zwei Interfaces".
        std::optional<int> pnr2;
        // A CSV recording of every cycle; an existing file only with
        // `ueberschreiben`. Empty: none.
        QByteArray aufzeichnung;
        bool ueberschreiben = false;
        // The control socket's address (empty: the default), or none.
        QString steuerung;
        bool keine_steuerung = false;
    };

    // How long after a loss (or a failed retry) the next attempt starts.
    static constexpr int wieder_ms = 2000;
    // The exit status when the first connect fails.
    static constexpr int exit_verbindung = 1;

    // Lines go to `ausgabe` (standard error by default).
    explicit Fensterlos(Vorgaben vorgaben, std::function<void(const QString &)> ausgabe = {},
                        QObject *parent = nullptr);
    ~Fensterlos() override;

    // Starts the recording (false with the reason in *fehler when that
    // fails) and asks for the connection.
    bool starten(QString *fehler);

    bxsession::Sitzung *sitzung() const;
    bxsession::Sitzungsthread *sitzungsthread() const { return m_thread.get(); }

    // Ends the session: every motor off, the ports closed, the recording
    // closed. Safe to call twice.
    void ende();

signals:
    // The first connect failed: the program ends with `status`.
    void aufgeben(int status);

private:
    void verbinden();
    void verbunden_gemeldet(const bxsession::Auftrag &a, int anz);
    void fehlgeschlagen_gemeldet(const bxsession::Verbindungsergebnis &e);
    void getrennt_gemeldet(const bxsession::Trennung &t);
    void gemessen_gemeldet(const bxsession::Messung &m);
    void sagen(const QString &text);

    Vorgaben m_vorgaben;
    std::function<void(const QString &)> m_ausgabe;
    std::unique_ptr<bxsession::Sitzungsthread> m_thread;
    Aufzeichnung *m_aufzeichnung;
    QTimer m_wieder;
    QTimer m_puls;
    // No connection has stood yet: a failure ends the program.
    bool m_erster_versuch = true;
    // Between a loss and the next connection.
    bool m_verloren = false;
    bool m_verbunden = false;
};

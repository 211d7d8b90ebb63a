#pragma once

// The local control socket: other programs of the same user drive the
// interfaces beside the window, through the same session. It listens and
// accepts on the protocol service's thread and hands each program to that
// service, which serves the browser bridge's tabs too.

#include "session/sitzung.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>

namespace bxablauf {
class Spieler;
}

namespace bxcontrol {

class Dienstthread;
class Lauscher;

class Steuerserver : public QObject {
    Q_OBJECT
public:
    // Serves `sitzung` at `adresse` (as adresse_aufloesen() reads it), or
    // at the default address when it is empty. Nothing is served before
    // starten().
    explicit Steuerserver(bxsession::Sitzung *sitzung, const QString &adresse = {}, QObject *parent = nullptr);
    // The same, handing its programs to the session's one service.
    Steuerserver(Dienstthread *dienst, const QString &adresse, QObject *parent = nullptr);
    // Closes every client (their watchdogs act) and the socket.
    ~Steuerserver() override;

    // Checks the folder, replaces a socket that nobody serves any more and
    // listens. False when it serves nothing; zustand_text() says why.
    bool starten();
    QString adresse() const { return m_adresse; }

    // Safe from any thread.
    int clients() const;
    bool erlaubt() const { return m_erlaubt; }
    // Off closes every client and refuses new ones; on takes them again.
    void erlauben(bool an);
    // One line for the context menu, for example "Fernsteuerung: 2
    // Programme verbunden", or why no program is served.
    QString zustand_text() const;

signals:
    // From the server's thread.
    void clients_geaendert(int anzahl);

private:
    void grund_setzen(const QString &grund);

    QString m_adresse;
    // Its own service where it was given none.
    std::unique_ptr<Dienstthread> m_eigener;
    Dienstthread *m_dienst;
    Lauscher *m_lauscher;
    std::atomic<bool> m_erlaubt {true};
    std::atomic<bool> m_laeuft {false};
    mutable std::mutex m_sperre;
    QString m_grund;
};

} // namespace bxcontrol

#pragma once

// The browser bridge: block programs in a browser tab drive the panel
// through the session, beside the window and the control socket. Off until
// the user turns it on; then it listens on the loopback only, takes
// clients that send the code the panel shows, and keeps each of them on a
// lease. It accepts on the session's protocol service's thread and hands
// every tab to that one service, which serves the control socket too.

#include "bruecke/gegenstelle.h"
#include "session/konstanten.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace bxcontrol {
class Dienstthread;
}
namespace bxsession {
class Sitzung;
}

namespace bxbruecke {

class Brueckendienst;

class Bruecke : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 standard_port = bxsession::bruecke_standard_port;

    struct Vorgaben {
        // 0 takes any free port (for tests).
        quint16 port = standard_port;
        // Origins beyond standard_herkuenfte().
        QStringList herkuenfte;
        // The pairing's clock; empty for the system's.
        std::function<qint64()> uhr;
        // How long a connection may stay unpaired.
        int kopplung_frist_ms = bxsession::kopplung_frist_ms;
        // Who owns the peer's socket; the system's tables by default.
        Uidsuche uidsuche = standard_uidsuche();
    };

    // With a service of its own, without sequences (tests).
    Bruecke(bxsession::Sitzung *sitzung, Vorgaben vorgaben, QObject *parent = nullptr);
    // Handing its tabs to the session's one service.
    Bruecke(bxcontrol::Dienstthread *dienst, Vorgaben vorgaben, QObject *parent = nullptr);
    // Closes every client (their leases act) and the listeners.
    ~Bruecke() override;

    // On: listens, with a new code each time. False when it cannot
    // listen; zustand_text() says why. Off: every client closed.
    bool erlauben(bool an);
    bool erlaubt() const { return m_an; }
    // The code while on; empty otherwise. Safe from any thread.
    QString code() const;
    quint16 port() const { return m_port; }
    int clients() const;
    // The address the extension's blocks connect to.
    QString adresse() const;
    // One line for the menu, e.g. "Browser-Brücke: Code 123456, 1 Browser
    // verbunden", or why it does not listen.
    QString zustand_text() const;

signals:
    // On, off, a new code or a client more or less; from any thread.
    void geaendert();

private:
    void einrichten(Vorgaben vorgaben);

    std::unique_ptr<bxcontrol::Dienstthread> m_eigener;
    bxcontrol::Dienstthread *m_dienstthread;
    Brueckendienst *m_dienst = nullptr;
    quint16 m_port_gewuenscht;
    std::atomic<quint16> m_port {0};
    std::atomic<bool> m_an {false};
    mutable std::mutex m_sperre;
    QString m_code;
    QString m_grund;
};

} // namespace bxbruecke

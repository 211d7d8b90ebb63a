/*
 * Puts the control socket on the protocol service's thread. A Steuerserver owns or borrows a
 * Dienstthread, builds a Lauscher there and reaches it only through that thread: through
 * ausfuehren for listening and teardown, or as a queued call for allowing. The Lauscher accepts
 * connections and closes those of other users. It refuses surplus or disallowed programs with an
 * error event and hands the rest, as numbered Steuerclients, to the Steuerdienst, whose socket
 * count the server re-emits as its own signal. Reasons for serving nothing are kept under a mutex
 * so that zustand_text can be read from another thread.
 */
#include "control/steuerserver.h"
#include "control/adresse.h"
#include "control/dienstthread.h"
#include "control/pultadresse.h"
#include "control/steuerclient.h"
#include "control/steuerdienst.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

namespace bxcontrol {

// The socket's listener, on the service's thread: it checks who connects
// and hands each program over; it serves none itself.
class Lauscher : public QObject {
public:
    explicit Lauscher(Steuerdienst *dienst) : m_dienst(dienst) { }

    // Builds a new server for each attempt; on failure it is deleted again and m_server stays
    // null, which the loop in neue_verbindung checks for.
    bool lauschen(const QString &adresse, QString *grund)
    {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &Lauscher::neue_verbindung);
        if (m_server->listen(adresse)) {
#ifdef Q_OS_UNIX
            // Qt gives the owner rwx; reading and writing is all a socket needs.
            QFile::setPermissions(m_server->fullServerName(), QFile::ReadOwner | QFile::WriteOwner);
#endif
            return true;
        }
        if (grund)
            *grund = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }

    // With false, every program is closed and new ones are refused.
    void erlauben(bool an)
    {
        // New connections are refused through m_erlaubt in neue_verbindung; the socket's current
        // clients are ended at once by abbrechen rather than closed the way abbauen closes them.
        m_erlaubt = an;
        if (!an)
            m_dienst->abbrechen(Steuerdienst::Weg::socket);
    }

    void abbauen()
    {
        m_dienst->abbauen(Steuerdienst::Weg::socket);
        delete m_server;
        m_server = nullptr;
    }

private:
    void neue_verbindung()
    {
        // The loop takes every pending connection, since one newConnection may stand for several,
        // and does nothing once m_server is gone.
        while (m_server && m_server->hasPendingConnections()) {
            QLocalSocket *s = m_server->nextPendingConnection();
            if (!peer_ist_benutzer(s->socketDescriptor())) {
                // Another user's program learns nothing, not even what serves.
                s->abort();
                s->deleteLater();
                continue;
            }
            // At max_clients (16) socket clients the next one, the 17th, is refused. The event is
            // written before disconnectFromServer, which lets pending data go out first, and the
            // socket deletes itself once it is disconnected.
            if (!m_erlaubt || m_dienst->clients(Steuerdienst::Weg::socket) >= Steuerdienst::max_clients) {
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                s->write(ereignis(QStringLiteral("error"),
                                  {{QLatin1String("error"),
                                    m_erlaubt ? QStringLiteral("too_many_clients") : QStringLiteral("not_allowed")}}));
                s->disconnectFromServer();
                continue;
            }
            // The number comes from the service, so socket and bridge programs share one count.
            m_dienst->aufnehmen(new Steuerclient(s, m_dienst->naechste_nummer()), Steuerdienst::Weg::socket);
        }
    }

    Steuerdienst *m_dienst;
    QLocalServer *m_server = nullptr;
    bool m_erlaubt = true;
};

// Delegates with no service, which makes the other constructor skip the Lauscher and the signal;
// both are set up here once m_dienst points at its own Dienstthread.
Steuerserver::Steuerserver(bxsession::Sitzung *sitzung, const QString &adresse, QObject *parent)
    : Steuerserver(static_cast<Dienstthread *>(nullptr), adresse, parent)
{
    m_eigener = std::make_unique<Dienstthread>(sitzung);
    m_dienst = m_eigener.get();
    m_dienst->ausfuehren([this] { m_lauscher = new Lauscher(m_dienst->dienst()); });
    // DirectConnection runs the lambda on the service's thread, so clients_geaendert is emitted
    // there; counts for the bridge way are dropped.
    connect(
        m_dienst->dienst(), &Steuerdienst::clients_geaendert, this,
        [this](Steuerdienst::Weg weg, int n) {
            if (weg == Steuerdienst::Weg::socket)
                emit clients_geaendert(n);
        },
        Qt::DirectConnection);
}

Steuerserver::Steuerserver(Dienstthread *dienst, const QString &adresse, QObject *parent)
    : QObject(parent),
      m_adresse(adresse.isEmpty() ? standard_adresse() : adresse_aufloesen(adresse)),
      m_dienst(dienst),
      m_lauscher(nullptr)
{
    // A null service leaves only the address set; the delegating constructor does the rest.
    if (!m_dienst)
        return;
    m_dienst->ausfuehren([this] { m_lauscher = new Lauscher(m_dienst->dienst()); });
    connect(
        m_dienst->dienst(), &Steuerdienst::clients_geaendert, this,
        [this](Steuerdienst::Weg weg, int n) {
            if (weg == Steuerdienst::Weg::socket)
                emit clients_geaendert(n);
        },
        Qt::DirectConnection);
}

// The Lauscher lives on the service's thread, so it is torn down there and before m_eigener; the
// reset then ends an own Dienstthread, while one that was given stays with its owner.
Steuerserver::~Steuerserver()
{
    // Its programs closed (their watchdogs act) and the listener gone, on
    // the service's thread; the service itself goes with its owner.
    m_dienst->ausfuehren([this] {
        m_lauscher->abbauen();
        delete m_lauscher;
    });
    m_eigener.reset();
}

bool Steuerserver::starten()
{
    // Calls after a success return true without listening again.
    if (m_laeuft)
        return true;
    if (const QString grund = ordner_pruefen(m_adresse); !grund.isEmpty()) {
        grund_setzen(grund);
        return false;
    }
    switch (belegung(m_adresse)) {
    case Belegung::bedient:
        grund_setzen(QStringLiteral("%1 bedient schon ein anderes laufendes Programm").arg(m_adresse));
        return false;
    case Belegung::fremd:
        grund_setzen(QStringLiteral("%1 ist kein Socket").arg(m_adresse));
        return false;
    // Only an orphaned socket file is removed; a served address or something that is not a socket
    // is reported and left in place.
    case Belegung::verwaist:
        // Left behind by a panel that ended without removing it.
        QLocalServer::removeServer(m_adresse);
        break;
    case Belegung::frei:
        break;
    }
    bool ok = false;
    QString grund;
    // ok and grund are captured by reference and read as soon as ausfuehren returns.
    m_dienst->ausfuehren([this, &ok, &grund] { ok = m_lauscher->lauschen(m_adresse, &grund); });
    if (!ok) {
        grund_setzen(QStringLiteral("%1: %2").arg(m_adresse, grund));
        return false;
    }
    // Clears the reason an earlier failed call left, so that zustand_text reaches its later
    // checks.
    grund_setzen({});
    m_laeuft = true;
    return true;
}

int Steuerserver::clients() const
{
    return m_dienst->dienst()->clients(Steuerdienst::Weg::socket);
}

void Steuerserver::erlauben(bool an)
{
    // Stored first so that erlaubt() and zustand_text() show the change at once, while the
    // Lauscher gets it queued on its own thread; the lambda captures the pointer as it is now.
    m_erlaubt = an;
    QMetaObject::invokeMethod(
        m_dienst->dienst(), [l = m_lauscher, an] { l->erlauben(an); }, Qt::QueuedConnection);
}

QString Steuerserver::zustand_text() const
{
    {
        // The reason wins over every other state and is read under the lock, which this inner
        // block releases before clients() is asked; with no reason, started, allowed and 2
        // clients, the result is the plural line.
        const std::lock_guard<std::mutex> sperre(m_sperre);
        if (!m_grund.isEmpty())
            return QStringLiteral("Fernsteuerung nicht möglich: %1").arg(m_grund);
    }
    if (!m_laeuft)
        return QStringLiteral("Fernsteuerung nicht gestartet");
    if (!m_erlaubt)
        return QStringLiteral("Fernsteuerung ausgeschaltet");
    const int n = clients();
    if (n == 0)
        return QStringLiteral("Fernsteuerung: kein Programm verbunden");
    if (n == 1)
        return QStringLiteral("Fernsteuerung: 1 Programm verbunden");
    return QStringLiteral("Fernsteuerung: %1 Programme verbunden").arg(n);
}

void Steuerserver::grund_setzen(const QString &grund)
{
    const std::lock_guard<std::mutex> sperre(m_sperre);
    m_grund = grund;
}

} // namespace bxcontrol

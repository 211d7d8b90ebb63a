#include "control/steuerserver.h"
#include "control/adresse.h"
#include "control/pultadresse.h"
#include "control/steuerdienst.h"
#include "version.h"

#include <QLocalServer>

namespace bxcontrol {

Steuerserver::Steuerserver(bxsession::Sitzung *sitzung, const QString &adresse, QObject *parent)
    : Steuerserver(sitzung, nullptr, adresse, parent)
{
}

Steuerserver::Steuerserver(bxsession::Sitzung *sitzung, bxablauf::Spieler *spieler, const QString &adresse,
                           QObject *parent)
    : QObject(parent),
      m_adresse(adresse.isEmpty() ? standard_adresse() : adresse_aufloesen(adresse)),
      m_dienst(new Steuerdienst(sitzung, QStringLiteral(BXUSB_VERSION), spieler))
{
    m_thread.setObjectName(QStringLiteral("Steuerserver"));
    m_dienst->moveToThread(&m_thread);
    connect(m_dienst, &Steuerdienst::clients_geaendert, this, &Steuerserver::clients_geaendert, Qt::DirectConnection);
    m_thread.start();
}

Steuerserver::~Steuerserver()
{
    QMetaObject::invokeMethod(
        m_dienst, [this] { m_dienst->abbauen(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    // Nothing of it is left on the thread that has ended.
    delete m_dienst;
}

bool Steuerserver::starten()
{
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
    case Belegung::verwaist:
        // Left behind by a panel that ended without removing it.
        QLocalServer::removeServer(m_adresse);
        break;
    case Belegung::frei:
        break;
    }
    bool ok = false;
    QString grund;
    QMetaObject::invokeMethod(
        m_dienst, [this, &ok, &grund] { ok = m_dienst->lauschen(m_adresse, &grund); }, Qt::BlockingQueuedConnection);
    if (!ok) {
        grund_setzen(QStringLiteral("%1: %2").arg(m_adresse, grund));
        return false;
    }
    grund_setzen({});
    m_laeuft = true;
    return true;
}

int Steuerserver::clients() const
{
    return m_dienst->clients();
}

void Steuerserver::erlauben(bool an)
{
    m_erlaubt = an;
    QMetaObject::invokeMethod(
        m_dienst, [d = m_dienst, an] { d->erlauben(an); }, Qt::QueuedConnection);
}

QString Steuerserver::zustand_text() const
{
    {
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

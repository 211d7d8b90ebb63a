#include "session/leitung.h"

namespace bxsession {

Leitung::Leitung(const QString &name) : m_empfaenger(new QObject)
{
    m_thread.setObjectName(name);
    m_empfaenger->moveToThread(&m_thread);
    m_thread.start();
}

Leitung::~Leitung()
{
    warten();
    m_thread.quit();
    m_thread.wait();
    // Its thread has ended: nothing can touch it any more.
    delete m_empfaenger;
}

void Leitung::starten(std::function<void()> auftrag)
{
    warten();
    m_laeuft = true;
    QMetaObject::invokeMethod(
        m_empfaenger,
        [this, auftrag = std::move(auftrag)] {
            auftrag();
            m_fertig.release();
        },
        Qt::QueuedConnection);
}

void Leitung::warten()
{
    // Every job is bounded by the link's own time bounds, so this wait is.
    if (!m_laeuft)
        return;
    m_fertig.acquire();
    m_laeuft = false;
}

void Leitung::ausfuehren(std::function<void()> auftrag)
{
    starten(std::move(auftrag));
    warten();
}

} // namespace bxsession

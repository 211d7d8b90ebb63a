/*
 * Owns a QThread and the Steuerdienst moved onto it. The destructor has the service tear itself
 * down on its own thread, then stops and joins the thread, and only then deletes the object.
 */
#include "control/dienstthread.h"
#include "control/steuerdienst.h"
#include "version.h"

namespace bxcontrol {

Dienstthread::Dienstthread(bxsession::Sitzung *sitzung, bxablauf::Spieler *spieler)
    : m_dienst(new Steuerdienst(sitzung, QStringLiteral(BXUSB_VERSION), spieler))
{
    m_thread.setObjectName(QStringLiteral("Steuerdienst"));
    m_dienst->moveToThread(&m_thread);
    m_thread.start();
}

Dienstthread::~Dienstthread()
{
    ausfuehren([this] { m_dienst->abbauen(); });
    m_thread.quit();
    m_thread.wait();
    // Nothing of it is left on the thread that has ended.
    delete m_dienst;
}

void Dienstthread::ausfuehren(const std::function<void()> &f) const
{
    // A blocking queued call from the service's own thread would wait on itself, so there `f` runs
    // directly.
    if (QThread::currentThread() == &m_thread)
        f();
    else
        QMetaObject::invokeMethod(m_dienst, f, Qt::BlockingQueuedConnection);
}

} // namespace bxcontrol

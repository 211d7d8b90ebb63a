#include "session/sitzungsthread.h"

#include "link/interface_link.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace bxsession {

namespace {

// The session thread whose motors an exit() must still switch off.
std::atomic<Sitzungsthread *> aktiver_thread {nullptr};

void bei_exit()
{
    if (Sitzungsthread *t = aktiver_thread.load())
        t->beenden();
}

} // namespace

Sitzungsthread::Sitzungsthread() : m_sitzung(new Sitzung(nullptr, Leitungen::nebeneinander))
{
    // The port instances must outlive the exit handler, and statics are
    // destroyed in the reverse order of their making: make them first.
    bxlink::anschluesse_anlegen();
    static std::once_flag einmal;
    std::call_once(einmal, [] { std::atexit(bei_exit); });

    m_thread.setObjectName(QStringLiteral("Sitzung"));
    m_sitzung->moveToThread(&m_thread);
    m_thread.start();
    aktiver_thread = this;
}

Sitzungsthread::~Sitzungsthread()
{
    beenden();
    Sitzungsthread *ich = this;
    aktiver_thread.compare_exchange_strong(ich, nullptr);
}

void Sitzungsthread::beenden()
{
    const std::lock_guard<std::mutex> sperre(m_ende);
    if (!m_sitzung)
        return;
    Sitzung *s = m_sitzung;
    m_sitzung = nullptr;
    // Nothing connects or starts again; the cycle under way stops at its
    // next exchange, and the offs go out before the session is gone.
    s->stilllegen();
    s->notaus(0);
    if (QThread::currentThread() == &m_thread)
        delete s;
    else
        QMetaObject::invokeMethod(
            s, [s] { delete s; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    if (QThread::currentThread() != &m_thread)
        m_thread.wait();
}

bool Sitzungsthread::notaus(int grenze_ms)
{
    return notaus(grenze_ms, false);
}

bool Sitzungsthread::stilllegen(int grenze_ms)
{
    return notaus(grenze_ms, true);
}

bool Sitzungsthread::notaus(int grenze_ms, bool fuer_immer)
{
    // Someone ending the session holds the lock for a bounded time; never
    // wait past the bound for it.
    const auto frist = std::chrono::steady_clock::now() + std::chrono::milliseconds(grenze_ms);
    std::unique_lock<std::mutex> sperre(m_ende, std::try_to_lock);
    while (!sperre.owns_lock()) {
        if (std::chrono::steady_clock::now() >= frist)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sperre.try_lock();
    }
    if (!m_sitzung)
        return true;
    if (fuer_immer) {
        m_sitzung->stilllegen();
        m_sitzung->alle_aus(Ursache::signal);
    }
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(frist - std::chrono::steady_clock::now());
    return m_sitzung->notaus(int(std::max<std::chrono::milliseconds::rep>(0, rest.count())));
}

} // namespace bxsession

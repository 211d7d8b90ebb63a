// The writer's thread and its queue, the same on every system; what
// touches the target is in schreibfaden_unix.cpp or schreibfaden_andere.cpp.

#include "record/schreibfaden.h"
#include "record/schreibfaden_zustand.h"

#include <chrono>

using schreibfaden_intern::tr;
using schreibfaden_intern::Zeile;
using Uhr = schreibfaden_intern::Uhr;

void Schreibfaden::Zustand::laufen()
{
    faden_beginnen();
    for (;;) {
        QByteArray puffer;
        std::size_t zeilen = 0;
        {
            std::unique_lock<std::mutex> l(mx);
            // Also idle, once a second, to notice a deleted file.
            cv.wait_for(l, std::chrono::seconds(1), [this] { return !schlange.empty() || ende; });
            if (schlange.empty() && ende)
                break;
            // The lines stay queued until written, so their age tells the
            // window how long the target has been stuck.
            for (const Zeile &z : schlange)
                puffer += z.text;
            zeilen = schlange.size();
        }
        QString warum;
        bool gut = puffer.isEmpty() || schreiben(puffer, &warum);
        gut = gut && noch_da(&warum);
        std::unique_lock<std::mutex> l(mx);
        if (!gut) {
            scheitern(l, warum);
            break;
        }
        for (std::size_t i = 0; i < zeilen; ++i) {
            wartend_bytes -= schlange.front().text.size();
            schlange.pop_front();
        }
        cv.notify_all();
    }
    std::unique_lock<std::mutex> l(mx);
    ziel_schliessen();
    fertig = true;
    cv.notify_all();
}

Schreibfaden::Schreibfaden(std::shared_ptr<Zustand> z) : m_z(std::move(z))
{
    // The thread holds the state too, so it may outlive this object while
    // it finishes with a slow target.
    m_faden = std::thread([z = m_z] { z->laufen(); });
}

Schreibfaden::~Schreibfaden()
{
    beenden(0);
    {
        std::unique_lock<std::mutex> l(m_z->mx);
        m_z->melden = nullptr;
        if (!m_z->fertig) {
            // Still trying a target that does not drain: it gives up by its
            // deadline, on its own.
            l.unlock();
            m_faden.detach();
            return;
        }
    }
    m_faden.join();
}

void Schreibfaden::bei_fehler(std::function<void(const QString &)> melden)
{
    std::unique_lock<std::mutex> l(m_z->mx);
    m_z->melden = std::move(melden);
}

void Schreibfaden::stau_ms_setzen(int ms)
{
    std::unique_lock<std::mutex> l(m_z->mx);
    m_z->stau = std::chrono::milliseconds(ms);
}

bool Schreibfaden::anhaengen(const QByteArray &zeile, QString *grund)
{
    std::unique_lock<std::mutex> l(m_z->mx);
    if (!m_z->grund.isEmpty()) {
        *grund = m_z->grund;
        return false;
    }
    const auto jetzt = Uhr::now();
    if (!m_z->schlange.empty() && jetzt - m_z->schlange.front().seit > m_z->stau) {
        *grund = tr("%1 nimmt seit %2 s nichts mehr an.")
                     .arg(m_z->anzeigename)
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(jetzt - m_z->schlange.front().seit).count());
        return false;
    }
    if (m_z->wartend_bytes + zeile.size() > max_wartend_bytes) {
        *grund = tr("%1 nimmt die Zeilen nicht schnell genug an.").arg(m_z->anzeigename);
        return false;
    }
    m_z->schlange.push_back({jetzt, zeile});
    m_z->wartend_bytes += zeile.size();
    m_z->cv.notify_all();
    return true;
}

QString Schreibfaden::beenden(int warte_ms)
{
    std::unique_lock<std::mutex> l(m_z->mx);
    if (!m_z->ende) {
        m_z->ende = true;
        m_z->frist = Uhr::now() + std::chrono::milliseconds(warte_ms + nachlauf_ms);
        m_z->cv.notify_all();
        m_z->wecken();
    }
    m_z->cv.wait_for(l, std::chrono::milliseconds(warte_ms), [this] { return m_z->fertig; });
    return m_z->grund;
}

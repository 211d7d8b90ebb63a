#include "record/mappenschreiber.h"

#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct Auftrag {
    QString csv;
    QString xlsx;
    arbeitsmappe::Angaben angaben;
};

} // namespace

struct Mappenschreiber::Faden {
    std::mutex mx;
    std::condition_variable cv;
    std::deque<Auftrag> auftraege;
    bool ende = false;
    int laufend = 0;
    std::thread faden;
};

Mappenschreiber::Mappenschreiber(QObject *parent) : QObject(parent), m_faden(std::make_unique<Faden>())
{
    Faden *f = m_faden.get();
    f->faden = std::thread([this, f] {
        std::unique_lock<std::mutex> l(f->mx);
        for (;;) {
            f->cv.wait(l, [f] { return f->ende || !f->auftraege.empty(); });
            if (f->auftraege.empty())
                return;
            Auftrag a = std::move(f->auftraege.front());
            f->auftraege.pop_front();
            ++f->laufend;
            l.unlock();
            QString fehler;
            arbeitsmappe::schreiben(a.csv, a.xlsx, a.angaben, &fehler);
            // Queued to this object's thread; the destructor joins this
            // thread before the object goes, so `this` is still there.
            QMetaObject::invokeMethod(
                this, [this, xlsx = a.xlsx, fehler] { emit fertig(xlsx, fehler); }, Qt::QueuedConnection);
            l.lock();
            --f->laufend;
        }
    });
}

Mappenschreiber::~Mappenschreiber()
{
    {
        std::unique_lock<std::mutex> l(m_faden->mx);
        m_faden->ende = true;
        m_faden->cv.notify_all();
    }
    m_faden->faden.join();
}

void Mappenschreiber::schreiben(const QString &csv, const QString &xlsx, const arbeitsmappe::Angaben &angaben)
{
    std::unique_lock<std::mutex> l(m_faden->mx);
    m_faden->auftraege.push_back({csv, xlsx, angaben});
    m_faden->cv.notify_all();
}

bool Mappenschreiber::beschaeftigt() const
{
    std::unique_lock<std::mutex> l(m_faden->mx);
    return m_faden->laufend > 0 || !m_faden->auftraege.empty();
}

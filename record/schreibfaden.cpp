#include "record/schreibfaden.h"

#include "session/dateiinhalt.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#endif

using Uhr = std::chrono::steady_clock;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Schreibfaden", text);
}

struct Zeile {
    Uhr::time_point seit;
    QByteArray text;
};

} // namespace

struct Schreibfaden::Zustand {
    std::mutex mx;
    std::condition_variable cv;
    std::deque<Zeile> schlange;
    qsizetype wartend_bytes = 0;
    Uhr::duration stau = std::chrono::milliseconds(stau_ms_vorgabe);
    bool ende = false;
    Uhr::time_point frist;
    bool fertig = false;
    QString grund;
    std::function<void(const QString &)> melden;
    QString anzeigename;

#ifdef Q_OS_UNIX
    int fd = -1;
    // Wakes the writer out of poll() when the end comes.
    int weck[2] = {-1, -1};
    bool datei = false;
#else
    QFile datei;
#endif

    ~Zustand()
    {
#ifdef Q_OS_UNIX
        for (int f : {fd, weck[0], weck[1]})
            if (f >= 0)
                ::close(f);
#endif
    }

    // Under the lock.
    bool aufgeben_faellig() const
    {
        return ende && Uhr::now() >= frist;
    }

    void scheitern(std::unique_lock<std::mutex> &, const QString &warum)
    {
        if (!grund.isEmpty())
            return;
        grund = warum;
        if (melden)
            melden(grund);
    }

    // Writes whole lines. When writing fails part way (a full disk, a file
    // at its size limit), the file is cut back to the last line written
    // whole: an empty field means a failed reading, so a torn last line
    // would tell of failures that never happened.
    bool schreiben(const QByteArray &puffer, QString *warum);
    // Cuts the file back after `fertig_bytes` of `puffer` reached it.
    void ganze_zeilen(const QByteArray &puffer, qsizetype fertig_bytes);
    // The file's length up to the last line written whole.
    qint64 ganz = 0;
    // Whether the file is still the one that was opened; false, with the
    // reason, when it was deleted or replaced.
    bool noch_da(QString *warum);
    void laufen();
};

namespace {

// How long the first `fertig_bytes` of `puffer` are up to their last line end.
qint64 ganze_laenge(const QByteArray &puffer, qsizetype fertig_bytes)
{
    return fertig_bytes > 0 ? puffer.lastIndexOf('\n', fertig_bytes - 1) + 1 : 0;
}

} // namespace

#ifdef Q_OS_UNIX

namespace {

// Why writing failed, in the user's words: a full disk and a file as large
// as it may grow are said as such, anything else as the system says it.
QString schreibfehler(int fehler, const QString &name)
{
    if (fehler == ENOSPC)
        return tr("Der Datenträger mit %1 ist voll.").arg(name);
    if (fehler == EFBIG)
        return tr("%1 ist so groß, wie eine Datei dort werden darf.").arg(name);
    return QString::fromLocal8Bit(std::strerror(fehler));
}

} // namespace

void Schreibfaden::Zustand::ganze_zeilen(const QByteArray &puffer, qsizetype fertig_bytes)
{
    // Only a file can be cut; a pipe or a device keeps what it took.
    if (!datei)
        return;
    [[maybe_unused]] const int r = ::ftruncate(fd, ganz + ganze_laenge(puffer, fertig_bytes));
}

bool Schreibfaden::Zustand::schreiben(const QByteArray &puffer, QString *warum)
{
    qsizetype fertig_bytes = 0;
    while (fertig_bytes < puffer.size()) {
        const ssize_t n = ::write(fd, puffer.constData() + fertig_bytes, std::size_t(puffer.size() - fertig_bytes));
        if (n > 0) {
            fertig_bytes += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *warum = schreibfehler(errno, anzeigename);
            ganze_zeilen(puffer, fertig_bytes);
            return false;
        }
        // The reader is behind: wait until it takes more, the end wakes us,
        // or a quarter second passes to look at the deadline again.
        {
            std::unique_lock<std::mutex> l(mx);
            if (aufgeben_faellig()) {
                *warum = tr("Das Ziel nimmt nichts mehr an.");
                return false;
            }
        }
        pollfd p[2] = {{fd, POLLOUT, 0}, {weck[0], POLLIN, 0}};
        ::poll(p, 2, 250);
        if (p[1].revents & POLLIN) {
            char b[16];
            while (::read(weck[0], b, sizeof b) > 0) { }
        }
    }
    ganz += puffer.size();
    return true;
}

bool Schreibfaden::Zustand::noch_da(QString *warum)
{
    struct stat st { };
    if (!datei || ::fstat(fd, &st) != 0 || st.st_nlink > 0)
        return true;
    *warum = tr("Die Datei %1 wurde gelöscht oder ersetzt.").arg(anzeigename);
    return false;
}

#else

void Schreibfaden::Zustand::ganze_zeilen(const QByteArray &puffer, qsizetype fertig_bytes)
{
    datei.resize(ganz + ganze_laenge(puffer, fertig_bytes));
}

bool Schreibfaden::Zustand::schreiben(const QByteArray &puffer, QString *warum)
{
    // Unbuffered, so what write() says reached the file did.
    const qint64 n = datei.write(puffer);
    if (n == puffer.size()) {
        ganz += n;
        return true;
    }
    *warum = datei.errorString();
    ganze_zeilen(puffer, qMax<qint64>(n, 0));
    return false;
}

bool Schreibfaden::Zustand::noch_da(QString *warum)
{
    if (datei.exists())
        return true;
    *warum = tr("Die Datei %1 wurde gelöscht oder ersetzt.").arg(anzeigename);
    return false;
}

#endif

void Schreibfaden::Zustand::laufen()
{
#ifdef Q_OS_UNIX
    // A write past the limit on files' size (ulimit -f) would end the whole
    // program by SIGXFSZ, its motors running; held back on this thread, it
    // leaves the write failing with EFBIG, and the recording ends as on a
    // full disk.
    sigset_t zurueck;
    ::sigemptyset(&zurueck);
    ::sigaddset(&zurueck, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &zurueck, nullptr);
#endif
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
#ifdef Q_OS_UNIX
    ::close(fd);
    fd = -1;
#else
    datei.close();
#endif
    fertig = true;
    cv.notify_all();
}

#ifdef Q_OS_UNIX

namespace {

// Up to `n` bytes of `fd` from `ab` on; a file being read never waits on a
// reader, so this ends with the file's end or the count.
QByteArray lesen_ab(int fd, qint64 ab, qsizetype n)
{
    QByteArray text(n, Qt::Uninitialized);
    qsizetype da = 0;
    while (da < n) {
        const ssize_t r = ::pread(fd, text.data() + da, std::size_t(n - da), off_t(ab + da));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        da += r;
    }
    text.truncate(da);
    return text;
}

// What a regular file `fd` (of `st`) held, read through a descriptor of its
// own, since the writer's is for writing only. False when the name no
// longer leads to the same file or it cannot be read.
bool bestand_lesen(const QByteArray &pfad, const struct stat &st, Schreibfaden::Bestand *bestand)
{
    const int lesend = ::open(pfad.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (lesend < 0)
        return false;
    struct stat st2 { };
    const bool gleich = ::fstat(lesend, &st2) == 0 && st2.st_dev == st.st_dev && st2.st_ino == st.st_ino;
    if (gleich) {
        bestand->groesse = st.st_size;
        bestand->anfang = lesen_ab(lesend, 0, Schreibfaden::bestand_bytes);
        const qint64 ab = std::max<qint64>(0, qint64(st.st_size) - Schreibfaden::bestand_bytes);
        bestand->ende = lesen_ab(lesend, ab, Schreibfaden::bestand_bytes);
        bestand->geaendert_ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    }
    ::close(lesend);
    return gleich;
}

} // namespace

#endif

std::unique_ptr<Schreibfaden> Schreibfaden::oeffnen(const QByteArray &pfad, Vorhanden vorhanden, QString *fehler,
                                                    Bestand *bestand)
{
    auto z = std::make_shared<Zustand>();
    const QString name = QString::fromLocal8Bit(pfad);
    z->anzeigename = name;
#ifdef Q_OS_UNIX
    // Without O_NONBLOCK, opening a FIFO waits for its reader; with it, a
    // FIFO nobody reads fails at once (ENXIO). It stays set: the writer
    // waits for a slow reader in poll(), where the end can wake it.
    const int art = vorhanden == Vorhanden::ueberschreiben ? O_CREAT | O_TRUNC
        : vorhanden == Vorhanden::fortsetzen               ? O_CREAT | O_APPEND
                                                           : O_CREAT | O_EXCL;
    z->fd = ::open(pfad.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | art, 0666);
    if (z->fd < 0) {
        const int e = errno;
        if (e == EEXIST)
            *fehler = tr("Die Datei %1 gibt es schon.").arg(name);
        else if (e == ENXIO)
            *fehler = tr("Aus %1 liest niemand: erst das Programm starten, das die Aufzeichnung lesen soll.").arg(name);
        else
            *fehler = tr("%1 lässt sich nicht zum Schreiben öffnen: %2")
                          .arg(name, QString::fromLocal8Bit(std::strerror(e)));
        return nullptr;
    }
    struct stat st { };
    z->datei = ::fstat(z->fd, &st) == 0 && S_ISREG(st.st_mode);
    if (vorhanden == Vorhanden::fortsetzen && z->datei && bxsession::systemdatei(z->fd)) {
        // Its reads, to find where to continue, may never end.
        *fehler = tr("%1 lässt sich nicht fortsetzen: %2").arg(name, bxsession::systemdatei_text());
        return nullptr;
    }
    if (vorhanden == Vorhanden::fortsetzen && z->datei) {
        // A failure later cuts back to the last whole line, never into what
        // the file held.
        z->ganz = st.st_size;
        if (bestand && !bestand_lesen(pfad, st, bestand)) {
            *fehler = tr("%1 lässt sich nicht lesen, um sie fortzusetzen.").arg(name);
            return nullptr;
        }
    }
    if (::pipe(z->weck) != 0) {
        *fehler = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    for (int f : z->weck)
        ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) | O_NONBLOCK);
    for (int f : z->weck)
        ::fcntl(f, F_SETFD, FD_CLOEXEC);
#else
    z->datei.setFileName(name);
    if (vorhanden == Vorhanden::ablehnen && z->datei.exists()) {
        *fehler = tr("Die Datei %1 gibt es schon.").arg(name);
        return nullptr;
    }
    QIODevice::OpenMode art = QIODevice::WriteOnly | QIODevice::Unbuffered;
    art |= vorhanden == Vorhanden::fortsetzen ? QIODevice::Append : QIODevice::Truncate;
    if (!z->datei.open(art)) {
        *fehler = tr("%1 lässt sich nicht zum Schreiben öffnen: %2").arg(name, z->datei.errorString());
        return nullptr;
    }
    if (vorhanden == Vorhanden::fortsetzen) {
        z->ganz = z->datei.size();
        if (bestand) {
            QFile lesend(name);
            if (!lesend.open(QIODevice::ReadOnly)) {
                *fehler = tr("%1 lässt sich nicht lesen, um sie fortzusetzen.").arg(name);
                return nullptr;
            }
            bestand->groesse = lesend.size();
            bestand->anfang = lesend.read(bestand_bytes);
            lesend.seek(std::max<qint64>(0, bestand->groesse - bestand_bytes));
            bestand->ende = lesend.read(bestand_bytes);
            bestand->geaendert_ms = QFileInfo(name).lastModified().toMSecsSinceEpoch();
        }
    }
#endif
    return std::unique_ptr<Schreibfaden>(new Schreibfaden(std::move(z)));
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
#ifdef Q_OS_UNIX
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_z->weck[1], &b, 1);
#endif
    }
    m_z->cv.wait_for(l, std::chrono::milliseconds(warte_ms), [this] { return m_z->fertig; });
    return m_z->grund;
}

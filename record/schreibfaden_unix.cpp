// The writer on a system with POSIX descriptors: a non-blocking descriptor,
// so that a FIFO nobody reads is refused at once and a slow reader is
// waited for in poll(), where the end can wake the writer.

#include "record/schreibfaden_zustand.h"
#include "session/dateiinhalt.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using schreibfaden_intern::ganze_laenge;
using schreibfaden_intern::tr;

struct Schreibfaden::Zustand::Ziel {
    int fd = -1;
    // Wakes the writer out of poll() when the end comes.
    int weck[2] = {-1, -1};
    // A regular file, which can be cut back and deleted.
    bool datei = false;
};

Schreibfaden::Zustand::Zustand() : ziel(std::make_unique<Ziel>()) { }

Schreibfaden::Zustand::~Zustand()
{
    for (int f : {ziel->fd, ziel->weck[0], ziel->weck[1]})
        if (f >= 0)
            ::close(f);
}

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

void Schreibfaden::Zustand::ganze_zeilen(const QByteArray &puffer, qsizetype fertig_bytes)
{
    // Only a file can be cut; a pipe or a device keeps what it took.
    if (!ziel->datei)
        return;
    [[maybe_unused]] const int r = ::ftruncate(ziel->fd, ganz + ganze_laenge(puffer, fertig_bytes));
}

bool Schreibfaden::Zustand::schreiben(const QByteArray &puffer, QString *warum)
{
    qsizetype fertig_bytes = 0;
    while (fertig_bytes < puffer.size()) {
        const ssize_t n
            = ::write(ziel->fd, puffer.constData() + fertig_bytes, std::size_t(puffer.size() - fertig_bytes));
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
        pollfd p[2] = {{ziel->fd, POLLOUT, 0}, {ziel->weck[0], POLLIN, 0}};
        ::poll(p, 2, 250);
        if (p[1].revents & POLLIN) {
            char b[16];
            while (::read(ziel->weck[0], b, sizeof b) > 0) { }
        }
    }
    ganz += puffer.size();
    return true;
}

bool Schreibfaden::Zustand::noch_da(QString *warum)
{
    struct stat st { };
    if (!ziel->datei || ::fstat(ziel->fd, &st) != 0 || st.st_nlink > 0)
        return true;
    *warum = tr("Die Datei %1 wurde gelöscht oder ersetzt.").arg(anzeigename);
    return false;
}

void Schreibfaden::Zustand::faden_beginnen()
{
    // A write past the limit on files' size (ulimit -f) would end the whole
    // program by SIGXFSZ, its motors running; held back on this thread, it
    // leaves the write failing with EFBIG, and the recording ends as on a
    // full disk.
    sigset_t zurueck;
    ::sigemptyset(&zurueck);
    ::sigaddset(&zurueck, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &zurueck, nullptr);
}

void Schreibfaden::Zustand::ziel_schliessen()
{
    ::close(ziel->fd);
    ziel->fd = -1;
}

void Schreibfaden::Zustand::wecken()
{
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(ziel->weck[1], &b, 1);
}

std::unique_ptr<Schreibfaden> Schreibfaden::oeffnen(const QByteArray &pfad, Vorhanden vorhanden, QString *fehler,
                                                    Bestand *bestand)
{
    auto z = std::make_shared<Zustand>();
    const QString name = QString::fromLocal8Bit(pfad);
    z->anzeigename = name;
    Zustand::Ziel &ziel = *z->ziel;
    // Without O_NONBLOCK, opening a FIFO waits for its reader; with it, a
    // FIFO nobody reads fails at once (ENXIO). It stays set: the writer
    // waits for a slow reader in poll(), where the end can wake it.
    const int art = vorhanden == Vorhanden::ueberschreiben ? O_CREAT | O_TRUNC
        : vorhanden == Vorhanden::fortsetzen               ? O_CREAT | O_APPEND
                                                           : O_CREAT | O_EXCL;
    ziel.fd = ::open(pfad.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | art, 0666);
    if (ziel.fd < 0) {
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
    ziel.datei = ::fstat(ziel.fd, &st) == 0 && S_ISREG(st.st_mode);
    if (vorhanden == Vorhanden::fortsetzen && ziel.datei && bxsession::systemdatei(ziel.fd)) {
        // Its reads, to find where to continue, may never end.
        *fehler = tr("%1 lässt sich nicht fortsetzen: %2").arg(name, bxsession::systemdatei_text());
        return nullptr;
    }
    if (vorhanden == Vorhanden::fortsetzen && ziel.datei) {
        // A failure later cuts back to the last whole line, never into what
        // the file held.
        z->ganz = st.st_size;
        if (bestand && !bestand_lesen(pfad, st, bestand)) {
            *fehler = tr("%1 lässt sich nicht lesen, um sie fortzusetzen.").arg(name);
            return nullptr;
        }
    }
    if (::pipe(ziel.weck) != 0) {
        *fehler = QStringLiteral("%1: %2").arg(name, QString::fromLocal8Bit(std::strerror(errno)));
        return nullptr;
    }
    for (int f : ziel.weck)
        ::fcntl(f, F_SETFL, ::fcntl(f, F_GETFL) | O_NONBLOCK);
    for (int f : ziel.weck)
        ::fcntl(f, F_SETFD, FD_CLOEXEC);
    return std::unique_ptr<Schreibfaden>(new Schreibfaden(std::move(z)));
}

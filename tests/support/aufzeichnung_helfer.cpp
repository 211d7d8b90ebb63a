// Records cycles into a target that fills up, in a process of its own, as
// fast as the recording takes them, until the recording fails:
//
//   aufzeichnung_helfer platte ORDNER         a tmpfs of a few KiB, mounted
//                                             on ORDNER/platte in a mount
//                                             namespace of its own
//   aufzeichnung_helfer grenze ORDNER         a limit on files' size
//                                             (RLIMIT_FSIZE), SIGXFSZ ignored
//   aufzeichnung_helfer grenze_signal ORDNER  the same, SIGXFSZ left as it is
//
// Prints "platz <bytes>" (what the target holds), then the recording's
// notice, and leaves what was recorded in ORDNER/messung.csv. Exits with 0
// after the notice, 3 when the recording never failed, 77 when the target
// cannot be made here (the tmpfs needs root).

#include "tests/support/messung_helpers.h"

#include "record/aufzeichnung.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/statvfs.h>

#ifdef __linux__
#include <sched.h>
#include <sys/mount.h>
#endif

namespace {

// What the target holds: a few lines' worth of pages, and the limit.
constexpr rlim_t grenze_bytes = 5000;
constexpr int hoechstens_zeilen = 100000;

// Mounts a small tmpfs on `ort`, seen by this process alone.
bool eigene_platte(const QByteArray &ort)
{
#ifdef __linux__
    if (!QDir().mkpath(QFile::decodeName(ort)) || ::unshare(CLONE_NEWNS) != 0)
        return false;
    // Nothing mounted here reaches the rest of the system.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
        && ::mount("bx-voll", ort.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=8k,mode=0700") == 0;
#else
    Q_UNUSED(ort);
    return false;
#endif
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QByteArray art = argv[1];
    const QByteArray ordner = argv[2];
    const QByteArray kopie = ordner + "/messung.csv";
    QByteArray ziel = kopie;
    unsigned long long platz = 0;
    // Before any thread, since both apply to the whole process.
    if (art == "platte") {
        const QByteArray ort = ordner + "/platte";
        if (!eigene_platte(ort)) {
            std::perror("tmpfs");
            return 77;
        }
        struct statvfs sv { };
        if (::statvfs(ort.constData(), &sv) != 0)
            return 2;
        platz = (unsigned long long)sv.f_blocks * sv.f_frsize;
        ziel = ort + "/messung.csv";
    } else if (art == "grenze" || art == "grenze_signal") {
        if (art == "grenze")
            std::signal(SIGXFSZ, SIG_IGN);
        const rlimit r {grenze_bytes, grenze_bytes};
        if (::setrlimit(RLIMIT_FSIZE, &r) != 0)
            return 2;
        platz = grenze_bytes;
    } else {
        return 2;
    }

    QCoreApplication app(argc, argv);
    Aufzeichnung a;
    QString meldung;
    QObject::connect(&a, &Aufzeichnung::fehlgeschlagen, &app, [&meldung](const QString &grund) {
        meldung = grund;
        QCoreApplication::quit();
    });
    QString fehler;
    if (!a.starten_roh(ziel, false, &fehler)) {
        std::fprintf(stderr, "%s\n", qPrintable(fehler));
        return 2;
    }
    a.neue_verbindung(2);
    // Lines of changing length, some fields empty, a few at a time.
    int zeilen = 0;
    QTimer takt;
    QObject::connect(&takt, &QTimer::timeout, &app, [&] {
        for (int i = 0; i < 7 && a.laeuft(); ++i, ++zeilen) {
            const auto x = std::uint8_t(zeilen * 37 % 256);
            a.hinzufuegen(zeilen % 3 ? messung(zeilen * 140, 2, {1, 10}, {x, 2, 30, 255})
                                     : ungueltig(messung(zeilen * 140, 2, {}, {x, 0, 0, 0}), {3, 16}, {1}));
        }
        if (zeilen >= hoechstens_zeilen)
            QCoreApplication::quit();
    });
    takt.start(0);
    app.exec();
    a.beenden();
    if (meldung.isEmpty())
        return 3;
    if (ziel != kopie && !QFile::copy(QFile::decodeName(ziel), QFile::decodeName(kopie)))
        return 2;
    std::printf("platz %llu\n%s\n", platz, meldung.toUtf8().constData());
    return 0;
}

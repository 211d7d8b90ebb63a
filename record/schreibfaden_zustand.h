#pragma once

// The writer's state, shared by its thread and its owner. What touches the
// target is the system's own: schreibfaden_unix.cpp writes through a
// non-blocking descriptor that poll() waits on, schreibfaden_andere.cpp
// through QFile.

#include "record/schreibfaden.h"

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace schreibfaden_intern {

using Uhr = std::chrono::steady_clock;

inline QString tr(const char *text)
{
    return QCoreApplication::translate("Schreibfaden", text);
}

struct Zeile {
    Uhr::time_point seit;
    QByteArray text;
};

// How long the first `fertig_bytes` of `puffer` are up to their last line end.
inline qint64 ganze_laenge(const QByteArray &puffer, qsizetype fertig_bytes)
{
    return fertig_bytes > 0 ? puffer.lastIndexOf('\n', fertig_bytes - 1) + 1 : 0;
}

} // namespace schreibfaden_intern

struct Schreibfaden::Zustand {
    using Uhr = schreibfaden_intern::Uhr;

    Zustand();
    ~Zustand();

    std::mutex mx;
    std::condition_variable cv;
    std::deque<schreibfaden_intern::Zeile> schlange;
    qsizetype wartend_bytes = 0;
    Uhr::duration stau = std::chrono::milliseconds(stau_ms_vorgabe);
    bool ende = false;
    Uhr::time_point frist;
    bool fertig = false;
    QString grund;
    std::function<void(const QString &)> melden;
    QString anzeigename;

    // The target, as the system opens it.
    struct Ziel;
    std::unique_ptr<Ziel> ziel;

    // Under the lock.
    bool aufgeben_faellig() const { return ende && Uhr::now() >= frist; }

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
    // On the writer's thread, before its first line and after its last.
    void faden_beginnen();
    void ziel_schliessen();
    // Wakes the writer out of a wait for a slow target.
    void wecken();
    void laufen();
};

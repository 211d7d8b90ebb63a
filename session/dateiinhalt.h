#pragma once

// Reading a file the program opens on its own (a model, the kept model, a
// sequence, a recording to continue): a name may lead to a FIFO, a device
// or a file of the system (/proc, /sys) whose open or read never returns.
// What is not a regular file on a disk is refused before a byte is read,
// and the read is bounded.

#include <QByteArray>
#include <QString>

namespace bxsession {

struct Dateiinhalt {
    // At most max_bytes + 1 bytes: one more than allowed says the file is
    // too big, in the caller's own words.
    QByteArray bytes;
    // Empty when read; else why not, in German, without the file's name:
    // "Datei nicht gefunden", "keine gewöhnliche Datei", …
    QString fehler;
};

// Opens `pfad` without waiting (a FIFO without a writer, a device), checks
// the opened descriptor (a regular file, not on procfs or sysfs), and only
// then reads it, no more than max_bytes + 1 bytes.
Dateiinhalt dateiinhalt(const QString &pfad, qsizetype max_bytes);

// Whether descriptor `fd` is a file of the system (procfs, sysfs), whose
// reads may block or never end though it looks like a regular file. False
// where the system has no such thing or it cannot tell.
bool systemdatei(int fd);

// What dateiinhalt() says of such a file.
QString systemdatei_text();

} // namespace bxsession

/*
 * Judges a local socket address on Unix with lstat, so a symbolic link is never followed, and then
 * probes it with a short QLocalSocket connect to tell a running panel from a socket left behind.
 * The folder check answers with a German reason or an empty string, and the address check sorts
 * what it finds into four cases. The peer's user id comes from the kernel where the system offers
 * a way to ask.
 */
#include "control/adresse.h"

#include <QFileInfo>
#include <QLocalSocket>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bxcontrol {

namespace {

#ifdef Q_OS_UNIX
// Reads errno as it is now, so it must come straight after the failing system call, as each caller
// here does.
QString systemgrund()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}
#endif

} // namespace

QString ordner_pruefen(const QString &adresse)
{
#ifdef Q_OS_UNIX
    const QString ordner = QFileInfo(adresse).absolutePath();
    const QByteArray pfad = QFile::encodeName(ordner);
    struct stat st { };
    // lstat, not stat, so that a link standing where the folder should be is seen as a link below
    // and is not followed.
    if (::lstat(pfad.constData(), &st) != 0) {
        if (errno != ENOENT)
            return QStringLiteral("Ordner %1: %2").arg(ordner, systemgrund());
        // Created for this user alone; the umask cannot widen it, and if
        // someone made it first, it is looked at below like any other.
        if (::mkdir(pfad.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("Ordner %1 lässt sich nicht anlegen: %2").arg(ordner, systemgrund());
        // Looked at again after mkdir, so the checks below see the folder as it now is, whoever
        // made it.
        if (::lstat(pfad.constData(), &st) != 0)
            return QStringLiteral("Ordner %1: %2").arg(ordner, systemgrund());
    }
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("Ordner %1 ist ein symbolischer Link").arg(ordner);
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 ist kein Ordner").arg(ordner);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("Ordner %1 gehört einem anderen Benutzer").arg(ordner);
    // 077 masks the group and other bits. The message gives the mode as four octal digits: a
    // folder with 0755 reports "0755".
    if (st.st_mode & 077)
        return QStringLiteral("Ordner %1 ist für Gruppe oder andere zugänglich (Rechte %2, erwartet 0700)")
            .arg(ordner)
            .arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
#else
    Q_UNUSED(adresse);
#endif
    return {};
}

Belegung belegung(const QString &adresse, int grenze_ms)
{
#ifdef Q_OS_UNIX
    struct stat st { };
    const QByteArray pfad = QFile::encodeName(adresse);
    // A missing path is free without any connect; a file, folder or link there is foreign and is
    // never connected to.
    if (::lstat(pfad.constData(), &st) != 0)
        return Belegung::frei;
    if (!S_ISSOCK(st.st_mode))
        return Belegung::fremd;
#endif
    // Reached on Unix only for a socket; elsewhere always, since a pipe name has no file to look
    // at.
    QLocalSocket probe;
    probe.connectToServer(adresse);
    if (probe.waitForConnected(grenze_ms)) {
        probe.abort();
        return Belegung::bedient;
    }
    // Only a refusal proves that nobody listens; a panel too busy to
    // accept in time is still a panel.
    const bool niemand
        = probe.error() == QLocalSocket::ConnectionRefusedError || probe.error() == QLocalSocket::ServerNotFoundError;
#ifdef Q_OS_UNIX
    // On Unix the socket file is still there, so nobody listening means it was left behind;
    // elsewhere nothing remains, so the address is free.
    return niemand ? Belegung::verwaist : Belegung::bedient;
#else
    return niemand ? Belegung::frei : Belegung::bedient;
#endif
}

bool peer_ist_benutzer(qintptr deskriptor)
{
#if defined(Q_OS_LINUX)
    struct ucred cred { };
    socklen_t laenge = sizeof cred;
    // Any failure to read the peer's credentials counts as another user.
    if (::getsockopt(int(deskriptor), SOL_SOCKET, SO_PEERCRED, &cred, &laenge) != 0)
        return false;
    return cred.uid == ::geteuid();
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(deskriptor), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#else
    Q_UNUSED(deskriptor);
    return true;
#endif
}

} // namespace bxcontrol

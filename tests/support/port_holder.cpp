// Holds a port from a separate process until its stdin closes, to show that
// a port in use elsewhere is refused, and tries ports the way a user other
// than root or a program with a controlling terminal would.
//
//   port_holder SETTINGS                open through the port layer
//   port_holder --as-user NAME SETTINGS the same as user NAME
//   port_holder --ctty SETTINGS         the same with a pty as controlling
//                                       terminal; reports what reached it
//   port_holder --ctty own              the same, asking for that terminal
//                                       itself as COM9 (a link in the ports
//                                       folder)
//   port_holder --flock PATH            open PATH and hold an flock on it
//   port_holder --lock PATH             hold Qt's lock file for PATH only
//   port_holder --open PATH [NAME]      only have PATH open, with neither
//                                       lock nor flock, as brltty or
//                                       ModemManager do; under the process
//                                       name NAME if given
//
// The first line says "held" or "refused"; a refused open adds the reason,
// "denied 0|1" (accessDenied()) and, where rights were missing,
// "group <the device's group>"; --ctty adds "written <bytes>".

#include "port/port.h"
#include "port/unix_device.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void waitForStdinToClose()
{
    while (std::getchar() != EOF) { }
}

bool becomeUser(const char *name)
{
    const passwd *pw = ::getpwnam(name);
    return pw && ::setgroups(0, nullptr) == 0 && ::setgid(pw->pw_gid) == 0 && ::setuid(pw->pw_uid) == 0;
}

// A new session whose controlling terminal is a fresh pty; returns the
// master, or -1.
int takeControllingTerminal()
{
    if (::setsid() < 0)
        return -1;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return -1;
    const int slave = ::open(::ptsname(master), O_RDWR);
    if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)
        return -1;
    return master;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--flock") == 0) {
        const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
        say(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "held" : "refused");
        waitForStdinToClose();
        return 0;
    }
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--open") == 0) {
        if (argc == 4 && ::prctl(PR_SET_NAME, argv[3], 0, 0, 0) != 0)
            return 3;
        const int fd = ::open(argv[2], O_RDWR | O_NOCTTY | O_NONBLOCK);
        say(fd >= 0 ? "held" : "refused");
        waitForStdinToClose();
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--lock") == 0) {
        QLockFile lock(port::unix_device::lockFilePath(QString::fromLocal8Bit(argv[2])));
        say(lock.tryLock(0) ? "held" : "refused");
        waitForStdinToClose();
        return 0;
    }
    int master = -1;
    const char *settings = argv[argc - 1];
    if (argc == 4 && std::strcmp(argv[1], "--as-user") == 0) {
        if (!becomeUser(argv[2]))
            return 3;
    } else if (argc == 3 && std::strcmp(argv[1], "--ctty") == 0) {
        master = takeControllingTerminal();
        if (master < 0)
            return 3;
        if (std::strcmp(argv[2], "own") == 0) {
            QDir().mkpath(port::portsFolder());
            if (!QFile::link(QString::fromLocal8Bit(::ptsname(master)), port::portsFolder() + QStringLiteral("/com9")))
                return 3;
            settings = "COM9:4800,n,8,1";
        }
    } else if (argc != 2) {
        return 2;
    }
    const int r = port::instance(1).opencom(settings);
    if (r > 0) {
        // What the link sends first, to show where it would have gone.
        port::instance(1).sendstring("E2");
        say("held");
    } else {
        say("refused");
        say(qPrintable(port::instance(1).failureReason()));
        say(port::instance(1).accessDenied() ? "denied 1" : "denied 0");
        if (const QString group = port::instance(1).deviceGroup(); !group.isEmpty())
            say(qPrintable(QStringLiteral("group ") + group));
    }
    if (master >= 0) {
        int written = 0;
        ::usleep(50000);
        ::ioctl(master, FIONREAD, &written);
        std::printf("written %d\n", written);
        std::fflush(stdout);
    }
    waitForStdinToClose();
    port::instance(1).closecom();
    return r > 0 ? 0 : 1;
}

// System calls per exchange on the polling thread, counted by strace.

#include "bench/bench.h"

#include "link/interface_link.h"
#include "session/sitzung.h"
#include "tests/support/sim_process.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace bench {

namespace {

constexpr int exchangesPerCycle = 14; // one interface: 4 motors, 8 inputs, 2 analog

// strace -c's table: calls by system call name.
QMap<QString, double> countCalls(const QString &self, int cycles, const QString &out, bool *ok)
{
    QProcess p;
    // Without -f only the main thread is followed: the child polls on it,
    // and the simulator it starts is not traced.
    p.start(QStringLiteral("strace"),
            {QStringLiteral("-c"), QStringLiteral("-o"), out, QStringLiteral("--"), self,
             QStringLiteral("--strace-child"), QString::number(cycles)});
    *ok = p.waitForFinished(120000) && p.exitCode() == 0;
    QMap<QString, double> calls;
    QFile f(out);
    if (!*ok || !f.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        // % time, seconds, usecs/call, calls, [errors,] syscall
        if (cols.size() < 5 || cols.first().startsWith('%') || cols.first().startsWith('-'))
            continue;
        const QString name = QString::fromLatin1(cols.last());
        if (name != QLatin1String("total"))
            calls[name] += cols.at(3).toDouble();
    }
    return calls;
}

} // namespace

int straceChild(int argc, char *argv[], const QString &sim, int cycles)
{
    QCoreApplication app(argc, argv);
    sim::SimProcess simulator(sim, {QStringLiteral("--ports"), QStringLiteral("2")}, false);
    if (!simulator.start())
        return 1;
    bxsession::Sitzung sitzung;
    sitzung.verbinden({});
    if (!sitzung.ist_verbunden())
        return 1;
    for (int i = 0; i < cycles; ++i)
        sitzung.abfrage();
    const bool ok = !bxlink::interface_verloren(1);
    sitzung.trennen();
    return ok ? 0 : 1;
}

Syscalls syscallsPerExchange(const QString &self)
{
    Syscalls r;
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty()) {
        r.breakdown = QStringLiteral("strace missing");
        return r;
    }
    QTemporaryDir dir;
    constexpr int shortRun = 20, longRun = 220;
    bool ok1 = false, ok2 = false;
    const auto a = countCalls(self, shortRun, dir.filePath(QStringLiteral("a")), &ok1);
    const auto b = countCalls(self, longRun, dir.filePath(QStringLiteral("b")), &ok2);
    if (!ok1 || !ok2)
        return r;
    const double exchanges = double(longRun - shortRun) * exchangesPerCycle;
    QStringList parts;
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        const double per = (it.value() - a.value(it.key())) / exchanges;
        r.perExchange += per;
        if (per >= 0.005)
            parts << QStringLiteral("%1 %2").arg(it.key()).arg(per, 0, 'f', 2);
    }
    r.breakdown = parts.join(QStringLiteral(", "));
    r.ok = true;
    return r;
}

} // namespace bench

// A school day of cycles opened in the chart: 8 h at 7 cycles a second,
// written by the recorder itself (one and two interfaces, both formats),
// then read back as "Aufzeichnung öffnen…" reads it, and drawn whole once.
// Prints the file's size, the time to load, the memory the rows take (and
// the process's resident growth), and the time to paint the whole span.

#include "record/aufzeichnung.h"
#include "record/aufzeichnungsdaten.h"
#include "window/dateiverlauf.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

long rss_kib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &z : f.readAll().split('\n'))
        if (z.startsWith("VmRSS:"))
            return z.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

QString aufnehmen(const QString &pfad, int anz, bxsession::Csvformat format, int zeilen)
{
    Aufzeichnung a;
    Aufzeichnung::Einstellung e;
    e.format = format;
    QString fehler;
    if (!a.starten(pfad, e, &fehler))
        qFatal("%s", qPrintable(fehler));
    a.neue_verbindung(anz);
    for (int i = 0; i < zeilen; ++i) {
        bxsession::Messung m;
        m.zeit_ms = m.uhr_ms = std::int64_t(i) * 143;
        m.anz_interfaces = anz;
        m.eingang_gueltig.fill(true);
        m.analog_gueltig.fill(i % 500 != 7);
        for (std::size_t k = 0; k < 4; ++k)
            m.analog[k] = std::uint8_t((i / 3 + 40 * int(k)) % 256);
        m.rot[std::size_t(i % 8)] = true;
        m.motoren[1] = (i / 100) % 2 ? bxsession::Richtung::rechts : bxsession::Richtung::aus;
        a.hinzufuegen(m);
    }
    a.beenden();
    return pfad;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int zeilen = 8 * 3600 * 7;
    QTemporaryDir dir;
    std::printf(
        "| Interfaces | Format | Zeilen | Datei (MiB) | Laden (s) | Zeilen im Speicher (MiB) | RSS-Zuwachs (MiB) | "
        "ganzer Tag gemalt (ms) |\n|---|---|---|---|---|---|---|---|\n");
    for (int anz : {1, 2}) {
        for (auto format : {bxsession::Csvformat::standard, bxsession::Csvformat::excel}) {
            const QString pfad
                = aufnehmen(dir.filePath(QStringLiteral("tag%1%2.csv").arg(anz).arg(int(format))), anz, format, zeilen);
            const long vorher = rss_kib();
            auto d = std::make_shared<Aufzeichnungsdaten>();
            QString fehler;
            QElapsedTimer uhr;
            uhr.start();
            if (!d->laden(pfad, &fehler))
                qFatal("%s", qPrintable(fehler));
            const double laden_s = uhr.nsecsElapsed() / 1e9;
            const long nachher = rss_kib();
            bxwindow::Dateiverlauf v;
            v.resize(1300, 640);
            v.daten_setzen(d);
            uhr.restart();
            const QImage bild = v.grab().toImage();
            const double malen_ms = uhr.nsecsElapsed() / 1e6;
            std::printf("| %d | %s | %zu | %.1f | %.2f | %.1f | %.1f | %.0f |\n", anz,
                        format == bxsession::Csvformat::excel ? "Excel" : "Standard", d->zeilen(),
                        QFileInfo(pfad).size() / 1048576.0, laden_s, d->speicher_bytes() / 1048576.0,
                        (nachher - vorher) / 1024.0, malen_ms);
            QFile::remove(pfad);
            Q_UNUSED(bild);
        }
    }
    return 0;
}

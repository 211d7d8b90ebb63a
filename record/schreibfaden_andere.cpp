// The writer on other systems: an unbuffered QFile, so what write() says
// reached the file did.

#include "record/schreibfaden_zustand.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using schreibfaden_intern::ganze_laenge;
using schreibfaden_intern::tr;

struct Schreibfaden::Zustand::Ziel {
    QFile datei;
};

Schreibfaden::Zustand::Zustand() : ziel(std::make_unique<Ziel>()) { }

Schreibfaden::Zustand::~Zustand() = default;

void Schreibfaden::Zustand::ganze_zeilen(const QByteArray &puffer, qsizetype fertig_bytes)
{
    ziel->datei.resize(ganz + ganze_laenge(puffer, fertig_bytes));
}

bool Schreibfaden::Zustand::schreiben(const QByteArray &puffer, QString *warum)
{
    const qint64 n = ziel->datei.write(puffer);
    if (n == puffer.size()) {
        ganz += n;
        return true;
    }
    *warum = ziel->datei.errorString();
    ganze_zeilen(puffer, std::max<qint64>(n, 0));
    return false;
}

bool Schreibfaden::Zustand::noch_da(QString *warum)
{
    if (ziel->datei.exists())
        return true;
    *warum = tr("Die Datei %1 wurde gelöscht oder ersetzt.").arg(anzeigename);
    return false;
}

void Schreibfaden::Zustand::faden_beginnen() { }

void Schreibfaden::Zustand::ziel_schliessen()
{
    ziel->datei.close();
}

// A write here never waits for a reader, so there is nothing to wake.
void Schreibfaden::Zustand::wecken() { }

std::unique_ptr<Schreibfaden> Schreibfaden::oeffnen(const QByteArray &pfad, Vorhanden vorhanden, QString *fehler,
                                                    Bestand *bestand)
{
    auto z = std::make_shared<Zustand>();
    const QString name = QString::fromLocal8Bit(pfad);
    z->anzeigename = name;
    QFile &datei = z->ziel->datei;
    datei.setFileName(name);
    if (vorhanden == Vorhanden::ablehnen && datei.exists()) {
        *fehler = tr("Die Datei %1 gibt es schon.").arg(name);
        return nullptr;
    }
    QIODevice::OpenMode art = QIODevice::WriteOnly | QIODevice::Unbuffered;
    art |= vorhanden == Vorhanden::fortsetzen ? QIODevice::Append : QIODevice::Truncate;
    if (!datei.open(art)) {
        *fehler = tr("%1 lässt sich nicht zum Schreiben öffnen: %2").arg(name, datei.errorString());
        return nullptr;
    }
    if (vorhanden == Vorhanden::fortsetzen) {
        z->ganz = datei.size();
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
    return std::unique_ptr<Schreibfaden>(new Schreibfaden(std::move(z)));
}

// bautrix-ctl: drives a running bautrix-usb through its control socket.

#include "ctl/ausgabe.h"
#include "ctl/befehl.h"
#include "ctl/verbindung.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>

namespace {

// False once the line could not go out: the reader has gone (EPIPE, as
// SIGPIPE is ignored) or the output failed otherwise. Nothing after it
// would fare better, so the caller ends there.
bool zeile(std::FILE *wohin, const QString &text)
{
    const bool geschrieben = std::fprintf(wohin, "%s\n", text.toLocal8Bit().constData()) >= 0;
    // One line per fact, each out at once: watch runs until Ctrl+C.
    return std::fflush(wohin) == 0 && geschrieben;
}

int melden(ctl::Verbindung::Ergebnis e, const QString &adresse, const QJsonObject &zeile_vom_pult = {})
{
    using E = ctl::Verbindung::Ergebnis;
    switch (e) {
    case E::ok:
        return ctl::exit_ok;
    case E::kein_pult:
        zeile(stderr, QStringLiteral("bautrix-ctl: kein Steuerpult unter %1").arg(adresse));
        return ctl::exit_kein_pult;
    case E::keine_antwort:
        zeile(stderr,
              QStringLiteral("bautrix-ctl: das Steuerpult unter %1 antwortet nicht innerhalb von %2 s")
                  .arg(adresse)
                  .arg(ctl::antwort_ms / 1000));
        return ctl::exit_kein_pult;
    case E::geschlossen:
        zeile(stderr, QStringLiteral("bautrix-ctl: das Steuerpult unter %1 hat die Verbindung beendet").arg(adresse));
        return ctl::exit_kein_pult;
    case E::unsinn:
        zeile(stderr, QStringLiteral("bautrix-ctl: unter %1 antwortet kein Steuerpult mit Protokoll 1").arg(adresse));
        return ctl::exit_kein_pult;
    case E::abgelehnt:
        zeile(stderr,
              QStringLiteral("bautrix-ctl: %1: das Steuerpult unter %2 nimmt keine Verbindung an")
                  .arg(zeile_vom_pult.value(QStringLiteral("error")).toString(), adresse));
        return ctl::exit_abgelehnt;
    case E::ausgabe_weg:
        // Whoever read has had enough, as `head -1` has: that is the end.
        return ctl::exit_ok;
    }
    return ctl::exit_kein_pult;
}

QDeadlineTimer frist()
{
    return QDeadlineTimer(ctl::antwort_ms);
}

// Prints every cycle until the count is reached or nobody reads any more
// (exit 0), the panel's interfaces are disconnected (1: a script waiting
// for cycles would wait for ever) or the panel goes away (3).
int beobachten(ctl::Verbindung &v, const ctl::Befehl &b)
{
    v.ausgabe_beobachten(stdout);
    int anz = 0;
    for (int gezeigt = 0; b.anzahl == 0 || gezeigt < b.anzahl;) {
        QJsonObject ereignis;
        // Cycles come only while connected, which may be much later.
        const ctl::Verbindung::Ergebnis e = v.lesen(QDeadlineTimer(QDeadlineTimer::Forever), &ereignis);
        if (e != ctl::Verbindung::Ergebnis::ok)
            return melden(e, b.adresse);
        const QString art = ereignis.value(QStringLiteral("event")).toString();
        if (art == QLatin1String("disconnected")) {
            zeile(stderr,
                  QStringLiteral("bautrix-ctl: das Steuerpult unter %1 ist nicht mehr verbunden").arg(b.adresse));
            return ctl::exit_abgelehnt;
        }
        if (art != QLatin1String("cycle"))
            continue;
        ++gezeigt;
        QStringList zeilen;
        if (b.json) {
            zeilen << QString::fromUtf8(QJsonDocument(ereignis).toJson(QJsonDocument::Compact));
        } else {
            // A header for each connection's column count, as the recording has.
            if (const int n = ctl::anz_interfaces(ereignis); n != anz) {
                anz = n;
                zeilen << QString::fromLatin1(ctl::csv_kopf(anz));
            }
            zeilen << QString::fromLatin1(ctl::csv_zeile(ereignis, anz));
        }
        for (const QString &z : zeilen)
            if (!zeile(stdout, z))
                return ctl::exit_ok;
    }
    return ctl::exit_ok;
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef SIGPIPE
    // A reader gone is a failed write, which ends the program with its
    // status (watch: 0), rather than a signal that kills it halfway.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    const ctl::Befehl b = ctl::lese_befehl(QCoreApplication::arguments());
    if (b.beenden) {
        zeile(b.exit_code == ctl::exit_ok ? stdout : stderr, b.ausgabe);
        return b.exit_code;
    }

    ctl::Verbindung v;
    QJsonObject hallo;
    if (const auto e = v.oeffnen(b.adresse, frist(), &hallo); e != ctl::Verbindung::Ergebnis::ok)
        return melden(e, b.adresse, hallo);
    QJsonObject antwort;
    if (const auto e = v.anfragen(b.anfrage, frist(), &antwort); e != ctl::Verbindung::Ergebnis::ok)
        return melden(e, b.adresse);
    if (b.art == ctl::Art::beobachten) {
        if (!antwort.value(QStringLiteral("ok")).toBool()) {
            const ctl::Ausgabe a = ctl::ausgeben(b, antwort);
            zeile(stderr, a.fehler);
            return a.exit_code;
        }
        return beobachten(v, b);
    }
    const ctl::Ausgabe a = ctl::ausgeben(b, antwort);
    for (const QString &z : a.zeilen)
        if (!zeile(stdout, z))
            return a.exit_code;
    if (!a.fehler.isEmpty())
        zeile(stderr, a.fehler);
    return a.exit_code;
}

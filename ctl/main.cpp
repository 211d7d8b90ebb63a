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

// The same for bytes that are to go out as they are.
bool bytezeile(std::FILE *wohin, const QByteArray &text)
{
    const bool geschrieben
        = std::fwrite(text.constData(), 1, std::size_t(text.size()), wohin) == std::size_t(text.size())
        && std::fputc('\n', wohin) != EOF;
    return std::fflush(wohin) == 0 && geschrieben;
}

int melden(ctl::Verbindung::Ergebnis e, const QString &adresse, const QJsonObject &zeile_vom_pult = {})
{
    using E = ctl::Verbindung::Ergebnis;
    switch (e) {
    case E::ok:
        return ctl::exit_ok;
    case E::kein_pult:
        zeile(stderr, QStringLiteral("bautrix-ctl: kein Pult unter %1").arg(adresse));
        return ctl::exit_kein_pult;
    case E::keine_antwort:
        zeile(stderr,
              QStringLiteral("bautrix-ctl: das Pult unter %1 antwortet nicht innerhalb von %2 s")
                  .arg(adresse)
                  .arg(ctl::antwort_ms / 1000));
        return ctl::exit_kein_pult;
    case E::geschlossen:
        zeile(stderr, QStringLiteral("bautrix-ctl: das Pult unter %1 hat die Verbindung beendet").arg(adresse));
        return ctl::exit_kein_pult;
    case E::unsinn:
        zeile(stderr, QStringLiteral("bautrix-ctl: unter %1 antwortet kein Pult mit Protokoll 1").arg(adresse));
        return ctl::exit_kein_pult;
    case E::abgelehnt:
        zeile(stderr,
              QStringLiteral("bautrix-ctl: %1: das Pult unter %2 nimmt keine Verbindung an")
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
            // The panel disconnects on its way out, too (SIGTERM, quit):
            // then the end is the panel's (3), not the connection's (1).
            // A panel that is ending refuses a read as busy, or is gone.
            QJsonObject antwort;
            const ctl::Verbindung::Ergebnis f
                = v.anfragen({{QStringLiteral("cmd"), QStringLiteral("read")}}, frist(), &antwort);
            if (f != ctl::Verbindung::Ergebnis::ok)
                return melden(f, b.adresse);
            if (antwort.value(QStringLiteral("error")).toString() == QLatin1String("busy")) {
                QJsonObject rest;
                ctl::Verbindung::Ergebnis g = ctl::Verbindung::Ergebnis::ok;
                while (g == ctl::Verbindung::Ergebnis::ok)
                    g = v.lesen(frist(), &rest);
                return melden(g, b.adresse);
            }
            zeile(stderr, QStringLiteral("bautrix-ctl: das Pult unter %1 ist nicht mehr verbunden").arg(b.adresse));
            return ctl::exit_abgelehnt;
        }
        if (art != QLatin1String("cycle"))
            continue;
        ++gezeigt;
        QList<QByteArray> zeilen;
        if (b.json) {
            zeilen << QJsonDocument(ereignis).toJson(QJsonDocument::Compact);
        } else {
            const auto format = b.excel ? bxsession::Csvformat::excel : bxsession::Csvformat::standard;
            // A header for each connection's column count; the output begins
            // as the recording's file does, with the mark its format has.
            if (const int n = ctl::anz_interfaces(ereignis); n != anz) {
                zeilen << (anz == 0 ? bxsession::dateianfang(format) : QByteArray()) + ctl::csv_kopf(n, format);
                anz = n;
            }
            zeilen << ctl::csv_zeile(ereignis, anz, format);
        }
        // Byte for byte, whatever the locale: UTF-8 as the panel sent it.
        for (const QByteArray &z : zeilen)
            if (!bytezeile(stdout, z))
                return ctl::exit_ok;
    }
    return ctl::exit_ok;
}

// Prints each step and waits for the sequence's end: 0 when it ran to
// its end, 1 when it ended otherwise.
int ablauf(ctl::Verbindung &v, const ctl::Befehl &b)
{
    for (;;) {
        QJsonObject ereignis;
        // A sequence may run for as long as it likes; a stop ends it.
        const ctl::Verbindung::Ergebnis e = v.lesen(QDeadlineTimer(QDeadlineTimer::Forever), &ereignis);
        if (e != ctl::Verbindung::Ergebnis::ok)
            return melden(e, b.adresse);
        const QString name = ereignis.value(QStringLiteral("event")).toString();
        if (name != QLatin1String("step") && name != QLatin1String("sequence_end"))
            continue;
        const QString text = b.json ? QString::fromUtf8(QJsonDocument(ereignis).toJson(QJsonDocument::Compact))
            : name == QLatin1String("step")
            ? QStringLiteral("Zeile %1").arg(ereignis.value(QStringLiteral("line")).toInt())
            : ereignis.value(QStringLiteral("text")).toString();
        const bool fertig = name == QLatin1String("sequence_end");
        const bool ok = ereignis.value(QStringLiteral("ok")).toBool();
        if (!zeile(fertig && !ok && !b.json ? stderr : stdout, text) && !fertig)
            return ctl::exit_abgelehnt;
        if (fertig)
            return ok ? ctl::exit_ok : ctl::exit_abgelehnt;
    }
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
    ctl::Befehl b = ctl::lese_befehl(QCoreApplication::arguments());
    ctl::Verbindung v;
    bool offen = false;
    QJsonObject hallo;
    // A word that is no code may be the name of something in the panel's
    // model: read the line again with it. Without a panel, or a model that
    // does not know the word, the usage error stands.
    if (b.beenden && b.modell_fragen) {
        QJsonObject antwort;
        if (v.oeffnen(b.adresse, frist(), &hallo) == ctl::Verbindung::Ergebnis::ok) {
            offen = true;
            if (v.anfragen({{QStringLiteral("cmd"), QStringLiteral("model")}}, frist(), &antwort)
                    == ctl::Verbindung::Ergebnis::ok
                && antwort.value(QStringLiteral("ok")).toBool())
                if (const ctl::Befehl mit = ctl::lese_befehl(QCoreApplication::arguments(),
                                                             antwort.value(QStringLiteral("model")).toObject());
                    !mit.beenden)
                    b = mit;
        }
    }
    if (b.beenden) {
        zeile(b.exit_code == ctl::exit_ok ? stdout : stderr, b.ausgabe);
        return b.exit_code;
    }

    if (const auto e = offen ? ctl::Verbindung::Ergebnis::ok : v.oeffnen(b.adresse, frist(), &hallo);
        e != ctl::Verbindung::Ergebnis::ok)
        return melden(e, b.adresse, hallo);
    QJsonObject antwort;
    // The sequence is this program's: when it ends early (Ctrl+C), the
    // panel's watchdog ends the sequence with every motor off.
    if (b.art == ctl::Art::ablauf) {
        if (const auto e = v.anfragen({{QStringLiteral("cmd"), QStringLiteral("watchdog")}, {QStringLiteral("ms"), 0}},
                                      frist(), &antwort);
            e != ctl::Verbindung::Ergebnis::ok)
            return melden(e, b.adresse);
    }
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
    if (b.art == ctl::Art::ablauf && antwort.value(QStringLiteral("ok")).toBool())
        return ablauf(v, b);
    ctl::Ausgabe a = ctl::ausgeben(b, antwort);
    // Connected already: to the ports asked for, that is what was wanted.
    if (b.art == ctl::Art::verbinden
        && antwort.value(QStringLiteral("error")).toString() == QLatin1String("already_connected")) {
        QJsonObject status;
        if (const auto e = v.anfragen({{QStringLiteral("cmd"), QStringLiteral("status")}}, frist(), &status);
            e != ctl::Verbindung::Ergebnis::ok)
            return melden(e, b.adresse);
        a = ctl::schon_verbunden(b, antwort, status);
    }
    for (const QString &z : a.zeilen)
        if (!zeile(stdout, z))
            return a.exit_code;
    if (!a.fehler.isEmpty())
        zeile(stderr, a.fehler);
    return a.exit_code;
}

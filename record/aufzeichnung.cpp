#include "record/aufzeichnung.h"

#include "record/schreibfaden.h"
#include "session/spalten.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>

Aufzeichnung::Aufzeichnung(QObject *parent) : QObject(parent), m_stau_ms(Schreibfaden::stau_ms_vorgabe)
{
    m_zeile.reserve(128);
}

Aufzeichnung::~Aufzeichnung()
{
    // Whoever listened may be gone already: end without a word.
    m_schreiber.reset();
}

QByteArray Aufzeichnung::kopfzeile(int anz_interfaces, bxsession::Csvformat format)
{
    return bxsession::kopfzeile(anz_interfaces, format);
}

QByteArray Aufzeichnung::kopf(int anz_interfaces) const
{
    // The model this file's header was written with; before it, the one
    // in use, so that a file to continue is checked against what would be
    // written.
    std::shared_ptr<const bxsession::Modell> modell = m_modell;
    if (!modell && m_kopf_namen && m_sitzung)
        modell = m_sitzung->modell();
    const QByteArray zeile = modell
        ? bxsession::kopfzeile(anz_interfaces, m_format,
                               [&modell](const QString &code) { return modell->spalte(code); })
        : kopfzeile(anz_interfaces, m_format);
    return bxsession::dateianfang(m_format) + zeile;
}

void Aufzeichnung::stau_ms_setzen(int ms)
{
    m_stau_ms = ms;
    if (m_schreiber)
        m_schreiber->stau_ms_setzen(ms);
}

bool Aufzeichnung::starten(const QString &pfad, bool ueberschreiben, QString *fehler)
{
    return starten_roh(QFile::encodeName(pfad), ueberschreiben, fehler);
}

bool Aufzeichnung::starten(const QString &pfad, const Einstellung &einstellung, QString *fehler)
{
    return starten_roh(QFile::encodeName(pfad), einstellung, fehler);
}

bool Aufzeichnung::starten_roh(const QByteArray &pfad, bool ueberschreiben, QString *fehler)
{
    Einstellung e;
    e.vorhanden = ueberschreiben ? Vorhanden::ueberschreiben : Vorhanden::ablehnen;
    return starten_roh(pfad, e, fehler);
}

namespace {

QString interfaces_text(int anz)
{
    return anz >= 2 ? QStringLiteral("2 Interfaces") : QStringLiteral("1 Interface");
}

QString format_text(bxsession::Csvformat format)
{
    return format == bxsession::Csvformat::excel ? QStringLiteral("im Format für Excel")
                                                 : QStringLiteral("im Standardformat");
}

// The time a row begins with, in milliseconds; none for anything else (the
// header, a field edited by hand).
std::optional<std::int64_t> zeit_von(const QByteArray &zeile, bxsession::Csvformat format)
{
    QByteArray feld = zeile.left(zeile.indexOf(bxsession::trennzeichen(format)));
    if (format == bxsession::Csvformat::excel) {
        // Quoted since the spreadsheets' double click splits at commas;
        // files of earlier versions have it bare.
        if (feld.size() >= 2 && feld.startsWith('"') && feld.endsWith('"'))
            feld = feld.mid(1, feld.size() - 2);
        feld.replace(',', '.');
    }
    bool ok = false;
    const double s = feld.toDouble(&ok);
    if (!ok || !std::isfinite(s) || s < 0 || s > 1e12)
        return std::nullopt;
    return std::llround(s * 1000.0);
}

} // namespace

bool Aufzeichnung::fortsetzen_pruefen(const QString &name, const Einstellung &e, const Schreibfaden::Bestand &b,
                                      QString *fehler)
{
    if (b.groesse == 0)
        return true;
    m_geaendert_ms = b.geaendert_ms;
    const qsizetype ende_kopf = b.anfang.indexOf('\n');
    const QByteArray erste = b.anfang.left(ende_kopf);
    // The header this recording writes, for either count where the count is
    // not known ahead.
    for (int anz : {1, 2}) {
        if ((e.anz_interfaces == 0 || (anz >= 2) == (e.anz_interfaces >= 2)) && ende_kopf >= 0 && erste == kopf(anz))
            m_anz = anz;
    }
    if (m_anz == 0) {
        QString hat;
        for (auto format : {bxsession::Csvformat::standard, bxsession::Csvformat::excel})
            for (int anz : {1, 2})
                if (ende_kopf >= 0 && erste == bxsession::dateianfang(format) + bxsession::kopfzeile(anz, format))
                    hat = QStringLiteral("mit %1 %2").arg(interfaces_text(anz), format_text(format));
        const QString soll = e.anz_interfaces > 0
            ? QStringLiteral("mit %1 %2").arg(interfaces_text(e.anz_interfaces), format_text(m_format))
            : format_text(m_format);
        const QString warum = hat.isEmpty()
            ? QStringLiteral("Die erste Zeile von %1 ist nicht die Kopfzeile einer Aufzeichnung %2").arg(name, soll)
            : QStringLiteral("%1 ist eine Aufzeichnung %2, diese hier wäre eine %3").arg(name, hat, soll);
        *fehler = QStringLiteral("%1. Fortsetzen lässt sich nur eine Datei mit denselben Spalten im selben Format; "
                                 "für diese Aufzeichnung bitte eine neue Datei wählen.")
                      .arg(warum);
        return false;
    }
    // The last whole row's time; a line torn by a crash counts for nothing.
    QByteArray ende = b.ende;
    m_zeilenende_fehlt = !ende.endsWith('\n');
    ende.truncate(ende.lastIndexOf('\n') + 1);
    ende.chop(1);
    const QByteArray letzte = ende.mid(ende.lastIndexOf('\n') + 1);
    if (const auto ms = zeit_von(letzte, m_format))
        m_erste_zeit_ms = *ms;
    return true;
}

bool Aufzeichnung::starten_roh(const QByteArray &pfad, const Einstellung &einstellung, QString *fehler)
{
    beenden();
    m_anz = 0;
    m_modell.reset();
    m_format = einstellung.format;
    m_erste_zeit_ms = 0;
    m_ursprung_ms.reset();
    m_geaendert_ms = 0;
    m_zeilenende_fehlt = false;
    Schreibfaden::Bestand bestand;
    QString grund;
    using Art = Schreibfaden::Vorhanden;
    const Art art = einstellung.vorhanden == Vorhanden::fortsetzen ? Art::fortsetzen
        : einstellung.vorhanden == Vorhanden::ueberschreiben       ? Art::ueberschreiben
                                                                   : Art::ablehnen;
    m_schreiber = Schreibfaden::oeffnen(pfad, art, &grund, &bestand);
    if (m_schreiber && art == Art::fortsetzen
        && !fortsetzen_pruefen(QFile::decodeName(pfad), einstellung, bestand, &grund)) {
        // Nothing was written: the file stays as it was.
        m_schreiber.reset();
        m_anz = 0;
    }
    if (!m_schreiber) {
        if (fehler)
            *fehler = grund;
        return false;
    }
    m_pfad = QFile::decodeName(pfad);
    m_schreiber->stau_ms_setzen(m_stau_ms);
    const unsigned nummer = ++m_nummer;
    // Called on the writer's thread; the window hears of it on its own.
    m_schreiber->bei_fehler([this, nummer](const QString &warum) {
        QMetaObject::invokeMethod(
            this,
            [this, nummer, warum] {
                if (nummer == m_nummer && laeuft())
                    scheitern(warum);
            },
            Qt::QueuedConnection);
    });
    emit gestartet(m_pfad);
    if (m_verbunden_anz > 0)
        neue_verbindung(m_verbunden_anz);
    return true;
}

void Aufzeichnung::folgen(bxsession::Sitzung *sitzung)
{
    using bxsession::Sitzung;
    m_sitzung = sitzung;
    connect(sitzung, &Sitzung::verbunden, this, [this](int anz) {
        m_verbunden_anz = anz;
        neue_verbindung(anz);
    });
    connect(sitzung, &Sitzung::getrennt, this, [this](const bxsession::Trennung &t) {
        if (t.war_getrennt)
            return;
        m_verbunden_anz = 0;
        // A disconnect someone asked for (the window, a program on the
        // control socket, the window-less mode's end) ends the recording,
        // in every view alike; across a lost interface it goes on in the
        // same file, to the reconnect.
        if (t.verloren.isEmpty())
            beenden();
    });
    connect(sitzung, &Sitzung::gemessen, this, &Aufzeichnung::hinzufuegen);
}

void Aufzeichnung::neue_verbindung(int anz_interfaces)
{
    if (!laeuft())
        return;
    const int anz = anz_interfaces >= 2 ? 2 : 1;
    if (m_anz == 0) {
        m_anz = anz;
        // The file's one header names its columns for good: a model
        // changed later names the next file's.
        m_modell.reset();
        if (m_kopf_namen && m_sitzung)
            m_modell = m_sitzung->modell();
        m_zeile = kopf(m_anz);
        m_zeile.append('\n');
        schreiben(m_zeile);
        return;
    }
    // One header per file: a second one in its middle would be read as a
    // row, and an interface without columns would be lost unseen.
    if (anz > m_anz)
        scheitern(QStringLiteral("%1 hat Spalten für %2, verbunden sind jetzt %3; für alle bitte eine neue "
                                 "Aufzeichnung starten.")
                      .arg(m_pfad, interfaces_text(m_anz), interfaces_text(anz)));
}

void Aufzeichnung::hinzufuegen(const bxsession::Messung &m)
{
    if (!laeuft())
        return;
    if (m_anz == 0) {
        neue_verbindung(m.anz_interfaces);
        if (!laeuft())
            return;
    }
    if (!m_ursprung_ms) {
        // A file continued goes on from its last row, by as long as it lay
        // untouched (the pause of a service that restarted), and never
        // back in time.
        if (m_geaendert_ms > 0)
            m_erste_zeit_ms += std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - m_geaendert_ms);
        m_ursprung_ms = m.uhr_ms - m_erste_zeit_ms;
    }
    // The header's count decides the columns, so every row has as many
    // fields as the header names, in its order (session/spalten.h); an
    // interface the cycle did not have leaves its fields empty.
    using bxsession::analog_je_interface;
    using bxsession::eingaenge_je_interface;
    using bxsession::motoren_je_interface;
    const char trenner = bxsession::trennzeichen(m_format);
    const int da = std::min(m.anz_interfaces, m_anz);
    m_zeile.truncate(0);
    if (m_zeilenende_fehlt) {
        m_zeile.append('\n');
        m_zeilenende_fehlt = false;
    }
    // In the spreadsheets' format every field with a decimal comma is
    // quoted: their double-click import splits at commas too, and a quoted
    // "0,141" stays one field that they still read as a number.
    const bool in_anfuehrung = m_format == bxsession::Csvformat::excel;
    if (in_anfuehrung)
        m_zeile.append('"');
    bxsession::zeit_anhaengen(m_zeile, m.uhr_ms - *m_ursprung_ms, m_format);
    if (in_anfuehrung)
        m_zeile.append('"');
    for (int iface = 0; iface < m_anz; ++iface) {
        // The interface's own sense: 1 = closed. A reading that failed its
        // check is an empty field, never a value it did not have.
        for (int k = 0; k < eingaenge_je_interface; ++k) {
            const auto j = std::size_t(iface) * std::size_t(eingaenge_je_interface) + std::size_t(k);
            m_zeile.append(trenner);
            if (iface < da && m.eingang_gueltig[j])
                m_zeile.append(m.geschlossen(j) ? '1' : '0');
        }
        for (int k = 0; k < analog_je_interface; ++k) {
            const auto x = std::size_t(iface) * std::size_t(analog_je_interface) + std::size_t(k);
            m_zeile.append(trenner);
            if (iface >= da || !m.analog_gueltig[x])
                continue;
            if (m_modell && m_modell->analog[x].skaliert) {
                QByteArray wert = bxsession::dezimal(m_modell->wert(int(x), m.analog[x])).toLatin1();
                if (in_anfuehrung && wert.contains('.')) {
                    wert.replace('.', ',');
                    wert.prepend('"');
                    wert.append('"');
                }
                m_zeile.append(wert);
            } else {
                bxsession::ziffern_anhaengen(m_zeile, m.analog[x]);
            }
        }
    }
    for (int nr = 1; nr <= motoren_je_interface * m_anz; ++nr) {
        m_zeile.append(trenner);
        if (nr <= motoren_je_interface * da)
            m_zeile.append(bxsession::buchstabe(m.motoren[std::size_t(nr)]));
    }
    m_zeile.append('\n');
    schreiben(m_zeile);
}

void Aufzeichnung::beenden()
{
    if (!laeuft())
        return;
    const QString grund = m_schreiber->beenden(ende_warten_ms);
    if (!grund.isEmpty()) {
        scheitern(grund);
        return;
    }
    schliessen();
}

void Aufzeichnung::schreiben(const QByteArray &zeile)
{
    QString grund;
    if (!m_schreiber->anhaengen(zeile, &grund))
        scheitern(grund);
}

void Aufzeichnung::scheitern(const QString &grund)
{
    schliessen();
    emit fehlgeschlagen(grund);
}

void Aufzeichnung::schliessen()
{
    // What is still queued gets the writer's last try; the window does not
    // wait for it.
    m_schreiber.reset();
    m_anz = 0;
    emit beendet();
}

#include "ablauf/ablaufdatei.h"

#include "session/dateiinhalt.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cmath>

namespace bxablauf {

namespace {

using bxsession::Modell;
using bxsession::Richtung;

// A word of the file as a message quotes it: cut, so that a line of
// nonsense does not become a message of nonsense.
QString zitat(const QString &wort)
{
    constexpr qsizetype laenge = 24;
    QString w = wort.size() > laenge ? wort.left(laenge) + QStringLiteral("…") : wort;
    for (QChar &c : w)
        if (!c.isPrint())
            c = QChar(u'?');
    return QStringLiteral("„%1“").arg(w);
}

// A number as a person types it, with a point or a comma; nothing for
// anything else, infinity and NaN included.
std::optional<double> als_zahl(QString wort)
{
    wort.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double d = QLocale::c().toDouble(wort, &ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// The words of a line, its comment gone; comparisons are words of their
// own also where nobody put spaces around them ("oben=1").
QStringList woerter(QString zeile)
{
    if (const qsizetype kommentar = zeile.indexOf(QLatin1Char('#')); kommentar >= 0)
        zeile.truncate(kommentar);
    for (const QChar c : {QChar(u'='), QChar(u'<'), QChar(u'>')})
        zeile.replace(c, QStringLiteral(" %1 ").arg(c));
    static const QRegularExpression leer(QStringLiteral("\\s+"));
    return zeile.split(leer, Qt::SkipEmptyParts);
}

class Zeilenleser {
public:
    Zeilenleser(const Modell &modell, int nr) : m_modell(modell), m_nr(nr) { }

    // The step on this line, or nothing with the reason in fehler().
    std::optional<Schritt> lesen(const QStringList &w);
    const QString &fehler() const { return m_fehler; }

private:
    std::optional<Schritt> falsch(const QString &text)
    {
        m_fehler = text;
        return std::nullopt;
    }
    std::optional<Schritt> motoren(const QStringList &w, Schritt s);
    std::optional<Schritt> motor(const QStringList &w, Schritt s);
    std::optional<Schritt> warte(const QStringList &w, Schritt s);
    std::optional<Schritt> warte_bis(const QStringList &w, Schritt s);
    std::optional<Schritt> wiederhole(const QStringList &w, Schritt s);
    // "höchstens S" from word `ab` on: true when it is there and right, or
    // nothing is left.
    bool hoechstens(const QStringList &w, qsizetype ab, Schritt &s);

    const Modell &m_modell;
    int m_nr;
    QString m_fehler;
};

std::optional<Schritt> Zeilenleser::lesen(const QStringList &w)
{
    Schritt s;
    s.zeile = m_nr;
    const QString &befehl = w.constFirst();
    if (befehl == QLatin1String("motoren"))
        return motoren(w, s);
    if (befehl == QLatin1String("motor"))
        return motor(w, s);
    if (befehl == QLatin1String("warte"))
        return w.size() > 1 && w.at(1) == QLatin1String("bis") ? warte_bis(w, s) : warte(w, s);
    if (befehl == QLatin1String("wiederhole"))
        return wiederhole(w, s);
    return falsch(
        QStringLiteral("unbekannter Schritt %1; erlaubt sind motoren, motor, warte und wiederhole").arg(zitat(befehl)));
}

std::optional<Schritt> Zeilenleser::motoren(const QStringList &w, Schritt s)
{
    const QString muster = QStringLiteral("„motoren“ erwartet bis zu 8 Zeichen aus a, r, l und -");
    if (w.size() != 2)
        return falsch(w.size() < 2 ? muster : QStringLiteral("zu viel nach „motoren“: %1").arg(zitat(w.at(2))));
    const QString &r = w.at(1);
    if (r.size() > 8)
        return falsch(QStringLiteral("%1, nicht %2").arg(muster, zitat(r)));
    s.art = Schritt::Art::motoren;
    for (qsizetype i = 0; i < r.size(); ++i) {
        if (r.at(i) == QLatin1Char('-'))
            continue;
        const std::optional<Richtung> richtung = bxsession::richtung_von(r.at(i));
        if (!richtung)
            return falsch(QStringLiteral("%1, nicht %2").arg(muster, zitat(r)));
        s.wunsch[std::size_t(i) + 1] = richtung;
    }
    return s;
}

std::optional<Schritt> Zeilenleser::motor(const QStringList &w, Schritt s)
{
    if (w.size() != 3)
        return falsch(QStringLiteral("„motor“ erwartet einen Motor und eine Richtung, z. B. „motor M1 rechts“"));
    const std::optional<int> nr = m_modell.motor(w.at(1));
    if (!nr)
        return falsch(QStringLiteral("unbekannter Motor %1").arg(zitat(w.at(1))));
    const std::optional<Richtung> richtung = m_modell.richtung(*nr, w.at(2));
    if (!richtung)
        return falsch(QStringLiteral("unbekannte Richtung %1 für %2").arg(zitat(w.at(2)), m_modell.motor_name(*nr)));
    s.art = Schritt::Art::motoren;
    s.wunsch[std::size_t(*nr)] = richtung;
    return s;
}

std::optional<Schritt> Zeilenleser::warte(const QStringList &w, Schritt s)
{
    const QString bereich = QStringLiteral("„warte“ erwartet Sekunden von %1 bis %2 oder „bis“")
                                .arg(zahl(warte_min_s), zahl(warte_max_s));
    if (w.size() != 2)
        return falsch(w.size() < 2 ? bereich : QStringLiteral("zu viel nach „warte“: %1").arg(zitat(w.at(2))));
    const std::optional<double> d = als_zahl(w.at(1));
    if (!d || *d < warte_min_s || *d > warte_max_s)
        return falsch(QStringLiteral("%1, nicht %2").arg(bereich, zitat(w.at(1))));
    s.art = Schritt::Art::warte;
    s.sekunden = *d;
    return s;
}

bool Zeilenleser::hoechstens(const QStringList &w, qsizetype ab, Schritt &s)
{
    if (w.size() <= ab)
        return true;
    if (w.at(ab) != QStringLiteral("höchstens") && w.at(ab) != QLatin1String("hoechstens")) {
        m_fehler = QStringLiteral("erwartet „höchstens SEKUNDEN“ oder nichts, nicht %1").arg(zitat(w.at(ab)));
        return false;
    }
    const QString bereich
        = QStringLiteral("„höchstens“ erwartet Sekunden von %1 bis %2").arg(zahl(warte_min_s), zahl(warte_max_s));
    if (w.size() != ab + 2) {
        m_fehler
            = w.size() < ab + 2 ? bereich : QStringLiteral("zu viel nach „höchstens“: %1").arg(zitat(w.at(ab + 2)));
        return false;
    }
    const std::optional<double> d = als_zahl(w.at(ab + 1));
    if (!d || *d < warte_min_s || *d > warte_max_s) {
        m_fehler = QStringLiteral("%1, nicht %2").arg(bereich, zitat(w.at(ab + 1)));
        return false;
    }
    s.sekunden = *d;
    return true;
}

std::optional<Schritt> Zeilenleser::warte_bis(const QStringList &w, Schritt s)
{
    if (w.size() < 5)
        return falsch(QStringLiteral("„warte bis“ erwartet einen Eingang = 0 oder 1, oder einen Analogwert < "
                                     "oder > einen Wert"));
    const QString &name = w.at(2), &vergleich = w.at(3), &wert = w.at(4);
    if (vergleich == QLatin1String("=")) {
        const std::optional<int> nr = m_modell.eingang(name);
        if (!nr) {
            if (m_modell.analog_index(name))
                return falsch(QStringLiteral("%1 ist ein Analogwert: nur < oder >").arg(zitat(name)));
            return falsch(QStringLiteral("unbekannter Eingang %1").arg(zitat(name)));
        }
        if (wert != QLatin1String("0") && wert != QLatin1String("1"))
            return falsch(QStringLiteral("ein Eingang ist 0 (offen) oder 1 (geschlossen), nicht %1").arg(zitat(wert)));
        s.art = Schritt::Art::warte_eingang;
        s.eingang = *nr;
        s.geschlossen = wert == QLatin1String("1");
    } else if (vergleich == QLatin1String("<") || vergleich == QLatin1String(">")) {
        const std::optional<int> i = m_modell.analog_index(name);
        if (!i) {
            if (m_modell.eingang(name))
                return falsch(QStringLiteral("%1 ist ein Eingang: nur = 0 oder = 1").arg(zitat(name)));
            return falsch(QStringLiteral("unbekannter Analogwert %1").arg(zitat(name)));
        }
        const std::optional<double> d = als_zahl(wert);
        if (!d)
            return falsch(QStringLiteral("%1 ist keine Zahl").arg(zitat(wert)));
        s.art = Schritt::Art::warte_analog;
        s.analog = *i;
        s.groesser = vergleich == QLatin1String(">");
        s.wert = *d;
    } else {
        return falsch(QStringLiteral("erwartet =, < oder > nach %1, nicht %2").arg(zitat(name), zitat(vergleich)));
    }
    if (!hoechstens(w, 5, s))
        return std::nullopt;
    return s;
}

std::optional<Schritt> Zeilenleser::wiederhole(const QStringList &w, Schritt s)
{
    s.art = Schritt::Art::wiederhole;
    if (w.size() == 1)
        return s;
    const QString bereich
        = QStringLiteral("„wiederhole“ erwartet nichts oder eine Anzahl von 1 bis %1").arg(max_runden);
    if (w.size() > 2)
        return falsch(QStringLiteral("zu viel nach „wiederhole“: %1").arg(zitat(w.at(2))));
    bool ok = false;
    const int n = w.at(1).toInt(&ok);
    if (!ok || n < 1 || n > max_runden || w.at(1) != QString::number(n))
        return falsch(QStringLiteral("%1, nicht %2").arg(bereich, zitat(w.at(1))));
    s.runden = n;
    return s;
}

Gelesen abgelehnt(int zeile, const QString &text)
{
    Gelesen g;
    g.zeile = zeile;
    g.fehler = zeile > 0 ? QStringLiteral("Zeile %1: %2").arg(zeile).arg(text) : text;
    return g;
}

} // namespace

Gelesen lesen(QByteArrayView text, const Modell &modell)
{
    if (text.size() > max_bytes)
        return abgelehnt(0, QStringLiteral("Die Datei ist größer als %1 KiB.").arg(max_bytes / 1024));
    Ablauf ablauf;
    int nr = 0;
    qsizetype anfang = 0;
    while (anfang < text.size()) {
        qsizetype ende = text.indexOf('\n', anfang);
        if (ende < 0)
            ende = text.size();
        QByteArrayView roh = text.sliced(anfang, ende - anfang);
        anfang = ende + 1;
        if (++nr > max_zeilen)
            return abgelehnt(nr, QStringLiteral("mehr als %1 Zeilen").arg(max_zeilen));
        if (roh.endsWith('\r'))
            roh.chop(1);
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString zeile = utf8(roh);
        if (utf8.hasError())
            return abgelehnt(nr, QStringLiteral("kein gültiger UTF-8-Text"));
        const QStringList w = woerter(zeile);
        if (w.isEmpty())
            continue;
        if (ablauf.wiederholt())
            return abgelehnt(ablauf.schritte.constLast().zeile,
                             QStringLiteral("„wiederhole“ darf nur der letzte Schritt sein"));
        Zeilenleser leser(modell, nr);
        const std::optional<Schritt> s = leser.lesen(w);
        if (!s)
            return abgelehnt(nr, leser.fehler());
        if (s->art == Schritt::Art::wiederhole && ablauf.schritte.isEmpty())
            return abgelehnt(nr, QStringLiteral("„wiederhole“ ohne einen Schritt davor"));
        ablauf.schritte.append(*s);
    }
    if (ablauf.schritte.isEmpty())
        return abgelehnt(0, QStringLiteral("Der Ablauf hat keinen Schritt."));
    Gelesen g;
    g.ablauf = std::move(ablauf);
    return g;
}

Gelesen datei_lesen(const QString &pfad, const Modell &modell)
{
    // One byte more than allowed is enough to know it is too big.
    const bxsession::Dateiinhalt d = bxsession::dateiinhalt(pfad, max_bytes);
    if (!d.fehler.isEmpty())
        return abgelehnt(0, QStringLiteral("Die Datei lässt sich nicht lesen: %1").arg(d.fehler));
    return lesen(d.bytes, modell);
}

std::optional<QString> passt(const Ablauf &ablauf, int anz_interfaces, int *zeile)
{
    const int motoren = 4 * anz_interfaces, eingaenge = 8 * anz_interfaces, analog = 2 * anz_interfaces;
    const QString zwei = QStringLiteral("nur mit zwei Interfaces");
    for (const Schritt &s : ablauf.schritte) {
        QString grund;
        if (s.art == Schritt::Art::motoren) {
            for (int i = motoren + 1; i <= 8; ++i)
                if (s.wunsch[std::size_t(i)])
                    grund = QStringLiteral("Motor %1 gibt es %2").arg(i).arg(zwei);
        } else if (s.art == Schritt::Art::warte_eingang && s.eingang > eingaenge) {
            grund = QStringLiteral("E%1 gibt es %2").arg(s.eingang).arg(zwei);
        } else if (s.art == Schritt::Art::warte_analog && s.analog >= analog) {
            grund = QStringLiteral("%1 gibt es %2")
                        .arg(QLatin1String(bxsession::analog_codes[std::size_t(s.analog)]), zwei);
        }
        if (!grund.isEmpty()) {
            if (zeile)
                *zeile = s.zeile;
            return QStringLiteral("Zeile %1: %2").arg(s.zeile).arg(grund);
        }
    }
    return std::nullopt;
}

QString zahl(double wert)
{
    return QLocale::c().toString(wert, 'g', 10);
}

QString motoren_zeile(const bxsession::Wunsch &wunsch)
{
    int laenge = 4;
    for (int i = 5; i <= 8; ++i)
        if (wunsch[std::size_t(i)])
            laenge = 8;
    QString r;
    for (int i = 1; i <= laenge; ++i) {
        const auto &w = wunsch[std::size_t(i)];
        r += w ? QLatin1Char(bxsession::buchstabe(*w)) : QLatin1Char('-');
    }
    return QStringLiteral("motoren %1").arg(r);
}

QString zeile_von(const Schritt &s, const Modell &modell)
{
    const QString bis = s.sekunden > 0 ? QStringLiteral(" höchstens %1").arg(zahl(s.sekunden)) : QString();
    switch (s.art) {
    case Schritt::Art::motoren: {
        // One motor that the model names, by its names; else by letters.
        int einer = 0, anzahl = 0;
        for (int i = 1; i <= 8; ++i)
            if (s.wunsch[std::size_t(i)]) {
                einer = i;
                ++anzahl;
            }
        if (anzahl == 1 && !modell.motoren[std::size_t(einer)].name.isEmpty()) {
            const Richtung r = *s.wunsch[std::size_t(einer)];
            const QString richtung = r == Richtung::aus ? QStringLiteral("aus") : modell.richtung_name(einer, r);
            const QString name = modell.motor_name(einer);
            // A name with a space would read as two words.
            if (!name.contains(QLatin1Char(' ')) && !richtung.contains(QLatin1Char(' ')))
                return QStringLiteral("motor %1 %2").arg(name, richtung);
        }
        return motoren_zeile(s.wunsch);
    }
    case Schritt::Art::warte:
        return QStringLiteral("warte %1").arg(zahl(s.sekunden));
    case Schritt::Art::warte_eingang: {
        QString name = modell.eingang_name(s.eingang);
        if (name.contains(QLatin1Char(' ')))
            name = QStringLiteral("E%1").arg(s.eingang);
        return QStringLiteral("warte bis %1 = %2%3")
            .arg(name, s.geschlossen ? QStringLiteral("1") : QStringLiteral("0"), bis);
    }
    case Schritt::Art::warte_analog: {
        QString name = modell.analog_name(s.analog);
        if (name.contains(QLatin1Char(' ')))
            name = QLatin1String(bxsession::analog_codes[std::size_t(s.analog)]);
        return QStringLiteral("warte bis %1 %2 %3%4")
            .arg(name, s.groesser ? QStringLiteral(">") : QStringLiteral("<"), zahl(s.wert), bis);
    }
    case Schritt::Art::wiederhole:
        return s.runden > 0 ? QStringLiteral("wiederhole %1").arg(s.runden) : QStringLiteral("wiederhole");
    }
    return {};
}

} // namespace bxablauf

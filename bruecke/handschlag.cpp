#include "bruecke/handschlag.h"

#include <QString>

namespace bxbruecke {

std::optional<QByteArray> Kopf::feld(const QByteArray &name) const
{
    const auto it = felder.find(name);
    if (it == felder.end())
        return std::nullopt;
    return *it;
}

qsizetype kopf_ende(QByteArrayView roh)
{
    const qsizetype i = roh.indexOf(QByteArrayView("\r\n\r\n"));
    return i < 0 ? -1 : i + 4;
}

std::optional<Kopf> kopf_lesen(QByteArrayView roh)
{
    const qsizetype ende = kopf_ende(roh);
    if (ende < 0)
        return std::nullopt;
    // Every line with its "\r\n"; the empty line's own is left off.
    QList<QByteArray> zeilen = roh.first(ende - 2).toByteArray().split('\n');
    zeilen.removeLast();
    Kopf k;
    const QList<QByteArray> erste = zeilen.constFirst().trimmed().split(' ');
    if (erste.size() != 3 || erste.at(2) != "HTTP/1.1")
        return std::nullopt;
    k.methode = erste.at(0);
    k.pfad = erste.at(1);
    for (qsizetype i = 1; i < zeilen.size(); ++i) {
        QByteArray z = zeilen.at(i);
        if (!z.endsWith('\r'))
            return std::nullopt;
        z.chop(1);
        const qsizetype doppelpunkt = z.indexOf(':');
        if (doppelpunkt <= 0)
            return std::nullopt;
        const QByteArray name = z.left(doppelpunkt).trimmed().toLower();
        const QByteArray wert = z.mid(doppelpunkt + 1).trimmed();
        if (k.felder.contains(name))
            k.doppelt.append(name);
        k.felder.insert(name, wert);
    }
    return k;
}

QStringList standard_herkuenfte()
{
    return {QStringLiteral("https://turbowarp.org"), QStringLiteral("tw-editor://."),
            QStringLiteral("http://localhost:*"), QStringLiteral("http://127.0.0.1:*"),
            QStringLiteral("http://[::1]:*")};
}

bool herkunft_erlaubt(QByteArrayView origin, const QStringList &liste)
{
    const QString o = QString::fromLatin1(origin).toLower();
    if (o.isEmpty() || o.size() > 256)
        return false;
    for (const QString &eintrag : liste) {
        const QString e = eintrag.trimmed().toLower();
        if (e.isEmpty())
            continue;
        if (!e.endsWith(QLatin1String(":*"))) {
            if (o == e)
                return true;
            continue;
        }
        const QString grund = e.chopped(2);
        if (o == grund)
            return true;
        if (!o.startsWith(grund + QLatin1Char(':')))
            continue;
        const QString port = o.mid(grund.size() + 1);
        bool zahl = !port.isEmpty() && port.size() <= 5;
        for (const QChar c : port)
            zahl &= c.isDigit() && c.unicode() < 128;
        if (zahl)
            return true;
    }
    return false;
}

bool host_erlaubt(QByteArrayView host, quint16 port)
{
    const QByteArray h = host.toByteArray().toLower();
    const QByteArray p = ':' + QByteArray::number(port);
    return h == "127.0.0.1" + p || h == "localhost" + p || h == "[::1]" + p;
}

Entscheidung entscheiden(const Kopf &kopf, quint16 port, const QStringList &herkuenfte)
{
    // Two of a field a check reads could mean one thing here and another
    // to a proxy on the way.
    for (const char *n : {"host", "origin", "upgrade"})
        if (kopf.doppelt.contains(QByteArray(n)))
            return Entscheidung::verboten;
    const auto host = kopf.feld("host");
    if (!host || !host_erlaubt(*host, port))
        return Entscheidung::verboten;
    const bool upgrade = kopf.feld("upgrade").value_or(QByteArray()).toLower() == "websocket";
    if (kopf.pfad == skript_pfad && !upgrade) {
        // The script is no secret: any local page may load it, as the
        // editor does from its own origin.
        if (kopf.methode == "GET" || kopf.methode == "HEAD")
            return Entscheidung::skript;
        if (kopf.methode == "OPTIONS")
            return Entscheidung::vorab;
        return Entscheidung::verboten;
    }
    if (!upgrade)
        return kopf.pfad == "/" ? Entscheidung::verboten : Entscheidung::nicht_gefunden;
    if (kopf.methode != "GET" || kopf.pfad != "/")
        return Entscheidung::verboten;
    // Browsers always send the page's origin; a request without one is
    // no page the user has open, and gets nothing either.
    const auto origin = kopf.feld("origin");
    if (!origin || !herkunft_erlaubt(*origin, herkuenfte))
        return Entscheidung::verboten;
    return Entscheidung::websocket;
}

QByteArray http_antwort(int status, const QByteArray &text, const QByteArray &typ, const QByteArray &inhalt,
                        const QList<QByteArray> &felder)
{
    const QByteArray koerper = inhalt.isNull() ? text + '\n' : inhalt;
    QByteArray a = "HTTP/1.1 " + QByteArray::number(status) + ' ' + text + "\r\n";
    a += "Content-Type: " + typ + "\r\n";
    a += "Content-Length: " + QByteArray::number(koerper.size()) + "\r\n";
    a += "Cache-Control: no-store\r\n";
    a += "X-Content-Type-Options: nosniff\r\n";
    for (const QByteArray &f : felder)
        a += f + "\r\n";
    a += "Connection: close\r\n\r\n";
    a += koerper;
    return a;
}

} // namespace bxbruecke

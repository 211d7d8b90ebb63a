#include "lehrerpult/stationszustand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace bxlehrerpult {

namespace {

// Printable characters only, cut to max_text: a station's names reach the
// teacher's screen as they were typed somewhere else.
QString text_von(const QJsonValue &v)
{
    QString t;
    for (const QChar c : v.toString()) {
        if (t.size() >= max_text)
            break;
        if (c.isPrint() && c.category() != QChar::Other_Format)
            t += c;
    }
    return t;
}

} // namespace

QList<Motorzustand> Stationszustand::laufende() const
{
    QList<Motorzustand> l;
    for (const Motorzustand &m : motoren) {
        if (m.richtung != QLatin1Char('a'))
            l << m;
    }
    return l;
}

Stationszustand zustand_lesen(const QByteArray &inhalt)
{
    Stationszustand z;
    if (inhalt.size() > max_zustand)
        return z;
    QJsonParseError fehler {};
    const QJsonDocument d = QJsonDocument::fromJson(inhalt, &fehler);
    if (fehler.error != QJsonParseError::NoError || !d.isObject())
        return z;
    const QJsonObject o = d.object();
    z.gueltig = true;
    z.online = o.value(QLatin1String("online")).toBool(false);
    z.verbunden = o.value(QLatin1String("connected")).toBool(false);
    z.interfaces = std::clamp(o.value(QLatin1String("interfaces")).toInt(0), 0, 2);
    z.modell = text_von(o.value(QLatin1String("model")));
    z.version = text_von(o.value(QLatin1String("version"))).left(32);
    const QJsonArray motoren = o.value(QLatin1String("motors")).toArray();
    for (qsizetype i = 0; i < motoren.size() && i < 8; ++i) {
        const QJsonObject m = motoren.at(i).toObject();
        Motorzustand mz;
        mz.nr = m.value(QLatin1String("nr")).toInt(0);
        if (mz.nr < 1 || mz.nr > 8)
            continue;
        mz.name = text_von(m.value(QLatin1String("name"))).left(64);
        const QString dir = m.value(QLatin1String("dir")).toString();
        mz.richtung = dir == QLatin1String("r") ? QLatin1Char('r')
            : dir == QLatin1String("l")         ? QLatin1Char('l')
                                                : QLatin1Char('a');
        z.motoren << mz;
    }
    const QJsonObject stopp = o.value(QLatin1String("last_stop")).toObject();
    z.stopp_text = text_von(stopp.value(QLatin1String("text")));
    z.stopp_ursache = text_von(stopp.value(QLatin1String("cause"))).left(32);
    z.stopp_zeit = QDateTime::fromString(stopp.value(QLatin1String("time")).toString().left(64), Qt::ISODateWithMs);
    return z;
}

QString motor_text(const Motorzustand &m)
{
    const QString wer = m.name.isEmpty() ? QStringLiteral("Motor %1").arg(m.nr) : m.name;
    const QString wohin = m.richtung == QLatin1Char('r') ? QStringLiteral("rechts")
        : m.richtung == QLatin1Char('l')                 ? QStringLiteral("links")
                                                         : QStringLiteral("aus");
    return QStringLiteral("%1 %2").arg(wer, wohin);
}

} // namespace bxlehrerpult

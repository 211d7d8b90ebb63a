#include "window/portfeld.h"

#include "session/portliste.h"

#include <QStringList>

#include <algorithm>

namespace bxwindow {

namespace {

QString zeile(const bxsession::Portangabe &p)
{
    QStringList was;
    for (const QString &t : {p.beschreibung, p.hersteller})
        if (!t.isEmpty() && !was.contains(t))
            was << t;
    if (!p.seriennummer.isEmpty())
        was << QStringLiteral("Seriennummer %1").arg(p.seriennummer);
    if (p.hersteller_id >= 0 && p.produkt_id >= 0)
        was << QStringLiteral("USB %1:%2")
                   .arg(p.hersteller_id, 4, 16, QLatin1Char('0'))
                   .arg(p.produkt_id, 4, 16, QLatin1Char('0'));
    return was.join(QStringLiteral(", "));
}

} // namespace

int Portfeld::portnummer() const
{
    bool ok = false;
    const int v = cleanText().toInt(&ok);
    return ok ? std::clamp(v, minimum(), maximum()) : minimum();
}

QValidator::State Portfeld::validate(QString &text, int &pos) const
{
    // Digits may be typed freely; fixup() brings them into range.
    if (text.isEmpty())
        return QValidator::Intermediate;
    for (QChar c : text)
        if (!c.isDigit())
            return QValidator::Invalid;
    if (text.size() > 3)
        return QValidator::Invalid;
    const QValidator::State innen = QSpinBox::validate(text, pos);
    return innen == QValidator::Acceptable ? innen : QValidator::Intermediate;
}

void Portfeld::fixup(QString &text) const
{
    bool ok = false;
    const int v = text.toInt(&ok);
    text = QString::number(ok ? std::clamp(v, minimum(), maximum()) : minimum());
}

QString port_beschreibung(int pnr)
{
    const bxsession::Portangabe p = bxsession::port_angabe(pnr);
    QStringList text;
    if (p.geraet.isEmpty()) {
        text << QStringLiteral("COM%1: kein Gerät gefunden").arg(pnr);
    } else {
        text << QStringLiteral("COM%1 = %2").arg(pnr).arg(p.geraet);
        if (const QString z = zeile(p); !z.isEmpty())
            text << z;
    }
    text << QString() << QStringLiteral("Serielle Ports jetzt:");
    const QList<bxsession::Portangabe> alle = bxsession::ports_jetzt();
    if (alle.isEmpty())
        text << QStringLiteral("keine");
    for (const bxsession::Portangabe &q : alle) {
        QString z = q.nummer ? QStringLiteral("COM%1 = %2").arg(q.nummer).arg(q.geraet)
                             : QStringLiteral("%1 (keine Portnummer)").arg(q.geraet);
        if (const QString w = zeile(q); !w.isEmpty())
            z += QStringLiteral(": ") + w;
        text << z;
    }
    return text.join(QLatin1Char('\n'));
}

} // namespace bxwindow

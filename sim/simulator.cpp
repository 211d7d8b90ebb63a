#include "sim/simulator.h"

#include <QRegularExpression>

namespace sim {

Simulator::Simulator(QObject *parent) : QObject(parent) { }

bool Simulator::open(const QList<int> &portNumbers, bool lineTiming, QString *error)
{
    for (int nr : portNumbers) {
        if (find(nr)) {
            *error = QStringLiteral("COM%1 ist doppelt angegeben").arg(nr);
            return false;
        }
        auto s = std::make_unique<Simulated>();
        s->portNumber = nr;
        s->line = std::make_unique<PtyLine>(nr, s->core);
        if (!s->line->open(error))
            return false;
        s->line->setLineTiming(lineTiming);
        connect(s->line.get(), &PtyLine::commandReceived, this, [this, nr](const QByteArray &c) {
            emit commandReceived(nr, c);
            emit changed();
        });
        connect(s->line.get(), &PtyLine::hungUp, this, &Simulator::changed);
        m_interfaces.push_back(std::move(s));
    }
    return true;
}

Simulated *Simulator::find(int portNumber)
{
    for (auto &s : m_interfaces)
        if (s->portNumber == portNumber)
            return s.get();
    return nullptr;
}

bool Simulator::reopen(int portNumber, QString *error)
{
    Simulated *s = find(portNumber);
    if (!s || s->line->isOpen())
        return s != nullptr;
    if (!s->line->open(error))
        return false;
    emit changed();
    return true;
}

bool Simulator::applyFaultOption(const QString &option, QString *error)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]+):([a-z]+)(?:=([0-9]+))?(?:@([0-9]+))?$"));
    const auto m = form.match(option);
    if (!m.hasMatch()) {
        *error = QStringLiteral("--fault erwartet N:art[=ms][@nach], nicht %1").arg(option);
        return false;
    }
    return control(QStringLiteral("fault %1 %2 %3 %4")
                       .arg(m.captured(1), m.captured(2), m.captured(4).isEmpty() ? QStringLiteral("0") : m.captured(4),
                            m.captured(3).isEmpty() ? QStringLiteral("0") : m.captured(3)),
                   error);
}

bool Simulator::control(const QString &line, QString *error)
{
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    auto number = [&](int i, int lo, int hi, int *out) {
        bool ok = false;
        const int v = i < w.size() ? w[i].toInt(&ok) : 0;
        if (!ok || v < lo || v > hi)
            return false;
        *out = v;
        return true;
    };
    auto bad = [&] {
        *error = QStringLiteral("unbekannter Befehl: %1").arg(line);
        return false;
    };
    if (w.isEmpty())
        return bad();
    if (w[0] == QLatin1String("timing") && w.size() == 2) {
        for (auto &s : m_interfaces)
            s->line->setLineTiming(w[1] == QLatin1String("on"));
        emit changed();
        return true;
    }
    int nr = 0;
    if (!number(1, 1, 999, &nr))
        return bad();
    Simulated *s = find(nr);
    if (!s) {
        *error = QStringLiteral("COM%1 wird nicht simuliert").arg(nr);
        return false;
    }
    int k = 0, v = 0;
    if (w[0] == QLatin1String("input") && number(2, 1, 8, &k) && number(3, 0, 1, &v)) {
        s->core.setInput(k, v == 1);
    } else if (w[0] == QLatin1String("analog") && w.size() == 4
               && (w[2] == QLatin1String("X") || w[2] == QLatin1String("Y")) && number(3, 0, 255, &v)) {
        s->core.setAnalog(w[2][0].toLatin1(), v);
    } else if (w[0] == QLatin1String("fault") && w.size() >= 3) {
        const auto fault = faultFromName(w[2]);
        int after = 0, delay = 0;
        if (!fault || (w.size() > 3 && !number(3, 0, 1 << 30, &after))
            || (w.size() > 4 && !number(4, 0, 60000, &delay)))
            return bad();
        s->core.setFault(*fault, after, delay);
        s->line->followFault();
    } else {
        return bad();
    }
    emit changed();
    return true;
}

} // namespace sim

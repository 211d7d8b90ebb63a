#pragma once

// What a station's retained "zustand" says, read with the bounds of a
// message from the network: a payload too long, not JSON or not an object
// reads as a station that says nothing valid.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace bxlehrerpult {

// A station's state is a few hundred bytes; anything much longer is no
// station's.
constexpr qsizetype max_zustand = 16384;
// Names and texts as shown, at most.
constexpr qsizetype max_text = 200;

struct Motorzustand {
    int nr = 0;
    QString name;
    QChar richtung = QLatin1Char('a');
};

struct Stationszustand {
    bool gueltig = false;
    bool online = false;
    bool verbunden = false;
    int interfaces = 0;
    QString modell;
    QList<Motorzustand> motoren;
    QString stopp_text;
    QString stopp_ursache;
    QDateTime stopp_zeit;
    QString version;

    QList<Motorzustand> laufende() const;
};

Stationszustand zustand_lesen(const QByteArray &inhalt);

// "Kabine rechts" or "Motor 3 links".
QString motor_text(const Motorzustand &m);

} // namespace bxlehrerpult

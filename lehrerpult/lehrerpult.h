#pragma once

// The teacher's window: one tile per station of the class, in name order,
// from the stations' retained states on the broker, and the class's stop
// for all of them at once (the big button, F12) or for one (its tile's
// button). A client of the broker only: it drives no interface itself.

#include "klasse/adresse.h"
#include "klasse/mqtt.h"
#include "lehrerpult/stationszustand.h"

#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QWidget>

class QGridLayout;

namespace bxlehrerpult {

using bxklasse::Klassenadresse;
using bxklasse::Mqtt;
using bxklasse::Verbindung;

// What the teacher's stop names as its sender.
inline const QString absender = QStringLiteral("Lehrerpult");
// More stations than a school has rooms for are not shown: the broker's
// topics are not the teacher's to bound.
constexpr int max_stationen = 400;

class Kachel : public QFrame {
    Q_OBJECT
public:
    Kachel(const QString &station, QWidget *parent = nullptr);
    void zeigen(const Stationszustand &z);
    QString station() const { return m_station; }
    QString text() const;

signals:
    void stoppen(const QString &station);

private:
    QString m_station;
    QLabel *m_name;
    QLabel *m_zustand;
    QLabel *m_motoren;
    QLabel *m_stopp;
    QPushButton *m_knopf;
};

class Lehrerpult : public QWidget {
    Q_OBJECT
public:
    struct Vorgaben {
        Klassenadresse adresse;
        QByteArray passwort;
        QString ca_datei;
    };

    explicit Lehrerpult(Vorgaben v, QWidget *parent = nullptr);
    ~Lehrerpult() override;

    // Publishes the stop for the whole class (empty station) or for one,
    // at QoS 1. False, said in the status line, when not connected.
    bool stoppen(const QString &station = {});

    int anzahl() const { return int(m_kacheln.size()); }
    const Kachel *kachel(const QString &station) const { return m_kacheln.value(station); }
    QString status_text() const { return m_status->text(); }

signals:
    void stationen_geaendert(int anzahl);

private:
    void zustand(const QString &station, const QByteArray &inhalt);
    void anordnen();
    void verbindung(Verbindung v);

    Vorgaben m_vorgaben;
    Mqtt m_mqtt;
    QPushButton *m_alle;
    QLabel *m_status;
    QWidget *m_flaeche;
    QGridLayout *m_gitter;
    // In name order, as QMap keeps them.
    QMap<QString, Kachel *> m_kacheln;
};

} // namespace bxlehrerpult

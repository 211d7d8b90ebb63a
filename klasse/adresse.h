#pragma once

// Where a class's broker is and who a station is on it: the address
// mqtt[s]://[USER@]HOST[:PORT]/CLASS, the station's name, the password file.
// Qt Core only, so that the teacher's window shares it without the session.

#include <QByteArray>
#include <QString>

#include <optional>

namespace bxklasse {

struct Klassenadresse {
    bool tls = false;
    QString benutzer;
    QString host;
    int port = 0;
    QString klasse;
};

constexpr int port_mqtt = 1883;
constexpr int port_mqtts = 8883;
// A class's and a station's name go into topics: letters, digits, "-" and
// "_" only, so that no name can reach another's topics ("+", "#", "/").
constexpr qsizetype max_name = 32;
// A password file holds one line; anything longer is no password file.
constexpr qsizetype max_passwort = 256;

bool name_gueltig(const QString &name);
// A station's name: a valid name other than "stopp", whose topic is the
// class's stop.
bool station_gueltig(const QString &name);
bool ist_loopback(const QString &host);

// The address read, or nothing with one German sentence in *fehler. An
// address without TLS is taken for the loopback only: on a school's network
// the password and the stops would travel in clear.
std::optional<Klassenadresse> adresse_lesen(const QString &url, QString *fehler);

// The station's name by default: the host name, where it is a valid name.
QString stationsname_vorgabe();

// The password: the file's first line, read only when the file is the
// user's own and nobody else may read it (mode 0600 or stricter).
std::optional<QByteArray> passwort_lesen(const QString &datei, QString *fehler);

// The topics, all under bautrix/<klasse>/.
QString thema_klasse(const QString &klasse);
QString thema_station(const QString &klasse, const QString &station, const QString &was);
QString thema_klassenstopp(const QString &klasse);

} // namespace bxklasse

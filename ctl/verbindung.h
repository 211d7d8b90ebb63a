#pragma once

// bautrix-ctl's side of the control socket: connect, take the greeting,
// send a request, wait for its reply, read events; every wait bounded.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QLocalSocket>
#include <QString>

namespace ctl {

class Verbindung {
public:
    // The longest line the panel sends is far shorter; more is not taken.
    static constexpr qsizetype max_zeile = 64 * 1024;

    enum class Ergebnis { ok, kein_pult, keine_antwort, abgelehnt, geschlossen, unsinn };

    // Connects and reads the greeting within `frist`. abgelehnt when the
    // panel turned the connection away (too many clients; *ereignis holds
    // its line), unsinn when it is no panel of protocol 1.
    Ergebnis oeffnen(const QString &adresse, QDeadlineTimer frist, QJsonObject *ereignis);
    // Sends the request with an id and waits for the reply with that id;
    // events that come first are skipped.
    Ergebnis anfragen(QJsonObject anfrage, QDeadlineTimer frist, QJsonObject *antwort);
    // The next line the panel sends, reply or event.
    Ergebnis lesen(QDeadlineTimer frist, QJsonObject *zeile);

private:
    QLocalSocket m_socket;
    QByteArray m_puffer;
    int m_naechste_id = 1;
};

} // namespace ctl

#pragma once

// bautrix-ctl's side of the control socket: connect, take the greeting,
// send a request, wait for its reply, read events; every wait bounded.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QLocalSocket>
#include <QString>

#include <cstdio>

namespace ctl {

class Verbindung {
public:
    // The longest line the panel sends is far shorter; more is not taken.
    static constexpr qsizetype max_zeile = qsizetype(64) * 1024;

    // ausgabe_weg: the reader of the output given to ausgabe_beobachten()
    // has gone.
    enum class Ergebnis { ok, kein_pult, keine_antwort, abgelehnt, geschlossen, unsinn, ausgabe_weg };

    // Connects and reads the greeting within `frist`. abgelehnt when the
    // panel turned the connection away (too many clients; *ereignis holds
    // its line), unsinn when it is no panel of protocol 1.
    Ergebnis oeffnen(const QString &adresse, QDeadlineTimer frist, QJsonObject *ereignis);
    // Sends the request with an id and waits for the reply with that id;
    // events that come first are skipped.
    Ergebnis anfragen(QJsonObject anfrage, QDeadlineTimer frist, QJsonObject *antwort);
    // The next line the panel sends, reply or event.
    Ergebnis lesen(QDeadlineTimer frist, QJsonObject *zeile);

    // From now on a wait also ends, with ausgabe_weg, once the reader of
    // `ausgabe` (standard output, a pipe) has gone, and not only at the next
    // line written there: no cycle may come for a long time, and a watch
    // that nobody reads must not keep one of the panel's few places.
    // Where the system has no poll(), the next write tells instead.
    void ausgabe_beobachten(std::FILE *ausgabe) { m_ausgabe = ausgabe; }

private:
    // As waitForReadyRead(); *weg when the watched output's reader has gone.
    bool warten(QDeadlineTimer frist, bool *weg);

    QLocalSocket m_socket;
    QByteArray m_puffer;
    int m_naechste_id = 1;
    std::FILE *m_ausgabe = nullptr;
};

} // namespace ctl

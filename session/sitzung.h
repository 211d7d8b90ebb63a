#pragma once

// The session between the interfaces and whoever shows them: it connects,
// runs the poll cycle and disconnects, on a thread of its own. Views only
// tell it what the user did and show what it reports.

#include "messung.h"

#include <interface_link.h>

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <array>
#include <atomic>
#include <memory>

class QTimer;

namespace bxsession {

// What the user asked for with "Port öffnen".
struct Auftrag {
    int pnr = 2;
    int pnr2 = 3;
    bool zwei = false;
    // Each motor group's direction letter at the click, motors 1..8 at 1..8.
    std::array<char, 9> richtungen {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a'};
};

// Why a connect failed; each has its own message in the window.
enum class Fehler {
    keiner,
    falscher_port,  // the first port was refused
    keine_antwort,  // the first interface gave no valid probe reply
    gleiche_ports,  // both fields hold the same number
    falscher_port2, // the second port was refused
    keine_antwort2, // the second interface gave no valid probe reply
};

struct Verbindungsergebnis {
    Fehler fehler = Fehler::keiner;
    int anz_interfaces = 0;
    // For a refused port: its number, what the port layer found, and where
    // a device was looked for.
    int pnr = 0;
    bxlink::Diagnose diagnose;
    QStringList gesucht;
};

// One interface the session gave up on.
struct Verlorenes {
    int instanz = 0; // 1 or 2
    int pnr = 0;
    QString geraet;
    bxlink::Verlust verlust;
};

// What a disconnect ended with: nothing lost, or the interfaces that were.
struct Trennung {
    QList<Verlorenes> verloren;
};

class Sitzung : public QObject {
    Q_OBJECT
public:
    explicit Sitzung(QObject *parent = nullptr);
    ~Sitzung() override;

    // The poll interval: a cycle starts at most this often.
    static constexpr int intervall_ms = 100;

    // Sets motor nr's (1..8) direction letter. Safe from any thread; each
    // cycle reads all directions when it starts.
    void richtung_setzen(int nr, char richtung);

    // These run on the session's thread; call them through a queued
    // invocation from elsewhere (or directly when the session lives on the
    // caller's thread).
    void verbinden(const bxsession::Auftrag &auftrag);
    // "Port schließen": every motor off in one last cycle, then the ports
    // closed, second before first.
    void trennen();
    // One poll cycle with the directions as they are now.
    Messung abfrage();
    // The end of the program: like trennen(), but a cycle under way stops
    // at its next exchange and the motors are switched off without waiting
    // for their replies, so it is over within a few reply bounds.
    void abschalten();

    // Asks a cycle under way to stop at its next exchange. Safe from any
    // thread; used before abschalten() when the program is going.
    void eilig_beenden() { m_eilig = true; }

    bool ist_verbunden() const { return m_verbunden; }

signals:
    void verbunden(int anz_interfaces);
    void fehlgeschlagen(const bxsession::Verbindungsergebnis &ergebnis);
    void gemessen(const bxsession::Messung &messung);
    void getrennt(const bxsession::Trennung &trennung);

private:
    void takt();
    void planen();
    Trennung beenden(bool eilig);

    QTimer *Timer1;
    std::array<std::atomic<char>, 9> m_richtungen;
    std::atomic<bool> m_eilig {false};
    std::atomic<bool> m_verbunden {false};
    std::array<int, 2> m_pnr {};
    QElapsedTimer m_seit_verbinden;
    QElapsedTimer m_letzter_start;
};

// A port field's tool tip: COM<pnr>'s device and what the system says of
// it, then the serial ports there are now and the number that reaches each.
QString port_beschreibung(int pnr);

// Runs a session on a thread of its own and ends it with the thread: the
// destructor switches every motor off and closes the ports if that has not
// happened yet. While one lives, leaving the program through exit() does
// the same (a lost display connection ends Qt programs that way).
class Sitzungsthread {
public:
    Sitzungsthread();
    ~Sitzungsthread();
    Sitzungsthread(const Sitzungsthread &) = delete;
    Sitzungsthread &operator=(const Sitzungsthread &) = delete;

    Sitzung *sitzung() const { return m_sitzung; }

    // Ends the session now: stops a cycle under way, switches the motors
    // off, closes the ports and ends the thread. Safe to call twice.
    void ende();

private:
    QThread m_thread;
    Sitzung *m_sitzung;
};

} // namespace bxsession

Q_DECLARE_METATYPE(bxsession::Auftrag)
Q_DECLARE_METATYPE(bxsession::Verbindungsergebnis)
Q_DECLARE_METATYPE(bxsession::Trennung)

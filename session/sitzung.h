#pragma once

// The session between the interfaces and whoever shows them: it connects,
// runs the poll cycle and disconnects, on a thread of its own. Views only
// tell it what the user did and show what it reports.

#include "session/abschaltungen.h"
#include "session/berichte.h"
#include "session/messung.h"
#include "session/modell.h"
#include "session/portliste.h"
#include "session/richtung.h"
#include "session/waechter.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QTimer;

namespace bxsession {

class Leitung;

// What the user asked for with "Port öffnen".
struct Auftrag {
    int pnr = 2;
    int pnr2 = 3;
    bool zwei = false;
    // Who asked, given back with the answer.
    Auftraggeber auftraggeber;
};

// Why a connect failed; each has its own message in the window.
enum class Fehler {
    keiner,
    falscher_port,   // the first port was refused
    keine_antwort,   // the first interface gave no valid probe reply
    gleiche_ports,   // both fields hold the same number
    falscher_port2,  // the second port was refused
    keine_antwort2,  // the second interface gave no valid probe reply
    schon_verbunden, // someone else connected first
    halt,            // the program is ending
};

struct Verbindungsergebnis {
    Fehler fehler = Fehler::keiner;
    Auftraggeber auftraggeber;
    // For a refused port or one without a valid probe reply: its number,
    // what the port layer and the probe found, and where a device was
    // looked for.
    int pnr = 0;
    Diagnose diagnose;
    QStringList gesucht;
    // Where no device was found: the serial ports there are, and the folder
    // whose links give a device a port number.
    QList<Portangabe> gefunden;
    QString ports_ordner;
    // Programs running that take serial adapters for themselves.
    QList<Verdaechtiger> verdaechtige;
};

// One interface the session gave up on.
struct Verlorenes {
    int instanz = 0; // 1 or 2
    int pnr = 0;
    QString geraet;
    Verlust verlust;
    // How far its motors' "off" got.
    Notaus notaus = Notaus::nicht_gesendet;
};

// What a disconnect ended with: nothing lost, or the interfaces that were.
struct Trennung {
    QList<Verlorenes> verloren;
    // Who asked for it (as in Auftrag): the session itself when it had to.
    Auftraggeber auftraggeber {Auftraggeber::Art::sitzung};
    // There was nothing to disconnect: nothing was closed.
    bool war_getrennt = false;
};

// Whether the two interfaces' lines run side by side (each on a thread of
// its own) or one after the other on the session's thread, as tests with
// scripted ports on one shared clock need.
enum class Leitungen { nebeneinander, nacheinander };

class Sitzung : public QObject {
    Q_OBJECT
public:
    explicit Sitzung(QObject *parent = nullptr, Leitungen leitungen = Leitungen::nacheinander);
    ~Sitzung() override;

    // The poll interval: a cycle starts at most this often.
    static constexpr int intervall_ms = 100;
    // A view that has not given a sign of life for this long while connected
    // is taken for stuck: every motor is switched off (see lebenszeichen()).
    static constexpr int ansicht_grenze_ms = 2000;
    // How often a view gives its sign of life: often enough that one late
    // timer or two never look like a stall.
    static constexpr int lebenszeichen_abstand_ms = 250;

    // Sets motor nr's (1..8) direction for `wer`. Safe from any thread; each
    // cycle takes all directions at once when it starts.
    QList<Sperre> richtung_setzen(int nr, Richtung richtung, const Auftraggeber &wer);
    // Sets several at once, so that they go out in the same cycle. A
    // direction the model's guards forbid (its end switch closed, or not
    // validly read, in the last cycle) is not set: the motor goes to "aus"
    // instead, and the result names it (also reported by gestoppt()).
    QList<Sperre> richtungen_setzen(const Wunsch &wunsch, const Auftraggeber &wer);
    Richtungen richtungen() const;
    // Which motors a stop holds off and why. A stop other than a motor's
    // own "aus" holds it (a program's stop holds none); the programs'
    // and the sequences' later starts of it are refused (Sperre::gehalten)
    // and change nothing. A click in the window releases it and starts the
    // motor; a program's "aus" for it releases it unless a person stopped
    // it (von_person()); alle_freigeben() releases all. Safe from any thread.
    Riegelstand riegel() const;
    // Every motor free again: a program's own stop, or a run that starts.
    void alle_freigeben();
    // Who set motor nr last.
    Auftraggeber gesetzt_von(int nr) const;
    // Every motor that `wer` set last and nobody has set since goes to
    // "aus" (a program's watchdog). True when there was one.
    bool aus_fuer(const Auftraggeber &wer);
    // Every motor off, from any thread, for `ursache`: the lines send their
    // offs as their next exchanges, and gestoppt() names the motors that
    // were running. Returns the stop's number: aus_geschrieben() with that
    // number or a higher one says that every line has written them (at once
    // when nothing is connected).
    quint64 alle_aus(Ursache ursache);
    // The highest number aus_geschrieben() has reported so far, for whoever
    // cannot wait for the report any more (a socket closing at the end).
    // Safe from any thread.
    quint64 aus_geschrieben_bis() const { return m_abschaltungen.bis(); }

    // These run on the session's thread; call them through a queued
    // invocation from elsewhere (or directly when the session lives on the
    // caller's thread).
    void verbinden(const bxsession::Auftrag &auftrag);
    // "Port schließen": every motor off in one last cycle, then the ports
    // closed, second before first. Every call is answered by getrennt(),
    // also when there was nothing to close.
    void trennen(const Auftraggeber &wer = {});
    // One poll cycle with the directions as they are now.
    Messung abfrage();

    // The quick way out, from any thread, whatever the session's thread is
    // doing: the cycle or connect under way stops at its next exchange, the
    // motors get their "off" without waiting for replies and the ports are
    // closed, on the session's thread; waits up to `grenze_ms` for that
    // (on the session's own thread it is done before returning). False when
    // it did not finish in time. The session may connect again afterwards.
    bool notaus(int grenze_ms);

    // A view's sign of life, from its own thread, at least every few hundred
    // milliseconds while it wants the session to watch it. Safe from any
    // thread.
    void lebenszeichen();
    // Watching starts with the first sign of life and ends with this.
    void nicht_mehr_beobachten() { m_lebenszeichen_ms = 0; }
    // The program is ending: from now on no connect succeeds and no motor
    // is set to anything but "aus", whoever asks. For good; safe from any
    // thread.
    void stilllegen() { m_stillgelegt = true; }
    bool stillgelegt() const { return m_stillgelegt; }

    // The model in use (an empty one without), for every view's names and
    // the session's guards. Safe from any thread; a view that keeps the
    // pointer keeps the model it had.
    void modell_setzen(const Modell &modell);
    std::shared_ptr<const Modell> modell() const;

    // For tests: the clock of the model's max_s, in milliseconds (a fake
    // time); nothing: the session's own. Before connecting.
    void uhr_setzen(std::function<qint64()> uhr) { m_testuhr = std::move(uhr); }

    // For tests: a shorter bound for a stuck view.
    void ansicht_grenze_setzen(int ms) { m_ansicht_grenze_ms = ms; }

    bool ist_verbunden() const { return m_verbunden; }
    // While a connect or a disconnect is under way. Safe from any thread.
    bool beschaeftigt() const { return m_beschaeftigt; }
    // The port numbers in use: {} when not connected. Safe from any thread.
    QList<int> ports() const;
    // Whether a cycle has read the inputs since the connect: before it,
    // every guarded direction is refused. Safe from any thread.
    bool eingaenge_gelesen() const;

signals:
    // A new model is in use.
    void modell_geaendert();
    // Every verbinden() is answered by verbunden_mit() and verbunden(), or
    // by fehlgeschlagen().
    void verbunden(int anz_interfaces);
    void verbunden_mit(const bxsession::Auftrag &auftrag, int anz_interfaces);
    // Motor nr's direction letter has changed, whoever changed it, or a
    // change was refused and the motor keeps `richtung`. Sent from the
    // thread that asked, so two threads' reports may arrive in either
    // order: `folge` grows with every report, and a view shows for each
    // motor the report with the highest `folge` it has had.
    void richtung_geaendert(int nr, bxsession::Richtung richtung, quint64 folge);
    void fehlgeschlagen(const bxsession::Verbindungsergebnis &ergebnis);
    void gemessen(const bxsession::Messung &messung);
    void getrennt(const bxsession::Trennung &trennung);
    // The view gave no sign of life for ansicht_grenze_ms while connected:
    // every motor has been set to "aus". Sent once per stall.
    void ansicht_stand_still();
    // Motors that were running were switched off for `ursache` (not by a
    // driver's wish for a motor). Sent from the thread that stopped them.
    // For the model's guards (endschalter, grenze) `sperren` says for each
    // motor why; a start the guards refused is reported here too.
    void gestoppt(bxsession::Ursache ursache, const QList<int> &motoren, const QList<bxsession::Sperre> &sperren = {});
    // Every motor is about to go off for `ursache` (alle_aus(), a stalled
    // view, a lost interface), whether any runs or not: sent before they
    // are switched, from the thread that stops them, so that a driver that
    // acts on it directly sets nothing after the stop.
    void stoppt(bxsession::Ursache ursache);
    // The offs of every alle_aus() up to number `bis` have been written on
    // every line, or there was no line to write them to.
    void aus_geschrieben(quint64 bis);
    // riegel() has changed. Sent from the thread that changed it.
    void riegel_geaendert();

private:
    enum class Ende { geordnet, eilig };

    // The notaus on the session's thread.
    void notaus_hier();
    // What the lines owe between cycles (a stop's offs, a change), on the
    // session's thread.
    void aus_schreiben();
    // Between cycles nobody would take a change until the next one: writes
    // it once the session's thread is free. Safe from any thread.
    void schreiben_planen();
    // Line `instanz` between two exchanges, on the line's own thread: a
    // longest run that has run out is stopped; then, if the line owes
    // anything, a stop's offs (every motor "a") and, with `aenderungen`,
    // every motor whose direction differs from what the line last sent,
    // one motor command each. `richtung` gets the directions as they are
    // now; `aus_gesendet` (when given) the motors a stop's offs wrote.
    void zwischen(int instanz, Richtungen &richtung, std::array<bool, 4> *aus_gesendet, bool aenderungen);
    // One motor command on line `instanz` (motor i, 1..4), kept as what the
    // line last sent; a start is the beginning of the motor's run.
    void senden(int instanz, int i, Richtung r);
    // After input `eingang`'s (1..16) reply: kept for the guards, and every
    // motor whose end switch it closes is switched off at once.
    void eingang_gelesen(int eingang, std::optional<bool> rot);
    // The longest runs of line `instanz`'s motors that have run out.
    void grenzen_pruefen(int instanz);
    // Switches off what the guards refused, each cause with its own report.
    void anhalten(const QList<Sperre> &gesperrt);
    // aus_geschrieben(), with the bookkeeping up to date before it.
    void aus_melden(quint64 bis);
    // Nobody waits for offs any more: a close has sent them its own way.
    void aus_erledigt();
    // Sets every motor (with `nur_von`, every one it set last) to "aus" and
    // says which were running. True when any motor was asked for.
    bool stoppen(Ursache ursache, const std::optional<Auftraggeber> &nur_von);

    void takt();
    void planen();
    void ansicht_pruefen();
    Trennung schliessen(Ende art);
    // Sets what `wunsch` asks for `wer`; with `nur_von`, only the motors
    // that it set last. True when any motor was asked for; `angehalten`
    // (when given) gets the motors that ran and are off now.
    // With `halten`, the motors it switches off are held for that cause
    // (programm: every motor is released instead).
    bool setzen(const Wunsch &wunsch, const Auftraggeber &wer, const std::optional<Auftraggeber> &nur_von,
                QList<int> *angehalten = nullptr, QList<Sperre> *gesperrt = nullptr,
                std::optional<Ursache> halten = std::nullopt);
    // What the guards (pruefen()) say of motor i running `r` under the
    // lock, by the last reading and the clock; nothing where it may run.
    std::optional<Sperre> sperre(const Modell &modell, std::size_t i, Richtung r, qint64 jetzt) const;
    // After each cycle: the reading kept for the guards, and every motor
    // that may no longer run switched off.
    void waechter(const Messung &m);
    qint64 jetzt_ms() const { return m_testuhr ? m_testuhr() : m_uhr.elapsed(); }
    // One interface's part of a cycle, in the cycle's one order.
    void teilzyklus(int instanz, const Richtungen &richtung, Messung &m);
    // Runs f(1) here and, with two interfaces, f(2) beside it.
    template <typename F> void je_interface(int n, F f);
    std::uint8_t oeffnen(int instanz, int pnr);

    QTimer *Timer1;
    mutable std::mutex m_modell_sperre;
    std::shared_ptr<const Modell> m_modell = std::make_shared<const Modell>();
    mutable std::mutex m_richtungen_sperre;
    // Guarded by m_richtungen_sperre.
    Richtungen m_richtungen;
    std::array<Auftraggeber, 9> m_gesetzt_von;
    Riegelstand m_riegel;
    // Since when each motor runs without a pause (jetzt_ms()), counted
    // from the command that started it on the wire: nothing before that.
    std::array<std::optional<qint64>, 9> m_laeuft_seit {};
    // The last cycle's inputs, for the guards: none valid before the first
    // cycle of a connection.
    Lage m_lage;
    quint64 m_folge = 0;
    std::unique_ptr<Leitung> m_leitung2;
    // Which lines owe a stop's offs or a change, and how far the offs have
    // been written.
    Abschaltungen m_abschaltungen;
    // Per line, what each of its motors last got on the wire; touched only
    // by the line's own thread (and by the connect, before any cycle).
    std::array<std::array<Richtung, 4>, 2> m_gesendet {};
    // A write between cycles is asked of the session's thread already.
    std::atomic<bool> m_schreiben_geplant {false};
    std::atomic<bool> m_halt {false};
    std::atomic<bool> m_verbunden {false};
    std::atomic<bool> m_beschaeftigt {false};
    std::atomic<bool> m_stillgelegt {false};
    std::atomic<qint64> m_lebenszeichen_ms {0};
    std::atomic<int> m_ansicht_grenze_ms {ansicht_grenze_ms};
    bool m_ansicht_gemeldet = false;
    std::array<std::atomic<int>, 2> m_pnr {};
    QElapsedTimer m_uhr;
    std::function<qint64()> m_testuhr;
    QElapsedTimer m_seit_verbinden;
    QElapsedTimer m_letzter_start;
};

} // namespace bxsession

Q_DECLARE_METATYPE(bxsession::Auftrag)
Q_DECLARE_METATYPE(bxsession::Verbindungsergebnis)
Q_DECLARE_METATYPE(bxsession::Trennung)
Q_DECLARE_METATYPE(bxsession::Auftraggeber)

#pragma once

// The one runner of sequences: it replays a sequence's steps through the
// session as a driver of the motors of its own, so that every stop, guard
// and watchdog that holds for a click holds for a step. It lives on the
// session's thread and acts between two cycles, on the session's readings
// and its own timer, never inside a cycle.

#include "ablauf/ablaufdatei.h"

#include "session/messung.h"
#include "session/sitzung.h"

#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

namespace bxablauf {

// Why a start was refused.
enum class Ablehnung {
    nicht_verbunden, // nothing connected, or a connect or close under way
    laeuft_schon,    // another sequence runs
    passt_nicht,     // a step needs a second interface; `zeile` names it
    programm_endet,  // the program is ending
};

// How a run ended.
struct Ende {
    enum class Grund {
        fertig,   // every step, every round
        zeit_um,  // a "höchstens" ran out
        gestoppt, // a stop of the session (`ursache`)
        getrennt, // the interfaces were disconnected
    };
    Grund grund = Grund::fertig;
    // The step that ran last.
    int zeile = 0;
    bxsession::Ursache ursache = bxsession::Ursache::ablauf;
    // Who started it.
    bxsession::Auftraggeber wer;

    bool ok() const { return grund == Grund::fertig; }
};

// One line for any view: "Ablauf fertig; alle Motoren aus", "Ablauf
// beendet in Zeile 3: …".
QString ende_text(const Ende &ende);
// What refused a start, in the panel's words.
QString ablehnung_text(Ablehnung ablehnung);

class Spieler : public QObject {
    Q_OBJECT
public:
    // Replays on `sitzung`, which must outlive it; made on the session's
    // thread (a child of the session, say).
    explicit Spieler(bxsession::Sitzung *sitzung, QObject *parent = nullptr);
    ~Spieler() override;

    // From any thread: starts `ablauf` for `wer`, with every motor off
    // first. Answered by gestartet() or abgelehnt(), each with `wer`.
    void starten(const Ablauf &ablauf, const bxsession::Auftraggeber &wer);
    // From any thread: the run ends with every motor off, through the
    // session's stop for `ursache`, as any stop ends it.
    void anhalten(bxsession::Ursache ursache);
    // Safe from any thread.
    bool laeuft() const { return m_laeuft; }

signals:
    void gestartet(const bxsession::Auftraggeber &wer);
    void abgelehnt(const bxsession::Auftraggeber &wer, bxablauf::Ablehnung ablehnung, const QString &text, int zeile);
    // The step on line `zeile` begins.
    void schritt(int zeile);
    // Once per run, after its offs are written.
    void beendet(const bxablauf::Ende &ende);

private:
    enum class Warten { nicht, zeit, eingang, analog, zyklus };

    void starten_hier(const Ablauf &ablauf, const bxsession::Auftraggeber &wer);
    // Runs steps from the current one until one waits or the run ends;
    // with the lock held.
    void weiter();
    void gemessen_gemeldet(const bxsession::Messung &m);
    // A stop of the session, on whichever thread made it: nothing is set
    // after it, and the run ends on this thread.
    void stopp_gemeldet(bxsession::Ursache ursache);
    void getrennt_gemeldet();
    void zeit_um();
    // Ends the run: with `aus`, every motor goes off for it first and
    // beendet() waits for the offs to be written.
    void schliessen(Ende ende, std::optional<bxsession::Ursache> aus);
    void aus_gemeldet();
    void naechster_schritt();
    // Whether the run ends when the current step is over.
    bool endet_danach() const;
    // Sets the motors unless a stop came first; with the lock held.
    void setzen(const bxsession::Wunsch &wunsch);

    bxsession::Sitzung *m_sitzung;
    QTimer m_hoechstens;
    std::atomic<bool> m_laeuft {false};
    // Guards m_aktiv and m_halt against a stop from another thread, and is
    // held while a step sets motors: a stop is either before the step's
    // wish (and the wish is refused) or after it (and switches it off).
    // Recursive: a guard may stop the motors from inside the session's
    // set, on this same thread.
    std::recursive_mutex m_sperre;
    bool m_aktiv = false;
    bool m_halt = false;
    bxsession::Ursache m_halt_ursache = bxsession::Ursache::ablauf;
    bool m_halt_getrennt = false;
    // The rest is the session thread's own.
    Ablauf m_ablauf;
    std::shared_ptr<const bxsession::Modell> m_modell;
    bxsession::Auftraggeber m_wer;
    qsizetype m_index = 0;
    int m_runde = 0;
    // A step waited in this round: the next one may start at once.
    bool m_gewartet = false;
    Warten m_warten = Warten::nicht;
    // A wait's start: the reading of the cycle that carried the change
    // before it.
    std::optional<std::int64_t> m_warte_ab;
    // While the steps after a carrying cycle run: that cycle's reading.
    std::optional<std::int64_t> m_getragen_ms;
    // The run has ended; beendet() waits for the offs.
    std::optional<Ende> m_ende;
};

} // namespace bxablauf

Q_DECLARE_METATYPE(bxablauf::Ende)
Q_DECLARE_METATYPE(bxablauf::Ablehnung)
Q_DECLARE_METATYPE(bxablauf::Ablauf)

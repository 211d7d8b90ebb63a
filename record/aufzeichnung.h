#pragma once

// Keeps every cycle's readings in a CSV file that spreadsheets, pandas and
// gnuplot read as they are: a header line naming the columns, then one line
// per cycle with plain commas, a decimal point and "\n" line ends, whatever
// the user's locale. An input is 1 when closed (the lamp green) and 0 when
// open; a reading that failed its check is an empty field. The file is
// written on a thread of its own (schreibfaden.h), in whole lines only: a
// full disk or a file at its size limit ends it with the last line that
// fitted.

#include "session/messung.h"
#include "session/sitzung.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class Schreibfaden;

class Aufzeichnung : public QObject {
    Q_OBJECT
public:
    explicit Aufzeichnung(QObject *parent = nullptr);
    ~Aufzeichnung() override;

    // Opens the file for a new recording, ending one that runs. An existing
    // file is kept and refused unless ueberschreiben (the file dialog has
    // asked already; the command line asks for --force). On failure says why
    // in *fehler (when given) and returns false. Opening never waits: a FIFO
    // that nobody reads is refused.
    bool starten(const QString &pfad, bool ueberschreiben, QString *fehler = nullptr);
    // The same for a name exactly as the system spells it, which need not
    // be valid in any encoding (from the command line).
    bool starten_roh(const QByteArray &pfad, bool ueberschreiben, QString *fehler = nullptr);
    // From now on every cycle of `sitzung` is recorded while a recording
    // runs, each connection with its header; a recording started while
    // connected begins with the header of the connection that stands.
    void folgen(bxsession::Sitzung *sitzung);
    // Writes the header for a connection with 1 or 2 interfaces; the rows
    // that follow carry that many interfaces' columns.
    void neue_verbindung(int anz_interfaces);
    // Appends one line for the cycle. Without a header yet (recording started
    // while connected and nobody said how many interfaces), the cycle's own
    // count writes one first.
    void hinzufuegen(const bxsession::Messung &m);
    // Nothing more is added. What is queued is written within a moment;
    // a target that does not take it by then gets a little longer on the
    // writer's thread, without the window waiting for it.
    void beenden();

    bool laeuft() const { return m_schreiber != nullptr; }
    QString pfad() const { return m_pfad; }

    // The header line for 1 or 2 interfaces, without the line end.
    static QByteArray kopfzeile(int anz_interfaces);
    // With names, each connection's header names the columns as the model
    // in use when it starts does, units and all, and its analog values with
    // a scale are written in their unit; without (the default), the codes
    // and the raw values, as scripts expect them. Applies from the next
    // header on.
    void kopf_mit_namen(bool an) { m_kopf_namen = an; }
    bool kopf_mit_namen() const { return m_kopf_namen; }

    // Added lines reach the file at most this long after they were added,
    // unless the target is stuck.
    static constexpr int flush_ms = 1000;
    // How long beenden() waits for the queued lines.
    static constexpr int ende_warten_ms = 200;

    // How long the target may take no line before the recording ends (a few
    // seconds of cycles). For tests that do not want to wait that long.
    void stau_ms_setzen(int ms);

signals:
    // A write failed, the target is stuck, or the file was deleted or
    // replaced; the recording has stopped. Emitted once per recording.
    void fehlgeschlagen(const QString &grund);
    // A recording started (with its file's name) or ended, for any reason.
    void gestartet(const QString &pfad);
    void beendet();

private:
    void schreiben(const QByteArray &zeile);
    void scheitern(const QString &grund);
    void schliessen();

    std::unique_ptr<Schreibfaden> m_schreiber;
    QString m_pfad;
    QByteArray m_zeile;
    int m_anz = 0;
    // The interfaces of the connection that stands, 0 for none.
    int m_verbunden_anz = 0;
    int m_stau_ms;
    bool m_kopf_namen = false;
    bxsession::Sitzung *m_sitzung = nullptr;
    // The model the header named, so the rows stay in the units it says;
    // none for the codes' header.
    std::shared_ptr<const bxsession::Modell> m_modell;
    // Counts recordings, so a failure the writer reports late is not taken
    // for the next recording's.
    unsigned m_nummer = 0;
};

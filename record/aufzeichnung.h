#pragma once

// Keeps every cycle's readings in a CSV file that spreadsheets, pandas and
// gnuplot read as they are: one header line naming the columns, then one
// line per cycle with plain commas, a decimal point and "\n" line ends,
// whatever the user's locale (or, for a spreadsheet set to German, its own
// format: session/spalten.h). The time counts from the recording's first
// row and runs on across connections; an input is 1 when closed (the lamp
// green) and 0 when open; a reading that failed its check is an empty
// field; the motors' fields hold the letters they got in that cycle. The
// file is written on a thread of its own (schreibfaden.h), in whole lines
// only: a full disk or a file at its size limit ends it with the last line
// that fitted.
//
// A file has one header, so its columns are those of the first connection
// it records (or of the file it continues): a later connection with fewer
// interfaces leaves the missing one's fields empty, as readings not taken;
// one with more ends the recording and says why, rather than leave a
// whole interface out of the file unnoticed.

#include "record/schreibfaden.h"
#include "session/messung.h"
#include "session/sitzung.h"
#include "session/spalten.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class Aufzeichnung : public QObject {
    Q_OBJECT
public:
    explicit Aufzeichnung(QObject *parent = nullptr);
    ~Aufzeichnung() override;

    // What becomes of a file that exists already: kept and refused,
    // replaced (the file dialog has asked already; the command line asks
    // for --force), or continued (--append) when its header is the one this
    // recording writes.
    enum class Vorhanden { ablehnen, ueberschreiben, fortsetzen };
    // How a recording is written.
    struct Einstellung {
        Vorhanden vorhanden = Vorhanden::ablehnen;
        bxsession::Csvformat format = bxsession::Csvformat::standard;
        // The interfaces the recording is for, when known ahead (the
        // window-less mode's ports): a file to continue must have their
        // columns. 0 takes a file of either count in the format.
        int anz_interfaces = 0;
    };

    // Opens the file for a new recording, ending one that runs. On failure
    // says why in *fehler (when given) and returns false. Opening never
    // waits: a FIFO that nobody reads is refused.
    bool starten(const QString &pfad, const Einstellung &einstellung, QString *fehler = nullptr);
    bool starten(const QString &pfad, bool ueberschreiben, QString *fehler = nullptr);
    // The same for a name exactly as the system spells it, which need not
    // be valid in any encoding (from the command line).
    bool starten_roh(const QByteArray &pfad, const Einstellung &einstellung, QString *fehler = nullptr);
    bool starten_roh(const QByteArray &pfad, bool ueberschreiben, QString *fehler = nullptr);
    // From now on every cycle of `sitzung` is recorded while a recording
    // runs, in one file across connections; a recording started while
    // connected begins with the header of the connection that stands. A
    // disconnect someone asked for ends the recording; one that lost an
    // interface leaves it running, to go on at the reconnect.
    void folgen(bxsession::Sitzung *sitzung);
    // A connection with 1 or 2 interfaces stands: the first one writes the
    // header, and the rows carry that many interfaces' columns from then on.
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
    static QByteArray kopfzeile(int anz_interfaces, bxsession::Csvformat format = bxsession::Csvformat::standard);
    // With names, the header names the columns as the model in use when it
    // is written does, units and all, and analog values with a scale are
    // written in their unit; without (the default), the codes and the raw
    // values, as scripts expect them. Applies from the next file on.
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
    // The file's first line as this recording would write it.
    QByteArray kopf(int anz_interfaces) const;
    // Whether an existing file fits the recording; takes over its columns
    // and where its time left off. Says why not in *fehler.
    bool fortsetzen_pruefen(const QString &name, const Einstellung &e, const Schreibfaden::Bestand &b, QString *fehler);
    void schreiben(const QByteArray &zeile);
    void scheitern(const QString &grund);
    void schliessen();

    std::unique_ptr<Schreibfaden> m_schreiber;
    QString m_pfad;
    QByteArray m_zeile;
    bxsession::Csvformat m_format = bxsession::Csvformat::standard;
    // The interfaces the file's header has columns for, 0 before it has one.
    int m_anz = 0;
    // The first row's time in milliseconds, and the steady clock's reading
    // that stands for time 0; none before the first row.
    std::int64_t m_erste_zeit_ms = 0;
    std::optional<std::int64_t> m_ursprung_ms;
    // A file continued: when it was last written, so that its time runs on
    // across the pause (0 for a new file); and whether its last line lacks
    // its end, torn by a crash, so the first new row starts a line of its own.
    qint64 m_geaendert_ms = 0;
    bool m_zeilenende_fehlt = false;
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

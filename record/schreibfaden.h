#pragma once

// The recording's writer: whole lines go into a bounded queue, and a thread
// of its own writes them. A target that stalls (a FIFO nobody reads, a hung
// network share, a USB stick that stopped answering) holds up that thread,
// never the window's.

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <thread>

class Schreibfaden {
public:
    // How long a queued line may wait for the target before the recording
    // counts as stuck: a few seconds of cycles.
    static constexpr int stau_ms_vorgabe = 5000;
    // After the end, how long the thread still tries to write what is
    // queued before it gives up on a target that does not drain.
    static constexpr int nachlauf_ms = 2000;
    // Never more than this waits in memory, however fast lines come.
    static constexpr qsizetype max_wartend_bytes = 1 << 20;

    // What becomes of a file that exists already.
    enum class Vorhanden { ablehnen, ueberschreiben, fortsetzen };
    // How much of an existing file's beginning and end is read to continue
    // it: more than a header or a row ever takes.
    static constexpr qsizetype bestand_bytes = 4096;
    // What a file to be continued held when it was opened.
    struct Bestand {
        qint64 groesse = 0;
        // Its first and its last bytes, up to bestand_bytes each.
        QByteArray anfang;
        QByteArray ende;
        // When it was last written, in milliseconds since 1970.
        qint64 geaendert_ms = 0;
    };

    // Opens the file without waiting for anything: a FIFO with no reader is
    // refused rather than waited for. An existing file is refused, replaced
    // or continued, as `vorhanden` says; one to be continued fills *bestand
    // (when given). On failure says why in *fehler and returns nullptr.
    // `pfad` is the file's name as the system spells it, byte for byte.
    static std::unique_ptr<Schreibfaden> oeffnen(const QByteArray &pfad, Vorhanden vorhanden, QString *fehler,
                                                 Bestand *bestand = nullptr);
    // Ends as beenden(0) does: the thread finishes on its own.
    ~Schreibfaden();
    Schreibfaden(const Schreibfaden &) = delete;
    Schreibfaden &operator=(const Schreibfaden &) = delete;

    // Called once, on the writer's thread, when writing has failed for good
    // (a write error, the file deleted or replaced). Must not block.
    void bei_fehler(std::function<void(const QString &grund)> melden);
    void stau_ms_setzen(int ms);

    // Queues one line. False, with the reason in *grund, when the target is
    // stuck (its oldest line has waited past the bound) or writing failed.
    bool anhaengen(const QByteArray &zeile, QString *grund);
    // No more lines. Waits at most warte_ms for what is queued to be
    // written; the thread tries on for nachlauf_ms after that. Returns the
    // reason when writing failed, else an empty string.
    QString beenden(int warte_ms);

private:
    struct Zustand;
    explicit Schreibfaden(std::shared_ptr<Zustand> z);

    std::shared_ptr<Zustand> m_z;
    std::thread m_faden;
};

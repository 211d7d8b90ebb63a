#pragma once

// Keeps every cycle's readings in a CSV file that spreadsheets, pandas and
// gnuplot read as they are: a header line naming the columns, then one line
// per cycle with plain commas, a decimal point and "\n" line ends, whatever
// the user's locale.

#include <messung.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

class Aufzeichnung : public QObject {
    Q_OBJECT
public:
    explicit Aufzeichnung(QObject *parent = nullptr);
    ~Aufzeichnung() override;

    // Opens the file for a new recording, ending one that runs. An existing
    // file is kept and refused unless ueberschreiben (the file dialog has
    // asked already; the command line asks for --force). On failure says why
    // in *fehler (when given) and returns false.
    bool starten(const QString &pfad, bool ueberschreiben, QString *fehler = nullptr);
    // Writes the header for a connection with 1 or 2 interfaces; the rows
    // that follow carry that many interfaces' columns.
    void neue_verbindung(int anz_interfaces);
    // Appends one line for the cycle. Without a header yet (recording started
    // while connected and nobody said how many interfaces), the cycle's own
    // count writes one first.
    void hinzufuegen(const bxsession::Messung &m);
    // Flushes and closes the file; nothing more is written.
    void beenden();

    bool laeuft() const { return m_datei.isOpen(); }
    QString pfad() const { return m_datei.fileName(); }

    // The header line for 1 or 2 interfaces, without the line end.
    static QByteArray kopfzeile(int anz_interfaces);

    // Written lines reach the file at most this long after they were added.
    static constexpr int flush_ms = 1000;

signals:
    // A write failed; the recording has stopped. Emitted once per recording.
    void fehlgeschlagen(const QString &grund);

private:
    void schreiben(const QByteArray &zeile);
    void flushen();
    void scheitern();
    void schliessen();

    QFile m_datei;
    QByteArray m_zeile;
    QElapsedTimer m_seit_flush;
    QTimer m_nachzuegler;
    int m_anz = 0;
};

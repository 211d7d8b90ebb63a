#pragma once

// A class's broker for one test run: scripts/klasse-broker's configuration
// (its own CA, server certificate, passwords and topics) in a private
// folder, mosquitto on a free loopback port; and a client of it that keeps
// what it receives, for the tests and the benchmark. Whoever includes it
// defines KLASSE_BROKER_PATH (tests/support/programme.h does).

#include "klasse/mqtt.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

class Klassenbroker {
public:
    // Sets up the configuration; starten() runs the broker.
    explicit Klassenbroker(const QString &ordner = {})
        : m_ordner(ordner.isEmpty() ? m_tmp.filePath(QStringLiteral("broker")) : ordner)
    {
        QTcpServer frei;
        frei.listen(QHostAddress::LocalHost, 0);
        m_port = frei.serverPort();
        frei.close();
        QProcess p;
        p.start(QStringLiteral("bash"),
                {QStringLiteral(KLASSE_BROKER_PATH), QStringLiteral("--ordner"), m_ordner, QStringLiteral("--port"),
                 QString::number(m_port), QStringLiteral("--loopback"), QStringLiteral("--nur-einrichten")});
        m_eingerichtet = p.waitForFinished(30000) && p.exitCode() == 0;
        if (!m_eingerichtet)
            qWarning("klasse-broker: %s", p.readAllStandardError().constData());
    }
    ~Klassenbroker() { anhalten(); }

    bool starten()
    {
        if (!m_eingerichtet)
            return false;
        m_prozess.setProcessChannelMode(QProcess::MergedChannels);
        m_prozess.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), datei(QStringLiteral("mosquitto.conf"))});
        if (!m_prozess.waitForStarted(5000))
            return false;
        // Listening once a connect is taken.
        const QDeadlineTimer frist(10000);
        while (!frist.hasExpired() && m_prozess.state() == QProcess::Running) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        qWarning("mosquitto: %s", m_prozess.readAll().constData());
        return false;
    }
    // SIGKILL: gone without a word, as a crashed PC.
    void toeten()
    {
        if (m_prozess.state() != QProcess::NotRunning) {
            m_prozess.kill();
            m_prozess.waitForFinished(5000);
        }
    }
    void anhalten()
    {
        if (m_prozess.state() != QProcess::NotRunning) {
            m_prozess.terminate();
            if (!m_prozess.waitForFinished(5000)) {
                m_prozess.kill();
                m_prozess.waitForFinished(5000);
            }
        }
    }
    qint64 pid() const { return m_prozess.processId(); }

    QString datei(const QString &name) const { return m_ordner + QLatin1Char('/') + name; }
    QString ca() const { return datei(QStringLiteral("ca.crt")); }
    QString station_passwort() const { return datei(QStringLiteral("station.passwort")); }
    QString lehrer_passwort() const { return datei(QStringLiteral("lehrer.passwort")); }
    quint16 port() const { return m_port; }
    QString url(const QString &benutzer, const QString &klasse = QStringLiteral("7b")) const
    {
        return QStringLiteral("mqtts://%1@localhost:%2/%3").arg(benutzer).arg(m_port).arg(klasse);
    }
    // The station's arguments for bautrix-usb.
    QStringList station_args(const QString &station, const QString &klasse = QStringLiteral("7b")) const
    {
        return {QStringLiteral("--klasse"),          url(QStringLiteral("station"), klasse),
                QStringLiteral("--station"),         station,
                QStringLiteral("--klasse-ca"),       ca(),
                QStringLiteral("--klasse-passwort"), station_passwort()};
    }
    QByteArray lesen(const QString &name) const
    {
        QFile f(datei(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }

private:
    QTemporaryDir m_tmp;
    QString m_ordner;
    quint16 m_port = 0;
    bool m_eingerichtet = false;
    QProcess m_prozess;
};

// A client of the broker (the teacher's account by default) that keeps
// every message it receives.
class Klassenhoerer {
public:
    struct Nachricht {
        QByteArray thema;
        QByteArray inhalt;
        bool retained = false;
        qint64 ms = 0; // when it came, by the steady clock
    };

    Klassenhoerer(const Klassenbroker &b, const QStringList &abos = {QStringLiteral("bautrix/#")},
                  const QString &benutzer = QStringLiteral("lehrer"), const QString &id = QStringLiteral("hoerer"))
    {
        m_uhr.start();
        m_mqtt.bei_nachricht = [this](const QByteArray &t, const QByteArray &i, bool r) {
            std::lock_guard<std::mutex> l(m_sperre);
            m_nachrichten.push_back({t, i, r, m_uhr.elapsed()});
        };
        bxklasse::Mqtt::Vorgaben v;
        QString fehler;
        v.adresse = *bxklasse::adresse_lesen(b.url(benutzer), &fehler);
        v.client_id = id;
        v.passwort = b.lesen(benutzer == QLatin1String("lehrer") ? QStringLiteral("lehrer.passwort")
                                                                 : QStringLiteral("station.passwort"));
        v.ca_datei = b.ca();
        v.abos = abos;
        m_mqtt.starten(v, &fehler);
    }
    bool verbunden(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return m_mqtt.verbindung() == bxklasse::Verbindung::verbunden; }, ms);
    }
    bxklasse::Mqtt &mqtt() { return m_mqtt; }
    QList<Nachricht> nachrichten()
    {
        std::lock_guard<std::mutex> l(m_sperre);
        return m_nachrichten;
    }
    // The last message on `thema`, waited for until `passt` holds for it.
    bool warte_auf(const QByteArray &thema, const std::function<bool(const QByteArray &)> &passt, int ms = 15000)
    {
        return QTest::qWaitFor(
            [&] {
                const QList<Nachricht> n = nachrichten();
                for (auto it = n.rbegin(); it != n.rend(); ++it) {
                    if (it->thema == thema)
                        return passt(it->inhalt);
                }
                return false;
            },
            ms);
    }
    qint64 jetzt() const { return m_uhr.elapsed(); }

private:
    bxklasse::Mqtt m_mqtt;
    std::mutex m_sperre;
    QList<Nachricht> m_nachrichten;
    QElapsedTimer m_uhr;
};

#pragma once

// A program on the control socket, for the tests: it connects through a
// real QLocalSocket, keeps every line it gets as a JSON object, and waits
// for replies and events on evidence (the lines themselves), never on time.

#include "tests/support/geduld.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <memory>

class Steuerclient_test {
public:
    Steuerclient_test()
    {
        QObject::connect(&socket, &QLocalSocket::readyRead, &socket, [this] { lesen(); });
    }

    // Connects and waits for the greeting (or the refusal that comes instead).
    bool verbinden(const QString &adresse, int grenze_ms = sim::geduld_ms)
    {
        socket.connectToServer(adresse);
        if (!socket.waitForConnected(grenze_ms))
            return false;
        return QTest::qWaitFor([this] { return !eingang.isEmpty(); }, grenze_ms);
    }

    void schicken(const QByteArray &zeile)
    {
        socket.write(zeile);
        socket.write("\n");
        socket.flush();
    }

    // Sends one line and returns the reply to it: the next line that is no event.
    QJsonObject anfrage(const QByteArray &zeile, int grenze_ms = sim::geduld_ms)
    {
        const qsizetype vorher = antworten;
        schicken(zeile);
        if (!QTest::qWaitFor([&] { return antworten > vorher; }, grenze_ms))
            return {};
        return antwort_nr(vorher);
    }

    // Waits for the next event of that name not taken yet and takes it.
    QJsonObject ereignis(const QString &name, int grenze_ms = sim::geduld_ms)
    {
        QJsonObject gefunden;
        (void)QTest::qWaitFor(
            [&] {
                for (qsizetype i = genommen; i < eingang.size(); ++i) {
                    if (eingang[i].value(QLatin1String("event")).toString() == name) {
                        gefunden = eingang[i];
                        genommen = i + 1;
                        return true;
                    }
                }
                return false;
            },
            grenze_ms);
        return gefunden;
    }

    int zahl(const QString &name) const
    {
        int n = 0;
        for (const QJsonObject &o : eingang)
            n += o.value(QLatin1String("event")).toString() == name;
        return n;
    }

    bool warte_auf_ende(int grenze_ms = sim::geduld_ms)
    {
        return QTest::qWaitFor([this] { return socket.state() == QLocalSocket::UnconnectedState; }, grenze_ms);
    }

    QLocalSocket socket;
    QList<QJsonObject> eingang;
    qsizetype antworten = 0;
    // Lines that were no JSON object: there must be none.
    int kaputt = 0;

private:
    void lesen()
    {
        m_rest += socket.readAll();
        qsizetype ende;
        while ((ende = m_rest.indexOf('\n')) >= 0) {
            const QJsonDocument d = QJsonDocument::fromJson(m_rest.left(ende));
            m_rest.remove(0, ende + 1);
            if (!d.isObject()) {
                ++kaputt;
                continue;
            }
            eingang.append(d.object());
            if (!d.object().contains(QLatin1String("event")))
                ++antworten;
        }
    }

    QJsonObject antwort_nr(qsizetype n) const
    {
        qsizetype k = 0;
        for (const QJsonObject &o : eingang) {
            if (o.contains(QLatin1String("event")))
                continue;
            if (k++ == n)
                return o;
        }
        return {};
    }

    QByteArray m_rest;
    qsizetype genommen = 0;
};

// Whether every field of `erwartet` is in `o` with the same value.
inline bool enthaelt(const QJsonObject &o, const QJsonObject &erwartet)
{
    for (auto it = erwartet.begin(); it != erwartet.end(); ++it)
        if (o.value(it.key()) != it.value())
            return false;
    return true;
}

// Whether the reply is an error with that code and a message.
inline bool passt_fehler(const QJsonObject &o, const char *code)
{
    return o.value(QLatin1String("ok")) == QJsonValue(false)
        && o.value(QLatin1String("error")).toString() == QLatin1String(code)
        && !o.value(QLatin1String("message")).toString().isEmpty();
}

inline QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// A script of the user's, in Python as the examples are: it sets a watchdog
// that fires when its connection ends, starts motor 1 in `richtung`, and
// then waits to be killed. True once it has done so.
inline bool skript_mit_wachhund(QProcess &skript, const QString &adresse, char richtung)
{
    const QString programm = QStringLiteral(R"(
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
f = s.makefile('rwb')
f.readline()
for line in (b'{"cmd":"watchdog","ms":0}\n', ('{"cmd":"motor","nr":1,"dir":"%s"}\n' % sys.argv[2]).encode()):
    f.write(line); f.flush(); f.readline()
print("bereit", flush=True)
time.sleep(60)
)");
    skript.start(QStringLiteral("python3"), {QStringLiteral("-c"), programm, adresse, QString(QLatin1Char(richtung))});
    if (!skript.waitForStarted())
        return false;
    return QTest::qWaitFor([&skript] { return skript.readAllStandardOutput().contains("bereit"); }, 10000);
}

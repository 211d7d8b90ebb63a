#include "bruecke/gegenstelle.h"

#include <QFile>
#include <QList>
#include <QTcpSocket>

#include <algorithm>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace bxbruecke {

namespace {

// The tables hold one line per socket of the whole machine: far below
// this even on a busy server, and procfs never blocks a read.
constexpr qint64 max_tabelle = qint64(16) * 1024 * 1024;

// "0100007F:2241": the address as the kernel keeps it, each 32-bit word
// printed in this machine's byte order, and the port.
bool adresse_lesen(const QByteArray &feld, QHostAddress *adresse, quint16 *port)
{
    const qsizetype doppelpunkt = feld.indexOf(':');
    if (doppelpunkt != 8 && doppelpunkt != 32)
        return false;
    bool ok = false;
    const uint p = feld.mid(doppelpunkt + 1).toUInt(&ok, 16);
    if (!ok || p > 0xFFFF || feld.size() != doppelpunkt + 5)
        return false;
    quint8 bytes[16] {};
    for (qsizetype w = 0; w < doppelpunkt / 8; ++w) {
        const quint32 wort = feld.mid(w * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + 4 * w, &wort, 4);
    }
    if (doppelpunkt == 8) {
        quint32 v4 = 0;
        for (int i = 0; i < 4; ++i)
            v4 = (v4 << 8) | bytes[i];
        adresse->setAddress(v4);
    } else {
        adresse->setAddress(bytes);
    }
    *port = quint16(p);
    return true;
}

bool gleich(const QHostAddress &a, const QHostAddress &b)
{
    // An IPv4 peer on an IPv6 socket is listed as ::ffff:a.b.c.d.
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

} // namespace

std::optional<uint> uid_in_tabelle(QByteArrayView tabelle, const QHostAddress &von, quint16 von_port,
                                   const QHostAddress &an, quint16 an_port)
{
    qsizetype anfang = tabelle.indexOf('\n');
    if (anfang < 0)
        return std::nullopt;
    while (++anfang < tabelle.size()) {
        qsizetype ende = tabelle.indexOf('\n', anfang);
        if (ende < 0)
            ende = tabelle.size();
        const QList<QByteArray> s = tabelle.sliced(anfang, ende - anfang).toByteArray().simplified().split(' ');
        anfang = ende;
        // sl, local, remote, state, queues, timer, retransmits, uid, …
        if (s.size() < 8)
            continue;
        QHostAddress lokal;
        QHostAddress fern;
        quint16 lport = 0;
        quint16 fport = 0;
        if (!adresse_lesen(s.at(1), &lokal, &lport) || !adresse_lesen(s.at(2), &fern, &fport))
            continue;
        if (lport != von_port || fport != an_port || !gleich(lokal, von) || !gleich(fern, an))
            continue;
        bool ok = false;
        const uint uid = s.at(7).toUInt(&ok);
        if (!ok)
            return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

std::optional<uint> peer_uid(const QTcpSocket &socket)
{
    const bool v6 = socket.localAddress().protocol() == QAbstractSocket::IPv6Protocol;
    QFile f(QString::fromLatin1(v6 ? "/proc/net/tcp6" : "/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray tabelle;
    while (tabelle.size() < max_tabelle) {
        const QByteArray stueck = f.read(std::min<qint64>(qint64(64) * 1024, max_tabelle - tabelle.size()));
        if (stueck.isEmpty())
            break;
        tabelle += stueck;
    }
    return uid_in_tabelle(tabelle, socket.peerAddress(), socket.peerPort(), socket.localAddress(), socket.localPort());
}

Uidsuche standard_uidsuche()
{
#ifdef Q_OS_LINUX
    return [](const QTcpSocket &s) { return peer_uid(s); };
#else
    return {};
#endif
}

uint eigene_uid()
{
#ifdef Q_OS_UNIX
    return uint(::geteuid());
#else
    return 0;
#endif
}

} // namespace bxbruecke

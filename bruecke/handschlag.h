#pragma once

// What the bridge's listener makes of an HTTP request before anything else
// sees it: the WebSocket's upgrade only for a Host that names this
// machine's loopback and port (a page that rebinds its own name to
// 127.0.0.1 still sends its own name) and an Origin on the allow-list; the
// extension's script for a plain GET; 403 for everything that fails a
// check. Pure functions only.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QStringList>

#include <optional>

namespace bxbruecke {

// A request's head, up to and with its empty line, at most this long.
constexpr qsizetype max_kopf = 8192;
// The extension's path, as the bridge serves it.
inline constexpr char skript_pfad[] = "/bautrix.js";

struct Kopf {
    QByteArray methode;
    QByteArray pfad;
    // Field names in lower case. A name that stands twice is kept as the
    // empty list's mark: `doppelt`.
    QHash<QByteArray, QByteArray> felder;
    QList<QByteArray> doppelt;

    std::optional<QByteArray> feld(const QByteArray &name) const;
};

// The head from the start of `roh` up to the first empty line, or none
// when it is no HTTP/1.1 request. Only called once the empty line is in.
std::optional<Kopf> kopf_lesen(QByteArrayView roh);

// Where the head ends (the index after its empty line), or -1.
qsizetype kopf_ende(QByteArrayView roh);

// The origins the bridge takes by default: the editor's web site, its
// desktop app, and pages served from this machine.
QStringList standard_herkuenfte();

// Whether `origin` matches one of `liste`. An entry is an origin, or one
// that ends in ":*" for any port of it ("http://localhost:*").
bool herkunft_erlaubt(QByteArrayView origin, const QStringList &liste);

// Whether `host` names the loopback at `port`: "127.0.0.1:PORT",
// "localhost:PORT" or "[::1]:PORT".
bool host_erlaubt(QByteArrayView host, quint16 port);

enum class Entscheidung {
    websocket,
    skript,
    // A CORS preflight for the script.
    vorab,
    verboten,
    nicht_gefunden,
};

Entscheidung entscheiden(const Kopf &kopf, quint16 port, const QStringList &herkuenfte);

// A whole HTTP response that closes the connection.
QByteArray http_antwort(int status, const QByteArray &text, const QByteArray &typ = "text/plain; charset=utf-8",
                        const QByteArray &inhalt = {}, const QList<QByteArray> &felder = {});

} // namespace bxbruecke

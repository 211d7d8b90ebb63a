#include "klasse/adresse.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bxklasse {

bool name_gueltig(const QString &name)
{
    static const QRegularExpression muster(QStringLiteral("^[A-Za-z0-9_-]{1,%1}$").arg(max_name));
    return muster.match(name).hasMatch();
}

bool station_gueltig(const QString &name)
{
    return name_gueltig(name) && name != QLatin1String("stopp");
}

bool ist_loopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress a(host);
    return !a.isNull() && a.isLoopback();
}

std::optional<Klassenadresse> adresse_lesen(const QString &url, QString *fehler)
{
    const auto nein = [fehler](const QString &text) {
        if (fehler)
            *fehler = text;
        return std::nullopt;
    };
    const QUrl u(url, QUrl::StrictMode);
    const QString form = QStringLiteral("mqtt[s]://[BENUTZER@]RECHNER[:PORT]/KLASSE");
    if (!u.isValid() || (u.scheme() != QLatin1String("mqtt") && u.scheme() != QLatin1String("mqtts"))
        || u.host().isEmpty())
        return nein(QStringLiteral("Die Adresse der Klasse hat die Form „%1“.").arg(form));
    if (!u.password().isEmpty())
        return nein(
            QStringLiteral("Das Passwort gehört nicht in die Adresse, sondern in eine Datei (--klasse-passwort)."));
    if (u.hasQuery() || u.hasFragment())
        return nein(QStringLiteral("Die Adresse der Klasse hat die Form „%1“.").arg(form));
    Klassenadresse a;
    a.tls = u.scheme() == QLatin1String("mqtts");
    a.benutzer = u.userName();
    a.host = u.host();
    a.port = u.port(a.tls ? port_mqtts : port_mqtt);
    a.klasse = u.path().mid(1);
    if (!name_gueltig(a.klasse))
        return nein(QStringLiteral("Der Name der Klasse („%1“) darf nur Buchstaben, Ziffern, - und _ enthalten, "
                                   "höchstens %2 Zeichen.")
                        .arg(a.klasse.left(max_name), QString::number(max_name)));
    if (a.benutzer.size() > 64 || a.benutzer.contains(QLatin1Char('\0')))
        return nein(QStringLiteral("Der Benutzername ist zu lang."));
    if (!a.tls && !ist_loopback(a.host))
        return nein(QStringLiteral("Zu einem anderen Rechner nur verschlüsselt: „mqtts://“ mit der CA-Datei des "
                                   "Brokers (--klasse-ca)."));
    return a;
}

QString stationsname_vorgabe()
{
    const QString name = QSysInfo::machineHostName().section(QLatin1Char('.'), 0, 0);
    return station_gueltig(name) ? name : QString();
}

std::optional<QByteArray> passwort_lesen(const QString &datei, QString *fehler)
{
    const auto nein = [fehler](const QString &text) {
        if (fehler)
            *fehler = text;
        return std::nullopt;
    };
    QByteArray inhalt;
#ifdef Q_OS_UNIX
    // Opened once and checked on what was opened, so that the file checked
    // is the file read.
    const int fd = ::open(QFile::encodeName(datei).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return nein(QStringLiteral("Die Passwortdatei „%1“ lässt sich nicht lesen.").arg(datei));
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nein(QStringLiteral("„%1“ ist keine Datei.").arg(datei));
    }
    if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        return nein(
            QStringLiteral("Die Passwortdatei „%1“ dürfen andere lesen; nur Sie dürfen es: chmod 600 %1").arg(datei));
    }
    inhalt.resize(max_passwort + 2);
    const ssize_t n = ::read(fd, inhalt.data(), std::size_t(inhalt.size()));
    ::close(fd);
    if (n < 0)
        return nein(QStringLiteral("Die Passwortdatei „%1“ lässt sich nicht lesen.").arg(datei));
    inhalt.resize(qsizetype(n));
#else
    QFile f(datei);
    if (!f.open(QIODevice::ReadOnly))
        return nein(QStringLiteral("Die Passwortdatei „%1“ lässt sich nicht lesen.").arg(datei));
    inhalt = f.read(max_passwort + 2);
#endif
    const qsizetype ende = inhalt.indexOf('\n');
    if (ende < 0 && inhalt.size() > max_passwort)
        return nein(QStringLiteral("Die Passwortdatei „%1“ hält mehr als ein Passwort von höchstens %2 Zeichen.")
                        .arg(datei, QString::number(max_passwort)));
    QByteArray passwort = ende < 0 ? inhalt : inhalt.left(ende);
    if (passwort.endsWith('\r'))
        passwort.chop(1);
    if (passwort.isEmpty() || passwort.contains('\0'))
        return nein(QStringLiteral("Die Passwortdatei „%1“ ist leer.").arg(datei));
    return passwort;
}

QString thema_klasse(const QString &klasse)
{
    return QStringLiteral("bautrix/%1").arg(klasse);
}

QString thema_station(const QString &klasse, const QString &station, const QString &was)
{
    return QStringLiteral("bautrix/%1/%2/%3").arg(klasse, station, was);
}

QString thema_klassenstopp(const QString &klasse)
{
    return QStringLiteral("bautrix/%1/stopp").arg(klasse);
}

} // namespace bxklasse

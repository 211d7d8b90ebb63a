/*
 * Builds the teacher's window: a big stop button, a scrollable grid of Kachel tiles and a status
 * line, fed by an Mqtt client that subscribes to every station's zustand topic of the class.
 * Messages arrive on the client's thread, where they are filtered by topic shape, station name and
 * size. QMetaObject::invokeMethod then hands them to zustand() on the window's thread, which
 * creates, updates or deletes tiles in m_kacheln and reflows the grid with anordnen(). Connection
 * changes take the same path to verbindung(). Every stop, whether from the button, F12 or a tile,
 * goes through stoppen().
 */
#include "lehrerpult/lehrerpult.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <random>

namespace bxlehrerpult {

using namespace bxklasse;

namespace {

// anordnen() places the i-th tile at row i/6 and column i%6; tile 13, for example, lands in row 2,
// column 1.
constexpr int spalten = 6;

QByteArray stopp_inhalt()
{
    // A compact {"von": absender} object, the form a station's stopp_von reads a sender from.
    return QJsonDocument(QJsonObject {{QLatin1String("von"), absender}}).toJson(QJsonDocument::Compact);
}

} // namespace

Kachel::Kachel(const QString &station, QWidget *parent)
    : QFrame(parent),
      m_station(station),
      m_name(new QLabel(station, this)),
      m_zustand(new QLabel(this)),
      m_motoren(new QLabel(this)),
      m_stopp(new QLabel(this)),
      m_knopf(new QPushButton(QStringLiteral("Stopp"), this))
{
    // The stylesheet in zeigen() selects by this name, so its background colours this frame only,
    // not the labels inside it.
    setObjectName(QStringLiteral("kachel_%1").arg(station));
    setFrameShape(QFrame::StyledPanel);
    setLineWidth(2);
    setMinimumSize(200, 120);
    // A few stations keep the tiles' size rather than fill the window.
    setMaximumHeight(150);
    QFont f = m_name->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    m_name->setFont(f);
    // Plain text, so text that comes from the broker is never read as rich text.
    for (QLabel *l : {m_motoren, m_stopp}) {
        l->setWordWrap(true);
        l->setTextFormat(Qt::PlainText);
    }
    m_name->setTextFormat(Qt::PlainText);
    m_knopf->setToolTip(QStringLiteral("Alle Motoren dieser Station aus"));
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(6, 4, 6, 4);
    l->setSpacing(2);
    auto *kopf = new QHBoxLayout;
    kopf->addWidget(m_name, 1);
    kopf->addWidget(m_knopf);
    l->addLayout(kopf);
    l->addWidget(m_zustand);
    l->addWidget(m_motoren);
    l->addWidget(m_stopp);
    l->addStretch(1);
    // The tile only signals its station; the window does the publishing.
    connect(m_knopf, &QPushButton::clicked, this, [this] { emit stoppen(m_station); });
    // Starts with the offline look until the first state arrives.
    zeigen({});
}

void Kachel::zeigen(const Stationszustand &z)
{
    QString farbe;
    // An unreadable state counts as offline: motors are cleared and the button is disabled below.
    if (!z.gueltig || !z.online) {
        m_zustand->setText(QStringLiteral("offline"));
        m_motoren->clear();
        farbe = QStringLiteral("#d0d0d0");
    } else {
        m_zustand->setText(z.verbunden ? QStringLiteral("online · verbunden")
                                       : QStringLiteral("online · nicht verbunden"));
        const QList<Motorzustand> laufen = z.laufende();
        QStringList teile;
        for (const Motorzustand &m : laufen)
            teile << motor_text(m);
        m_motoren->setText(teile.isEmpty() ? QStringLiteral("Alle Motoren aus") : teile.join(QStringLiteral(", ")));
        // One colour for a station with no motor running and another for one with any running.
        farbe = laufen.isEmpty() ? QStringLiteral("#e6f4e6") : QStringLiteral("#ffe0b0");
    }
    // With a valid time, the line reads e.g. "14:03:07 – " followed by the stop text; without one,
    // the stop text alone.
    if (z.gueltig && !z.stopp_text.isEmpty()) {
        const QString zeit
            = z.stopp_zeit.isValid() ? z.stopp_zeit.toLocalTime().toString(QStringLiteral("HH:mm:ss")) : QString();
        m_stopp->setText(zeit.isEmpty() ? z.stopp_text : QStringLiteral("%1 – %2").arg(zeit, z.stopp_text));
    } else {
        m_stopp->clear();
    }
    m_knopf->setEnabled(z.gueltig && z.online);
    setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(objectName(), farbe));
}

QString Kachel::text() const
{
    // The four labels, one per line.
    return QStringList {m_name->text(), m_zustand->text(), m_motoren->text(), m_stopp->text()}.join(QLatin1Char('\n'));
}

Lehrerpult::Lehrerpult(Vorgaben v, QWidget *parent)
    : QWidget(parent),
      m_vorgaben(std::move(v)),
      m_alle(new QPushButton(QStringLiteral("Alle Stationen stoppen (F12)"), this)),
      m_status(new QLabel(this)),
      m_flaeche(new QWidget),
      m_gitter(new QGridLayout(m_flaeche))
{
    setWindowTitle(QStringLiteral("Klasse %1 – bautrix-klasse").arg(m_vorgaben.adresse.klasse));
    m_alle->setObjectName(QStringLiteral("alle_stoppen"));
    m_alle->setMinimumHeight(64);
    QFont f = m_alle->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.6);
    m_alle->setFont(f);
    m_alle->setStyleSheet(QStringLiteral("QPushButton { background: #c00000; color: white; }"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    auto *rollen = new QScrollArea(this);
    rollen->setWidgetResizable(true);
    rollen->setWidget(m_flaeche);
    m_gitter->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    auto *l = new QVBoxLayout(this);
    l->addWidget(m_alle);
    l->addWidget(rollen, 1);
    l->addWidget(m_status);
    connect(m_alle, &QPushButton::clicked, this, [this] { stoppen(); });
    // F12 from anywhere in the program, as in the panel.
    auto *taste = new QShortcut(QKeySequence(Qt::Key_F12), this);
    // Application-wide, so F12 fires whichever window of the program has the focus.
    taste->setContext(Qt::ApplicationShortcut);
    connect(taste, &QShortcut::activated, this, [this] { stoppen(); });

    Mqtt::Vorgaben mv;
    mv.adresse = m_vorgaben.adresse;
    // Two windows of the same teacher must not throw each other off.
    std::random_device zufall;
    // A suffix from 0 to 999999, drawn anew for each window.
    mv.client_id = QStringLiteral("lehrerpult-%1").arg(zufall() % 1000000);
    mv.passwort = m_vorgaben.passwort;
    mv.ca_datei = m_vorgaben.ca_datei;
    // '+' matches exactly one level, so this covers the zustand topic of every station in the
    // class.
    mv.abos = QStringList {thema_station(m_vorgaben.adresse.klasse, QStringLiteral("+"), QStringLiteral("zustand"))};
    const QByteArray vorne = (thema_klasse(m_vorgaben.adresse.klasse) + QLatin1Char('/')).toUtf8();
    m_mqtt.bei_nachricht = [this, vorne](const QByteArray &thema, const QByteArray &inhalt, bool) {
        if (!thema.startsWith(vorne) || !thema.endsWith("/zustand"))
            return;
        // The station's name lies between the prefix and "/zustand" (8 characters); for the prefix
        // followed by "raum3/zustand", this gives "raum3".
        const QString station = QString::fromUtf8(thema.mid(vorne.size(), thema.size() - vorne.size() - 8));
        // Bad names and oversized states are dropped on the client's thread, before anything is
        // queued to the window.
        if (!station_gueltig(station) || inhalt.size() > max_zustand)
            return;
        // Queued to the window's thread, with copies of station and inhalt.
        QMetaObject::invokeMethod(this, [this, station, inhalt] { zustand(station, inhalt); });
    };
    m_mqtt.bei_verbindung = [this](Verbindung v) { QMetaObject::invokeMethod(this, [this, v] { verbindung(v); }); };
    // A failed start is shown in the status line, and the window still opens.
    if (QString fehler; !m_mqtt.starten(mv, &fehler))
        m_status->setText(fehler);
    resize(1366, 768);
}

Lehrerpult::~Lehrerpult()
{
    // Ends without a farewell, since the window publishes no state of its own.
    m_mqtt.beenden();
}

bool Lehrerpult::stoppen(const QString &station)
{
    // An empty station means the class's stop topic; otherwise the station's own stopp topic.
    const QString thema = station.isEmpty()
        ? thema_klassenstopp(m_vorgaben.adresse.klasse)
        : thema_station(m_vorgaben.adresse.klasse, station, QStringLiteral("stopp"));
    // QoS 1 and not retained, so the broker does not keep the stop for a station that connects
    // later.
    if (!m_mqtt.senden(thema, stopp_inhalt(), 1, false)) {
        m_status->setText(QStringLiteral("Stopp NICHT gesendet: keine Verbindung zum Broker. Bitte an den Stationen "
                                         "stoppen!"));
        m_status->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
        return false;
    }
    // A successful send clears the red style left by an earlier failure.
    m_status->setStyleSheet({});
    m_status->setText(station.isEmpty() ? QStringLiteral("Stopp an alle Stationen gesendet.")
                                        : QStringLiteral("Stopp an %1 gesendet.").arg(station));
    return true;
}

void Lehrerpult::verbindung(Verbindung v)
{
    m_status->setStyleSheet(v == Verbindung::verbunden ? QString() : QStringLiteral("color: #c00000;"));
    m_status->setText(verbindung_text(v));
}

void Lehrerpult::zustand(const QString &station, const QByteArray &inhalt)
{
    // An empty retained message removes the station's state.
    if (inhalt.isEmpty()) {
        // take() removes the tile from the map; the grid is reflowed only when a tile existed.
        if (Kachel *k = m_kacheln.take(station)) {
            delete k;
            anordnen();
        }
        return;
    }
    Kachel *k = m_kacheln.value(station);
    if (!k) {
        // New stations beyond max_stationen are ignored, while known ones still update.
        if (m_kacheln.size() >= max_stationen)
            return;
        k = new Kachel(station, m_flaeche);
        connect(k, &Kachel::stoppen, this, [this](const QString &s) { stoppen(s); });
        m_kacheln.insert(station, k);
        anordnen();
    }
    k->zeigen(zustand_lesen(inhalt));
}

void Lehrerpult::anordnen()
{
    int i = 0;
    // QMap iterates in key order, so each reflow re-adds every tile and keeps the grid in name
    // order after an insert or a removal.
    for (Kachel *k : std::as_const(m_kacheln)) {
        m_gitter->removeWidget(k);
        m_gitter->addWidget(k, i / spalten, i % spalten);
        k->show();
        ++i;
    }
    // Reports the number of tiles placed; main prints it.
    emit stationen_geaendert(i);
}

} // namespace bxlehrerpult

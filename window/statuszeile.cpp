#include "window/statuszeile.h"

#include "session/messung.h"
#include "session/spalten.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>

#include <algorithm>

namespace bxwindow {

Statuszeile::Statuszeile(QWidget *panel) : QLabel(panel), m_zahlen(new QLabel(panel))
{
    setObjectName(QStringLiteral("statuszeile"));
    m_zahlen->setObjectName(QStringLiteral("statuszeile_zahlen"));
    // Small text: the line reports, the controls above are what one uses.
    QFont klein = font();
    // The panel's font may be set in pixels or in points.
    if (klein.pixelSize() > 0)
        klein.setPixelSize(std::max(9, klein.pixelSize() * 9 / 10));
    else
        klein.setPointSizeF(klein.pointSizeF() * 0.9);
    setFont(klein);
    m_zahlen->setFont(klein);
    m_zahlen->hide();
    m_uhr.start();
    m_kurz.setSingleShot(true);
    m_kurz.setInterval(kurz_ms);
    connect(&m_kurz, &QTimer::timeout, this, &Statuszeile::hinweis_weg);
    m_takt.setInterval(1000);
    connect(&m_takt, &QTimer::timeout, this, &Statuszeile::zeigen);
    // Any click in the panel, whichever control takes it.
    qApp->installEventFilter(this);
    zeigen();
}

void Statuszeile::verbunden()
{
    m_verbunden = true;
    m_zyklen.clear();
    m_fehler = 0;
    m_takt.start();
    zeigen();
}

void Statuszeile::getrennt()
{
    m_verbunden = false;
    m_zyklen.clear();
    m_takt.stop();
    zeigen();
}

void Statuszeile::zyklus(const bxsession::Messung &m)
{
    m_zyklen.push_back(m_uhr.elapsed());
    for (int j = 0; j < bxsession::anz_eingaenge(m.anz_interfaces); ++j)
        m_fehler += !m.eingang_gueltig[std::size_t(j)];
    for (int k = 0; k < bxsession::anz_analog(m.anz_interfaces); ++k)
        m_fehler += !m.analog_gueltig[std::size_t(k)];
    zeigen();
}

int Statuszeile::zyklen_pro_sekunde()
{
    const qint64 jetzt = m_uhr.elapsed();
    while (!m_zyklen.empty() && m_zyklen.front() <= jetzt - 1000)
        m_zyklen.pop_front();
    return int(m_zyklen.size());
}

void Statuszeile::aufzeichnung(const QString &pfad)
{
    m_aufzeichnung = pfad;
    zeigen();
}

void Statuszeile::modell(const QString &name)
{
    m_modell = name;
    zeigen();
}

void Statuszeile::ablauf(const QString &text)
{
    m_ablauf = text;
    zeigen();
}

void Statuszeile::bruecke(const QString &code)
{
    m_bruecke = code;
    zeigen();
}

void Statuszeile::hinweis(const QString &text, bool wichtig)
{
    // One that needs attention is not pushed aside by one that does not.
    if (m_wichtig && !wichtig && !m_hinweis.isEmpty())
        return;
    m_hinweis = text;
    m_wichtig = wichtig;
    if (wichtig)
        m_kurz.stop();
    else
        m_kurz.start();
    zeigen();
}

void Statuszeile::hinweis_zuruecknehmen(const QString &text)
{
    if (!m_hinweis.isEmpty() && m_hinweis == text)
        hinweis_weg();
}

void Statuszeile::programme(int anzahl)
{
    m_programme = anzahl;
    zeigen();
}

void Statuszeile::zahlen_ort_setzen(const QRect &ort)
{
    m_zahlen->setGeometry(ort);
    m_zahlen->setVisible(!ort.isEmpty());
    zeigen();
}

QString Statuszeile::zahlen_text() const
{
    return m_zahlen->isVisible() ? m_zahlen->text() : (m_hinweis.isEmpty() ? text() : QString());
}

void Statuszeile::hinweis_weg()
{
    m_hinweis.clear();
    m_wichtig = false;
    m_kurz.stop();
    zeigen();
}

bool Statuszeile::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress && m_wichtig && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == window())
        hinweis_weg();
    return QLabel::eventFilter(watched, event);
}

void Statuszeile::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    zeigen();
}

void Statuszeile::zeigen()
{
    QStringList teile;
    // First: whoever pairs a browser needs it whole.
    if (!m_bruecke.isEmpty())
        teile << QStringLiteral("Brücke: Code %1").arg(m_bruecke);
    if (!m_ablauf.isEmpty())
        teile << m_ablauf;
    if (m_verbunden)
        teile << QStringLiteral("%1 Abfragen/s").arg(zyklen_pro_sekunde()) << QStringLiteral("%1 Fehler").arg(m_fehler);
    if (m_programme > 0)
        teile << (m_programme == 1 ? QStringLiteral("1 Programm") : QStringLiteral("%1 Programme").arg(m_programme));
    if (!m_modell.isEmpty())
        teile << QStringLiteral("Modell: %1").arg(m_modell);
    const QString zahlen = teile.join(QStringLiteral(" · "));
    // The mark beside the line says that a recording runs; the line's
    // little room goes to the figures, the tool tip names the file.
    if (!m_aufzeichnung.isEmpty())
        teile << QStringLiteral("Aufzeichnung: %1").arg(QFileInfo(m_aufzeichnung).fileName());
    const QString alles = teile.join(QStringLiteral(" · "));

    QString text = m_hinweis.isEmpty() ? zahlen : m_hinweis;
    QString ganz = m_hinweis.isEmpty() ? alles : m_hinweis;
    if (m_zahlen->isVisible()) {
        // Figures in their own place, the line for notices alone.
        text = m_hinweis;
        ganz = m_hinweis;
        m_zahlen->setToolTip(alles);
        m_zahlen->setText(m_zahlen->fontMetrics().elidedText(zahlen, Qt::ElideRight, m_zahlen->width()));
    }
    // Cut to its room; the tool tip has it whole.
    setToolTip(ganz);
    setText(fontMetrics().elidedText(text, Qt::ElideRight, width()));
}

} // namespace bxwindow

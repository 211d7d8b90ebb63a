#include "window/statuszeile.h"

#include "session/messung.h"
#include "session/spalten.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>

namespace bxwindow {

Statuszeile::Statuszeile(QWidget *panel) : QLabel(panel)
{
    setObjectName(QStringLiteral("statuszeile"));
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
    QString text = m_hinweis;
    QString ganz = m_hinweis;
    if (text.isEmpty()) {
        QStringList teile;
        // First: whoever pairs a browser needs it whole.
        if (!m_bruecke.isEmpty())
            teile << QStringLiteral("Brücke: Code %1").arg(m_bruecke);
        if (m_verbunden)
            teile << QStringLiteral("%1 Zyklen/s").arg(zyklen_pro_sekunde())
                  << QStringLiteral("%1 Fehler").arg(m_fehler);
        text = teile.join(QStringLiteral(" · "));
        // The mark beside the line says that a recording runs; the line's
        // little room goes to the figures, the tool tip names the file.
        if (!m_aufzeichnung.isEmpty())
            teile << QStringLiteral("Aufzeichnung: %1").arg(QFileInfo(m_aufzeichnung).fileName());
        ganz = teile.join(QStringLiteral(" · "));
    }
    // Cut to its room; the tool tip has it whole.
    setToolTip(ganz);
    setText(fontMetrics().elidedText(text, Qt::ElideRight, width()));
}

} // namespace bxwindow

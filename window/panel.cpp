// The panel of the main window: the motor groups and the input lamps, made
// on the first connection, and what they show.

#include "window/lampe.h"
#include "window/motorgruppe.h"
#include "window/namen.h"
#include "window/unit1.h"

#include "session/texte.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

#include <algorithm>

namespace bxwindow {

namespace {

const QColor rot(255, 0, 0);
const QColor gruen(0, 128, 0);
const QColor grau(128, 128, 128);

} // namespace

char richtung_zeichen(int index)
{
    switch (index) {
    case 1:
        return 'r';
    case 2:
        return 'l';
    default:
        return 'a';
    }
}

void TF_BXUSB::alle_motoren_aus(bxsession::Ursache wer)
{
    if (!verbunden || !m_sitzung)
        return;
    m_sitzung->alle_aus(wer);
    for (int i = 1; i <= 8; ++i)
        if (motoren[i]) {
            const QSignalBlocker still(motoren[i]);
            motoren[i]->setItemIndex(0);
        }
}

void TF_BXUSB::motor_verbinden(int nr)
{
    connect(motoren[nr], &Motorgruppe::itemIndexChanged, this, [this, nr](int index) {
        if (!m_sitzung)
            return;
        const auto richtung = bxsession::richtung_von(QLatin1Char(richtung_zeichen(index)));
        m_sitzung->richtung_setzen(nr, richtung.value_or(bxsession::Richtung::aus), {});
    });
}

void TF_BXUSB::panel_aufbauen(bool zwei)
{
    for (int n = 1; n <= 8; ++n) {
        if (motoren[n])
            continue;
        auto *m = new Motorgruppe(n, this);
        m->setGeometry(96 * n - 80, 72, 81, 73);
        m->show();
        motoren[n] = m;
        motor_verbinden(n);
    }
    if (!zwei) {
        for (int n = 5; n <= 8; ++n) {
            delete motoren[n];
            motoren[n] = nullptr;
        }
    }
    for (int n = 1; n <= 16; ++n) {
        if (lampen[n])
            continue;
        const int left = 40 * n + 10 + 60 * ((n - 1) / 8);
        auto *lampe = new Lampe(this);
        lampe->setObjectName(QStringLiteral("lampen%1").arg(n));
        lampe->setGeometry(left, 150, 20, 65);
        lampe->show();
        auto *text = new QLabel(QStringLiteral("E%1").arg(n), this);
        text->setGeometry(left + 3, 200, std::max(10, text->sizeHint().width()), text->sizeHint().height());
        text->show();
        lampen[n] = lampe;
        lampen_texte[n] = text;
    }
    if (!zwei) {
        for (int n = 9; n <= 16; ++n) {
            delete lampen[n];
            delete lampen_texte[n];
            lampen[n] = nullptr;
            lampen_texte[n] = nullptr;
        }
    }
    namen_zeigen();
}

void TF_BXUSB::namen_zeigen()
{
    if (!m_sitzung)
        return;
    const std::shared_ptr<const bxsession::Modell> modell = m_sitzung->modell();
    const bxsession::Riegelstand riegel = m_sitzung->riegel();
    for (int n = 1; n <= 8; ++n)
        if (motoren[n]) {
            QString tipp = motor_tipp(*modell, n);
            const auto &r = riegel[std::size_t(n)];
            if (r)
                tipp += (tipp.isEmpty() ? QString() : QStringLiteral("\n")) + bxsession::riegel_tipp(*r);
            motoren[n]->setToolTip(tipp);
            motoren[n]->gehalten_zeigen(r.has_value());
        }
    for (int n = 1; n <= 16; ++n)
        if (lampen[n]) {
            lampen[n]->setToolTip(eingang_tipp(*modell, n));
            lampen_texte[n]->setToolTip(eingang_tipp(*modell, n));
        }
    QLineEdit *const felder[] = {e_ex, e_ey, e_ez, e_et};
    for (int k = 0; k < 4; ++k)
        felder[k]->setToolTip(analog_tipp(*modell, k, std::nullopt));
}

bool TF_BXUSB::event(QEvent *event)
{
    // A lamp lets the mouse through to the window (its free area's menu),
    // so the window shows the lamp's tip.
    if (event->type() == QEvent::ToolTip) {
        const auto *hilfe = static_cast<QHelpEvent *>(event);
        for (const Lampe *lampe : lampen)
            if (lampe && lampe->isVisible() && !lampe->toolTip().isEmpty()
                && lampe->geometry().contains(hilfe->pos())) {
                QToolTip::showText(hilfe->globalPos(), lampe->toolTip(), this, lampe->geometry());
                return true;
            }
    }
    return QWidget::event(event);
}

void TF_BXUSB::zweites_panel_zeigen(bool zeigen)
{
    for (int n = 5; n <= 8; ++n)
        if (motoren[n])
            motoren[n]->setVisible(zeigen);
    for (int n = 9; n <= 16; ++n) {
        if (lampen[n]) {
            lampen[n]->setVisible(zeigen);
            lampen_texte[n]->setVisible(zeigen);
        }
    }
}

void TF_BXUSB::eingaenge_zeigen(int n, const bxsession::Messung *m)
{
    for (int j = 1; j <= 8 * n && j <= 16; ++j)
        if (lampen[j])
            lampen[j]->setFarbe(!m ? grau : m->rot[std::size_t(j - 1)] ? rot : gruen);
    QLineEdit *const felder[] = {e_ex, e_ey, e_ez, e_et};
    const std::shared_ptr<const bxsession::Modell> modell = m_sitzung ? m_sitzung->modell() : nullptr;
    for (int k = 0; k < 2 * n && k < 4; ++k) {
        felder[k]->setText(m ? QString::number(m->analog[std::size_t(k)]) : QStringLiteral("---"));
        if (modell) {
            std::optional<int> roh;
            if (m && m->analog_gueltig[std::size_t(k)])
                roh = int(m->analog[std::size_t(k)]);
            felder[k]->setToolTip(analog_tipp(*modell, k, roh));
        }
    }
}

void TF_BXUSB::gruppen_auf_aus()
{
    for (int i = 1; i <= 4 * m_anz && i <= 8; ++i)
        if (motoren[i])
            motoren[i]->setItemIndex(0);
}

void TF_BXUSB::gruppen_freigeben(bool frei)
{
    for (Motorgruppe *m : motoren)
        if (m)
            m->setEnabled(frei);
}

void TF_BXUSB::richtung_gemeldet(int nr, bxsession::Richtung richtung, quint64 folge)
{
    // Whoever changed it (a group, a script), the group shows it; a report
    // overtaken by a newer one on its way here shows nothing.
    if (nr < 1 || nr > 8 || folge <= m_richtung_folge[std::size_t(nr)])
        return;
    m_richtung_folge[std::size_t(nr)] = folge;
    if (!verbunden || !motoren[std::size_t(nr)])
        return;
    const int index = richtung == bxsession::Richtung::rechts ? 1 : richtung == bxsession::Richtung::links ? 2 : 0;
    const QSignalBlocker still(motoren[std::size_t(nr)]);
    motoren[std::size_t(nr)]->setItemIndex(index);
}

} // namespace bxwindow

#include "window/motorgruppe.h"

#include <QButtonGroup>
#include <QRadioButton>

namespace bxwindow {

Motorgruppe::Motorgruppe(int nr, QWidget *parent)
    : QGroupBox(QStringLiteral("Motor %1").arg(nr), parent), m_nr(nr), m_knoepfe(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("motoren%1").arg(nr));
    const QStringList texte {QStringLiteral("aus"), QStringLiteral("rechts"), QStringLiteral("links")};
    for (int i = 0; i < texte.size(); ++i) {
        auto *knopf = new QRadioButton(texte[i], this);
        knopf->setGeometry(8, 15 + 18 * i, 70, 17);
        m_knoepfe->addButton(knopf, i);
    }
    setItemIndex(0);
    connect(m_knoepfe, &QButtonGroup::idToggled, this, [this](int id, bool an) {
        if (an)
            emit itemIndexChanged(id);
    });
}

int Motorgruppe::itemIndex() const
{
    return m_knoepfe->checkedId();
}

void Motorgruppe::setItemIndex(int index)
{
    if (auto *knopf = m_knoepfe->button(index))
        knopf->setChecked(true);
}

void Motorgruppe::gehalten_zeigen(bool gehalten)
{
    // Small beside the number; the tool tip says why and what frees it.
    setTitle(gehalten ? QStringLiteral("Motor %1 \u25A0").arg(m_nr) : QStringLiteral("Motor %1").arg(m_nr));
}

} // namespace bxwindow

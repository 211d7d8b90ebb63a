#include "window/steuerelemente.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace bxwindow {

QFont fensterschrift()
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(11);
    if (QFontInfo(f).family() != f.family())
        f.setStretch(88);
    return f;
}

namespace {

// The width a control's text needs, by the style's own measure.
int benoetigte_breite(const QWidget *w)
{
    const QFontMetrics fm(w->font());
    if (const auto *b = qobject_cast<const QPushButton *>(w))
        return fm.horizontalAdvance(b->text()) + 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w)
            + 2;
    if (const auto *c = qobject_cast<const QCheckBox *>(w))
        return c->sizeHint().width();
    if (const auto *l = qobject_cast<const QLabel *>(w))
        return fm.horizontalAdvance(l->text());
    return 0;
}

} // namespace

void einpassen(QWidget *w, int breite)
{
    QFont f = w->font();
    while (benoetigte_breite(w) > breite && f.pixelSize() > 8) {
        f.setPixelSize(f.pixelSize() - 1);
        w->setFont(f);
    }
}

QLabel *beschriftung(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height,
                     int schrifthoehe)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    if (schrifthoehe) {
        QFont f = l->font();
        f.setPixelSize(schrifthoehe);
        l->setFont(f);
    }
    // A label sizes itself to its text; it never gets smaller than its box.
    l->setGeometry(left, top, std::max(width, l->sizeHint().width()), std::max(height, l->sizeHint().height()));
    return l;
}

QLineEdit *anzeige(QWidget *parent, const char *name, int left, int top)
{
    auto *e = new QLineEdit(QStringLiteral("---"), parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setGeometry(left, top, 41, 21);
    return e;
}

Portfeld *portfeld(QWidget *parent, const char *name, int left, int value)
{
    auto *s = new Portfeld(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(1, 9);
    s->setValue(value);
    s->setGeometry(left, 29, 41, 22);
    return s;
}

QPushButton *knopf(QWidget *parent, const char *name, const QString &text, int left)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 32, 75, 25);
    b->setAutoDefault(false);
    einpassen(b, b->width());
    return b;
}

} // namespace bxwindow

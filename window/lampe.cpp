#include "window/lampe.h"

#include <QPainter>

#include <algorithm>

namespace bxwindow {

Lampe::Lampe(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Lampe::setFarbe(const QColor &farbe)
{
    if (farbe == m_farbe)
        return;
    m_farbe = farbe;
    update();
}

void Lampe::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(m_farbe);
    const int d = std::min(width(), height());
    // Half a pixel in, so the 1 px outline lies wholly inside the box.
    const QRectF kreis((width() - d) / 2.0 + 0.5, (height() - d) / 2.0 + 0.5, d - 1, d - 1);
    p.drawEllipse(kreis);
}

} // namespace bxwindow

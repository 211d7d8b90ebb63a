#pragma once

#include <QColor>
#include <QWidget>

namespace bxwindow {

// An input lamp: the largest circle that fits its box, centred, filled with
// the lamp's colour and outlined in black, 1 px wide.
class Lampe : public QWidget {
    Q_OBJECT
public:
    explicit Lampe(QWidget *parent = nullptr);

    QColor farbe() const { return m_farbe; }
    void setFarbe(const QColor &farbe);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_farbe {255, 0, 0};
};

} // namespace bxwindow

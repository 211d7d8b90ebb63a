#pragma once

#include <QGroupBox>

class QButtonGroup;

namespace bxwindow {

// A motor's radio group: "aus", "rechts", "links", by item index 0, 1, 2.
class Motorgruppe : public QGroupBox {
    Q_OBJECT
public:
    Motorgruppe(int nr, QWidget *parent);

    // The selected item, or -1 when none is.
    int itemIndex() const;
    void setItemIndex(int index);
    // Marks the group while a stop holds the motor against programs.
    void gehalten_zeigen(bool gehalten);

signals:
    // The selection changed, by the user or by setItemIndex().
    void itemIndexChanged(int index);

private:
    int m_nr;
    QButtonGroup *m_knoepfe;
};

} // namespace bxwindow

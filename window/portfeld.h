#pragma once

// The port number fields and what their tool tip says of the ports.

#include <QSpinBox>
#include <QString>

namespace bxwindow {

// A port number field. Any number may be typed; empty text or text that is
// no number reads as 1, and the value comes into 1..9 when the field loses
// the focus.
class Portfeld : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
    // What the field holds as a port number right now.
    int portnummer() const;

protected:
    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &text) const override;
};

// A port field's tool tip: COM<pnr>'s device and what the system says of
// it, then the serial ports there are now and the number that reaches each.
QString port_beschreibung(int pnr);

} // namespace bxwindow

#pragma once

// The window's fixed controls as the panel's layout wants them: the classic
// face and sizes, and texts that fit their boxes whatever font the system
// has.

#include "window/portfeld.h"

#include <QFont>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace bxwindow {

// The panel's face: the classic font where the system has it, otherwise a
// sans-serif narrowed towards its widths, so the fixed layout still holds.
QFont fensterschrift();
// Shrinks a control's font until its text fits the width it has; where the
// classic font exists this never changes anything.
void einpassen(QWidget *w, int breite);
// A label at its place, never smaller than its box; schrifthoehe in pixels,
// 0 for the window's.
QLabel *beschriftung(QWidget *parent, const char *name, const QString &text, int left, int top, int width, int height,
                     int schrifthoehe = 0);
// A read-only field showing "---".
QLineEdit *anzeige(QWidget *parent, const char *name, int left, int top);
Portfeld *portfeld(QWidget *parent, const char *name, int left, int value);
QPushButton *knopf(QWidget *parent, const char *name, const QString &text, int left);

} // namespace bxwindow

#pragma once

// Where the panel's other windows open: beside it, inside the screen's
// free area (a taskbar excluded), never over its stop button and lamps.

#include <QRect>
#include <QSize>

class QWidget;

namespace bxwindow {

// A window of `groesse` (at least `kleinste`), frame included, beside
// `neben` on `bildschirm`: on the side with room, narrowed to it; below
// when neither side has room; over the lower part of `neben` only when the
// screen has room for neither.
QRect platz_neben(const QRect &neben, const QSize &groesse, const QSize &kleinste, const QRect &bildschirm);

// Moves and sizes `fenster` (not shown yet, or shown for the first time)
// beside `panel` on the panel's screen. When neither side has room for
// `kleinste` but the screen is wide enough for both, the panel moves
// towards the screen's edge as far as it takes, whole on the screen: what
// it shows stays in sight. Frames are taken as wide as the panel's, which
// a window has only once it is shown.
void neben_legen(QWidget *fenster, QWidget *panel, const QSize &groesse, const QSize &kleinste);

} // namespace bxwindow

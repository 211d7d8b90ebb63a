#include "window/stopptaste.h"

#include <QApplication>
#include <QKeyEvent>

namespace bxwindow {

Stopptaste::Stopptaste(Qt::Key taste, std::function<void()> aus, QObject *parent)
    : QObject(parent), m_taste(taste), m_aus(std::move(aus))
{
    qApp->installEventFilter(this);
}

bool Stopptaste::eventFilter(QObject *watched, QEvent *event)
{
    // Only key events sent to widgets: the window system's events for the
    // same press (to a QWindow) must not count it twice.
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) && watched->isWidgetType()) {
        const auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == m_taste && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // The override is only claimed, so that no shortcut takes the
            // key; the press that follows switches off.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            m_aus();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace bxwindow

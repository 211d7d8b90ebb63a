#pragma once

// The key for every motor off, wherever the program has the keyboard: the
// panel, the chart, a box or a file dialog of the program, modal or not.
// A shortcut belongs to one window and a modal dialog's event loop keeps
// it from its window, so the key is caught on its way to any widget. The
// manual's F1 (werkzeuge.h) is caught the same way, by a filter of its own.

#include <QObject>

#include <functional>

namespace bxwindow {

class Stopptaste : public QObject {
public:
    // Watches the whole application until destroyed; `aus` is called on
    // each press of `taste` (repeats too: each one is another "off").
    Stopptaste(Qt::Key taste, std::function<void()> aus, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::Key m_taste;
    std::function<void()> m_aus;
};

} // namespace bxwindow

#pragma once

// Closes every modal message box as soon as it shows and keeps what it said,
// so a test can check the boxes a handler raised without a human present.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <algorithm>

struct ShownBox {
    QString title;
    QString text;
    QString informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
};

class BoxWatcher : public QObject {
public:
    BoxWatcher()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &BoxWatcher::look);
        m_timer.start();
    }

    QList<ShownBox> boxes;

private:
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        ShownBox seen {box->windowTitle(), box->text(), box->informativeText(), box->icon(), {}};
        for (QAbstractButton *b : box->buttons())
            seen.buttons.append(b->text());
        boxes.append(seen);
        box->buttons().value(0) ? box->buttons().value(0)->click() : box->reject();
    }

    QTimer m_timer;
};

// Measures the longest stretch during which the event loop handled nothing.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] { longest = std::max(longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longest = 0;

private:
    QTimer m_timer;
    QElapsedTimer m_since;
};

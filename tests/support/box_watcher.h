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
#include <cinttypes>
#include <cstdint>
#include <cstdio>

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

// Measures the longest stretch during which the event loop handled nothing,
// in ms. Time the thread spent waiting for a processor (a loaded machine)
// is not the program's and does not count.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const std::int64_t gewartet = eigene_wartezeit_ns();
            const qint64 lang = m_since.restart() - qint64((gewartet - m_gewartet) / 1000000);
            m_gewartet = gewartet;
            longest = std::max(longest, lang);
        });
        m_gewartet = eigene_wartezeit_ns();
        m_since.start();
        m_timer.start();
    }
    qint64 longest = 0;

private:
    // This thread's time so far in the system's run queue, in ns (the second
    // field of its schedstat); 0 where the system does not say.
    static std::int64_t eigene_wartezeit_ns()
    {
        std::int64_t lief = 0, wartete = 0;
        if (std::FILE *f = std::fopen("/proc/thread-self/schedstat", "re")) {
            if (std::fscanf(f, "%" SCNd64 " %" SCNd64, &lief, &wartete) != 2)
                wartete = 0;
            std::fclose(f);
        }
        return wartete;
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    std::int64_t m_gewartet = 0;
};

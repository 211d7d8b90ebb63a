#pragma once

// The user's manual in a window of its own, from the text built into the
// program: it needs no network, no browser and no installed files. It is
// no dialog, so the panel, its button "Alle Motoren aus" and F12 stay in
// reach while it is open.

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace bxwindow {

class Anleitungsfenster : public QWidget {
    Q_OBJECT
public:
    explicit Anleitungsfenster(QWidget *parent = nullptr);

    QTextBrowser *text() const { return m_text; }

    // The manual's Markdown source as built in.
    static QString quelltext();
    static constexpr const char *ressource = ":/anleitung/anleitung.md";

private:
    QTextBrowser *m_text;
};

} // namespace bxwindow

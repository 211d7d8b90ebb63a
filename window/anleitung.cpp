#include "window/anleitung.h"

#include <QFile>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace bxwindow {

Anleitungsfenster::Anleitungsfenster(QWidget *parent) : QWidget(parent, Qt::Window), m_text(new QTextBrowser(this))
{
    setObjectName(QStringLiteral("anleitung"));
    setWindowTitle(QStringLiteral("Anleitung – Bautrix USB"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    // Links to the web or to man pages are shown as text, never followed:
    // the window stays the manual, offline.
    m_text->setOpenLinks(false);
    m_text->document()->setDocumentMargin(12);
    m_text->setMarkdown(quelltext());
    resize(660, 620);
}

QString Anleitungsfenster::quelltext()
{
    QFile datei(QString::fromLatin1(ressource));
    if (!datei.open(QIODevice::ReadOnly))
        return QStringLiteral("# Anleitung\n\nDie Anleitung fehlt in diesem Programm.");
    return QString::fromUtf8(datei.readAll());
}

} // namespace bxwindow

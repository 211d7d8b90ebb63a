#pragma once

// Writes workbooks from recordings on a thread of its own, one after the
// other, so that neither the window nor the session waits for a long
// recording's workbook; each one's end is reported back on the owner's
// thread.

#include "record/arbeitsmappe.h"

#include <QObject>
#include <QString>

#include <memory>

class Mappenschreiber : public QObject {
    Q_OBJECT
public:
    explicit Mappenschreiber(QObject *parent = nullptr);
    // Waits for the workbook being written: it ends with its file.
    ~Mappenschreiber() override;

    void schreiben(const QString &csv, const QString &xlsx, const arbeitsmappe::Angaben &angaben);
    bool beschaeftigt() const;

signals:
    // One workbook is written (fehler empty) or could not be.
    void fertig(const QString &xlsx, const QString &fehler);

private:
    struct Faden;
    std::unique_ptr<Faden> m_faden;
};

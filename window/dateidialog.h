#pragma once

// The file dialogs of the chart and the recording. Qt's own dialog, not the
// platform's, with icons taken from names only: the stock icon provider
// reads a file's first bytes to guess its type, and in /proc or /sys a read
// can block for good (/proc/kmsg waits for the next kernel message), which
// would freeze the window's thread behind the dialog.

#include <QAbstractFileIconProvider>
#include <QString>

class QFileDialog;
class QWidget;

namespace bxwindow {

class Namensicons : public QAbstractFileIconProvider {
public:
    Namensicons();
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;
};

// A dialog to save to a file, set up as above, with `vorschlag` (a path)
// preselected and `endung` (without the dot) added to a name without one.
// The dialog asks before it replaces a file.
QFileDialog *speichern_dialog(QWidget *parent, const QString &titel, const QString &vorschlag, const QString &filter,
                              const QString &endung);

// Runs that dialog; the chosen path, or an empty string. With `typ`, the
// file type chosen in it, as `filter` names it. With `option`, the dialog
// has a check box of that text below its fields, set as *option_an is and
// read back into it when a file is chosen.
QString speichern_fragen_dialog(QWidget *parent, const QString &titel, const QString &vorschlag, const QString &filter,
                                const QString &endung, QString *typ = nullptr, const QString &option = {},
                                bool *option_an = nullptr);

// A dialog to open an existing file, set up as above, in `ordner`; the
// chosen path, or an empty string.
QString oeffnen_fragen_dialog(QWidget *parent, const QString &titel, const QString &ordner, const QString &filter);

// The one folder the program's file dialogs start in: the one a file was
// last chosen in, else the user's documents folder, else the home folder.
QString ablage_ordner();

// `pfad` with `.endung` added when its file name has no suffix.
QString mit_endung(const QString &pfad, const QString &endung);

} // namespace bxwindow

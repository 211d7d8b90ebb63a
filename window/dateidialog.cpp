#include "window/dateidialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QStandardPaths>
#include <QStyle>

namespace bxwindow {

namespace {

// The words Qt's stock provider uses, in Qt's own translation.
QString uebersetzt(const char *text)
{
    return QCoreApplication::translate("QAbstractFileIconProvider", text);
}

} // namespace

Namensicons::Namensicons()
{
    // A folder's own icon would be read from a file inside it.
    setOptions(DontUseCustomDirectoryIcons);
}

QIcon Namensicons::icon(IconType type) const
{
    QStyle *s = QApplication::style();
    switch (type) {
    case Computer:
        return s->standardIcon(QStyle::SP_ComputerIcon);
    case Desktop:
        return s->standardIcon(QStyle::SP_DesktopIcon);
    case Trashcan:
        return s->standardIcon(QStyle::SP_TrashIcon);
    case Network:
        return s->standardIcon(QStyle::SP_DriveNetIcon);
    case Drive:
        return s->standardIcon(QStyle::SP_DriveHDIcon);
    case Folder:
        return s->standardIcon(QStyle::SP_DirIcon);
    case File:
        break;
    }
    return s->standardIcon(QStyle::SP_FileIcon);
}

QIcon Namensicons::icon(const QFileInfo &info) const
{
    // What the directory listing already knows (stat), never the content.
    if (info.isRoot())
        return icon(Drive);
    if (info.isDir())
        return icon(Folder);
    if (info.isSymLink())
        return QApplication::style()->standardIcon(QStyle::SP_FileLinkIcon);
    return icon(File);
}

QString Namensicons::type(const QFileInfo &info) const
{
    if (info.isRoot())
        return uebersetzt("Drive");
    if (info.isDir())
        return uebersetzt("Folder");
    if (info.isSymLink())
        return uebersetzt("Shortcut");
    const QString endung = info.suffix();
    return endung.isEmpty() ? uebersetzt("File") : uebersetzt("%1 File").arg(endung);
}

QString mit_endung(const QString &pfad, const QString &endung)
{
    if (pfad.isEmpty() || !QFileInfo(pfad).suffix().isEmpty())
        return pfad;
    return pfad + QLatin1Char('.') + endung;
}

QFileDialog *speichern_dialog(QWidget *parent, const QString &titel, const QString &vorschlag, const QString &filter,
                              const QString &endung)
{
    auto *dialog = new QFileDialog(parent, titel);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // Owned by the dialog, so it lives exactly as long as the model using it.
    auto *icons = new Namensicons;
    dialog->setIconProvider(icons);
    QObject::connect(dialog, &QObject::destroyed, [icons] { delete icons; });
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(filter);
    // The dialog adds the suffix before it asks about replacing, so it asks
    // about the file that is then written.
    dialog->setDefaultSuffix(endung);
    const QFileInfo info(vorschlag);
    dialog->setDirectory(info.absolutePath());
    dialog->selectFile(info.fileName());
    return dialog;
}

namespace {

QString &zuletzt()
{
    static QString ordner;
    return ordner;
}

void merken(const QString &pfad)
{
    if (!pfad.isEmpty())
        zuletzt() = QFileInfo(pfad).absolutePath();
}

} // namespace

QString ablage_ordner()
{
    if (!zuletzt().isEmpty() && QFileInfo(zuletzt()).isDir())
        return zuletzt();
    QString dokumente = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!dokumente.isEmpty() && QFileInfo(dokumente).isDir())
        return dokumente;
    return QDir::homePath();
}

QString speichern_fragen_dialog(QWidget *parent, const QString &titel, const QString &vorschlag, const QString &filter,
                                const QString &endung, QString *typ, const QString &option, bool *option_an)
{
    QFileDialog *dialog = speichern_dialog(parent, titel, vorschlag, filter, endung);
    QCheckBox *box = nullptr;
    if (!option.isEmpty() && option_an) {
        box = new QCheckBox(option, dialog);
        box->setObjectName(QStringLiteral("option"));
        box->setChecked(*option_an);
        // Qt's own dialog lays its fields out in a grid: one row more.
        if (auto *gitter = qobject_cast<QGridLayout *>(dialog->layout()))
            gitter->addWidget(box, gitter->rowCount(), 0, 1, gitter->columnCount());
        else
            dialog->layout()->addWidget(box);
    }
    QString pfad;
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        pfad = mit_endung(dialog->selectedFiles().constFirst(), endung);
        if (typ)
            *typ = dialog->selectedNameFilter();
        if (box)
            *option_an = box->isChecked();
    }
    delete dialog;
    merken(pfad);
    return pfad;
}

QString oeffnen_fragen_dialog(QWidget *parent, const QString &titel, const QString &ordner, const QString &filter)
{
    // Made first, so that it outlives the dialog's model.
    Namensicons icons;
    QFileDialog dialog(parent, titel);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    dialog.setDirectory(ordner);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    merken(dialog.selectedFiles().constFirst());
    return dialog.selectedFiles().constFirst();
}

} // namespace bxwindow

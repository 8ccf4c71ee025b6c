#include "editors/presetsavedialog.h"

#include "editors/presetfile.h"

#include <QFileInfo>
#include <QMessageBox>

PresetSaveDialog::PresetSaveDialog(QWidget *parent, const QString &caption,
                                   const QString &directory, const QString &filter,
                                   const QString &extension)
    : QFileDialog(parent, caption, directory, filter), extension_(extension)
{
    setAcceptMode(AcceptSave);
    setFileMode(AnyFile);
    setDefaultSuffix(extension);
}

QString PresetSaveDialog::getSaveFileName(QWidget *parent, const QString &caption,
                                          const QString &directory, const QString &filter,
                                          const QString &extension)
{
    PresetSaveDialog dialog(parent, caption, directory, filter, extension);
    if (dialog.exec() != Accepted)
        return QString();
    if (!dialog.chosen_.isEmpty())
        return dialog.chosen_;
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : PresetFile::withExtension(files.constFirst(), extension);
}

void PresetSaveDialog::accept()
{
    // The default suffix completes a name without any suffix, and the base class asks
    // about that name. A name with another suffix ("a.GWPRESET") gains the extension
    // here, and the question is asked of the name that will be written. A folder's name
    // opens the folder, as in any save dialog.
    chosen_.clear();
    const QStringList files = selectedFiles();
    if (files.isEmpty() || QFileInfo(files.constFirst()).isDir()) {
        QFileDialog::accept();
        return;
    }
    const QString named = PresetFile::withExtension(files.constFirst(), extension_);
    if (named == files.constFirst()) {
        QFileDialog::accept();
        return;
    }
    const QFileInfo target(named);
    if (target.isDir())
        return;
    if (target.exists()
        && QMessageBox::warning(this, windowTitle(),
                                tr("%1 already exists.\nDo you want to replace it?")
                                    .arg(target.fileName()),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    chosen_ = named;
    QDialog::accept();
}

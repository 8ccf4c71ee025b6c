#pragma once

#include <QFileDialog>

// The save dialog of the editors' presets. The name it accepts already carries the
// preset extension (appended as PresetFile::withExtension does), so its question
// whether to replace an existing file is asked of the file that will be written. Qt's
// own dialog, never the platform's: only this one lets the name be completed before
// that question.
class PresetSaveDialog : public QFileDialog
{
    Q_OBJECT

public:
    PresetSaveDialog(QWidget *parent, const QString &caption, const QString &directory,
                     const QString &filter, const QString &extension);

    // Runs the dialog modally; the chosen name with its extension, or empty.
    static QString getSaveFileName(QWidget *parent, const QString &caption,
                                   const QString &directory, const QString &filter,
                                   const QString &extension);

public slots:
    void accept() override;

private:
    QString extension_;
    // The name accepted with the extension this dialog appended; empty when the base
    // class accepted the name.
    QString chosen_;
};

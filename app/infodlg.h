#pragma once

#include "engine/trackinfo.h"

#include <QDialog>
#include <QString>
#include <QVector>

#include <cstdint>

class Ui_InfoDlg;

// The "Inspector": the file's path and size and the main facts of the chosen audio track
// and of the first video track. Every value the file does not give reads "N/A".
// GUI thread only.
class InfoDlg : public QDialog
{
    Q_OBJECT

public:
    explicit InfoDlg(QWidget *parent = nullptr);
    ~InfoDlg() override;

    // `tracks` as the processor lists them; `audioTrack` a list index, -1 for none. The
    // file's size is read from the file system now.
    void setInfo(const QVector<TrackInfo> &tracks, int audioTrack, const QString &path);

    // "512.0 bytes", "1.5 KB", ... "TB"; sizes of 1024 TB and more stay in TB.
    static QString formatSize(uint64_t bytes);
    // A sample rate in kHz, general format with 6 significant digits: "44.1 kHz", "48 kHz".
    static QString formatRate(int hz);

private slots:
    void on_buttonClose_clicked();

private:
    Ui_InfoDlg *ui;
};

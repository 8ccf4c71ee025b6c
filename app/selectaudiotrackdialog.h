#pragma once

#include "engine/trackinfo.h"

#include <QDialog>
#include <QVector>

class QTableWidgetItem;
class Ui_SelectAudioTrackDialog;

// Lets the user pick the audio track of a file that holds several: one row per audio
// record ("1", "2", ... with language, rate, channels and bits), the first row selected.
// The answer is the record's index in the track list, not its number among the audio
// tracks. OK is disabled while no row is selected, so an accepted dialog always names an
// audio record. GUI thread only.
class SelectAudioTrackDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SelectAudioTrackDialog(QWidget *parent = nullptr);
    ~SelectAudioTrackDialog() override;

    void setTracks(const QVector<TrackInfo> &tracks);
    // The list index of the selected row's record; -1 when no row is selected.
    int selectedTrack() const;

private slots:
    void on_tableChannels_itemDoubleClicked(QTableWidgetItem *item);
    void updateOk();

private:
    Ui_SelectAudioTrackDialog *ui;
};

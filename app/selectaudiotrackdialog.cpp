/*
 * Fills a five-column table with one row per audio record of a track list and reports which record
 * the user chose. setTracks counts the audio records to size the table, then writes each row and
 * stores the record's list index as the type of the row's first item; selectedTrack reads that
 * index back from the first selected row. updateOk runs once at construction and on every
 * selection change, so OK follows whether a row is selected, and a double-click accepts only under
 * the same condition.
 */
#include "app/selectaudiotrackdialog.h"

#include "ui_selectaudiotrackdialog.h"

#include <QHeaderView>
#include <QPushButton>

SelectAudioTrackDialog::SelectAudioTrackDialog(QWidget *parent)
    : QDialog(parent), ui(new Ui_SelectAudioTrackDialog)
{
    ui->setupUi(this);
    // Pixel widths of the number, language, rate, channels and bits columns, in that order.
    const int widths[] = {30, 90, 80, 80, 80};
    // The style's minimum section size would widen the narrow first column.
    ui->tableChannels->horizontalHeader()->setMinimumSectionSize(widths[0]);
    for (int c = 0; c < 5; ++c)
        ui->tableChannels->setColumnWidth(c, widths[c]);
    connect(ui->tableChannels->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SelectAudioTrackDialog::updateOk);
    // The table has no rows yet, so OK starts disabled.
    updateOk();
}

SelectAudioTrackDialog::~SelectAudioTrackDialog()
{
    delete ui;
}

void SelectAudioTrackDialog::setTracks(const QVector<TrackInfo> &tracks)
{
    // For tracks [video, audio, audio], audio is 2: rows 0 and 1 show "1" and "2" and carry the
    // list indexes 1 and 2.
    int audio = 0;
    for (const TrackInfo &t : tracks)
        audio += t.kind == TrackInfo::Audio;
    ui->tableChannels->setRowCount(audio);
    int row = 0;
    for (int i = 0; i < tracks.size(); ++i) {
        const TrackInfo &t = tracks.at(i);
        if (t.kind != TrackInfo::Audio)
            continue;
        // The item's type carries the record's list index.
        ui->tableChannels->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1), i));
        ui->tableChannels->setItem(row, 1, new QTableWidgetItem(t.language));
        ui->tableChannels->setItem(row, 2,
                                   new QTableWidgetItem(QString::number(t.format.sampleRate())));
        ui->tableChannels->setItem(row, 3,
                                   new QTableWidgetItem(QString::number(t.format.channelCount())));
        ui->tableChannels->setItem(row, 4,
                                   new QTableWidgetItem(QString::number(t.format.sampleSize())));
        ++row;
    }
    // With no audio record the table is empty, nothing gets selected and OK stays disabled.
    ui->tableChannels->selectRow(0);
}

int SelectAudioTrackDialog::selectedTrack() const
{
    const QModelIndexList rows = ui->tableChannels->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    // Only the first selected row counts, and only its column 0 item holds the index.
    const QTableWidgetItem *item = ui->tableChannels->item(rows.first().row(), 0);
    return item ? item->type() : -1;
}

void SelectAudioTrackDialog::on_tableChannels_itemDoubleClicked(QTableWidgetItem *)
{
    // A Ctrl-double-click can leave the row unselected; the dialog answers only a row.
    if (selectedTrack() >= 0)
        accept();
}

void SelectAudioTrackDialog::updateOk()
{
    ui->buttonBox->button(QDialogButtonBox::Ok)->setEnabled(selectedTrack() >= 0);
}

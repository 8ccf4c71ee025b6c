/*
 * Fills the inspector's labels from the processor's track list. The size comes from the file
 * system, the audio facts from the track at the given index, and the video facts from the first
 * video track only. A label whose value is missing keeps what the form set.
 */
#include "app/infodlg.h"

#include "ui_infodlg.h"

#include <QFileInfo>

InfoDlg::InfoDlg(QWidget *parent) : QDialog(parent), ui(new Ui_InfoDlg)
{
    ui->setupUi(this);
    // Only a close button in the title bar.
    setWindowFlags(windowFlags() | Qt::WindowTitleHint | Qt::CustomizeWindowHint
                   | Qt::WindowCloseButtonHint);
}

InfoDlg::~InfoDlg()
{
    delete ui;
}

QString InfoDlg::formatSize(uint64_t bytes)
{
    static const char *const units[] = {"KB", "MB", "GB", "TB"};
    float x = float(bytes);
    QString unit = QStringLiteral("bytes");
    for (const char *next : units) {
        // 1536 passes the test once, becoming 1.5 with unit KB; 1000 never passes and reads
        // "1000.0 bytes".
        if (x < 1024)
            break;
        unit = QLatin1String(next);
        x = float(double(x) / 1024);
    }
    return QStringLiteral("%1 %2").arg(QString::number(x, 'f', 1), unit);
}

QString InfoDlg::formatRate(int hz)
{
    return QStringLiteral("%1 kHz").arg(QString::number(float(hz) / 1000, 'g', 6));
}

void InfoDlg::setInfo(const QVector<TrackInfo> &tracks, int audioTrack, const QString &path)
{
    ui->labelPath->setText(path);
    // The size is clamped at 0 before the unsigned conversion.
    ui->labelFilesize->setText(formatSize(uint64_t(qMax<qint64>(0, QFileInfo(path).size()))));

    // An index outside the list, -1 included, leaves every audio label untouched.
    if (audioTrack >= 0 && audioTrack < tracks.size()) {
        const TrackInfo &a = tracks.at(audioTrack);
        ui->labelSamplerate->setText(formatRate(a.format.sampleRate()));
        ui->labelChannelCount->setText(QString::number(a.format.channelCount()));
        ui->labelBitdepth->setText(QStringLiteral("%1-bit").arg(a.format.sampleSize()));
        if (!a.codecName.isEmpty())
            ui->labelAudioCodec->setText(a.codecName);
    }

    for (const TrackInfo &v : tracks) {
        if (v.kind != TrackInfo::Video)
            continue;
        ui->labelResolution->setText(QStringLiteral("%1x%2").arg(v.width).arg(v.height));
        // A zero numerator counts as no aspect ratio, so that label is left as it was.
        if (v.aspectNum != 0)
            ui->labelAspectRatio->setText(QStringLiteral("%1:%2").arg(v.aspectNum).arg(v.aspectDen));
        if (!v.codecName.isEmpty())
            ui->labelVideoCodec->setText(v.codecName);
        if (v.frameRate > 0)
            ui->labelFPS->setText(QString::number(v.frameRate, 'f', 2));
        break;
    }
}

void InfoDlg::on_buttonClose_clicked()
{
    accept();
}

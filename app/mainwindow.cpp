#include "app/mainwindow.h"

#include "app/effectuicontainer.h"
#include "engine/audioprocessor.h"
#include "widgets/messagebox.h"

#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {

// The effect rows: skin folder and title.
struct RowSetup {
    EffectUIContainer *Ui_MainWindow::*row;
    const char *skin;
    const char *title;
};

const RowSetup rowSetups[] = {
    {&Ui_MainWindow::widgetGustwane, "gustwane", "Remove wind noise"},
    {&Ui_MainWindow::widgetPlosivex, "plosivex", "Remove pops and plosives"},
    {&Ui_MainWindow::widgetClothmute, "clothmute", "Remove mic rustle"},
    {&Ui_MainWindow::widgetHushwell, "hushwell", "Remove room noise"},
    {&Ui_MainWindow::widgetReverbane, "reverbane", "Remove echo"},
    {&Ui_MainWindow::widgetGainsteady, "gainsteady", "Set levels automatically"},
};

const char *const hiddenLatencyStyle = "QProgressBar {\nborder: 0px;\nbackground-color: #141414;\n}\n\n"
                                       "QProgressBar::chunk {\nbackground-color: #141414;\nwidth: 1px;\n}\n";

} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);

    ui->widgetWaveform->setColors(QColor(255, 203, 102), QColor(20, 20, 20));
    ui->widgetWaveform->setBarGeometry(1, 0);

    // The empty window shows only the drop zone.
    ui->widgetSplitter->hide();
    ui->widgetVideoPreview->hide();
    ui->widgetWaveform->hide();
    ui->sliderScale->setMinimum(1);
    ui->scrollerPosition->setRange(0, 0);

    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    savedMargins = ui->gridLayout->contentsMargins();

    ui->labelCurTime->clear();
    ui->labelTime->clear();

    ui->widgetExportToolbar->hide();
    ui->progressLatency->setStyleSheet(QLatin1String(hiddenLatencyStyle));
    ui->widgetLatencyWarning->hide();
    latencyArmed = true;

    for (const RowSetup &r : rowSetups)
        (ui->*r.row)->setup(QLatin1String(r.skin), QLatin1String(r.title), 0, 100, 80);

    ui->widgetOutput->setGain(0);
    refreshControls();
    centreOnScreen();
    // Setting the sheet again lets the form's styles reach every child.
    setStyleSheet(styleSheet());
}

MainWindow::~MainWindow()
{
    if (waveformProcessor)
        waveformProcessor->stopAll();
    if (videoProcessor)
        videoProcessor->stopAll();
    if (mainProcessor)
        mainProcessor->stop();
    delete ui;
}

QList<EffectUIContainer *> MainWindow::effectRows() const
{
    QList<EffectUIContainer *> rows;
    for (const RowSetup &r : rowSetups)
        rows << ui->*r.row;
    return rows;
}

// The screen at the window's corner can be unknown before the window is shown, and the
// available area need not start at the origin (a panel on the left or at the top). On a
// screen smaller than the window (a laptop, a scaled display) the window shrinks to the
// area, not below its minimum, and keeps its title bar on the screen.
void MainWindow::centreOnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    resize(qMax(minimumWidth(), qMin(width(), area.width())),
           qMax(minimumHeight(), qMin(height(), area.height())));
    move(area.x() + qMax(0, (area.width() - width()) / 2),
         area.y() + qMax(0, (area.height() - height()) / 2));
}

void MainWindow::refreshControls()
{
    const bool loaded = mainProcessor != nullptr;
    const bool exporting = loaded && mainProcessor->hasTarget();
    const int state = loaded ? mainProcessor->state() : AudioProcessor::Stopped;
    const QList<EffectUIContainer *> rows = effectRows();
    if (loaded) {
        const int mode = exporting ? 2 : state == AudioProcessor::Playing ? 1 : 0;
        for (EffectUIContainer *row : rows)
            row->setMode(mode);
    }
    for (EffectUIContainer *row : rows)
        row->updateEnabled();

    const bool editable = loaded && !exporting;
    for (QWidget *w : {ui->buttonRewind, ui->buttonBegin, ui->buttonPlay, ui->buttonEnd, ui->buttonForward})
        w->setEnabled(editable);
    ui->buttonImport->setEnabled(!exporting);
    ui->buttonSave->setEnabled(editable && state != AudioProcessor::Playing);
    ui->buttonInfo->setEnabled(loaded);
    ui->scrollerPosition->setEnabled(loaded);
    ui->widgetLevel->setControlsEnabled(editable);
    ui->widgetOutput->setControlsEnabled(editable);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (mainProcessor && mainProcessor->hasTarget()) {
        // The captions and the object names cross: "YES" is drawn outlined, "NO" filled.
        const int answer = MessageBox::warning(
            this, tr("Mirelune"),
            tr("Are you sure you want to quit? The save in progress will not be completed."), false,
            QMessageBox::Yes, QStringLiteral("YES"), QStringLiteral("NO"), QMessageBox::No,
            QStringLiteral("NO"), QStringLiteral("LOAD"), QMessageBox::NoButton, QString(), QString(),
            QMessageBox::No);
        if (answer != QMessageBox::Yes) {
            event->ignore();
            return;
        }
    }
    event->accept();
}

void MainWindow::on_buttonClose_clicked()
{
    close();
}

void MainWindow::on_buttonMinimize_clicked()
{
    showMinimized();
}

void MainWindow::on_buttonMaximize_clicked()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

/*
 * The application's main window, which keeps up to three AudioProcessor objects per imported file.
 * mainProcessor plays with the effects and also writes exports, videoProcessor exists only for a
 * file with a moving picture, and waveformProcessor feeds the waveform widget. importFile tears
 * the old set down and builds the new one. Each transport command seeks or plays the main and
 * video processors together. An export reuses the main processor with a write target and playback
 * turned off; updatePosition shows its progress, and onEndOfStream, on_btnCancel_clicked or
 * onExportFailed end it through leaveExport and restPaused. The zoom slider, the scroll bar and
 * the waveform view are kept in step by zoomFramesPerBar, scrollRange and showView. Video frames
 * arrive on another thread and reach the pane through frameMutex.
 */
#include "app/mainwindow.h"

#include "app/effectuicontainer.h"
#include "app/exporttarget.h"
#include "app/infodlg.h"
#include "app/selectaudiotrackdialog.h"
#include "app/updatecheck.h"
#include "effects/undomanager.h"
#include "engine/audioprocessor.h"
#include "engine/filteraudioplayer.h"
#include "engine/filtervideosourcefile.h"
#include "engine/videoplayer.h"
#include "widgets/childconnections.h"
#include "widgets/fancylineedit.h"
#include "widgets/messagebox.h"
#include "widgets/settingsstore.h"

#include "ui_mainwindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QGestureEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPinchGesture>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTextEdit>
#include <QTime>
#include <QtDebug>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The effect rows: skin folder, title and the preview processor's node each drives.
struct RowSetup {
    // Member pointer to the Ui field holding this row's widget, so one table serves setup,
    // effectRows and import.
    EffectUIContainer *Ui_MainWindow::*row;
    const char *skin;
    const char *title;
    // Getter on the main processor for the filter node this row controls once a file is in.
    FilterAudioUnit *(AudioProcessor::*node)() const;
};

// The order here is the order effectRows returns, and the order in which rows are set up and given
// their units.
const RowSetup rowSetups[] = {
    {&Ui_MainWindow::widgetGustwane, "gustwane", "Remove wind noise", &AudioProcessor::gustwaneFilter},
    {&Ui_MainWindow::widgetPlosivex, "plosivex", "Remove pops and plosives", &AudioProcessor::plosivexFilter},
    {&Ui_MainWindow::widgetClothmute, "clothmute", "Remove mic rustle", &AudioProcessor::clothmuteFilter},
    {&Ui_MainWindow::widgetHushwell, "hushwell", "Remove room noise", &AudioProcessor::hushwellFilter},
    {&Ui_MainWindow::widgetReverbane, "reverbane", "Remove echo", &AudioProcessor::reverbaneAUFilter},
    {&Ui_MainWindow::widgetGainsteady, "gainsteady", "Set levels automatically", &AudioProcessor::gainsteadyFilter},
};

// The hidden sheet paints the bar and its chunk in the background colour, so the latency bar keeps
// its place in the layout but cannot be seen. setPlayIcon and processingLatency switch between the
// two sheets.
const char *const hiddenLatencyStyle = "QProgressBar {\nborder: 0px;\nbackground-color: #141414;\n}\n\n"
                                       "QProgressBar::chunk {\nbackground-color: #141414;\nwidth: 1px;\n}\n";
const char *const visibleLatencyStyle = "QProgressBar {\nborder: 0px;\nbackground-color: #979797;\n}\n\n"
                                        "QProgressBar::chunk {\nbackground-color: #f9a800;\nwidth: 1px;\n}\n";
// Play and pause differ only in their images; on_buttonPlay_clicked and setPlayIcon replace the
// button's whole sheet.
const char *const playStyle =
    "QPushButton\n{\nborder-image: url(:/main/play-enabled.png) 0 0 0 0;\n}\nQPushButton::hover\n{\n"
    "border-image: url(:/main/play-hovered.png) 0 0 0 0;\n}\nQPushButton::pressed\n{\n"
    "border-image: url(:/main/play-pressed.png);\n}\nQPushButton::disabled\n{\n"
    "border-image: url(:/main/play-disabled.png);\n}";
const char *const pauseStyle =
    "QPushButton\n{\nborder-image: url(:/main/pause-enabled.png) 0 0 0 0;\n}\nQPushButton::hover\n{\n"
    "border-image: url(:/main/pause-hovered.png) 0 0 0 0;\n}\nQPushButton::pressed\n{\n"
    "border-image: url(:/main/pause-pressed.png);\n}";

const QString productName = QStringLiteral("Mirelune");
// Settings key for the path of the last imported or exported file, read back by dialogStart.
const QString defaultDirKey = QStringLiteral("default_dir");

// Play pressed within one pass of the graph before the end would play nothing.
constexpr qint64 kEndFrames = 256;

// Division that rounds up, for a non-negative a and a positive b: ceilDiv(10, 4) is 3 and
// ceilDiv(8, 4) is 2.
qint64 ceilDiv(qint64 a, qint64 b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

// A picture of its own, not cover art, is what the video processor shows.
bool hasMovingPicture(const QVector<TrackInfo> &tracks)
{
    return std::any_of(tracks.begin(), tracks.end(), [](const TrackInfo &t) {
        // Cover art counts as an attached picture and is skipped, so an audio file with artwork
        // gets no video processor.
        return t.kind == TrackInfo::Video && !t.isAttachedPicture();
    });
}

} // namespace

// Builds the empty window: wires the child widgets to their handlers, hides everything but the
// drop zone, sets up the frameless frame and the timers, and schedules an update check.
MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui_MainWindow)
{
    ui->setupUi(this);
    // Pinch gestures come back through event, which hands them to gestureEvent for zooming.
    grabGesture(Qt::PinchGesture);
    createShortcuts();

    ui->widgetWaveform->setColors(QColor(255, 203, 102), QColor(20, 20, 20));
    ui->widgetWaveform->setBarGeometry(1, 0);

    // Clicks on the waveform seek, drags scrub with playback paused, and a resize recomputes the
    // zoom and scroll ranges.
    connect(ui->widgetWaveform, &MainWaveform::playheadOutOfView, this, &MainWindow::syncWaveformPosition);
    connect(ui->widgetWaveform, &MainWaveform::playheadClicked, this, &MainWindow::changePlayhead);
    connect(ui->widgetWaveform, &MainWaveform::playheadDragged, this, &MainWindow::startChangingPlayhead);
    connect(ui->widgetWaveform, &MainWaveform::playheadStopDraging, this, &MainWindow::stopChangingPlayhead);
    connect(ui->widgetWaveform, &MainWaveform::waveformSizeChanged, this, &MainWindow::updateSliders);
    connect(ui->widgetWaveform, &MainWaveform::zoomInOut, this, &MainWindow::zoomInOut);
    // Clicking the drop zone opens the same file dialog as the import button.
    connect(ui->widgetDragNDrop, &WidgetDragNDrop::dropZoneClicked, this, &MainWindow::on_buttonImport_clicked);
    connect(ui->widgetDragNDrop, &WidgetDragNDrop::importFile, this, &MainWindow::importFile);
    connect(ui->widgetDragNDrop, &WidgetDragNDrop::hideChildren, this, &MainWindow::hidePreviews);
    connect(ui->widgetSplitter, &WidgetsDivider::widgetDragStarted, this, &MainWindow::previewSplitterDragStarted);
    connect(ui->widgetSplitter, &WidgetsDivider::widgetDragged, this, &MainWindow::previewSplitterDragged);
    connect(ui->widgetOutput, &OutputGainWidget::valueChanged, this, &MainWindow::on_outputGain_changed);

    // The empty window shows only the drop zone.
    ui->widgetSplitter->hide();
    ui->widgetVideoPreview->hide();
    ui->widgetWaveform->hide();
    // The zoom slider's maximum is set for each file in updateScrollRanges.
    ui->sliderScale->setMinimum(1);
    ui->scrollerPosition->setRange(0, 0);

    // The window draws its own frame; FramelessWindow asks frameHit which part of the window a
    // point lies on when moving and resizing.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    frame = new FramelessWindow(this, [this](QPoint p) { return frameHit(p); });
    savedMargins = ui->gridLayout->contentsMargins();

    // The position timer fires every 10 ms for the life of the window; updatePosition returns at
    // once until a file is ready.
    connect(&positionTimer, &QTimer::timeout, this, &MainWindow::updatePosition);
    positionTimer.setInterval(10);
    positionTimer.start();
    ui->labelCurTime->clear();
    ui->labelTime->clear();
    connect(&levelTimer, &QTimer::timeout, this, &MainWindow::updateLevel);
    // The level timer only runs while a file is loaded: importFile starts it and tearDown stops
    // it.
    levelTimer.setInterval(100);

    ui->widgetExportToolbar->hide();
    ui->progressLatency->setStyleSheet(QLatin1String(hiddenLatencyStyle));
    ui->widgetLatencyWarning->hide();
    // latencyClock supplies the elapsed time that processingLatency passes to the buffering
    // warning.
    latencyClock.start();

    createEditMenu();

    // Each row is given its skin and title plus 0, 100 and 80; 80 is also the strength tearDown
    // gives each row.
    for (const RowSetup &r : rowSetups)
        (ui->*r.row)->setup(QLatin1String(r.skin), QLatin1String(r.title), 0, 100, 80);

    ui->widgetOutput->setGain(0);
    // With no file, refreshControls disables transport, save, info and the scroller.
    refreshControls();
    centreOnScreen();
    // Setting the sheet again lets the form's styles reach every child.
    setStyleSheet(styleSheet());
    // The update check runs one second after the window is built.
    QTimer::singleShot(1000, new UpdateCheck(this), &UpdateCheck::checkForUpdates);
}

// Stops every processor still present before the Ui object and its widgets are deleted.
MainWindow::~MainWindow()
{
    disconnectChildren(this);
    if (waveformProcessor)
        waveformProcessor->stopAll();
    if (videoProcessor)
        videoProcessor->stopAll();
    if (mainProcessor)
        mainProcessor->stop();
    delete ui;
}

// Collects the row widgets in the table's order.
QList<EffectUIContainer *> MainWindow::effectRows() const
{
    QList<EffectUIContainer *> rows;
    for (const RowSetup &r : rowSetups)
        rows << ui->*r.row;
    return rows;
}

// One active binding per key: the Edit menu's actions name Ctrl+Z and Ctrl+Y but live on
// a menu that never shows, so only these application shortcuts answer the keys.
void MainWindow::createShortcuts()
{
    // Up and Home both go to the beginning. Left and Right step by one video frame, or by one
    // second when there is no picture.
    const std::pair<QKeySequence, void (MainWindow::*)()> keys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_I), &MainWindow::on_buttonImport_clicked},
        {QKeySequence(Qt::Key_Up), &MainWindow::on_buttonBegin_clicked},
        {QKeySequence(Qt::Key_Home), &MainWindow::on_buttonBegin_clicked},
        {QKeySequence(Qt::Key_Left), &MainWindow::on_buttonStepLeft_clicked},
        {QKeySequence(Qt::Key_Right), &MainWindow::on_buttonStepRight_clicked},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), &MainWindow::on_buttonUndo_clicked},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), &MainWindow::on_buttonRedo_clicked},
    };
    for (const auto &k : keys) {
        auto *shortcut = new QShortcut(k.first, this);
        // An application shortcut answers while any window of the application is active, dialogs
        // included.
        shortcut->setContext(Qt::ApplicationShortcut);
        connect(shortcut, &QShortcut::activated, this, k.second);
    }
}

// Builds a hidden Edit menu holding Undo and Redo, whose texts and enabled states
// refreshUndoActions keeps current.
void MainWindow::createEditMenu()
{
    QMenu *edit = menuBar()->addMenu(tr("&Edit"));
    undoAction = new QAction(tr("&Undo"), this);
    redoAction = new QAction(tr("&Redo"), this);
    for (QAction *a : {undoAction, redoAction}) {
        a->setShortcutContext(Qt::WidgetShortcut);
        // Both actions start disabled until the undo manager has a step to name.
        a->setEnabled(false);
        edit->addAction(a);
    }
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    connect(undoAction, &QAction::triggered, this, &MainWindow::on_buttonUndo_clicked);
    connect(redoAction, &QAction::triggered, this, &MainWindow::on_buttonRedo_clicked);
    edit->menuAction()->setVisible(false);
    menuBar()->hide();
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
    // Example: a 1400 x 900 window with a 1000 x 600 minimum on a 1280 x 800 area becomes 1280 x
    // 800.
    resize(qMax(minimumWidth(), qMin(width(), area.width())),
           qMax(minimumHeight(), qMin(height(), area.height())));
    // The qMax keeps the offset from going negative when the minimum is larger than the area. A
    // 1000 px wide window on a 900 px area starting at x = 100 goes to x = 100, not 50.
    move(area.x() + qMax(0, (area.width() - width()) / 2),
         area.y() + qMax(0, (area.height() - height()) / 2));
}

// Borders are offered for resizing only in a direction where the minimum and maximum sizes differ.
// A point in the caption band, checked against the three window buttons' rectangles, then
// overrides any border hit, so near the top edge the window moves rather than resizes.
FramelessWindow::Hit MainWindow::frameHit(QPoint p) const
{
    FramelessWindow::Hit hit = FramelessWindow::borderHit(
        p, size(), minimumWidth() != maximumWidth(), minimumHeight() != maximumHeight());
    const int captionBottom = ui->gridLayout->contentsMargins().top() + 41;
    if (FramelessWindow::inCaption(p, 5, captionBottom,
                                   {FramelessWindow::windowRect(ui->buttonMinimize),
                                    FramelessWindow::windowRect(ui->buttonMaximize),
                                    FramelessWindow::windowRect(ui->buttonClose)}))
        hit = FramelessWindow::Caption;
    return hit;
}

// An export is under way exactly while the main processor has a write target:
// on_buttonSave_clicked sets it and leaveExport removes it.
bool MainWindow::exporting() const
{
    return mainProcessor && mainProcessor->hasTarget();
}

// Derives every control's state from three facts: a file is loaded, an export runs, and the main
// processor is playing.
void MainWindow::refreshControls()
{
    const bool loaded = mainProcessor != nullptr;
    const bool exports = exporting();
    const int state = loaded ? mainProcessor->state() : AudioProcessor::Stopped;
    const QList<EffectUIContainer *> rows = effectRows();
    if (loaded) {
        // Row mode is 2 while exporting, 1 while playing and 0 otherwise; with no file the rows
        // keep their last mode.
        const int mode = exports ? 2 : state == AudioProcessor::Playing ? 1 : 0;
        for (EffectUIContainer *row : rows)
            row->setMode(mode);
    }
    for (EffectUIContainer *row : rows)
        row->updateEnabled();

    const bool editable = loaded && !exports;
    for (QWidget *w : {ui->buttonRewind, ui->buttonBegin, ui->buttonPlay, ui->buttonEnd, ui->buttonForward})
        w->setEnabled(editable);
    // Import stays available with no file and is blocked only during an export.
    ui->buttonImport->setEnabled(!exports);
    // Save needs a paused or stopped file, which on_buttonSave_clicked checks again.
    ui->buttonSave->setEnabled(editable && state != AudioProcessor::Playing);
    ui->buttonInfo->setEnabled(loaded);
    ui->scrollerPosition->setEnabled(loaded);
    ui->widgetLevel->setControlsEnabled(editable);
    ui->widgetOutput->setControlsEnabled(editable);
}

// --- commands ----------------------------------------------------------------------------

void MainWindow::refreshUndoActions()
{
    // true asks the undo manager for the undo side and false for the redo side. The action's text
    // adds the last name in the list; with names A and B it reads "&Undo B".
    const std::pair<QAction *, bool> sides[] = {{undoAction, true}, {redoAction, false}};
    for (const auto &side : sides) {
        const QStringList names = UndoManager::instance()->names(side.second);
        const QString text = side.second ? tr("&Undo") : tr("&Redo");
        side.first->setEnabled(!names.isEmpty());
        side.first->setText(names.isEmpty() ? text : text + QLatin1Char(' ') + names.last());
    }
}

// Refused while exporting; the Edit texts are refreshed after every step.
void MainWindow::on_buttonUndo_clicked()
{
    if (exporting())
        return;
    UndoManager::instance()->undo();
    refreshUndoActions();
}

void MainWindow::on_buttonRedo_clicked()
{
    if (exporting())
        return;
    UndoManager::instance()->redo();
    refreshUndoActions();
}

void MainWindow::on_buttonInfo_clicked()
{
    if (!mainProcessor)
        return;
    InfoDlg dlg(this);
    dlg.setInfo(mainProcessor->tracks(), mainProcessor->audioTrackIndex(), sourcePath);
    dlg.exec();
}

// The gain widget's value goes straight to the main processor; during an export the change is
// dropped.
void MainWindow::on_outputGain_changed(float value)
{
    if (!mainProcessor || exporting())
        return;
    mainProcessor->setOutputGain(value);
}

// Installed on the application in main, so it sees key presses for every widget. A plain Space
// toggles play unless the focus is in one of Qt's text or spin fields, and a file-open event from
// the system imports that file.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && ready()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            QWidget *focus = QApplication::focusWidget();
            // A FancyLineEdit gives up its focus, and the Space plays instead of typing.
            const bool kitField = qobject_cast<FancyLineEdit *>(focus) != nullptr;
            // Text fields of Qt's own (a file dialog's name) keep their blanks.
            const bool otherText = !kitField
                                   && (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus)
                                       || qobject_cast<QPlainTextEdit *>(focus)
                                       || qobject_cast<QAbstractSpinBox *>(focus));
            if (!otherText) {
                if (kitField)
                    focus->clearFocus();
                setFocus(Qt::ShortcutFocusReason);
                on_buttonPlay_clicked();
                // Consumed, so no widget also types or clicks with the Space.
                return true;
            }
        }
    } else if (event->type() == QEvent::FileOpen) {
        // importFile ignores this while an import is under way; the event still goes on to the
        // base class.
        importFile(static_cast<QFileOpenEvent *>(event)->file());
    }
    return QMainWindow::eventFilter(watched, event);
}

// --- import -------------------------------------------------------------------------------

namespace {

// Where the import and save dialogs open: the last imported or exported file.
QString dialogStart()
{
    // Without a stored path the dialogs start in the user's Documents folder. The stored value is
    // a file, which the dialogs accept as their start.
    return SettingsStore()
        .value(defaultDirKey, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .toString();
}

} // namespace

void MainWindow::on_buttonImport_clicked()
{
    // Ignored during an export or while an import is under way.
    if (exporting() || importing)
        return;
    // "*.*" would hide the names without a dot.
    const QString path = QFileDialog::getOpenFileName(this, productName, dialogStart(), tr("All files (*)"));
    if (!path.isEmpty())
        importFile(path);
}

void MainWindow::openStartupArguments()
{
    const QStringList args = QCoreApplication::arguments();
    // Only the first argument after the program name is imported. The short delay moves the import
    // to after show, inside the event loop.
    if (args.size() > 1 && !args.at(1).isEmpty())
        QTimer::singleShot(100, this, &MainWindow::importStartupFile);
}

void MainWindow::importStartupFile()
{
    importFile(QCoreApplication::arguments().value(1));
}

// Returns the window to a file-less state before a new import. It stops every processor, leaves
// any export view, drops a pending picture, stops the level meter, resets the gain and row
// strengths, and clears the undo history. The processors themselves stay until releaseProcessors.
void MainWindow::tearDown()
{
    ui->widgetDragNDrop->setEnabled(false);
    // importDone is set again only at the end of a successful importFile.
    importDone = false;
    if (waveformProcessor)
        waveformProcessor->stopAll();
    if (mainProcessor)
        mainProcessor->stop();
    if (videoProcessor)
        videoProcessor->stopAll();
    // An import during an export ends it: the window goes back to its ordinary toolbar.
    ui->widgetExportToolbar->hide();
    ui->widgetToolbar->show();
    ui->widgetWaveform->setPlayheadEnabled(true);
    tempExportPath.clear();
    exportReplaces.clear();
    setPlayIcon(false);
    {
        // A picture of the old file still on its way to the pane is not shown.
        std::lock_guard<std::mutex> lock(frameMutex);
        pendingFrame = QImage();
    }
    ui->widgetVideoPreview->setBackground(QIcon());
    levelTimer.stop();
    ui->widgetLevel->on_labelLevel_clicked();
    ui->widgetOutput->setGain(0);
    for (EffectUIContainer *row : effectRows())
        row->setStrength(80);
    UndoManager::instance()->clear();
    refreshUndoActions();
}

// Detaches the waveform first, then schedules each processor for deletion and nulls its pointer,
// so every later pointer check sees no file. deleteLater destroys a processor only once control
// returns to the event loop.
void MainWindow::releaseProcessors()
{
    ui->widgetWaveform->setSources(nullptr);
    for (AudioProcessor **p : {&waveformProcessor, &videoProcessor, &mainProcessor}) {
        if (*p) {
            (*p)->deleteLater();
            *p = nullptr;
        }
    }
}

// Leaves the window empty: processors released, title cleared, controls disabled, drop zone back
// to no file. An empty text means the user cancelled, and no message is shown.
void MainWindow::failImport(const QString &text, bool windowModal)
{
    releaseProcessors();
    ui->topTitleWidget->setTitle(QString());
    refreshControls();
    ui->widgetDragNDrop->setFileLoaded(false);
    if (!text.isEmpty())
        MessageBox::critical(this, productName, text, windowModal);
}

// Imports in stages, and any of them can end in failImport. It confirms that the current work will
// be lost, tears down the old file, and opens the main processor and builds its graph, asking for
// a track when there are two or more audio tracks. It then opens a second processor for a moving
// picture and a third for the waveform on the same track. Only when all succeed are the title,
// rows, undo hook and timers set and importDone raised.
void MainWindow::importFile(QString path)
{
    // A nested event loop (a question, the track dialog, an error) may deliver another
    // drop or file-open event; the import under way goes on alone.
    if (importing)
        return;
    importing = true;
    // Done clears importing on every way out, the failImport returns included.
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{importing};

    // A relative name would reach FFmpeg as a protocol ("concat:a.wav").
    const QFileInfo info(QDir::current().absoluteFilePath(path));
    // All three processors and the settings store get the same absolute path.
    path = info.absoluteFilePath();
    if (mainProcessor) {
        const int answer = MessageBox::warning(
            this, productName,
            tr("Are you sure you want to load %1?\n\nYour current work will be lost.").arg(info.fileName()), false,
            QMessageBox::Yes, QStringLiteral("LOAD"), QString(), QMessageBox::No, QStringLiteral("CANCEL"),
            QString(), QMessageBox::NoButton, QString(), QString(), QMessageBox::Yes);
        // Declining keeps the current file; hidePreviews(false) shows its panes again, in case the
        // drop zone hid them.
        if (answer != QMessageBox::Yes) {
            hidePreviews(false);
            return;
        }
    }
    tearDown();

    // Held for the rest of the import and released by the guard on every return.
    std::lock_guard<std::mutex> lock(importMutex);
    releaseProcessors();
    for (EffectUIContainer *row : effectRows())
        row->setUnit(nullptr);
    sourceSuffix.clear();
    sourcePath.clear();
    // The old file is gone: until the new one is in, and for good when it fails, the
    // window is the empty one, also behind the track dialog.
    ui->topTitleWidget->setTitle(QString());
    ui->labelCurTime->clear();
    ui->labelTime->clear();
    hidePreviews(true);
    refreshControls();
    // The file becomes the dialogs' start before it is known to open.
    SettingsStore().setValue(defaultDirKey, path);

    mainProcessor = new AudioProcessor;
    // Queued connections: these slots run from the GUI thread's event loop whichever thread emits,
    // never inside the processor's own call.
    connect(mainProcessor, &AudioProcessor::endOfStream, this, &MainWindow::onEndOfStream, Qt::QueuedConnection);
    connect(mainProcessor, &AudioProcessor::processingLatency, this, &MainWindow::processingLatency,
            Qt::QueuedConnection);
    // Any processor error goes to onExportFailed, which ignores it when no export runs.
    connect(mainProcessor, &AudioProcessor::error, this, &MainWindow::onExportFailed, Qt::QueuedConnection);
    if (!mainProcessor->openSource(path, true, false))
        return failImport(mainProcessor->lastError());

    const QVector<TrackInfo> tracks = mainProcessor->tracks();
    const int audioCount = int(std::count_if(tracks.begin(), tracks.end(),
                                             [](const TrackInfo &t) { return t.kind == TrackInfo::Audio; }));
    // The processor's default track, replaced by the dialog's choice when there are several audio
    // tracks. The waveform processor opens the same index, so it draws what plays.
    int chosen = mainProcessor->audioTrackIndex();
    const bool video = hasMovingPicture(tracks);
    if (audioCount >= 2) {
        SelectAudioTrackDialog dlg(this);
        dlg.setTracks(tracks);
        // A cancelled dialog leaves an empty window without a message.
        if (dlg.exec() != QDialog::Accepted)
            return failImport(QString());
        chosen = dlg.selectedTrack();
        if (!mainProcessor->selectAudioTrack(chosen))
            return failImport(tr("Could not initialize audio decoder.\n") + mainProcessor->lastError());
    }
    if (!mainProcessor->buildGraph(true, false, false, true))
        return failImport(mainProcessor->lastError());

    // The picture gets its own processor, paused from the start. The main processor's clock drives
    // its player, and the player's frame drops are reported back.
    if (video) {
        videoProcessor = new AudioProcessor;
        if (!videoProcessor->openSource(path, false, true) || !videoProcessor->buildGraph(false, false, false, false))
            return failImport(videoProcessor->lastError());
        VideoPlayer *player = videoProcessor->videoPlayer();
        // Direct connection: updateFrame runs in the thread that emits newFrame, which is why it
        // only stores the picture under frameMutex.
        connect(player, &VideoPlayer::newFrame, this, &MainWindow::updateFrame, Qt::DirectConnection);
        connect(mainProcessor, &AudioProcessor::externalClock, player, &VideoPlayer::setExternalClock);
        connect(player, &VideoPlayer::frameDrop, mainProcessor, &AudioProcessor::onFrameDrop, Qt::QueuedConnection);
        if (FilterAudioPlayer *audio = mainProcessor->player())
            connect(player, &VideoPlayer::newFrame, audio, &FilterAudioPlayer::resumeThread, Qt::DirectConnection);
        videoProcessor->pause();
    }

    waveformProcessor = new AudioProcessor;
    // The chain stops at the first failing step, and the message adds that step's lastError.
    if (!waveformProcessor->openSource(path, true, false) || !waveformProcessor->selectAudioTrack(chosen)
        || !waveformProcessor->buildGraph(false, true, false, false) || !waveformProcessor->pause())
        return failImport(tr("Unexpected error, could not initialize waveform processing.\n")
                          + waveformProcessor->lastError());

    ui->widgetWaveform->setSources(waveformProcessor);
    updateScrollRanges(true);
    ui->topTitleWidget->setTitle(info.fileName());
    sourceSuffix = info.suffix();
    sourcePath = path;
    for (const RowSetup &r : rowSetups)
        (ui->*r.row)->setUnit((mainProcessor->*r.node)());
    connect(mainProcessor, &AudioProcessor::anyParameterChanged, this, &MainWindow::refreshUndoActions);
    // Stretch 100 gives the video pane room only when there is a picture; with audio alone it gets
    // none.
    ui->verticalLayout_2->setStretch(0, video ? 100 : 0);
    ui->widgetDragNDrop->setFileLoaded(true);
    hidePreviews(false);
    importDone = true;
    refreshControls();
    updatePosition();
    // The main processor is left paused, ready for play.
    mainProcessor->pause();
    levelTimer.start();
}

// --- transport ----------------------------------------------------------------------------

void MainWindow::showError(const QString &text)
{
    MessageBox::critical(this, productName, text);
}

// Also resets the buffering warning and hides the latency bar, so each stop, pause or export start
// clears a warning left over from playing.
void MainWindow::setPlayIcon(bool playing)
{
    bufferingWarning.reset();
    ui->progressLatency->setStyleSheet(QLatin1String(hiddenLatencyStyle));
    ui->widgetLatencyWarning->hide();
    ui->buttonPlay->setStyleSheet(QLatin1String(playing ? pauseStyle : playStyle));
}

// Both processors seek to the same time; the main one is also told whether a video processor
// exists.
void MainWindow::seekTo(double seconds, bool scrubbing)
{
    mainProcessor->seek(seconds, scrubbing, videoProcessor != nullptr);
    if (videoProcessor)
        videoProcessor->seek(seconds, scrubbing, false);
}

// The video processor takes seconds, so the frame is divided by the main processor's sample rate:
// frame 96000 at 48000 Hz is 2 s. Without a known rate the picture does not move.
void MainWindow::seekToFrame(qlonglong frame, bool scrubbing)
{
    mainProcessor->seekToFrame(frame, scrubbing, videoProcessor != nullptr);
    if (videoProcessor) {
        const int rate = mainProcessor->format().sampleRate();
        if (rate > 0)
            videoProcessor->seek(double(frame) / rate, scrubbing, false);
    }
}

// duration returns frames and writes the length in seconds; a result of zero or less means the
// length is unknown.
double MainWindow::clampToLength(double seconds) const
{
    double length = 0;
    // FFmpeg may not know the length (a live stream): nothing to clamp to then.
    if (mainProcessor->duration(&length) > 0)
        seconds = std::min(seconds, length);
    return seconds;
}

// Play and pause share one button. Starting plays the video processor before the main one, and if
// the main one fails the picture is paused again and the error shown. A state other than stopped,
// paused or playing only refreshes the controls.
void MainWindow::on_buttonPlay_clicked()
{
    if (!ready() || exporting())
        return;
    const int state = mainProcessor->state();
    if (state == AudioProcessor::Stopped || state == AudioProcessor::Paused) {
        // At the end nothing would play: start again from the top.
        const qint64 length = mainProcessor->duration();
        // Example: for a 480000-frame file, any position from 479744 on restarts at 0.
        if (length > 0 && mainProcessor->currentPosition() >= length - kEndFrames)
            seekTo(0);
        if (videoProcessor)
            videoProcessor->play();
        if (!mainProcessor->play()) {
            // Without sound (no device) the picture would run on alone.
            if (videoProcessor)
                videoProcessor->pause();
            showError(mainProcessor->lastError());
            return;
        }
        ui->buttonPlay->setStyleSheet(QLatin1String(pauseStyle));
        refreshControls();
    } else if (state == AudioProcessor::Playing) {
        // The picture is paused even when the main pause fails; the error is then shown and the
        // pause icon stays.
        const bool paused = mainProcessor->pause();
        if (videoProcessor)
            videoProcessor->pause();
        if (!paused) {
            showError(mainProcessor->lastError());
            return;
        }
        setPlayIcon(false);
        refreshControls();
    } else {
        refreshControls();
    }
}

void MainWindow::on_buttonBegin_clicked()
{
    if (ready() && !exporting())
        seekTo(0);
}

void MainWindow::on_buttonEnd_clicked()
{
    if (!ready() || exporting())
        return;
    double length = 0;
    // Without a known length there is no end to go to.
    if (mainProcessor->duration(&length) > 0)
        seekTo(length);
}

void MainWindow::on_buttonRewind_clicked()
{
    if (!ready() || exporting())
        return;
    double position = 0;
    mainProcessor->currentPosition(&position);
    // Ten seconds back, not before 0.
    seekTo(std::max(position - 10, 0.0));
}

void MainWindow::on_buttonForward_clicked()
{
    if (!ready() || exporting())
        return;
    double position = 0;
    mainProcessor->currentPosition(&position);
    // Ten seconds on, not past a known length.
    seekTo(clampToLength(position + 10));
}

// Steps only while not playing. A seek still pending in the video source makes the step do
// nothing, so repeated presses do not pile up on a stale position.
void MainWindow::on_buttonStepLeft_clicked()
{
    if (!ready() || exporting() || mainProcessor->state() == AudioProcessor::Playing)
        return;
    double position = 0;
    mainProcessor->currentPosition(&position);
    double target = position - 1;
    if (videoProcessor) {
        FilterVideoSourceFile *source = videoProcessor->source();
        if (!source || source->isSeekPending())
            return;
        target = position - source->frameInterval();
    }
    seekTo(std::max(target, 0.0));
}

void MainWindow::on_buttonStepRight_clicked()
{
    if (!ready() || exporting() || mainProcessor->state() == AudioProcessor::Playing)
        return;
    double position = 0;
    mainProcessor->currentPosition(&position);
    double target = position + 1;
    if (videoProcessor) {
        FilterVideoSourceFile *source = videoProcessor->source();
        if (!source || source->isSeekPending())
            return;
        const double next = videoProcessor->videoPlayer() ? videoProcessor->videoPlayer()->nextFrameTime() : 0;
        // The player's next frame time is used when it is above 0.0001 and ahead of the position;
        // otherwise the step is one frame interval. At 25 frames per second from 2.00 s, that
        // gives 2.04 s.
        target = next > 0.0001 && next > position ? next : position + source->frameInterval();
    }
    seekTo(clampToLength(target));
}

void MainWindow::changePlayhead(qlonglong frame)
{
    if (ready())
        seekToFrame(frame);
}

// A drag that starts during playback pauses both processors and remembers to resume. Later drag
// signals find the file paused and leave the flag alone, and every drag position seeks in
// scrubbing mode.
void MainWindow::startChangingPlayhead(qlonglong frame)
{
    if (!ready())
        return;
    if (mainProcessor->state() == AudioProcessor::Playing) {
        resumeAfterDrag = true;
        mainProcessor->pause();
        if (videoProcessor)
            videoProcessor->pause();
    }
    seekToFrame(frame, true);
}

// Resumes only what the drag paused. The flag is cleared even when no file is ready any more.
void MainWindow::stopChangingPlayhead()
{
    if (!resumeAfterDrag)
        return;
    resumeAfterDrag = false;
    if (!ready())
        return;
    if (videoProcessor)
        videoProcessor->play();
    mainProcessor->play();
}

// Outside an export this updates both clocks and the playhead. During an export it shows the
// position's share of the length, in thousandths on the bar: 30 s of 120 s gives 250 and "Saving
// 25%".
void MainWindow::updatePosition()
{
    if (!ready())
        return;
    double position = 0, length = 0;
    const qint64 frame = mainProcessor->currentPosition(&position);
    mainProcessor->duration(&length);
    if (!exporting()) {
        ui->labelCurTime->setText(clockText(position));
        ui->labelTime->setText(clockText(length));
        ui->widgetWaveform->setPlayhead(frame);
        return;
    }
    // FFmpeg may not know the duration: no share of nothing.
    if (length <= 0)
        return;
    const double ratio = std::clamp(position / length, 0.0, 1.0);
    ui->progressExport->setValue(int(ratio * 1000));
    ui->labelExportProgress->setText(tr("Saving %1%").arg(int(ratio * 100)));
}

void MainWindow::updateLevel()
{
    // Runs every 100 ms while a file is loaded; the meter is skipped while disabled, as during an
    // export.
    if (ui->widgetLevel->isEnabled() && mainProcessor)
        ui->widgetLevel->setLevels(mainProcessor->outputLevels());
}

// Reports processing progress to the buffering warning, which counts it only while playing outside
// an export. The bar's style and the warning row change only when visibility flips, or on progress
// above 1.
void MainWindow::processingLatency(double progress)
{
    const bool active = mainProcessor && mainProcessor->state() == AudioProcessor::Playing && !exporting();
    const bool wasVisible = bufferingWarning.visible();
    if (bufferingWarning.report(progress, latencyClock.elapsed(), active)) {
        ui->progressLatency->setValue(bufferingWarning.value());
        ui->labelLatencyProgress->setText(bufferingWarning.text());
    }
    if (bufferingWarning.visible() != wasVisible || progress > 1) {
        const bool shown = bufferingWarning.visible();
        ui->progressLatency->setStyleSheet(QLatin1String(shown ? visibleLatencyStyle : hiddenLatencyStyle));
        ui->widgetLatencyWarning->setVisible(shown);
    }
}

// The end of the stream during an export means the export is done: writing stops, the window
// leaves export view, and the result is completed. In every case both processors end up paused.
void MainWindow::onEndOfStream()
{
    if (!mainProcessor)
        return;
    if (exporting()) {
        mainProcessor->stopAll();
        leaveExport();
        completeExport();
    }
    restPaused();
}

// --- export --------------------------------------------------------------------------------

void MainWindow::on_buttonSave_clicked()
{
    if (!ready() || exporting() || mainProcessor->state() == AudioProcessor::Playing)
        return;
    AudioProcessor *const processor = mainProcessor;
    const QString answer = ExportTarget::ask(this, productName, dialogStart(), sourceSuffix);
    // The dialog's event loop may have let another file in.
    if (answer.isEmpty() || mainProcessor != processor || !ready() || exporting())
        return;
    tempExportPath.clear();
    exportReplaces.clear();
    const ExportTarget target = ExportTarget::choose(
        answer, [processor](const QString &path) { return processor->isSourceFile(path); });
    // A target that is the open source file is written to another path first; completeExport moves
    // it over the source afterwards.
    if (target.replacesSource()) {
        tempExportPath = target.writePath();
        exportReplaces = target.replacedPath();
    }
    SettingsStore().setValue(defaultDirKey, target.writePath());

    mainProcessor->stop();
    if (videoProcessor)
        videoProcessor->stopAll();
    // Writing starts from the top of the file.
    seekTo(0);
    if (!mainProcessor->setTarget(target.writePath())) {
        showError(mainProcessor->lastError());
        return;
    }
    mainProcessor->setPlaybackEnabled(false);
    setPlayIcon(false);
    // If play fails, the target is removed and playback restored, leaving the window as it was
    // before the save.
    if (!mainProcessor->play()) {
        showError(mainProcessor->lastError());
        mainProcessor->removeTarget();
        mainProcessor->setPlaybackEnabled(true);
        refreshControls();
        return;
    }
    ui->widgetWaveform->setPlayheadEnabled(false);
    ui->widgetToolbar->hide();
    ui->widgetExportToolbar->show();
    updatePosition();
    refreshControls();
}

void MainWindow::on_btnCancel_clicked()
{
    if (!exporting())
        return;
    // The writer removes its unfinished file; one that had finished is kept and completed.
    mainProcessor->stop();
    // Read after stopping: a writer that had already reached the end reports its file as saved.
    const bool finished = mainProcessor->exportSaved();
    leaveExport();
    if (finished)
        completeExport();
    restPaused();
}

void MainWindow::onExportFailed()
{
    if (!exporting())
        return;
    // Stopping discards what the writer had written; an older file at the target stays.
    mainProcessor->stop();
    const QString text = mainProcessor->lastError();
    const QString detail = mainProcessor->exportDetail();
    leaveExport();
    // The temporary and replaced paths are dropped, so nothing is moved over the source.
    tempExportPath.clear();
    exportReplaces.clear();
    restPaused();
    // The detail goes on a second line unless it is empty or the same as the message.
    showError(detail.isEmpty() || detail == text ? text : text + QLatin1Char('\n') + detail);
}

// The common end of every stop path: both processors paused, the play icon shown and the controls
// refreshed.
void MainWindow::restPaused()
{
    mainProcessor->pause();
    if (videoProcessor)
        videoProcessor->pause();
    setPlayIcon(false);
    updatePosition();
    refreshControls();
}

// Reverses the export set-up of on_buttonSave_clicked: rewind, drop the target, turn playback back
// on, and restore the playhead and the ordinary toolbar.
void MainWindow::leaveExport()
{
    seekTo(0);
    mainProcessor->removeTarget();
    mainProcessor->setPlaybackEnabled(true);
    ui->widgetWaveform->setPlayheadEnabled(true);
    ui->widgetExportToolbar->hide();
    ui->widgetToolbar->show();
}

// When the export replaced the source, the temporary file is moved over it, and the move is
// retried for as long as the user asks. Giving up keeps the temporary file, reports its path and
// skips the success message.
void MainWindow::completeExport()
{
    bool saved = mainProcessor->exportSaved();
    if (saved && !tempExportPath.isEmpty()) {
        for (;;) {
            QString reason;
            if (ExportTarget::replace(tempExportPath, exportReplaces, &reason))
                break;
            qDebug() << "Cannot replace" << exportReplaces << "with" << tempExportPath << ":" << reason;
            const int answer = MessageBox::critical(
                this, productName,
                tr("Cannot overwrite %1.\nPlease check the file is not used by other applications and try again.")
                    .arg(sourcePath),
                false, QMessageBox::Yes, QStringLiteral("TRY AGAIN"), QString(), QMessageBox::No,
                QStringLiteral("CANCEL"), QString(), QMessageBox::NoButton, QString(), QString(), QMessageBox::Yes);
            if (answer != QMessageBox::Yes) {
                saved = false;
                const QString kept = QDir::toNativeSeparators(tempExportPath);
                MessageBox::information(this, productName, tr("The saved file was kept as %1.").arg(kept), false);
                break;
            }
        }
    }
    tempExportPath.clear();
    exportReplaces.clear();
    if (saved)
        MessageBox::information(this, productName, tr("File saving finished sucessfully."), false);
}

// --- zoom, scrolling and the preview pane -------------------------------------------------

QString MainWindow::clockText(double seconds)
{
    // The time wraps at 24 hours: 90000 s shows as 01:00:00.
    const qint64 ms = qint64(seconds * 1000) % (24LL * 3600 * 1000);
    const QTime t = QTime(0, 0).addMSecs(int(ms));
    return QStringLiteral("%1:%2:%3")
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

// Maps the zoom slider to frames per bar: its minimum shows the whole file across the view, its
// maximum one frame per bar. Example: 10 s, 480000 frames and 1000 bars give whole = 480. Halfway,
// T = 150 and the share is about 0.925, so f = 442 and the result is 38.
int MainWindow::zoomFramesPerBar(int value, int minimum, int maximum, double seconds, qint64 frames, int viewBars)
{
    const qint64 whole = std::clamp<qint64>(ceilDiv(std::max<qint64>(frames, 1), std::max(viewBars, 1)), 1, INT_MAX);
    if (maximum <= minimum || whole == 1)
        return int(whole);
    const double u = std::clamp(double(value - minimum) / (maximum - minimum), 0.0, 1.0);
    // The share of the way from the whole file to one frame per bar: (1 - 1/c) / (1 - 1/T)
    // with c = T^u, written with expm1 so that it stays exact near both ends. A file of a
    // fifteenth of a second or less has no curve to follow: it zooms evenly.
    const double logT = std::log(15 * seconds);
    const double share = logT > 1e-9 ? std::expm1(-u * logT) / std::expm1(-logT) : u;
    const qint64 f = std::clamp<qint64>(qint64((whole - 1) * share), 0, whole - 1);
    return int(whole - f);
}

// One scroll step is one bar's worth of frames, or a multiple of it when there are more steps than
// an int holds. Example: 480000 frames at 38 per bar over 1000 bars gives lastFirst 442000, unit
// 38, maximum 11632 and page step 1000.
MainWindow::ScrollRange MainWindow::scrollRange(qint64 frames, int perBar, int bars)
{
    ScrollRange r;
    perBar = std::max(perBar, 1);
    const qint64 view = qint64(perBar) * std::max(bars, 1);
    r.lastFirst = std::max<qint64>(0, frames - view);
    const qint64 steps = std::max<qint64>(1, ceilDiv(ceilDiv(r.lastFirst, perBar), INT_MAX));
    r.unit = perBar * steps;
    r.maximum = int(ceilDiv(r.lastFirst, r.unit));
    r.pageStep = int(std::clamp<qint64>(view / r.unit, 1, INT_MAX));
    return r;
}

// Gives the waveform the stretch, relative to the pane's, that matches both heights after the
// divider moves by delta pixels. Example: pane 300, waveform 200, pane stretch 100, delta 50: 150
// * 100 / 350 = 42, inside the 40 to 200 limit.
int MainWindow::waveformStretch(int paneHeight, int waveformHeight, int paneStretch, int delta)
{
    // The pane keeps at least one pixel in the computation.
    if (delta <= -paneHeight)
        delta = 1 - paneHeight;
    const qint64 h = qint64(waveformHeight - delta) * paneStretch / (delta + paneHeight);
    return int(std::clamp<qint64>(h, 40, 200));
}

int MainWindow::viewBars() const
{
    // The window's bars are 1 px wide without gaps; the timeline draws up to the column
    // left of the dB scale.
    return std::max(1, ui->widgetWaveform->width() - MainWaveform::kScaleWidth - 2);
}

int MainWindow::framesPerBar() const
{
    // One frame per bar until a file is loaded.
    if (!mainProcessor)
        return 1;
    double seconds = 0;
    const qint64 frames = mainProcessor->duration(&seconds);
    return zoomFramesPerBar(ui->sliderScale->value(), ui->sliderScale->minimum(), ui->sliderScale->maximum(),
                            seconds, frames, viewBars());
}

void MainWindow::setScrollRange(int perBar)
{
    scroll = scrollRange(mainProcessor->duration(), perBar, ui->widgetWaveform->visibleBarCount());
    // Blocked, so the value Qt clamps into the new range does not reach
    // on_scrollerPosition_valueChanged and move the view.
    const QSignalBlocker block(ui->scrollerPosition);
    ui->scrollerPosition->setRange(0, scroll.maximum);
    ui->scrollerPosition->setPageStep(scroll.pageStep);
    ui->scrollerPosition->setSingleStep(1);
}

void MainWindow::showView(qint64 firstFrame, int perBar)
{
    const qint64 first = ui->widgetWaveform->setView(firstFrame, perBar);
    const QSignalBlocker block(ui->scrollerPosition);
    // The scroll bar follows the first frame the waveform reports, not the one requested.
    ui->scrollerPosition->setValue(scroll.value(first));
}

// Rebuilds the zoom slider and scroll bar after a new file or a resize. The slider's maximum is N
// / B: 480000 frames over 1000 bars gives 480, with steps of 24. A reset puts the zoom at its
// minimum and the view at frame 0; otherwise the first frame in view is kept.
void MainWindow::updateScrollRanges(bool reset)
{
    if (!mainProcessor)
        return;
    const qint64 N = mainProcessor->duration();
    const int B = std::max(ui->widgetWaveform->visibleBarCount(), 1);
    const int M = int(std::clamp<qint64>(N / B, 1, INT_MAX));
    // The first frame in view, before the scroll bar's steps change.
    const qint64 first = reset ? 0 : scroll.firstFrame(ui->scrollerPosition->value());
    {
        const QSignalBlocker block(ui->sliderScale);
        ui->sliderScale->setMaximum(std::max(M, ui->sliderScale->minimum()));
        ui->sliderScale->setSingleStep(std::max(1, M / 20));
        ui->sliderScale->setPageStep(std::max(1, M / 20));
        if (reset)
            ui->sliderScale->setValue(ui->sliderScale->minimum());
    }
    const int F = framesPerBar();
    setScrollRange(F);
    showView(first, F);
}

void MainWindow::on_sliderScale_valueChanged(int)
{
    if (!mainProcessor)
        return;
    const int F = framesPerBar();
    setScrollRange(F);
    // V is the number of frames in view at the new zoom.
    const qint64 V = qint64(F) * ui->widgetWaveform->visibleBarCount();
    // The playhead stays in the middle where the file allows.
    showView(ui->widgetWaveform->playhead() - V / 2, F);
}

void MainWindow::on_scrollerPosition_valueChanged(int value)
{
    if (!mainProcessor)
        return;
    showView(scroll.firstFrame(value), framesPerBar());
}

void MainWindow::syncWaveformPosition(qlonglong startFrame)
{
    if (!mainProcessor)
        return;
    showView(startFrame, framesPerBar());
}

void MainWindow::updateSliders()
{
    updateScrollRanges(false);
}

void MainWindow::zoomInOut(double delta)
{
    // A delta of 1 moves one page step, about a twentieth of the slider's range.
    ui->sliderScale->setValue(int(ui->sliderScale->value() + ui->sliderScale->pageStep() * delta));
}

bool MainWindow::event(QEvent *event)
{
    if (event->type() == QEvent::Gesture)
        return gestureEvent(static_cast<QGestureEvent *>(event));
    return QMainWindow::event(event);
}

// A pinch is measured from the slider value at its start: spreading to 2x adds two page steps, and
// closing to 0.5x removes two. Without a file the gesture is left unhandled.
bool MainWindow::gestureEvent(QGestureEvent *event)
{
    auto *pinch = static_cast<QPinchGesture *>(event->gesture(Qt::PinchGesture));
    if (!mainProcessor || !pinch)
        return false;
    if (pinch->state() == Qt::GestureStarted)
        pinchStartValue = ui->sliderScale->value();
    // Qt's recogniser reports the centre point along with every scale change.
    if (!(pinch->changeFlags() & QPinchGesture::ScaleFactorChanged))
        return true;
    const double s = pinch->totalScaleFactor();
    const double step = ui->sliderScale->pageStep();
    ui->sliderScale->setValue(int(s > 1 ? pinchStartValue + step * s : pinchStartValue - step / s));
    return true;
}

void MainWindow::previewSplitterDragStarted()
{
    // The heights at the start of a drag are the base for every delta in that drag.
    previewRectAtDrag = ui->widgetVideoPreview->geometry();
    waveformRectAtDrag = ui->widgetWaveform->geometry();
}

void MainWindow::previewSplitterDragged(int delta)
{
    ui->verticalLayout_2->setStretch(2, waveformStretch(previewRectAtDrag.height(), waveformRectAtDrag.height(),
                                                        ui->verticalLayout_2->stretch(0), delta));
}

void MainWindow::hidePreviews(bool hide)
{
    // Nothing to show over the drop zone without a file.
    const bool show = !hide && mainProcessor;
    for (QWidget *w : {static_cast<QWidget *>(ui->widgetSplitter), static_cast<QWidget *>(ui->widgetVideoPreview),
                       static_cast<QWidget *>(ui->widgetWaveform)})
        w->setVisible(show);
}

// Runs on the thread that emits newFrame. It keeps only the newest picture and posts at most one
// call to showPendingFrame at a time, so a fast video cannot flood the GUI's event queue.
void MainWindow::updateFrame(QImage picture)
{
    std::lock_guard<std::mutex> lock(frameMutex);
    pendingFrame = std::move(picture);
    if (framePosted)
        return;
    framePosted = true;
    QMetaObject::invokeMethod(this, [this] { showPendingFrame(); }, Qt::QueuedConnection);
}

// Pixmaps belong to the GUI thread; a picture that arrives while one waits replaces it.
void MainWindow::showPendingFrame()
{
    QImage picture;
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        picture = std::move(pendingFrame);
        pendingFrame = QImage();
        framePosted = false;
    }
    // A picture that arrives after the video processor is gone, as when the file was replaced, is
    // dropped.
    if (picture.isNull() || !videoProcessor)
        return;
    // An icon is painted no larger than its picture: a small video is enlarged to the pane.
    const QSize pane = ui->widgetVideoPreview->size() * ui->widgetVideoPreview->devicePixelRatioF();
    // Only a picture smaller than the pane in both directions is enlarged, keeping its aspect
    // ratio; both sizes are in device pixels.
    if (picture.width() < pane.width() && picture.height() < pane.height())
        picture = picture.scaled(pane, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui->widgetVideoPreview->setBackground(QIcon(QPixmap::fromImage(picture)));
}

// --- the frame ----------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (exporting()) {
        // The captions and the object names cross: "YES" is drawn outlined, "NO" filled.
        const int answer = MessageBox::warning(
            this, productName, tr("Are you sure you want to quit? The save in progress will not be completed."),
            false, QMessageBox::Yes, QStringLiteral("YES"), QStringLiteral("NO"), QMessageBox::No,
            QStringLiteral("NO"), QStringLiteral("LOAD"), QMessageBox::NoButton, QString(), QString(),
            QMessageBox::No);
        // Any answer but YES keeps the window open and the export running.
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

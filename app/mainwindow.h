#pragma once

#include "widgets/framelesswindow.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QTimer>

#include <mutex>

class AudioProcessor;
class EffectUIContainer;
class QAction;
class QGestureEvent;
class Ui_MainWindow;

// The application's only top-level window. Frameless: it draws its own title bar with
// minimise, maximise and close buttons. Below it the toolbar (Import, Save, information),
// the export toolbar that replaces it during an export, the six effect rows beside the
// waveform area (video preview, divider, timeline, zoom and scroll bar, output gain and
// level strips), the buffering warning and the transport row.
//
// It owns the processors of the loaded file: the preview (and export) processor, the
// waveform processor that feeds the timeline, and for a file with a moving picture the
// video processor, which is moved together with the preview (seeks and pauses go to the
// preview first, play to the video first). The application state is read from the
// preview processor, never stored: no processor means no file, an attached export target
// means exporting, otherwise the processor's play state. Transport commands act only on
// a file whose import has completed.
//
// The window is the application's event filter: the space key toggles play and pause
// anywhere (a numeric field of the kit loses its focus instead of getting the blank;
// other text fields, such as those of file dialogs, keep their spaces), and a file-open
// event imports the file.
//
// GUI thread only, except updateFrame (the video player's thread).
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    // Stops the processors that exist (the preview processor's stop discards an
    // unfinished export file); they are not deleted here.
    ~MainWindow() override;

    // Derives every control's enabled state and the effect rows' mode from the state.
    void refreshControls();

    // What the window frame is at window point `point` (logical pixels): 5 px resize
    // bands inside the edges whose size can change (the corners where two meet), and
    // the caption band of the title bar, between 5 px from the top and its bottom, away
    // from its buttons, which overrides a band.
    FramelessWindow::Hit frameHit(QPoint point) const;

    // Arms the import of the first command-line argument, 100 ms after the window is
    // built; nothing for no argument or an empty one.
    void openStartupArguments();

    // Frames per waveform bar for the zoom slider's value (logarithmic, from about the
    // whole file across the view to one frame per bar); 1 for a file too short to zoom.
    int framesPerBar() const;

    AudioProcessor *previewProcessor() const { return mainProcessor; }
    AudioProcessor *timelineProcessor() const { return waveformProcessor; }
    AudioProcessor *pictureProcessor() const { return videoProcessor; }

public slots:
    // Replaces the loaded file by `path` (asking first when one is loaded). A call while
    // an import is under way (from a dialog's event loop) returns at once.
    void importFile(QString path);

protected:
    // While an export runs, asks before closing; otherwise closes at once.
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private slots:
    void on_buttonClose_clicked();
    void on_buttonMinimize_clicked();
    void on_buttonMaximize_clicked();
    void on_buttonImport_clicked();
    void on_buttonInfo_clicked();
    void on_buttonPlay_clicked();
    void on_buttonBegin_clicked();
    void on_buttonEnd_clicked();
    void on_buttonRewind_clicked();
    void on_buttonForward_clicked();
    void on_sliderScale_valueChanged(int value);
    void on_scrollerPosition_valueChanged(int value);
    void importStartupFile();
    void refreshUndoActions();
    void changePlayhead(qlonglong frame);
    void startChangingPlayhead(qlonglong frame);
    void stopChangingPlayhead();
    void syncWaveformPosition(qlonglong startFrame);
    void updateSliders();
    void zoomInOut(double delta);
    void previewSplitterDragStarted();
    void previewSplitterDragged(int delta);
    void hidePreviews(bool hide);
    void updatePosition();
    void updateLevel();
    void processingLatency(double progress);
    void onEndOfStream();

private:
    // Commands without a form object of their name (keys, the hidden menu, the gain
    // strip's signal): connected by hand, so they are no slots for connectSlotsByName.
    void on_buttonUndo_clicked();
    void on_buttonRedo_clicked();
    void on_outputGain_changed(float value);
    void on_buttonStepLeft_clicked();
    void on_buttonStepRight_clicked();

    QList<EffectUIContainer *> effectRows() const;
    void centreOnScreen();
    void createShortcuts();
    void createEditMenu();
    bool gestureEvent(QGestureEvent *event);
    bool exporting() const;
    // A file is loaded and its import has completed.
    bool ready() const { return mainProcessor && importDone; }

    // Import: the old file's tear-down, the error of a failed step, the success.
    void tearDown();
    void failImport(const QString &text, bool windowModal = true);
    void releaseProcessors();

    void seekTo(double seconds, bool scrubbing = false);
    void seekToFrame(qlonglong frame, bool scrubbing = false);
    void setPlayIcon(bool playing);
    void showError(const QString &text);
    void updateScrollRanges(bool reset);
    // The scroll bar counts bars, so that files of more frames than an int holds scroll
    // to their end; the view's first frame is its value x frames per bar.
    void setScrollerFrame(qint64 firstFrame, int perBar);
    // From the video player's thread: the newest picture, shown by the GUI thread.
    void updateFrame(QImage frame);
    void showPendingFrame();

    Ui_MainWindow *ui;
    FramelessWindow *frame = nullptr;
    // Held by the import from the tear-down of the old processors to its end.
    std::mutex importMutex;
    bool importing = false;
    bool importDone = false;
    AudioProcessor *mainProcessor = nullptr;
    AudioProcessor *waveformProcessor = nullptr;
    AudioProcessor *videoProcessor = nullptr;
    QString sourceSuffix;
    QString sourcePath;
    QString tempExportPath;
    QTimer levelTimer;
    QTimer positionTimer;
    bool resumeAfterDrag = false;
    QRect previewRectAtDrag, waveformRectAtDrag;
    // The central layout's margins as the form left them.
    QMargins savedMargins;
    bool latencyArmed = true;
    double latencyStartProgress = 0;
    QElapsedTimer latencyTimer;
    int pinchStartValue = 0;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    // --- the newest video picture, handed from the video player's thread
    std::mutex frameMutex;
    QImage pendingFrame;
    bool framePosted = false;
};

#pragma once

#include "app/bufferingwarning.h"
#include "widgets/framelesswindow.h"

#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QTimer>

#include <algorithm>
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

    // Frames per waveform bar for the zoom slider's value (zoomFramesPerBar over the
    // loaded file and the timeline's width); 1 without a file.
    int framesPerBar() const;

    // "hh:mm:ss" of `seconds`, wrapping at 24 hours.
    static QString clockText(double seconds);
    // The zoom law: frames per bar at slider `value` of [minimum, maximum] for a file of
    // `frames` frames lasting `seconds`, falling roughly geometrically (a log curve over
    // 15 x seconds) from the fewest that show the whole file in `viewBars` bars at the
    // minimum to one frame per bar at the maximum; never rising as the value rises. A file
    // of no more frames than bars, or a slider without a range, shows whole.
    static int zoomFramesPerBar(int value, int minimum, int maximum, double seconds, qint64 frames,
                                int viewBars);
    // The scroll bar over a view of `bars` bars of `perBar` frames across `frames`: its
    // value counts steps of `unit` frames (whole bars, several when more bars than an int
    // holds lie beyond the view), and `maximum` is the view that ends at the last frame.
    struct ScrollRange {
        int maximum = 0;
        int pageStep = 1;
        qint64 unit = 1;
        qint64 lastFirst = 0; // the first frame of the view at the file's end
        qint64 firstFrame(int value) const { return std::min(qint64(value) * unit, lastFirst); }
        int value(qint64 firstFrame) const
        {
            return firstFrame >= lastFirst ? maximum : int(std::max<qint64>(0, firstFrame) / unit);
        }
    };
    static ScrollRange scrollRange(qint64 frames, int perBar, int bars);
    // The timeline's stretch for a divider drag of `delta` px (positive downwards) from
    // panes of `paneHeight` and `waveformHeight` px, the preview having `paneStretch`:
    // within 40..200, 40 when the preview does not stretch.
    static int waveformStretch(int paneHeight, int waveformHeight, int paneStretch, int delta);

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
    void on_buttonSave_clicked();
    void on_btnCancel_clicked();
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
    // The preview processor's export failed: nothing of it is left, the user is told.
    void onExportFailed();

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

    // Export: the graph back to the preview (the writer released, playback on, at 0) and
    // the ordinary toolbar; then the finished export moved over the source when it
    // replaces it, and the success message once it is in place.
    void leaveExport();
    void completeExport();
    // Both processors paused (pre-roll), the play image, the position and the controls.
    void restPaused();

    void seekTo(double seconds, bool scrubbing = false);
    void seekToFrame(qlonglong frame, bool scrubbing = false);
    // `seconds`, no later than the file's end where its length is known.
    double clampToLength(double seconds) const;
    void setPlayIcon(bool playing);
    void showError(const QString &text);
    void updateScrollRanges(bool reset);
    // Bars that lie wholly left of the dB scale, with room for the playhead's line at the
    // file's end.
    int viewBars() const;
    // Sets the scroll bar's range for frames per bar `perBar`.
    void setScrollRange(int perBar);
    // Shows the view from `firstFrame` (pulled back into the file by the timeline) and
    // puts the scroll bar there, without its signal.
    void showView(qint64 firstFrame, int perBar);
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
    // An export over the loaded file goes to tempExportPath, which then replaces the file
    // it leads to (links followed), exportReplaces.
    QString tempExportPath;
    QString exportReplaces;
    QTimer levelTimer;
    QTimer positionTimer;
    bool resumeAfterDrag = false;
    QRect previewRectAtDrag, waveformRectAtDrag;
    // The central layout's margins as the form left them.
    QMargins savedMargins;
    BufferingWarning bufferingWarning;
    QElapsedTimer latencyClock;
    // What the scroll bar's value counts.
    ScrollRange scroll;
    int pinchStartValue = 0;
    QAction *undoAction = nullptr;
    QAction *redoAction = nullptr;
    // --- the newest video picture, handed from the video player's thread
    std::mutex frameMutex;
    QImage pendingFrame;
    bool framePosted = false;
};

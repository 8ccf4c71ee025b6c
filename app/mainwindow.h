#pragma once

#include <QElapsedTimer>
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
class Ui_MainWindow;

// The application's only top-level window. Frameless: it draws its own title bar with
// minimise, maximise and close buttons. Below it the toolbar (Import, Save, information),
// the export toolbar that replaces it during an export, the six effect rows beside the
// waveform area (video preview, divider, timeline, zoom and scroll bar, output gain and
// level strips), the buffering warning and the transport row.
//
// It owns the processors of the loaded file; the application state is read from the
// preview processor, never stored: no processor means no file, an attached export target
// means exporting, otherwise the processor's play state.
//
// GUI thread only.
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

protected:
    // While an export runs, asks before closing; otherwise closes at once.
    void closeEvent(QCloseEvent *event) override;

private slots:
    void on_buttonClose_clicked();
    void on_buttonMinimize_clicked();
    void on_buttonMaximize_clicked();

private:
    QList<EffectUIContainer *> effectRows() const;
    void centreOnScreen();

    Ui_MainWindow *ui;
    // Held by the import from the tear-down of the old processors to its end.
    std::mutex importMutex;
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
};

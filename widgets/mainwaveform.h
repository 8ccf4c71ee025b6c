#pragma once

#include <QAudioFormat>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <vector>

class AudioProcessor;
class QTimer;
class WaveformData;
struct Peak;

// The main window's timeline: the file's waveform as a peak outline on a dB scale (the
// rightmost 47 px), a time ruler (the top 40 px), dashed level lines while a view is set,
// and a draggable playhead. The main window owns zoom and scroll: it sets the view (first
// frame and frames per bar) and the playhead, and answers the signals.
//
// Until there is a source with frames, a view of at least one frame per bar and room for
// one bar, only the grid is drawn (no labels, no dashed lines, no playhead) and presses
// are ignored.
//
// The receiver of playheadOutOfView must scroll synchronously (a direct connection whose
// slot calls setView so that the view starts at the given frame): a press or drag beyond
// the view resolves the pointer once more right after emitting it.
//
// GUI thread only. The peaks come from a WaveformData worker; its waveformReady reaches
// updateWaveform queued.
//
// Everything but the playhead is painted into a picture that is kept until the view, the
// size, the looks or the peaks change, so that a playhead move only copies its strip back.
// The outline is kept apart once every peak of its view is computed: a view moved at the
// same whole number of frames per bar shifts it and draws only the bars that came in.
// Until then the picture is drawn again as peaks come, and when none has come for a
// quarter of a second, which asks the worker again for those it gave up.
class MainWaveform : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kScaleWidth = 47;  // dB scale at the right
    static constexpr int kRulerHeight = 40; // time ruler at the top

    // One major tick of the ruler at x, for the time `seconds` into the file. Its label is
    // empty without a view, and where it would not fit whole between the left edge and
    // the dB scale.
    struct RulerTick {
        int x;
        double seconds;
        QString label;
    };
    // Major ticks lie on whole multiples of `step` seconds, a step of 1, 2 or 5 times a
    // power of ten seconds (down to the millisecond the labels show), or 1, 2, 5, 10 or 20
    // minutes or 1, 2 or 5 times a power of ten hours: the smallest that leaves at least
    // 80 px and room for a label between two ticks.
    struct Ruler {
        double spacing; // px between major ticks
        double step;    // seconds between major ticks; 0 without a view
        int decimals;   // digits after the second in the labels
        QVector<RulerTick> ticks;
    };
    // A level line of the dB scale at y; `labelled` marks carry a tick and their label.
    // Marks are labelled in pairs symmetric about the centre line, from the centre out,
    // while a pair keeps a label height from the pair inside it and from the "dB" caption.
    struct LevelMark {
        double y;
        QString label;
        bool labelled;
    };

    explicit MainWaveform(QWidget *parent = nullptr);
    // Joins the peak worker before returning.
    ~MainWaveform() override;

    // Replaces the peak source with a new WaveformData reading `source` (null: none). The
    // old one is released here, its worker joined, so that the caller may release the
    // processor it read right after. A null source keeps the format and length.
    void setSources(AudioProcessor *source);
    // Sets the view and returns the first frame used: no less than 0, and pulled back so
    // that the view ends at the file's end when it would reach beyond it.
    qint64 setView(qint64 startFrame, double framesPerBar);
    // Ignored while the playhead is dragged or when unchanged; emits playheadOutOfView
    // when the frame lies outside the view.
    void setPlayhead(qint64 frame);
    qint64 playhead() const { return playheadFrame; }
    // The view as last set: its first frame and frames per bar.
    qint64 viewStart() const { return startFrame; }
    double viewFramesPerBar() const { return framesPerBar; }
    // A disabled playhead is drawn in grey and takes no presses (during an export).
    void setPlayheadEnabled(bool enabled);
    // Bars of `barWidth` (at least 1) px with `barGap` (at least 0) px between them.
    void setBarGeometry(int barWidth, int barGap);
    void setColors(QColor waveform, QColor background);

    // Bars in view: (width - 47) / (bar width + gap) + 2; 0 when no bar fits.
    int visibleBarCount() const;
    // Height of a peak of magnitude `a` as a fraction of the half-height: 0 dB full,
    // -24 dB at the centre line, linear below 0.066 so that quiet peaks stay visible.
    static double levelHeight(double a);
    // The dB scale's marks for a widget of `height` px whose labels are `labelHeight` px
    // high; levelMarks() for this widget and its scale font.
    static QVector<LevelMark> levelMarks(int height, double labelHeight);
    QVector<LevelMark> levelMarks() const;
    // The ruler as it is painted now.
    Ruler ruler() const;
    // Where the playhead image is painted; empty without a view.
    QRect playheadRect() const;

public slots:
    void updateWaveform(qlonglong startFrame, qlonglong durationInFrames);
    void scrollTimeline();

    // True when the last paint drew every peak of its view: until then chunks of peaks
    // are still coming and each one repaints.
    bool outlineComplete() const { return outline.complete; }

signals:
    void playheadClicked(qlonglong frame);
    void playheadDragged(qlonglong frame);
    void playheadStopDraging();
    void playheadOutOfView(qlonglong currentFrame);
    void waveformSizeChanged();
    void zoomInOut(double delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool hasView() const;
    qint64 totalFrames() const { return fileFrames; }
    int pitch() const { return barWidth + barGap; }
    // Moves the playhead to the frame under x; beyond the view it asks the receiver to
    // scroll and resolves the edge of the bar area once (`retried`). False when x lies
    // before the file's start or after its end.
    bool movePlayheadTo(int x, bool dragged, bool retried = false);
    void paintGrid(QPainter &p) const;
    void paintPicture(qreal dpr);
    void paintOutline(QPainter &p, qreal dpr);
    // Draws the outline of the first n `peaks`, bar 0 at x0, within `strip` onto the kept
    // outline whose memory is `bits`, through a painter of its own (any thread).
    void drawStrip(uchar *bits, const QRect &strip, int x0, int n) const;
    // Moves the kept outline by dx px and clears what it no longer holds in full: the
    // columns left of `keepFrom` and right of `keepTo`.
    void shiftOutline(int dx, qreal dpr, int keepFrom, int keepTo);
    void paintPlayhead(QPainter &p) const;
    // Repaints the strips of the playhead at `before` and where it is now.
    void updatePlayhead(const QRect &before);
    void invalidate();

    qint64 startFrame = 0;
    double framesPerBar = 0;
    qint64 playheadFrame = 0;
    QColor waveformColour{255, 203, 102};
    QColor backgroundColour{20, 20, 20};
    QIcon playheadImage, playheadDisabledImage;
    bool interactive = true;
    int barWidth = 3;
    int barGap = 2;
    WaveformData *waveform = nullptr;
    QAudioFormat format;
    double duration = 0; // seconds
    qint64 fileFrames = 0;
    bool dragging = false;
    int pressX = 0; // -5 once a drag has passed the threshold
    int scrollX = 0;
    QTimer *scrollTimer;
    QTimer *peakRetry; // repaints a picture that lacks peaks when none has come for a while
    QFont scaleFont, rulerFont;
    std::vector<Peak> peaks; // scratch of the paint handler

    // --- the painted layers
    QImage picture; // background, grid and outline
    bool pictureStale = true;
    // The outline alone on transparent, in the picture's device pixels, and what it shows.
    struct OutlineLayer {
        QImage image;
        bool complete = false; // every peak of the view was computed when it was drawn
        double framesPerBar = 0;
        int barWidth = 0, barGap = 0;
        QColor colour;
        qint64 firstFrame = 0; // the first bar's frame
        int firstX = 0;        // and its x
        int lastX = 0;         // the last bar's x
    } outline;
};

#pragma once

#include "engine/fileidentity.h"
#include "engine/trackinfo.h"
#include "engine/threadend.h"
#include "engine/wakeup.h"

#include <QAudioFormat>
#include <QList>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class FilterAudioPlayer;
class FilterAudioUnit;
class FilterGain;
class FilterVideoSourceFile;
class FilterVideoTargetFile;
class StatNode;
class VideoPlayer;

// The engine's facade: owns one processing graph for one opened file and runs the
// processor thread that moves every block of audio and every packet of the other streams
// from the source through the input tap, the switched-on effect nodes, the output gain
// and the output tap to the player and the export writer.
//
// Configurations (buildGraph): preview and export (player, gain, seven effect nodes),
// waveform (input tap only, read with readWaveform) and video (source and video player).
// Inside the graph audio is interleaved 32-bit float at the file's rate and channels; the
// source, the player's input and the writer use the source format. At most 256 frames
// move per pass.
//
// Threads: the object lives on the main thread and every method but readWaveform is
// called there (the device and frame-drop timers fire there too); readWaveform comes
// from the waveform peaks' worker. Loop signals (endOfStream, error, processingLatency,
// externalClock) are emitted on the processor thread.
//
// Lock order: the transport lock (seek, stopAll) before the tap lock (readWaveform's
// pull; stopAll takes it once after interrupting the nodes).
//
// Ends: endOfStream() once every output started by the last play or pause has finished.
// An export that fails (the writer refuses a push, the source cannot be read, or the
// seek before it failed) never ends that way: lastError() holds the text, exportFailed()
// is true and error() is emitted.
//
// What an export guarantees (setTarget, play with playback off):
// - setTarget() refuses the opened file itself, however the path names it (isSourceFile:
//   the same device and inode, for a missing file the same canonical path; links, "./"
//   and ".." count), with "Cannot export to %1: it is the file being exported."; an
//   export over the source goes to a file of another name, which the caller moves over
//   the source once exportSaved(). The caller asks isSourceFile() whether a chosen path
//   is the source (letter case alone does not make two paths one file here). The graph
//   reads the file it opened, so moving or removing the source while it is loaded
//   changes nothing the processors read.
// - The writer writes beside the target under a temporary name and renames it over the
//   target only once the trailer is written and the file synced and closed. So
//   endOfStream() means the complete file is at the target (exportSaved()).
// - A failure (play() false, or error()): exportFailed(), lastError() "Transcoding
//   failed." or the writer's own text when it could not start, exportDetail() the writer's
//   own text (FFmpeg's, the disk's); nothing is left at the target and a file that was
//   there is as it was. stop() (cancel) before the end: the same, without the error.
//   stop() once the writer has finished (endOfStream() may still be queued) keeps the
//   finished file: exportSaved() tells.
// - A process killed meanwhile leaves only the temporary file, ".NAME.mirelune-PID.part"
//   beside the target; the target is as it was.
// exportSaved() and exportDetail() keep their answer after removeTarget(), until the next
// setTarget().
class AudioProcessor : public QThread
{
    Q_OBJECT

public:
    enum State { Stopped = 0, Playing = 1, Paused = 2 };

    explicit AudioProcessor(QObject *parent = nullptr);
    ~AudioProcessor() override;

    // Releases the old source and video player and opens `path`. False with lastError():
    // "The selected video file doesn't contain audio tracks." or the source's text.
    bool openSource(const QString &path, bool withAudio, bool withVideo);
    bool selectAudioTrack(int index);
    // The chosen track's PCM format; invalid without a source.
    QAudioFormat format() const;
    QVector<TrackInfo> tracks() const;
    int audioTrackIndex() const { return audioTrackIndex_.load(); }

    // Replaces every node but the source, the video player and the writer; only while
    // stopped. Preview (true, false, false, true), waveform (false, true, false, false),
    // video (false, false, false, false). With no audio device at all the preview graph
    // is still built: it pauses silently and play() fails with "Cannot open audio
    // device", while an export (playback off) runs as with one.
    bool buildGraph(bool withPlayer, bool withInputTap, bool withOutputTap, bool withEffects);
    // Appends an effect node (owned from then on) to the chain and follows its unit's
    // parameter changes. The node must have its format.
    void addUnit(FilterAudioUnit *node);

    FilterVideoSourceFile *source() const { return source_; }
    FilterAudioPlayer *player() const { return player_; }
    VideoPlayer *videoPlayer() const { return videoPlayer_; }
    FilterAudioUnit *gustwaneFilter() const { return gustwaneFilter_; }
    FilterAudioUnit *plosivexFilter() const { return plosivexFilter_; }
    FilterAudioUnit *clothmuteFilter() const { return clothmuteFilter_; }
    FilterAudioUnit *hushwellFilter() const { return hushwellFilter_; }
    FilterAudioUnit *reverbaneAUFilter() const { return reverbaneAUFilter_; }
    FilterAudioUnit *gainsteadyFilter() const { return gainsteadyFilter_; }
    // The effect nodes in processing order.
    QList<FilterAudioUnit *> units() const { return units_; }
    bool hasTarget() const { return target_ != nullptr; }
    int state() const { return state_.load(); }
    QString lastError() const;
    // The last export failed (see above); cleared by the next play with a writer.
    bool exportFailed() const { return exportFailed_.load(); }

    void setOutputGain(double db);
    // Per channel in dB; {-57, -57} without a gain node.
    std::vector<float> outputLevels() const;
    // Without playback the player is left out of play, pause and the loop.
    void setPlaybackEnabled(bool enabled);
    bool isPlaybackEnabled() const { return playbackEnabled_.load(); }

    // Start or pause every node (player, writer, video player, effect nodes last to
    // first, gain, source). True at once when already in that state. A player that
    // refuses leaves "Cannot open audio device" in lastError().
    bool play();
    bool pause();
    // Cancels the writer (its file is removed), then stopAll().
    void stop();
    void stopAll();
    void seek(double seconds, bool scrubbing = false, bool deferredRestart = false);
    void seekToFrame(int64_t frame, bool scrubbing = false, bool deferredRestart = false);

    // Frames at the file's rate; `seconds` (when not null) gets the same in seconds.
    int64_t currentPosition(double *seconds = nullptr);
    int64_t duration(double *seconds = nullptr);

    // Attaches an export writer for `path` (the old one is released). Both stop a running
    // graph first: the loop must not be left pushing into a released writer. False, with
    // lastError() and nothing changed, for the opened file itself.
    bool setTarget(const QString &path);
    void removeTarget();
    // Whether `path` names the opened file (see above); false without a source.
    bool isSourceFile(const QString &path) const;
    // The last export's file is complete at its target.
    bool exportSaved() const;
    // The writer's own text of the last export's failure; empty when it had none.
    QString exportDetail() const;

    // Waveform peaks' worker thread: reads interleaved float from the tap from
    // `startFrame` on, waiting until maxBytes are there, the stream ends or a seek
    // interrupts. A start ahead by no more than the tap holds is read through; one behind,
    // or further ahead, re-seeks the graph. Frames before the file's audio starts read as
    // silence. False when stopped.
    bool readWaveform(int64_t startFrame, void *buffer, uint32_t maxBytes, uint32_t *bytes,
                      bool *endOfStream);
    // For test drivers and benchmarks: readWaveform calls and source repositionings
    // since construction.
    int64_t waveformReads() const { return waveformReads_.load(); }
    int64_t sourceSeeks() const { return sourceSeeks_.load(); }

signals:
    void endOfStream();
    void error();
    void processingLatency(double progress);
    void anyParameterChanged();
    void externalClock(double clock);

public slots:
    // The video fell `secs` behind: pause the audio that long, then play again. Any user
    // command (play, pause, stop, seek) cancels the pending resume.
    void onFrameDrop(double secs);

private slots:
    void checkAudioDevices();
    void onEffectParamChanged(int paramIndex, float value, void *sender);

protected:
    void run() override;

private:
    bool startNodes(bool paused);
    // seek() and seekToFrame() without cancelling the frame-drop resume: for the
    // processor's own repositionings, and callable from the waveform reader's thread.
    void seekLocked(double seconds, bool scrubbing, bool deferredRestart);
    void seekFrameLocked(int64_t frame, bool scrubbing, bool deferredRestart);
    // Under the transport lock: interrupts a running graph, moves the source, restarts.
    void repositionLocked(const std::function<bool()> &moveSource, bool scrubbing,
                          bool deferredRestart);
    void stopAllLocked();
    void beginSeekAll();
    void endSeekAll();
    void restartThread(int state);
    void releaseGraph();
    void setUnitsEnabled(bool enabled);
    void setError(const QString &text);
    // Records an export failure; `notify` emits error() (the loop's failures).
    void failExport(const QString &text, bool notify);
    void progressStep(uint32_t floatBytes, const QAudioFormat &format);
    int64_t basePosition() const;
    // The switched-on effect nodes' latency (as far as it is known yet) plus the player's.
    double latencyTotal() const;

    // --- main thread; the processor thread reads them while the graph runs
    FilterVideoSourceFile *source_ = nullptr;
    QList<FilterAudioUnit *> units_;
    FilterVideoTargetFile *target_ = nullptr;
    FilterAudioPlayer *player_ = nullptr;
    FilterGain *gain_ = nullptr;
    FilterAudioUnit *gustwaneFilter_ = nullptr;
    FilterAudioUnit *plosivexFilter_ = nullptr;
    FilterAudioUnit *clothmuteFilter_ = nullptr;
    FilterAudioUnit *hushwellFilter_ = nullptr;
    FilterAudioUnit *reverbaneAUFilter_ = nullptr;
    FilterAudioUnit *reverbaneAIFilter_ = nullptr;
    FilterAudioUnit *gainsteadyFilter_ = nullptr;
    StatNode *inputTap_ = nullptr;
    StatNode *outputTap_ = nullptr;
    VideoPlayer *videoPlayer_ = nullptr;
    FileIdentity sourceIdentity_;
    bool exportSaved_ = false;
    QString exportDetail_;
    QString deviceName_;
    QTimer deviceTimer_;
    QTimer frameDropTimer_;

    std::atomic<int> audioTrackIndex_{-1};
    std::atomic<int> outputCount_{0};
    std::atomic<bool> playbackEnabled_{true};
    std::atomic<int> state_{Stopped};
    std::atomic<bool> exportFailed_{false};
    std::atomic<bool> seekFailed_{false};
    std::atomic<int64_t> waveformReads_{0};
    std::atomic<int64_t> sourceSeeks_{0};

    // Only steer the progress display: written by the main thread and the loop.
    std::atomic<double> totalLatency_{0.0};
    std::atomic<double> pushedSeconds_{0.0};
    std::atomic<double> lastProgress_{0.0};
    // From the start of beginSeekAll() to the end of endSeekAll().
    std::atomic<bool> repositioning_{false};

    // Transport changes of state_ wake the processor thread's idle sleeps.
    Wakeup wakeup_;
    ThreadEnd threadEnd_;
    std::mutex transportMutex_;
    std::mutex tapMutex_;
    mutable std::mutex errorMutex_;
    QString lastError_;
};

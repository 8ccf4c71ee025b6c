/*
 * Runs the playback and export graph on its own thread. A file source feeds float audio through an
 * input tap, the effect units, a gain stage and an output tap. The audio is then converted back to
 * the file's sample format for the device player and the file writer. The GUI side builds the
 * graph, switches it between Stopped, Paused and Playing, and repositions it. A transport change
 * stops the thread with beginSeekAll, moves or stops the nodes and starts the thread again.
 * Waveform reads pull from a tap under tapMutex_, and the error text is shared under errorMutex_.
 */
#include "engine/audioprocessor.h"

#include "engine/filteraudioplayer.h"
#include "engine/filteraudiounit.h"
#include "engine/filtergain.h"
#include "engine/filtervideosourcefile.h"
#include "engine/filtervideotargetfile.h"
#include "engine/sampleconverter.h"
#include "engine/sampleformat.h"
#include "engine/statnode.h"
#include "engine/videoplayer.h"
#include "effects/aubase.h"
#include "effects/unitfactory.h"

#include <QAudioDeviceInfo>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Frames per pass; the float buffer holds this many frames for each channel.
constexpr uint32_t kBlockFrames = 256;
constexpr int kDeviceCheckMs = 500;
constexpr int kPollMs = 10;

// Deferred delete, then null, so the member can take a new node at once; a null pointer is
// skipped.
template <typename T>
void release(T *&node)
{
    if (node) {
        node->deleteLater();
        node = nullptr;
    }
}

bool isOn(FilterAudioUnit *node)
{
    // A node without an audio unit always counts as off; otherwise the on/off parameter must be
    // above zero.
    return node->audioUnit() && node->audioUnit()->getParameter(ParamOnOff) > 0.0f;
}

} // namespace

AudioProcessor::AudioProcessor(QObject *parent)
    : QThread(parent)
{
    connect(&deviceTimer_, &QTimer::timeout, this, &AudioProcessor::checkAudioDevices);
    frameDropTimer_.setSingleShot(true);
    // The single-shot timer ends a frame-drop pause by playing again.
    connect(&frameDropTimer_, &QTimer::timeout, this, [this] { startNodes(false); });
}

AudioProcessor::~AudioProcessor()
{
    frameDropTimer_.stop();
    // Everything is stopped first, so the thread has ended and no node is in use when the nodes
    // are deleted.
    stopAll();
    deviceTimer_.stop();
    // Every node is stopped and this is their owner's thread: deleted at once, because a
    // deferred delete is lost when no event loop runs any more (the end of a program).
    delete player_;
    delete gain_;
    delete inputTap_;
    delete outputTap_;
    qDeleteAll(units_);
    delete target_;
    delete videoPlayer_;
    delete source_;
}

QString AudioProcessor::lastError() const
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    return lastError_;
}

void AudioProcessor::setError(const QString &text)
{
    std::lock_guard<std::mutex> lock(errorMutex_);
    lastError_ = text;
}

bool AudioProcessor::openSource(const QString &path, bool withAudio, bool withVideo)
{
    // The running graph would go on reading the released source.
    if (state_ != Stopped)
        stopAll();
    // The track index is reset as well, so a failed open leaves no stale track.
    release(source_);
    release(videoPlayer_);
    audioTrackIndex_ = -1;
    auto *source = new FilterVideoSourceFile;
    const int result = source->open(path, withAudio, withVideo);
    if (result != 1) {
        // A result of -2 means the file has no audio track; any other failure uses the source's
        // own message.
        setError(result == -2 ? QStringLiteral("The selected video file doesn't contain audio tracks.")
                              : source->lastError());
        source->deleteLater();
        return false;
    }
    source_ = source;
    sourceIdentity_ = FileIdentity::of(path);
    if (withVideo && source_->videoTrackIndex() >= 0) {
        videoPlayer_ = new VideoPlayer;
        source_->setVideoPlayer(videoPlayer_);
    }
    audioTrackIndex_ = source_->audioTrackIndex();
    return true;
}

bool AudioProcessor::selectAudioTrack(int index)
{
    if (!source_)
        return false;
    // The index is stored even when the selection fails.
    audioTrackIndex_ = index;
    QString text;
    const bool ok = source_->selectAudioTrack(index, text);
    setError(text);
    return ok;
}

QAudioFormat AudioProcessor::format() const
{
    return source_ ? source_->format() : QAudioFormat();
}

QVector<TrackInfo> AudioProcessor::tracks() const
{
    return source_ ? source_->tracks() : QVector<TrackInfo>();
}

void AudioProcessor::releaseGraph()
{
    // The device timer only serves the player.
    if (player_)
        deviceTimer_.stop();
    release(player_);
    release(gain_);
    release(inputTap_);
    release(outputTap_);
    // The named pointers below point into units_, so they are cleared together with it.
    for (FilterAudioUnit *node : std::as_const(units_))
        node->deleteLater();
    units_.clear();
    gustwaneFilter_ = plosivexFilter_ = clothmuteFilter_ = hushwellFilter_ = nullptr;
    reverbaneAUFilter_ = reverbaneAIFilter_ = gainsteadyFilter_ = nullptr;
}

bool AudioProcessor::buildGraph(bool withPlayer, bool withInputTap, bool withOutputTap,
                                bool withEffects)
{
    if (!source_)
        return false;
    if (state_ != Stopped)
        stopAll();
    releaseGraph();
    const QAudioFormat f = source_->format();
    // g is the file's layout as 32-bit float, the format of every node between the two converters.
    QAudioFormat g = f;
    g.setSampleType(QAudioFormat::Float);
    g.setSampleSize(32);

    if (withPlayer) {
        if (!f.isValid()) {
            setError(QStringLiteral("Unsupported audio format"));
            return false;
        }
        auto *player = new FilterAudioPlayer;
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
        player->setDevice(device);
        // Without any device (no sound server) the player is kept: the preview is
        // silent and refuses to play, an export needs no device, and the device timer
        // picks one up once it appears.
        if (!player->setFormat(f) && player->hasDevice()) {
            setError(QStringLiteral("Cannot open audio device"));
            delete player;
            return false;
        }
        player_ = player;
        deviceName_ = device.deviceName();
        deviceTimer_.start(kDeviceCheckMs);
    } else {
        playbackEnabled_ = false;
    }
    if (withEffects) {
        gain_ = new FilterGain;
        gain_->setFormat(g);
    }
    if (withInputTap) {
        // 20 s of float audio; the source's format bounds keep it well within 32 bits.
        inputTap_ = new StatNode(uint32_t(int64_t(g.sampleRate()) * g.channelCount() * 80));
        inputTap_->setFormat(g);
    }
    if (withOutputTap) {
        outputTap_ = new StatNode(524288);
        outputTap_->setFormat(g);
    }
    if (withEffects) {
        FilterAudioUnit **pointers[] = {&gustwaneFilter_, &plosivexFilter_, &clothmuteFilter_,
                                        &hushwellFilter_, &reverbaneAUFilter_, &reverbaneAIFilter_,
                                        &gainsteadyFilter_};
        const QStringList names = unitNames();
        // The pointers follow the order of unitNames, so each named member gets its own unit. A
        // name createUnit does not know gives a node without a unit, which isOn treats as off.
        for (int i = 0; i < names.size() && i < int(std::size(pointers)); ++i) {
            auto *node = new FilterAudioUnit(createUnit(names[i]));
            // The node forces float itself.
            node->setFormat(f);
            *pointers[i] = node;
            addUnit(node);
        }
    }
    // Progress reporting starts from zero against the new chain's latency.
    totalLatency_ = latencyTotal();
    pushedSeconds_ = 0.0;
    lastProgress_ = 0.0;
    return true;
}

double AudioProcessor::latencyTotal() const
{
    // Adds the player's latency to each switched-on unit's current latency. Example: 0.05 s of
    // device latency plus units at 0.2 s and 0.3 s gives 0.55 s.
    double total = player_ ? player_->latency() : 0.0;
    for (FilterAudioUnit *node : units_)
        if (isOn(node))
            total += node->currentLatency();
    return total;
}

void AudioProcessor::addUnit(FilterAudioUnit *node)
{
    units_.append(node);
    if (node->audioUnit())
        connect(node->audioUnit(), &AUBase::parameterChanged, this,
                &AudioProcessor::onEffectParamChanged);
}

void AudioProcessor::setOutputGain(double db)
{
    if (gain_)
        gain_->setGainDb(db);
    emit anyParameterChanged();
}

std::vector<float> AudioProcessor::outputLevels() const
{
    // Without a gain node, two channels at -57 dB are reported.
    return gain_ ? gain_->levels() : std::vector<float>{-57.0f, -57.0f};
}

void AudioProcessor::setPlaybackEnabled(bool enabled)
{
    playbackEnabled_ = enabled;
}

void AudioProcessor::setUnitsEnabled(bool enabled)
{
    // Sent as a one-byte property in scope 0 to every node that has a unit.
    const uint8_t value = enabled ? 1 : 0;
    for (FilterAudioUnit *node : std::as_const(units_))
        if (node->audioUnit())
            node->audioUnit()->setProperty(PropUnitEnabled, 0, 0, &value, 1);
}

// --- transport

bool AudioProcessor::play()
{
    // Stopping the timer keeps an earlier frame-drop pause from resuming playback later.
    frameDropTimer_.stop();
    return startNodes(false);
}

bool AudioProcessor::pause()
{
    frameDropTimer_.stop();
    return startNodes(true);
}

bool AudioProcessor::startNodes(bool paused)
{
    // Asking for the state already reached does nothing. Going from Stopped to Paused or Playing
    // also starts the thread.
    const int wanted = paused ? Paused : Playing;
    if (state_ == wanted)
        return true;
    if (!source_)
        return false;
    for (FilterAudioUnit *node : std::as_const(units_)) {
        // Every switched-on unit's format is checked before any node starts. When an export is
        // being started the error goes through failExport; otherwise it is only stored.
        if (isOn(node) && !node->format().isValid()) {
            // A unit that refused the file's format would pass the audio unprocessed.
            if (target_ && !paused)
                failExport(node->lastError(), false);
            else
                setError(node->lastError());
            return false;
        }
    }
    auto run = [paused](BaseNode *node) { return paused ? node->pause() : node->start(); };
    outputCount_ = 0;
    // The outputs start first and are counted; run() waits until this many have finished before it
    // announces the end of the stream.
    if (player_ && playbackEnabled_) {
        if (!run(player_)) {
            setError(QStringLiteral("Cannot open audio device"));
            return false;
        }
        ++outputCount_;
    }
    if (target_) {
        if (!paused) {
            if (seekFailed_) {
                // The export would start wherever the file was left.
                failExport(QStringLiteral("Failed to read the file."), false);
                return false;
            }
            // Starting the writer clears its cancel flag and gives it the source's format. The
            // units' enabled property stays off until removeTarget turns it on again.
            target_->setCancelled(0);
            target_->setFormat(source_->format());
            if (!target_->start()) {
                failExport(target_->lastError(), false);
                return false;
            }
            exportFailed_ = false;
            setUnitsEnabled(false);
        } else if (!target_->pause()) {
            return false;
        }
        ++outputCount_;
    }
    if (videoPlayer_)
        run(videoPlayer_);
    // Only a player waits for the chain in real time; an export waits for every unit.
    const bool realTime = player_ && playbackEnabled_;
    // Units start from last to first, downstream before upstream, after the outputs; the source
    // starts last.
    for (int i = units_.size() - 1; i >= 0; --i) {
        units_.at(i)->setRealTime(realTime);
        if (!run(units_.at(i)))
            return false;
    }
    if (gain_)
        run(gain_);
    if (!run(source_))
        return false;
    // exchange returns the previous state. The thread is started only when it was stopped;
    // otherwise the notify wakes the running loop to see the new state.
    const int old = state_.exchange(wanted);
    wakeup_.notify();
    if (old == Stopped)
        start();
    return true;
}

void AudioProcessor::stop()
{
    frameDropTimer_.stop();
    // The writer is marked cancelled (1) before the nodes stop; startNodes sets this back to 0.
    if (target_)
        target_->setCancelled(1);
    stopAll();
}

void AudioProcessor::beginSeekAll()
{
    // Each node's beginSeek is called from the outputs back to the source, and repositioning_
    // keeps run() from counting progress in the meantime.
    repositioning_ = true;
    if (videoPlayer_)
        videoPlayer_->beginSeek();
    if (target_)
        target_->beginSeek();
    if (player_)
        player_->beginSeek();
    if (outputTap_)
        outputTap_->beginSeek();
    if (gain_)
        gain_->beginSeek();
    for (FilterAudioUnit *node : std::as_const(units_))
        node->beginSeek();
    if (inputTap_)
        inputTap_->beginSeek();
    if (source_)
        source_->beginSeek();
    // Setting Stopped and waking the loop makes run() leave at its next check. wait() then joins
    // the thread, and threadEnd_.joined() follows.
    state_ = Stopped;
    wakeup_.notify();
    wait();
    threadEnd_.joined();
}

int64_t AudioProcessor::basePosition() const
{
    return source_ ? source_->startFrame() : 0;
}

void AudioProcessor::endSeekAll()
{
    // Every node is given the source's start frame, from the source to the outputs, the reverse
    // order of beginSeekAll.
    const int64_t position = basePosition();
    if (source_)
        source_->endSeek(position);
    if (inputTap_)
        inputTap_->endSeek(position);
    for (FilterAudioUnit *node : std::as_const(units_))
        node->endSeek(position);
    if (gain_)
        gain_->endSeek(position);
    if (outputTap_)
        outputTap_->endSeek(position);
    if (player_)
        player_->endSeek(position);
    if (target_)
        target_->endSeek(position);
    if (videoPlayer_)
        videoPlayer_->endSeek(position);
    repositioning_ = false;
}

void AudioProcessor::stopAll()
{
    // transportMutex_ keeps a stop from overlapping a reposition.
    std::lock_guard<std::mutex> lock(transportMutex_);
    stopAllLocked();
}

void AudioProcessor::stopAllLocked()
{
    beginSeekAll();
    // No waveform read may be inside the tap while the nodes stop.
    tapMutex_.lock();
    tapMutex_.unlock();
    if (source_)
        source_->stop();
    for (FilterAudioUnit *node : std::as_const(units_))
        node->stop();
    if (gain_)
        gain_->stop();
    if (player_)
        player_->stop();
    if (target_)
        target_->stop();
    if (videoPlayer_)
        videoPlayer_->stop();
    endSeekAll();
}

void AudioProcessor::seek(double seconds, bool scrubbing, bool deferredRestart)
{
    frameDropTimer_.stop();
    seekLocked(seconds, scrubbing, deferredRestart);
}

void AudioProcessor::seekToFrame(int64_t frame, bool scrubbing, bool deferredRestart)
{
    if (!source_ || source_->format().sampleRate() <= 0)
        return;
    frameDropTimer_.stop();
    seekFrameLocked(frame, scrubbing, deferredRestart);
}

void AudioProcessor::seekLocked(double seconds, bool scrubbing, bool deferredRestart)
{
    if (!source_)
        return;
    // With a known rate the time becomes a frame: 2.5 s at 44100 Hz is frame 110250. Without a
    // rate the source seeks by seconds.
    const int rate = source_->format().sampleRate();
    if (rate > 0)
        seekFrameLocked(std::llround(seconds * rate), scrubbing, deferredRestart);
    else
        repositionLocked([&] { return source_->seek(seconds); }, scrubbing, deferredRestart);
}

void AudioProcessor::seekFrameLocked(int64_t frame, bool scrubbing, bool deferredRestart)
{
    if (source_)
        repositionLocked([&] { return source_->seekToFrame(frame); }, scrubbing, deferredRestart);
}

void AudioProcessor::repositionLocked(const std::function<bool()> &moveSource, bool scrubbing,
                                      bool deferredRestart)
{
    std::lock_guard<std::mutex> lock(transportMutex_);
    if (player_) {
        player_->setScrubbing(scrubbing);
        player_->setDeferredRestart(deferredRestart);
    }
    const int old = state_.load();
    // A running graph is stopped for the move and restarted in its earlier state; a stopped graph
    // only has its source moved.
    if (old != Stopped)
        beginSeekAll();
    // Progress starts over only when there is latency to fill.
    if (totalLatency_ > 0) {
        pushedSeconds_ = 0.0;
        lastProgress_ = 0.0;
    }
    ++sourceSeeks_;
    // A failed move is remembered, and startNodes refuses to begin an export from it.
    seekFailed_ = !moveSource();
    if (videoPlayer_)
        videoPlayer_->resetFirstFrame();
    if (gain_)
        gain_->setScrubbing(scrubbing);
    if (old != Stopped)
        restartThread(old);
}

void AudioProcessor::restartThread(int state)
{
    endSeekAll();
    // The state is set before start(), so run() does not leave at its first check.
    state_ = state;
    start();
}

int64_t AudioProcessor::currentPosition(double *seconds)
{
    // The position comes from the active output, offset by the source's start frame; without an
    // output the source's own position is used as is. Example: start frame 1000 and player
    // position 47000 at 48000 Hz give frame 48000, which is 1.0 s.
    if (player_ && playbackEnabled_) {
        const int64_t frames = basePosition() + player_->position();
        const int rate = player_->format().sampleRate();
        if (seconds)
            *seconds = rate > 0 ? double(frames) / rate : 0.0;
        return frames;
    }
    if (target_) {
        const int64_t frames = basePosition() + target_->position();
        const int rate = target_->format().sampleRate();
        if (seconds)
            *seconds = rate > 0 ? double(frames) / rate : 0.0;
        return frames;
    }
    if (source_) {
        const int64_t frames = source_->position();
        const int rate = source_->format().sampleRate();
        if (seconds)
            *seconds = rate > 0 ? double(frames) / rate : 0.0;
        return frames;
    }
    return 0;
}

int64_t AudioProcessor::duration(double *seconds)
{
    if (!source_) {
        if (seconds)
            *seconds = 0.0;
        return 0;
    }
    const int64_t frames = source_->duration();
    const int rate = source_->format().sampleRate();
    if (seconds)
        *seconds = rate > 0 ? double(frames) / rate : 0.0;
    return frames;
}

bool AudioProcessor::isSourceFile(const QString &path) const
{
    // Compares file identities rather than path strings, so a different path to the same file also
    // matches.
    return source_ && FileIdentity::of(path).isSameFile(sourceIdentity_);
}

bool AudioProcessor::setTarget(const QString &path)
{
    // The file would be replaced while it is read, and then lost when the export fails.
    if (isSourceFile(path)) {
        setError(QStringLiteral("Cannot export to %1: it is the file being exported.").arg(path));
        return false;
    }
    // The writer is made and given the track layout before the graph stops, then replaces any
    // earlier writer; the saved flag and detail reset for the new export.
    auto *writer = new FilterVideoTargetFile;
    writer->setFileName(path);
    if (source_)
        writer->setSourceInfo(source_->tracks(), audioTrackIndex_, source_->metadata());
    if (state_ != Stopped)
        stopAll();
    release(target_);
    target_ = writer;
    exportSaved_ = false;
    exportDetail_.clear();
    return true;
}

void AudioProcessor::removeTarget()
{
    if (!target_)
        return;
    if (state_ != Stopped)
        stopAll();
    // The writer's in-place flag and last error are kept, so exportSaved and exportDetail still
    // answer once the writer is released.
    exportSaved_ = target_->isInPlace();
    exportDetail_ = target_->lastError();
    release(target_);
    setUnitsEnabled(true);
}

bool AudioProcessor::exportSaved() const
{
    return target_ ? target_->isInPlace() : exportSaved_;
}

QString AudioProcessor::exportDetail() const
{
    return target_ ? target_->lastError() : exportDetail_;
}

void AudioProcessor::failExport(const QString &text, bool notify)
{
    setError(text);
    exportFailed_ = true;
    // startNodes passes false and reports the failure through its return value; run() passes true
    // to emit error().
    if (notify)
        emit error();
}

// --- device following and the frame-drop pause

void AudioProcessor::checkAudioDevices()
{
    if (!player_)
        return;
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    // Nothing happens while the default device keeps the same name.
    if (device.deviceName() == deviceName_)
        return;
    const QAudioFormat f = format();
    if (!f.isValid())
        return;
    const int old = state_.load();
    // Only a running preview is stopped and resumed at the position it had; otherwise the player
    // is just pointed at the new device.
    const bool restart = playbackEnabled_ && old != Stopped;
    int64_t frame = 0;
    if (restart) {
        frame = currentPosition();
        stopAll();
    }
    player_->setDevice(device);
    player_->setFormat(f);
    deviceName_ = device.deviceName();
    if (restart) {
        // The graph is stopped at this point, so this only moves the source; startNodes then
        // restores the earlier state.
        seekFrameLocked(frame, false, false);
        startNodes(old == Paused);
    }
}

void AudioProcessor::onFrameDrop(double secs)
{
    if (!player_ || state_ != Playing)
        return;
    pause();
    // Pauses for `secs`, after which the single-shot timer plays on. Example: 0.35 s gives 350 ms,
    // and waits under 2 s use a precise timer.
    const int ms = int(secs * 1000);
    frameDropTimer_.setTimerType(ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    frameDropTimer_.start(ms);
}

void AudioProcessor::onEffectParamChanged(int paramIndex, float, void *)
{
    emit anyParameterChanged();
    // Restarts and progress resets apply only to a preview with a player.
    if (!player_ || !playbackEnabled_)
        return;
    if (paramIndex == ParamOnOff) {
        // The new total and a fresh count first: the restarted graph counts at once.
        totalLatency_ = latencyTotal();
        pushedSeconds_ = 0.0;
        lastProgress_ = 0.0;
        // A unit switched on or off changes the chain's delay: restart the graph at the
        // same place so that every node is aligned again (also while playing, which an
        // undo can do).
        const int old = state_.load();
        if (old != Stopped) {
            const int64_t frame = currentPosition();
            stopAll();
            seekFrameLocked(frame, false, false);
            startNodes(old == Paused);
        }
    } else if (state_ != Stopped) {
        // Any other parameter change restarts the progress count while the graph runs.
        pushedSeconds_ = 0.0;
        lastProgress_ = 0.0;
    }
}

// --- waveform reads

bool AudioProcessor::readWaveform(int64_t startFrame, void *buffer, uint32_t maxBytes,
                                  uint32_t *bytes, bool *endOfStream)
{
    ++waveformReads_;
    // The input tap is used when there is one; otherwise the output tap.
    StatNode *tap = inputTap_ ? inputTap_ : outputTap_;
    if (!tap)
        return false;
    bool reposition = false;
    {
        std::lock_guard<std::mutex> lock(tapMutex_);
        // A stopped graph fills nothing: a wait for its frames would never end.
        if (state_ == Stopped)
            return false;
        // A start ahead of the tap's read frame first tries skipTo. If that fails and the gap fits
        // in the tap's capacity, readTo is tried. Only when both fail is the graph repositioned,
        // and a start behind the read frame always repositions it.
        const int64_t current = tap->readFrame();
        // A gap forward that fits in the tap is read through: the graph decodes that far
        // ahead anyway, and a seek would decode it again from before the target. Where
        // the producer happens to be does not matter.
        if (startFrame > current)
            reposition = !tap->skipTo(startFrame)
                && !(startFrame - current <= tap->capacityFrames() && tap->readTo(startFrame));
        else
            reposition = startFrame < current;
    }
    // The seek runs with tapMutex_ released, because it stops and restarts the whole graph.
    if (reposition)
        seekFrameLocked(startFrame, false, false);
    std::lock_guard<std::mutex> lock(tapMutex_);
    // The state is checked again, because the seek or a stop may have happened since the first
    // check.
    if (state_ == Stopped)
        return false;
    *bytes = 0;
    bool isAudio = false;
    int stream = 0;
    return tap->pull(buffer, maxBytes, bytes, &isAudio, &stream, endOfStream);
}

// --- the processing loop

namespace {

void shiftPacket(char *item, const std::vector<int64_t> &shift)
{
    AVPacket *packet = nullptr;
    std::memcpy(&packet, item, sizeof packet);
    if (!packet || packet->stream_index < 0 || size_t(packet->stream_index) >= shift.size())
        return;
    const int64_t by = shift[size_t(packet->stream_index)];
    if (packet->pts != AV_NOPTS_VALUE)
        packet->pts -= by;
    if (packet->dts != AV_NOPTS_VALUE)
        packet->dts -= by;
}

} // namespace

void AudioProcessor::progressStep(uint32_t floatBytes, const QAudioFormat &format)
{
    const int channels = std::max(1, format.channelCount());
    // Bytes become frames (4-byte floats divided by channels), and durationForFrames gives
    // microseconds. Example: 1024 bytes of stereo are 128 frames, which at 48000 Hz is 2666 µs.
    pushedSeconds_ = pushedSeconds_ + format.durationForFrames(int(floatBytes / 4 / uint32_t(channels))) / 1e6;
    const double total = totalLatency_;
    const double pushed = pushedSeconds_;
    // p is the share of the chain's latency pushed so far; above 1 the chain is full. Callers only
    // come here with a latency above 1e-7.
    const double p = pushed / total;
    const double last = lastProgress_;
    // Nothing is reported within the first second of pushed audio.
    if (pushed <= 1.0)
        return;
    // A report goes out when p has risen a whole percentage point since the last one, or first
    // passes 1. Example: last 0.42 and p 0.44 report.
    if ((p - last) * 100.0 >= 1.0 || (last < 1.0 && p > 1.0)) {
        emit processingLatency(p);
        lastProgress_ = p;
    }
    // Once full, only a rise of a percent in one step is reported. Not before the first
    // second: a total filled within it would never be reported full.
    if (p > 1.0)
        lastProgress_ = p;
}

void AudioProcessor::run()
{
    // Held for the whole of run(); beginSeekAll calls threadEnd_.joined() after waiting for the
    // thread.
    const ThreadEnd::Mark end(threadEnd_);
    // Read once per run, since source_ is replaced only after the graph is stopped.
    FilterVideoSourceFile *source = source_;
    if (!source)
        return;
    const QAudioFormat f = source->format();
    const bool hasAudio = audioTrackIndex_ != -1 && f.isValid();
    const int channels = hasAudio ? f.channelCount() : 0;
    const int frameBytes = hasAudio ? f.bytesPerFrame() : 0;
    // A block is 256 frames in the file's format, for example 256 × 4 = 1024 bytes for 16-bit
    // stereo; without audio, 1024 bytes are read per item.
    const uint32_t blockBytes = hasAudio ? kBlockFrames * uint32_t(frameBytes) : 1024;
    // Without an audio track (the video configuration) there is no float audio at all.
    std::vector<float> floats(size_t(channels) * kBlockFrames);
    const uint32_t floatCapacity = uint32_t(floats.size() * sizeof(float));
    // raw must also hold a packet pointer, so it is never smaller than one.
    std::vector<char> raw(std::max<uint32_t>(blockBytes, sizeof(AVPacket *)));

    // The writer's encoded audio counts from the container's start (plus the source's
    // first audio, given with the first block); the copied packets keep the file's own
    // timestamps. Shifting them by the container's start time keeps every stream in step
    // with the audio when a file starts above 0 (MPEG-TS).
    std::vector<int64_t> packetShift;
    const int64_t startUs = std::llround(source->startOffset() * 1e6);
    for (const TrackInfo &track : source->tracks())
        packetShift.push_back(track.timeBase.num > 0 && track.timeBase.den > 0
                                  ? av_rescale_q(startUs, AV_TIME_BASE_Q, track.timeBase)
                                  : 0);

    bool sourceEnded = false;
    bool finished = false;
    bool awaitingEnd = false;
    bool audioStartGiven = false;
    bool tapStartGiven = false;
    int lastStream = -1;

    SampleConverter toFloat;
    SampleConverter fromFloat;
    if (hasAudio) {
        QString text;
        const AVSampleFormat sf = toAVSampleFormat(f);
        // One converter turns the file's format into packed float before the chain, and the other
        // turns it back after the chain; failing to set up either ends the thread with the error.
        if (!toFloat.init(f.sampleRate(), channels, sf, f.sampleRate(), channels, AV_SAMPLE_FMT_FLT, text)
            || !fromFloat.init(f.sampleRate(), channels, AV_SAMPLE_FMT_FLT, f.sampleRate(), channels, sf,
                               text)) {
            setError(text);
            emit error();
            return;
        }
    }

    for (;;) {
        // Read before the state, so that a transport change ends any sleep of this pass.
        const uint64_t seen = wakeup_.epoch();
        if (state_ == Stopped)
            break;
        // The writer and the player are read anew on each pass; the player counts only while
        // playback is enabled.
        FilterVideoTargetFile *target = target_;
        FilterAudioPlayer *player = playbackEnabled_ ? player_ : nullptr;

        if (finished) {
            if (awaitingEnd) {
                int done = 0;
                if (player && player->hasFinished())
                    ++done;
                if (target && target->hasFinished())
                    ++done;
                // The end of the stream is announced once, when as many outputs have finished as
                // startNodes started.
                if (done == outputCount_) {
                    awaitingEnd = false;
                    emit endOfStream();
                }
            }
            // The outputs drain in real time (looked at every 10 ms); once they have, the
            // thread sleeps until the transport stops or repositions it.
            wakeup_.waitChange(seen, std::chrono::milliseconds(awaitingEnd ? kPollMs : Wakeup::SafetyMs));
            continue;
        }

        uint32_t bytes = 0;
        uint32_t floatBytes = 0;
        int stream = -1;
        // After the source has ended, each pass feeds the chain no new audio and keeps the last
        // stream index, so the units can drain what they hold.
        if (sourceEnded) {
            stream = lastStream;
        } else {
            // Zeroed so that a short read leaves no bytes from an earlier block.
            std::memset(raw.data(), 0, blockBytes);
            bool isAudio = false;
            bool end = false;
            if (!source->pull(raw.data(), blockBytes, &bytes, &isAudio, &stream, &end)) {
                // Only while a seek interrupts the source, which then stops this thread.
                wakeup_.waitChange(seen, std::chrono::milliseconds(kPollMs));
                continue;
            }
            // A read error at the end fails an export; with only a player, the file simply ends.
            if (end && target && source->hasReadError()) {
                finished = true;
                failExport(QStringLiteral("Failed to read the file."), true);
                continue;
            }
            if (!isAudio) {
                if (target) {
                    // A packet goes to the writer with shifted timestamps; without a writer it is
                    // freed here.
                    if (bytes == sizeof(AVPacket *))
                        shiftPacket(raw.data(), packetShift);
                    if (!target->push(raw.data(), bytes, false, stream, end) && !target->isInterrupted()) {
                        finished = true;
                        failExport(QStringLiteral("Transcoding failed."), true);
                        continue;
                    }
                } else if (bytes == sizeof(AVPacket *)) {
                    AVPacket *packet = nullptr;
                    std::memcpy(&packet, raw.data(), sizeof packet);
                    av_packet_free(&packet);
                }
                // A non-audio item ends the pass unless it carries the end flag, which then goes
                // on through the audio path with no bytes.
                if (!end)
                    continue;
                bytes = 0;
            }
            sourceEnded = end;
            lastStream = stream;
            if (hasAudio) {
                // Example: 1024 bytes of 16-bit stereo (4 bytes a frame) are 256 frames, giving
                // 2048 float bytes.
                const int frames = int(bytes / uint32_t(frameBytes));
                floatBytes = uint32_t(frames * channels) * sizeof(float);
                if (frames > 0) {
                    uint8_t *out[1] = {reinterpret_cast<uint8_t *>(floats.data())};
                    const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(raw.data())};
                    toFloat.convert(out, in, frames);
                }
                if (frames > 0 && !tapStartGiven) {
                    // Audio that starts after the place the taps were reset to (after the
                    // video) leaves them silence before it.
                    const int64_t first = source->audioStart();
                    if (inputTap_)
                        inputTap_->setDataStart(first);
                    if (outputTap_)
                        outputTap_->setDataStart(first);
                    tapStartGiven = true;
                }
                // The input tap sees the audio before any effect.
                if (inputTap_)
                    inputTap_->push(floats.data(), floatBytes, true, 0, sourceEnded);
            }
        }

        // A neural unit's latency comes in once its network is timed. While a seek stops
        // the nodes (outputs first), the pass still empties the source's ring: that went
        // nowhere.
        totalLatency_ = latencyTotal();
        // Before the source ends, progress counts the audio fed into the chain; after it ends, the
        // audio drained out of the units.
        const bool counts = totalLatency_ > 1e-7 && !repositioning_;
        if (counts && !sourceEnded && floatBytes > 0)
            progressStep(floatBytes, f);

        bool chainEnd = sourceEnded;
        if (hasAudio) {
            // Each switched-on unit's output replaces the block in floats. The source's end flag
            // reaches only the first unit; after that, each unit's pull decides the flag, so the
            // end comes out after every unit's delay.
            for (FilterAudioUnit *node : std::as_const(units_)) {
                if (!isOn(node))
                    continue;
                if (!node->push(floats.data(), floatBytes, true, 0, chainEnd))
                    break;
                // floatBytes now offers the unit the whole buffer for its output.
                floatBytes = floatCapacity;
                chainEnd = false;
                bool isAudio = true;
                int s = 0;
                if (!node->pull(floats.data(), floatCapacity, &floatBytes, &isAudio, &s, &chainEnd)
                    || (floatBytes == 0 && !chainEnd)) {
                    break;
                }
            }
        }

        if (counts && sourceEnded && floatBytes > 0)
            progressStep(floatBytes, f);

        // The gain stage is asked for at most as many bytes as it was given; a refused push drops
        // the block.
        if (hasAudio && gain_) {
            if (gain_->push(floats.data(), floatBytes, true, 0, chainEnd)) {
                const uint32_t wanted = floatBytes;
                bool isAudio = true;
                int s = 0;
                chainEnd = false;
                floatBytes = 0;
                if (!gain_->pull(floats.data(), wanted, &floatBytes, &isAudio, &s, &chainEnd))
                    floatBytes = 0;
            } else {
                floatBytes = 0;
                chainEnd = false;
            }
        }

        // The pass is final only once the end has come out of the whole chain.
        finished = chainEnd;
        if (finished)
            awaitingEnd = true;

        if (hasAudio && outputTap_)
            outputTap_->push(floats.data(), floatBytes, true, 0, finished);

        if (hasAudio && (player || target)) {
            // Back to the file's format: 2048 float bytes of stereo are 256 frames, or 1024 bytes
            // of 16-bit audio.
            const int frames = int(floatBytes / sizeof(float) / uint32_t(channels));
            bytes = uint32_t(frames * frameBytes);
            if (frames > 0) {
                uint8_t *out[1] = {reinterpret_cast<uint8_t *>(raw.data())};
                const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(floats.data())};
                fromFloat.convert(out, in, frames);
            }
        }
        if (hasAudio && player) {
            // The player receives every pass, empty ones too, and the position in seconds goes out
            // as the external clock.
            player->push(raw.data(), bytes, true, 0, finished);
            double seconds = 0.0;
            currentPosition(&seconds);
            emit externalClock(seconds);
        }
        if (hasAudio && target) {
            // Audio leaves the chain only after the source delivered its first block.
            if (!audioStartGiven && (bytes > 0 || finished)) {
                target->setAudioStart(source->audioStart());
                audioStartGiven = true;
            }
            // A failed push fails the export unless the writer was interrupted or the transport
            // has stopped meanwhile.
            if (!target->push(raw.data(), bytes, true, stream, finished) && !target->isInterrupted()
                && state_ != Stopped) {
                finished = true;
                awaitingEnd = false;
                failExport(QStringLiteral("Transcoding failed."), true);
            }
        }
    }
}

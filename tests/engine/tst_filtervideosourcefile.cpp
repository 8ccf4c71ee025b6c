// The source node on real files made at test time: track choice, duration, item order,
// bad input and the files that used to break the time arithmetic or the converters.

#include "common/testmedia.h"
#include "engine/filtervideosourcefile.h"
#include "engine/videoplayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// One record per pull call: whether the bytes were decoded audio, the stream index the source
// reported, how many bytes it wrote, and whether that pull carried the end mark.
struct Item
{
    bool isAudio;
    int streamIndex;
    uint32_t bytes;
    bool end;
};

// Pulls every item like the processor does (256-frame blocks), releasing packets.
bool pullAll(FilterVideoSourceFile &source, std::vector<Item> *items, QByteArray *audio)
{
    // The buffer holds 256 frames of the source format, with at least 8 bytes so a packet pointer
    // always fits. For mono 16-bit that is 256 × 2 = 512 bytes, the bound largeItemComesInBlocks
    // checks.
    std::vector<char> buffer(std::max<size_t>(8, size_t(256 * source.format().bytesPerFrame())));
    // The guard caps the loop at ten million pulls, so a source that never reports the end makes
    // the helper return false instead of hanging the test.
    for (int guard = 0; guard < 10000000; ++guard) {
        uint32_t bytes = 0;
        bool isAudio = false, end = false;
        int stream = -1;
        if (!source.pull(buffer.data(), uint32_t(buffer.size()), &bytes, &isAudio, &stream, &end))
            return false;
        // Every item is recorded, the final end item included, before its bytes are used.
        if (items)
            items->push_back({isAudio, stream, bytes, end});
        if (isAudio && audio)
            audio->append(buffer.data(), int(bytes));
        // A non-audio item exactly the size of a pointer is read as an AVPacket handed out by the
        // source and freed here, so long pulls do not keep packets alive; the empty end item has 0
        // bytes and is skipped.
        if (!isAudio && bytes == sizeof(AVPacket *)) {
            AVPacket *packet = nullptr;
            // memcpy rather than a cast, since the char buffer need not be aligned for a pointer.
            std::memcpy(&packet, buffer.data(), sizeof packet);
            av_packet_free(&packet);
        }
        if (end)
            return true;
    }
    // Running out of the guard counts as a failure, just like a failed pull.
    return false;
}

// Runs the seek handshake in a fixed order: the player and source begin, the source seeks, the
// player forgets its first frame, and the source ends the seek at the target in sample frames
// before the player ends its own.
void graphSeek(FilterVideoSourceFile &source, double seconds, VideoPlayer *player = nullptr)
{
    if (player)
        player->beginSeek();
    source.beginSeek();
    source.seek(seconds);
    if (player)
        player->resetFirstFrame();
    // Seconds become frames at the source rate and are truncated, e.g. 2.0 s at 48000 Hz gives
    // 96000.
    source.endSeek(int64_t(seconds * source.format().sampleRate()));
    if (player)
        player->endSeek(0);
}

// A copy of `src` with `count` bytes at `offset` replaced.
QString patched(const QString &src, const QString &name, int offset, const QByteArray &bytes)
{
    // The copy goes into the shared test media folder under `name`, replacing any earlier copy of
    // that name.
    const QString path = TestMedia::dir() + QLatin1Char('/') + name;
    QFile in(src);
    // An empty `src` means its fixture could not be made; the empty result lets the caller's
    // checks fail instead of opening a bogus path.
    if (src.isEmpty() || !in.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = in.readAll();
    // `bytes` replaces the same number of bytes, so the file keeps its size and every other
    // offset.
    data.replace(offset, bytes.size(), bytes);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
        return {};
    return path;
}

// Joins whole files byte for byte, which builds streams whose format changes partway through, such
// as back-to-back ADTS or transport stream parts. Any missing or unreadable part gives an empty
// path.
QString concatenated(const QStringList &parts, const QString &name)
{
    const QString path = TestMedia::dir() + QLatin1Char('/') + name;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    for (const QString &p : parts) {
        QFile in(p);
        if (p.isEmpty() || !in.open(QIODevice::ReadOnly))
            return {};
        out.write(in.readAll());
    }
    return path;
}

// The rate, channel count and length are part of the file name, so each combination gets its own
// file, e.g. 8000, 1, 0.5 gives "sine-8000-1-0.5s.wav".
QString sineWav(int rate, int channels, double seconds)
{
    return TestMedia::ffmpeg(QStringLiteral("sine-%1-%2-%3s.wav").arg(rate).arg(channels).arg(seconds),
                             {"-f", "lavfi", "-i", QStringLiteral("sine=440:sample_rate=%1").arg(rate), "-ac",
                              QString::number(channels), "-t", QString::number(seconds), "-c:a", "pcm_s16le"});
}

} // namespace

class TestFilterVideoSourceFile : public QObject
{
    Q_OBJECT

private slots:
    void durationOfTwentySeconds();
    void durationPastTwoToTheThirtyOneFrames();
    void packetsAfterTheLastAudioComeBeforeTheEnd();
    void largeItemComesInBlocks();
    void badInputFailsCleanly_data();
    void badInputFailsCleanly();
    void namesAreLocalFiles_data();
    void namesAreLocalFiles();
    void playlistOpensNoConnection();
    void coverArtIsNoPreviewTrack();
    void timesStartAtZeroInOffsetTransportStream();
    void bFramesInAviGetSaneTimes();
    void channelChangeMidStreamKeepsOutputFormat();
    void pictureSizeChangeMidStream();
    void pausedGraphBoundsQueuedPackets();
};

void TestFilterVideoSourceFile::durationOfTwentySeconds()
{
    const QString path = sineWav(48000, 1, 20);
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    // 20 s at 48 kHz, exactly the frames in the file.
    QCOMPARE(source.duration(), int64_t(960000));
    // The WAV has a single stream, so the chosen audio track is index 0.
    QCOMPARE(source.audioTrackIndex(), 0);
    QCOMPARE(source.format().codec(), QStringLiteral("audio/pcm"));
}

void TestFilterVideoSourceFile::durationPastTwoToTheThirtyOneFrames()
{
    // A short MKV whose segment duration claims 13 hours: 2.2e9 frames at 48 kHz.
    const QString small = TestMedia::ffmpeg(QStringLiteral("sine-48000-1-s16-0.2s.mkv"),
                                            {"-f", "lavfi", "-i", "sine=440:sample_rate=48000", "-t", "0.2",
                                             "-c:a", "pcm_s16le"});
    QFile in(small);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray data = in.readAll();
    // The Duration element (id 0x4489) holds an 8-byte float of milliseconds.
    const int at = data.indexOf(QByteArray("\x44\x89\x88", 3));
    QVERIFY(at > 0);
    // 13 h = 46,800,000 ms, written in place of the real 200 ms.
    const double ms = 13 * 3600 * 1000.0;
    quint64 bits;
    // memcpy takes the double's bit pattern, and qToBigEndian stores it most significant byte
    // first, the order the Matroska element uses.
    std::memcpy(&bits, &ms, sizeof bits);
    QByteArray value(8, '\0');
    qToBigEndian(bits, value.data());
    // The patch replaces exactly 8 bytes at the payload, leaving the rest of the file intact.
    const QString path = patched(small, QStringLiteral("sine-0.2s-claims-13h.mkv"), at + 3, value);
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    // 46800 s x 48000, above 2^31.
    QCOMPARE(source.duration(), int64_t(2246400000));
}

void TestFilterVideoSourceFile::packetsAfterTheLastAudioComeBeforeTheEnd()
{
    // Audio ends at 1 s; video and subtitles go on to 3 s.
    const QString srt = TestMedia::dir() + QStringLiteral("/late-cue.srt");
    {
        QFile f(srt);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The only cue starts at 2 s, after the audio has ended, so a subtitle packet must be
        // delivered after the last audio.
        f.write("1\n00:00:02,000 --> 00:00:02,500\nlate\n\n");
    }
    const QString path = TestMedia::ffmpeg(
        QStringLiteral("mpeg4-3s-flac-1s-srt.mkv"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10:duration=3", "-f", "lavfi", "-i",
         "sine=440:sample_rate=48000:duration=1", "-i", srt, "-map", "0", "-map", "1", "-map", "2",
         "-c:v", "mpeg4", "-c:a", "flac", "-c:s", "srt"});
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    // Streams follow the -map order: video 0, audio 1, subtitles 2.
    QCOMPARE(source.audioTrackIndex(), 1);
    source.start();
    std::vector<Item> items;
    QByteArray audio;
    QVERIFY(pullAll(source, &items, &audio));
    source.stop();
    // 1 s of mono at 48000 Hz with 2 bytes a frame is 96000 bytes.
    QCOMPARE(audio.size(), 48000 * 2);

    int lastAudio = -1;
    for (int i = 0; i < int(items.size()); ++i)
        if (items[size_t(i)].isAudio)
            lastAudio = i;
    QVERIFY(lastAudio >= 0);
    // The last audio item must not carry the end mark; the end has to wait for the packets still
    // left in the file.
    QVERIFY(!items[size_t(lastAudio)].end);
    const int finalItem = int(items.size()) - 1;
    // About 2 s of video at 10 pictures a second remain after the audio, roughly 20 packets, so
    // more than 10 items must follow.
    QVERIFY2(finalItem - lastAudio > 10, "video packets follow the audio");
    std::set<int> streams;
    for (int i = lastAudio + 1; i < finalItem; ++i) {
        QVERIFY(!items[size_t(i)].isAudio);
        QVERIFY(!items[size_t(i)].end);
        streams.insert(items[size_t(i)].streamIndex);
    }
    // Both the video (0) and the subtitle stream (2) must appear between the last audio and the
    // end.
    QCOMPARE(streams, (std::set<int>{0, 2}));
    const Item &last = items.back();
    QVERIFY(last.end);
    QVERIFY(!last.isAudio);
    QCOMPARE(last.bytes, 0u);
    // The final item is empty, is not audio, and names no stream.
    QCOMPARE(last.streamIndex, -1);
    QVERIFY(source.lastError().isEmpty());
}

void TestFilterVideoSourceFile::largeItemComesInBlocks()
{
    // WAV packets hold 4096 frames: each is handed out in 256-frame blocks, in order.
    const QString path = TestMedia::ffmpeg(
        QStringLiteral("ramp-48000-1-s16-1s.wav"),
        {"-f", "lavfi", "-i", "aevalsrc=exprs='mod(n,32768)/32768':s=48000:d=1", "-c:a", "pcm_s16le"});
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    source.start();
    std::vector<Item> items;
    QByteArray audio;
    QVERIFY(pullAll(source, &items, &audio));
    source.stop();
    // 48000 frames × 2 bytes.
    QCOMPARE(audio.size(), 96000);
    for (const Item &i : items)
        QVERIFY(i.bytes <= 512);
    const auto *s = reinterpret_cast<const qint16 *>(audio.constData());
    // The ramp stores n mod 32768 in frame n, so a block that is lost, repeated or out of order
    // shows up as a mismatch at its first frame.
    for (int i = 0; i < 48000; ++i)
        if (s[i] != i % 32768)
            QFAIL(qPrintable(QStringLiteral("frame %1 holds %2").arg(i).arg(s[i])));
    // The last block carries the end mark.
    QVERIFY(items.back().isAudio && items.back().end);
}

void TestFilterVideoSourceFile::badInputFailsCleanly_data()
{
    QTest::addColumn<QString>("path");
    // `results` lists every return code the row accepts: 0 where the name is refused, negative
    // where opening or decoding fails. `error` is a prefix of the expected message; an empty
    // prefix accepts any message.
    QTest::addColumn<QList<int>>("results");
    QTest::addColumn<QString>("error");

    QTest::addRow("a folder is not a file") << TestMedia::dir() << QList<int>{0}
                                            << "The specified filename is invalid.";
    QTest::addRow("a missing file") << TestMedia::dir() + "/missing.wav" << QList<int>{0}
                                    << "The specified filename is invalid.";
    const QString empty = TestMedia::dir() + QStringLiteral("/empty.mp4");
    // Opening for writing creates the zero-byte file the row needs.
    QFile(empty).open(QIODevice::WriteOnly);
    QTest::addRow("an empty file") << empty << QList<int>{-1}
                                   << QStringLiteral("Could not open input file ") + empty;
    // Random bytes may or may not be taken for some container, so both -1 and -2 are accepted.
    QTest::addRow("random bytes") << TestMedia::make(
        QStringLiteral("random-64k.bin"), QStringLiteral("sh"),
        {"-c", "head -c 65536 /dev/urandom > {out}"}) << QList<int>{-1, -2} << QString();
    const QString mp4 = TestMedia::ffmpeg(QStringLiteral("sine-48000-1-aac-2s.mp4"),
                                          {"-f", "lavfi", "-i", "sine=440:sample_rate=48000", "-t", "2",
                                           "-c:a", "aac"});
    // The index (moov) is at the end: cut it off.
    QTest::addRow("a truncated MP4") << TestMedia::make(QStringLiteral("sine-aac-truncated.mp4"),
                                                        QStringLiteral("sh"),
                                                        {"-c", "head -c 8000 " + mp4 + " > {out}"})
                                     << QList<int>{-1} << QStringLiteral("Could not open input file ");
    QTest::addRow("a file with no audio")
        << TestMedia::ffmpeg(QStringLiteral("testsrc-mpeg4-noaudio.mp4"),
                             {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=10:duration=1", "-c:v", "mpeg4"})
        << QList<int>{-2} << QString();
    // A WAV whose format tag (offset 20) names no codec FFmpeg can decode.
    QTest::addRow("an audio codec without a decoder")
        << patched(sineWav(8000, 1, 0.5), QStringLiteral("unknown-codec-tag.wav"), 20,
                   QByteArray("\x34\x12", 2))
        << QList<int>{-2} << QString();
}

void TestFilterVideoSourceFile::badInputFailsCleanly()
{
    QFETCH(QString, path);
    QFETCH(QList<int>, results);
    QFETCH(QString, error);
    // An empty path is only allowed for rows that expect 0; otherwise it means the fixture could
    // not be made.
    QVERIFY(!path.isEmpty() || results == QList<int>{0});
    FilterVideoSourceFile source;
    const int rc = source.open(path, true, true);
    QVERIFY2(results.contains(rc), qPrintable(QString::number(rc)));
    QVERIFY2(source.lastError().startsWith(error), qPrintable(source.lastError()));
    // Whatever the failure, the source is left with no audio track and zero duration.
    QCOMPARE(source.audioTrackIndex(), -1);
    QCOMPARE(source.duration(), int64_t(0));
    if (rc == 0) {
        // Nothing to pull from a source that did not open.
        uint32_t bytes = 0;
        bool isAudio = false, end = false;
        int stream = 0;
        char buffer[64];
        // A source that did not open must refuse to pull.
        QVERIFY(!source.pull(buffer, sizeof buffer, &bytes, &isAudio, &stream, &end));
    }
}

void TestFilterVideoSourceFile::namesAreLocalFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("a name that looks like a URL") << "http:x";
    QTest::addRow("a name that looks like the concat protocol") << "concat:a.wav";
    QTest::addRow("a name with a question mark and a hash") << "take?1#2.wav";
}

void TestFilterVideoSourceFile::namesAreLocalFiles()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The fixture is copied under the odd name, and the working directory is switched so that the
    // bare name can only be found as a relative local file.
    QVERIFY(QFile::copy(sineWav(8000, 1, 0.5), dir.filePath(name)));
    const QString cwd = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    FilterVideoSourceFile source;
    const int rc = source.open(name, true, false);
    // The directory is restored before any check, so a failing comparison cannot leave the process
    // in the temporary folder.
    QDir::setCurrent(cwd);
    QCOMPARE(rc, 1);
    source.start();
    QByteArray audio;
    QVERIFY(pullAll(source, nullptr, &audio));
    source.stop();
    // 0.5 s at 8000 Hz, mono, 2 bytes a frame = 8000 bytes.
    QCOMPARE(audio.size(), 8000);
}

void TestFilterVideoSourceFile::playlistOpensNoConnection()
{
    QTcpServer server;
    // Listens on a free loopback port, so any request the playlist triggers lands here.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        ++connections;
        // Each connection is counted and dropped at once.
        delete server.nextPendingConnection();
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    QTemporaryDir dir;
    // An HLS playlist saved under an .mp4 name; its segment URLs point at the local server.
    const QString path = dir.filePath(QStringLiteral("holiday.mp4"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:10\n"
                               "#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:10.0,\n%1seg0.ts\n#EXTINF:10.0,\n"
                               "%1seg1.ts\n#EXT-X-ENDLIST\n").arg(url).toUtf8());
    }
    FilterVideoSourceFile source;
    const int rc = source.open(path, true, true);
    // Opening must fail without fetching the segments.
    QVERIFY2(rc < 0, qPrintable(QString::number(rc)));
    // Give a connection attempt time to arrive.
    QTest::qWait(300);
    // Both the pending queue and the slot's count must show that no connection was made.
    QVERIFY(!server.hasPendingConnections());
    QCOMPARE(connections, 0);
}

void TestFilterVideoSourceFile::coverArtIsNoPreviewTrack()
{
    const QString cover = TestMedia::ffmpeg(QStringLiteral("cover-64x64.png"),
                                            {"-f", "lavfi", "-i", "testsrc2=size=64x64", "-frames:v", "1"});
    const QString path = TestMedia::ffmpeg(
        QStringLiteral("sine-44100-2-cover.mp3"),
        {"-f", "lavfi", "-i", "sine=440:sample_rate=44100:duration=2", "-i", cover, "-map", "0", "-map", "1",
         "-ac", "2", "-c:a", "libmp3lame", "-c:v", "png", "-disposition:v", "attached_pic", "-id3v2_version", "3"});
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, true), 1);
    const QVector<TrackInfo> tracks = source.tracks();
    int covers = 0;
    for (const TrackInfo &t : tracks)
        covers += t.kind == TrackInfo::Video && t.isAttachedPicture();
    QCOMPARE(covers, 1);
    // The cover is not chosen as the picture track.
    QCOMPARE(source.videoTrackIndex(), -1);

    // Seeks to 1 s of the 2 s file before starting.
    graphSeek(source, 1.0);
    source.start();
    QByteArray audio;
    QVERIFY(pullAll(source, nullptr, &audio));
    source.stop();
    // The seek went to the audio: about one second remains (an MP3 seek is approximate
    // to a frame of 1152 samples, and the decoder adds its delay).
    const double remaining = double(audio.size()) / source.format().bytesPerFrame() / 44100.0;
    QVERIFY2(remaining > 0.9 && remaining < 1.1, qPrintable(QString::number(remaining)));
    QVERIFY2(qAbs(source.startTime() - 1.0) < 0.05, qPrintable(QString::number(source.startTime())));
}

void TestFilterVideoSourceFile::timesStartAtZeroInOffsetTransportStream()
{
    const QString path = TestMedia::ffmpeg(
        QStringLiteral("mpeg2-mp2-offset10.ts"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=440:sample_rate=48000:duration=3", "-c:v", "mpeg2video", "-c:a", "mp2",
         "-output_ts_offset", "10"});
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    // The duration is the length of the file, not its end time.
    const double duration = double(source.duration()) / 48000;
    QVERIFY2(duration > 2.9 && duration < 3.2, qPrintable(QString::number(duration)));
    source.start();
    // Waits for the source to settle its pending seek before reading its start time.
    QTRY_VERIFY(!source.isSeekPending());
    // The first decoded audio starts near 0 s (mp2 has a small decoder delay).
    QVERIFY2(source.startTime() >= 0 && source.startTime() < 0.1, qPrintable(QString::number(source.startTime())));
    QByteArray audio;
    QVERIFY(pullAll(source, nullptr, &audio));
    // After a full pull, the position must not run past the duration.
    QVERIFY(source.position() <= source.duration());
    source.stop();

    graphSeek(source, 2.0);
    source.start();
    audio.clear();
    QVERIFY(pullAll(source, nullptr, &audio));
    source.stop();
    // After the seek to 2.0 s of a 3 s file, about 1 s of audio remains.
    const double remaining = double(audio.size()) / source.format().bytesPerFrame() / 48000;
    // The target is added to the start time: about 1 s is left of 3 s.
    QVERIFY2(remaining > 0.9 && remaining < 1.1, qPrintable(QString::number(remaining)));
    QVERIFY2(qAbs(source.startTime() - 2.0) < 0.05, qPrintable(QString::number(source.startTime())));
}

void TestFilterVideoSourceFile::bFramesInAviGetSaneTimes()
{
    const QString path = TestMedia::ffmpeg(
        QStringLiteral("mpeg4-bframes-pcm.avi"),
        {"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25:duration=3", "-f", "lavfi", "-i",
         "sine=440:sample_rate=48000:duration=3", "-c:v", "mpeg4", "-bf", "2", "-c:a", "pcm_s16le"});
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    VideoPlayer player;
    QCOMPARE(source.open(path, true, true), 1);
    QVERIFY(source.videoTrackIndex() >= 0);
    // Attaching the player is what sends decoded pictures through newFrame.
    source.setVideoPlayer(&player);
    // Atomic, because the direct connection runs the slot on whichever thread emits the signal.
    std::atomic<int> pictures{0};
    connect(&player, &VideoPlayer::newFrame, &player, [&](const QImage &) { ++pictures; },
            Qt::DirectConnection);
    graphSeek(source, 1.0, &player);
    // Player and source are both paused, so the test waits for the first picture after the seek
    // (one picture) rather than playback.
    player.pause();
    source.pause();
    // Pulling runs on its own thread so the test thread can keep polling the source's state
    // meanwhile.
    std::thread puller([&] { pullAll(source, nullptr, nullptr); });
    QTRY_VERIFY(!source.isSeekPending());
    QTRY_VERIFY(source.frameInterval() > 0);
    const double start = source.startTime();
    QVERIFY2(std::isfinite(start) && start >= 0.9 && start <= 1.2, qPrintable(QString::number(start)));
    // 25 frames a second.
    QVERIFY2(qAbs(source.frameInterval() - 0.04) < 0.001, qPrintable(QString::number(source.frameInterval())));
    QTRY_COMPARE(pictures.load(), 1);
    // Both seeks begin before the join so a puller still waiting inside pull can return; stop
    // comes only after the thread has ended.
    player.beginSeek();
    source.beginSeek();
    puller.join();
    source.stop();
    player.stop();
}

void TestFilterVideoSourceFile::channelChangeMidStreamKeepsOutputFormat()
{
    // Two ADTS streams back to back: stereo, then mono.
    const QString stereo = TestMedia::ffmpeg(QStringLiteral("sine-48000-2-1s.aac"),
                                             {"-f", "lavfi", "-i", "sine=440:sample_rate=48000:duration=1",
                                              "-ac", "2", "-c:a", "aac"});
    const QString mono = TestMedia::ffmpeg(QStringLiteral("sine-48000-1-1s.aac"),
                                           {"-f", "lavfi", "-i", "sine=880:sample_rate=48000:duration=1",
                                            "-ac", "1", "-c:a", "aac"});
    const QString path = concatenated({stereo, mono}, QStringLiteral("stereo-then-mono.aac"));
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    // The output format is fixed by the first part: stereo.
    QCOMPARE(source.format().channelCount(), 2);
    source.start();
    QByteArray audio;
    QVERIFY(pullAll(source, nullptr, &audio));
    source.stop();
    // Both halves arrive as stereo float: about 2 s (each ADTS part adds its priming
    // frame of 1024 samples and rounds up to whole frames).
    const double seconds = audio.size() / 8.0 / 48000;
    QVERIFY2(seconds > 1.95 && seconds < 2.15, qPrintable(QString::number(seconds)));
    // The mono half is upmixed: both channels of its middle carry the tone.
    const auto *f = reinterpret_cast<const float *>(audio.constData());
    // 1.5 s is frame 72000, inside the mono half; the sum runs over 4800 frames, 0.1 s.
    const int mid = int(1.5 * 48000);
    double left = 0, right = 0;
    for (int i = mid; i < mid + 4800; ++i) {
        left += f[2 * i] * f[2 * i];
        right += f[2 * i + 1] * f[2 * i + 1];
    }
    // Left must carry real energy, and right must match it within 0.1 %.
    QVERIFY2(left > 1 && qAbs(left - right) < 1e-3 * left, qPrintable(QString::number(left)));
}

void TestFilterVideoSourceFile::pictureSizeChangeMidStream()
{
    // Two transport streams back to back, the second with a larger picture.
    auto segment = [](const QString &size, const QString &offset) {
        return TestMedia::ffmpeg(QStringLiteral("mpeg2-mp2-%1-1s.ts").arg(size),
                                 {"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=25:duration=1").arg(size),
                                  "-f", "lavfi", "-i", "sine=440:sample_rate=48000:duration=1", "-c:v", "mpeg2video",
                                  "-c:a", "mp2", "-output_ts_offset", offset});
    };
    // The second part's timestamps are offset by 1 s, so its times follow on from the first
    // part's.
    const QString path = concatenated({segment("160x96", "0"), segment("320x240", "1")},
                                      QStringLiteral("mpeg2-size-change.ts"));
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    VideoPlayer player;
    QCOMPARE(source.open(path, true, true), 1);
    source.setVideoPlayer(&player);
    // The mutex guards `sizes` and `pictures`, which the slot writes from the emitting thread
    // while the test thread reads them at the end.
    std::mutex mutex;
    std::set<std::pair<int, int>> sizes;
    int pictures = 0;
    connect(&player, &VideoPlayer::newFrame, &player, [&](const QImage &picture) {
        std::lock_guard<std::mutex> lock(mutex);
        ++pictures;
        sizes.insert({picture.width(), picture.height()});
    }, Qt::DirectConnection);
    player.start();
    source.start();
    std::atomic<bool> done{false};
    QByteArray audio;
    std::thread puller([&] {
        pullAll(source, nullptr, &audio);
        done = true;
    });
    // The clock follows the pictures, so that each one is due and none is late.
    QElapsedTimer timer;
    timer.start();
    // Runs until the puller is done and the player's queue is empty, with a 60 s cap so a stall
    // fails instead of hanging.
    while (!(done && player.queuedFrames() == 0) && timer.elapsed() < 60000) {
        player.setExternalClock(player.nextFrameTime());
        QThread::msleep(1);
    }
    // Same order as in the B-frame test: begin both seeks, then join the puller, then stop.
    player.beginSeek();
    source.beginSeek();
    puller.join();
    source.stop();
    player.stop();
    // The lock keeps a late slot call from changing the results while they are compared.
    std::lock_guard<std::mutex> lock(mutex);
    QCOMPARE(sizes, (std::set<std::pair<int, int>>{{160, 96}, {320, 240}}));
    // Every picture the ffmpeg command line decodes arrives (the joint costs one of the
    // 50): none is lost in the decoder's send/receive handshake, none dropped.
    QByteArray count;
    QCOMPARE(TestMedia::run(QStringLiteral("ffprobe"),
                            {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                             "stream=nb_read_frames", "-of", "csv=p=0", path}, &count), 0);
    // (the program section repeats the stream: the first number is enough)
    QCOMPARE(pictures, count.trimmed().split('\n').first().split(',').first().toInt());
    // About 2 s of audio (the mp2 frames round each part up).
    const double seconds = double(audio.size()) / source.format().bytesPerFrame() / 48000;
    // Bytes divided by bytes per frame divided by 48000 give seconds.
    QVERIFY2(seconds > 1.9 && seconds < 2.2, qPrintable(QString::number(seconds)));
}

void TestFilterVideoSourceFile::pausedGraphBoundsQueuedPackets()
{
    // A minute of audio at the start of an hour-long subtitle stream would be read whole
    // when nobody pulls; the source must stop reading instead.
    const QString srt = TestMedia::dir() + QStringLiteral("/many-cues.srt");
    // The cue file is made once and kept; it is written under a .part name and renamed, so an
    // interrupted run never leaves a partial file at the final name.
    if (!QFile::exists(srt)) {
        QFile f(srt + ".part");
        QVERIFY(f.open(QIODevice::WriteOnly));
        // One cue a second: cue i starts at minute i / 60, second i % 60, e.g. i = 61 gives
        // 00:01:01,000 --> 00:01:01,500.
        for (int i = 0; i < 6000; ++i)
            f.write(QStringLiteral("%1\n00:%2:%3,000 --> 00:%2:%3,500\ncue %1\n\n")
                        .arg(i + 1).arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))
                        .toUtf8());
        f.close();
        QFile::rename(f.fileName(), srt);
    }
    const QString path = TestMedia::ffmpeg(
        QStringLiteral("pcm-0.1s-6000-cues.mkv"),
        {"-f", "lavfi", "-i", "sine=440:sample_rate=8000:duration=0.1", "-i", srt, "-map", "0", "-map", "1",
         "-c:a", "pcm_s16le", "-c:s", "srt"});
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    // Paused and never started: the reader fills the queue with no one taking from it.
    source.pause();
    // Nobody pulls: the reader stops at its bound, well before the 6000 packets.
    QTRY_COMPARE_WITH_TIMEOUT(source.queuedPackets(), 4096, 20000);
    QTest::qWait(200);
    // 200 ms later the count has not moved, so reading really stopped at the bound.
    QCOMPARE(source.queuedPackets(), 4096);
    std::vector<Item> items;
    // Seeking back to 0 before stopping makes the next run start from the first packet.
    graphSeek(source, 0.0);
    source.stop();
    // And a pull that runs to the end after a seek to the start sees every packet.
    source.start();
    QVERIFY(pullAll(source, &items, nullptr));
    source.stop();
    int packets = 0;
    for (const Item &i : items)
        packets += !i.isAudio && i.bytes == sizeof(AVPacket *);
    // Every one of the 6000 cues arrives once the queue is drained by a full pull.
    QCOMPARE(packets, 6000);
}

QTEST_GUILESS_MAIN(TestFilterVideoSourceFile)
#include "tst_filtervideosourcefile.moc"

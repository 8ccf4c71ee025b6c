// A header's claimed length against what the stream and the file can really hold.
#include "common/claimedduration.h"
#include "common/testmedia.h"
#include "engine/ffmpegwrapper.h"
#include "engine/filtervideosourcefile.h"

#include <QtTest>

namespace {

// Frames that ffmpeg itself decodes from the file's first audio stream.
int64_t decodedFrames(const QString &path, int channels)
{
    // ffmpeg writes the first audio stream to stdout as 32-bit floats, so the frame count is bytes
    // / 4 / channels; a nonzero exit status returns -1.
    QByteArray pcm;
    if (TestMedia::run("ffmpeg", {"-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-"}, &pcm) != 0)
        return -1;
    return pcm.size() / 4 / channels;
}

} // namespace

// Checks plausibleFrames directly on numbers, then the capped duration that FilterVideoSourceFile
// reports for real files against what ffmpeg decodes from them.
class TestPlausibleDuration : public QObject
{
    Q_OBJECT

private slots:
    void cap_data();
    void cap();
    void files_data();
    void files();
};

void TestPlausibleDuration::cap_data()
{
    QTest::addColumn<qint64>("claimed");
    QTest::addColumn<qint64>("streamFrames");
    QTest::addColumn<qint64>("fileBytes");
    QTest::addColumn<int>("bitsPerFrame");
    QTest::addColumn<qint64>("expected");
    // A claim of 4294967 seconds at 48000 frames a second, far beyond any test file.
    const qint64 days = qint64(4294967) * 48000;
    // The claim of 96240 frames is under the stream's 96000 + 48000 = 144000, so it is kept.
    QTest::newRow("an honest claim stays") << qint64(96240) << qint64(96000) << qint64(32000) << 0
                                          << qint64(96240);
    QTest::newRow("the stream's length plus 1 s caps the claim") << days << qint64(96000) << qint64(32000)
                                                               << 0 << qint64(144000);
    // 32000 bytes at 400 bit/s are 640 s.
    QTest::newRow("without a stream length the bytes cap a compressed claim")
        << days << qint64(0) << qint64(32000) << 0 << qint64(640 * 48000);
    // A bitsPerFrame of 32 makes the bytes the cap: 192044 × 8 / 32 = 48011 frames.
    QTest::newRow("PCM is capped at the frames its bytes hold") << days << qint64(0) << qint64(192044) << 32
                                                               << qint64(48011);
    // A file size of 0 is taken as unknown, so nothing caps the claim.
    QTest::newRow("an unknown file size leaves the claim") << days << qint64(0) << qint64(0) << 0 << days;
    // With both values at the qint64 maximum, the arithmetic must not wrap, and the claim comes
    // back whole.
    QTest::newRow("the largest claim with the largest file does not overflow")
        << std::numeric_limits<qint64>::max() << qint64(0) << std::numeric_limits<qint64>::max() << 0
        << std::numeric_limits<qint64>::max();
}

void TestPlausibleDuration::cap()
{
    QFETCH(qint64, claimed);
    QFETCH(qint64, streamFrames);
    QFETCH(qint64, fileBytes);
    QFETCH(int, bitsPerFrame);
    QFETCH(qint64, expected);
    // The arguments run claimed frames, stream frames, file bytes, sample rate, then bits per
    // frame; a bitsPerFrame of 0 marks a compressed stream.
    QCOMPARE(FFMpegWrapper::plausibleFrames(claimed, streamFrames, fileBytes, 48000, bitsPerFrame), expected);
}

void TestPlausibleDuration::files_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("atMostSeconds");
    // The first two rows are mono with a bound of 3.1 s, enough room for a 2 s file plus the 1 s
    // allowance.
    QTest::newRow("a 2 s M4A claiming 4294967 s") << ClaimedDuration::m4aClaimingDays() << 1 << 3.1;
    QTest::newRow("an honest 2 s M4A") << ClaimedDuration::m4aTwoSeconds()
                                       << 1 << 3.1;
    // The WAV has two channels, which decodedFrames needs in order to count frames, and its bound
    // of 20.01 s allows 960480 frames.
    QTest::newRow("an honest 20 s WAV")
        << TestMedia::ffmpeg(QStringLiteral("sine-48000-2-s16-20s.wav"),
                             {"-f", "lavfi", "-i", "sine=440:sample_rate=48000:duration=20", "-ac", "2",
                              "-c:a", "pcm_s16le"})
        << 2 << 20.01;
}

void TestPlausibleDuration::files()
{
    QFETCH(QString, path);
    QFETCH(int, channels);
    QFETCH(double, atMostSeconds);
    QVERIFY(!path.isEmpty());
    FilterVideoSourceFile source;
    QCOMPARE(source.open(path, true, false), 1);
    // ffmpeg's own decode of the same file gives the real frame count that the capped duration is
    // checked against.
    const int64_t real = decodedFrames(path, channels);
    QVERIFY(real > 0);
    // Never below the audio that is really there (nor below an honest claim, which can
    // fall short of the decoder's last frame by its padding), never far beyond it.
    QVERIFY2(source.plausibleDuration() >= std::min(real, source.duration()),
             qPrintable(QStringLiteral("%1 < %2").arg(source.plausibleDuration()).arg(real)));
    // The cap must stay under the row's bound, and it only ever shortens the header's claim, never
    // lengthens it.
    QVERIFY(source.plausibleDuration() <= int64_t(atMostSeconds * 48000));
    QVERIFY(source.plausibleDuration() <= source.duration());
}

QTEST_GUILESS_MAIN(TestPlausibleDuration)
#include "tst_plausibleduration.moc"

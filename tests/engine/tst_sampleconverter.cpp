/*
 * Checks the mapping between Qt audio formats and FFmpeg sample formats, and the SampleConverter
 * that turns audio from one rate, channel count and sample format into another. toAVSampleFormat
 * maps a sample type and size to a packed format or to AV_SAMPLE_FMT_NONE, and applySampleFormat
 * fills a QAudioFormat from a stream format. A converter must be set up with init before convert.
 * convert takes an array of plane pointers per side, one per channel for planar formats and a
 * single one for packed formats, and returns the frame count or a negative value. outputFrames
 * gives the output size to allocate, and after free or a failed init the converter is invalid.
 */
#include "engine/sampleconverter.h"
#include "engine/sampleformat.h"

#include <QtTest>

#include <cmath>
#include <vector>

// Lets AVSampleFormat serve as a data-column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(AVSampleFormat)

class TestSampleConverter : public QObject
{
    Q_OBJECT

private slots:
    void toAVSampleFormatPicksPackedFormat_data();
    void toAVSampleFormatPicksPackedFormat();
    void streamFormatGivesTypeAndSize_data();
    void streamFormatGivesTypeAndSize();
    void signed16ToFloatIsExact();
    void planarFloatInterleavesToSigned16();
    void unsigned8ToFloatIsCentred();
    void equalChannelCountsAreNotRemixed();
    void stereoToMonoUsesFFmpegsDownmix();
    void outputFramesEqualsInputAtEqualRates();
    void invalidFormatFailsWithText();
    void freeMakesInvalid();
};

void TestSampleConverter::toAVSampleFormatPicksPackedFormat_data()
{
    QTest::addColumn<QAudioFormat::SampleType>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<AVSampleFormat>("expected");
    // Only unsigned 8, signed 16, 32 and 64, and float 32 and 64 map to a format; every other
    // pairing gives AV_SAMPLE_FMT_NONE.
    QTest::addRow("unsigned 8 is U8") << QAudioFormat::UnSignedInt << 8 << AV_SAMPLE_FMT_U8;
    QTest::addRow("unsigned 16 has none") << QAudioFormat::UnSignedInt << 16 << AV_SAMPLE_FMT_NONE;
    QTest::addRow("signed 8 has none") << QAudioFormat::SignedInt << 8 << AV_SAMPLE_FMT_NONE;
    QTest::addRow("signed 16 is S16") << QAudioFormat::SignedInt << 16 << AV_SAMPLE_FMT_S16;
    QTest::addRow("signed 24 has none") << QAudioFormat::SignedInt << 24 << AV_SAMPLE_FMT_NONE;
    QTest::addRow("signed 32 is S32") << QAudioFormat::SignedInt << 32 << AV_SAMPLE_FMT_S32;
    QTest::addRow("signed 64 is S64") << QAudioFormat::SignedInt << 64 << AV_SAMPLE_FMT_S64;
    QTest::addRow("float 32 is FLT") << QAudioFormat::Float << 32 << AV_SAMPLE_FMT_FLT;
    QTest::addRow("float 64 is DBL") << QAudioFormat::Float << 64 << AV_SAMPLE_FMT_DBL;
    QTest::addRow("float 16 has none") << QAudioFormat::Float << 16 << AV_SAMPLE_FMT_NONE;
    QTest::addRow("unknown type has none") << QAudioFormat::Unknown << 16 << AV_SAMPLE_FMT_NONE;
}

void TestSampleConverter::toAVSampleFormatPicksPackedFormat()
{
    QFETCH(QAudioFormat::SampleType, type);
    QFETCH(int, size);
    QFETCH(AVSampleFormat, expected);
    QCOMPARE(toAVSampleFormat(type, size), expected);
}

void TestSampleConverter::streamFormatGivesTypeAndSize_data()
{
    QTest::addColumn<AVSampleFormat>("streamFormat");
    QTest::addColumn<QAudioFormat::SampleType>("type");
    QTest::addColumn<int>("size");
    QTest::addRow("U8P is unsigned 8") << AV_SAMPLE_FMT_U8P << QAudioFormat::UnSignedInt << 8;
    QTest::addRow("S16 is signed 16") << AV_SAMPLE_FMT_S16 << QAudioFormat::SignedInt << 16;
    QTest::addRow("S32P is signed 32") << AV_SAMPLE_FMT_S32P << QAudioFormat::SignedInt << 32;
    QTest::addRow("FLTP is float 32") << AV_SAMPLE_FMT_FLTP << QAudioFormat::Float << 32;
    QTest::addRow("DBL is float 64") << AV_SAMPLE_FMT_DBL << QAudioFormat::Float << 64;
    QTest::addRow("S64P is signed 64") << AV_SAMPLE_FMT_S64P << QAudioFormat::SignedInt << 64;
    // For NONE, applySampleFormat returns false and leaves a default QAudioFormat, whose type is
    // Unknown and size -1.
    QTest::addRow("none leaves the format unset") << AV_SAMPLE_FMT_NONE << QAudioFormat::Unknown << -1;
}

void TestSampleConverter::streamFormatGivesTypeAndSize()
{
    QFETCH(AVSampleFormat, streamFormat);
    QFETCH(QAudioFormat::SampleType, type);
    QFETCH(int, size);
    QAudioFormat f;
    // The return value is true exactly for the rows that expect a real size.
    QCOMPARE(applySampleFormat(f, streamFormat), size > 0);
    QCOMPARE(f.sampleType(), type);
    QCOMPARE(f.sampleSize(), size);
    // Every mapped format goes back to the packed form of the stream's format.
    if (size > 0)
        QCOMPARE(toAVSampleFormat(f), av_get_packed_sample_fmt(streamFormat));
}

void TestSampleConverter::signed16ToFloatIsExact()
{
    SampleConverter c;
    QString error;
    QVERIFY2(c.init(48000, 2, AV_SAMPLE_FMT_S16, 48000, 2, AV_SAMPLE_FMT_FLT, error),
             qPrintable(error));
    // Three stereo frames interleaved as L, R. The extremes check both ends of the scale: -32768
    // maps to exactly -1.0, and 16384 maps to 0.5.
    const int16_t in[] = {0, -32768, 16384, 32767, -1, 1};
    // The output is sized from outputFrames times two channels; at equal rates that is 3 frames,
    // or 6 floats.
    std::vector<float> out(size_t(c.outputFrames(3)) * 2);
    // Packed input holds all channels interleaved in one plane, so a single pointer serves both
    // channels.
    const uint8_t *inPlanes[] = {reinterpret_cast<const uint8_t *>(in)};
    uint8_t *outPlanes[] = {reinterpret_cast<uint8_t *>(out.data())};
    QCOMPARE(c.convert(outPlanes, inPlanes, 3), 3);
    // s16 to float is a division by 32768, exact in single precision.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(out[size_t(i)], float(in[i]) / 32768.0f);
}

void TestSampleConverter::planarFloatInterleavesToSigned16()
{
    SampleConverter c;
    QString error;
    QVERIFY(c.init(44100, 2, AV_SAMPLE_FMT_FLTP, 44100, 2, AV_SAMPLE_FMT_S16, error));
    const float left[] = {0.5f, -0.25f, 0.0f, -1.0f};
    const float right[] = {0.125f, 0.75f, -0.5f, 0.0f};
    int16_t out[8] = {};
    // Planar input needs one pointer per channel, left first. The packed output needs only one
    // pointer.
    const uint8_t *inPlanes[] = {reinterpret_cast<const uint8_t *>(left),
                                 reinterpret_cast<const uint8_t *>(right)};
    uint8_t *outPlanes[] = {reinterpret_cast<uint8_t *>(out)};
    QCOMPARE(c.convert(outPlanes, inPlanes, 4), 4);
    // Output interleaves left and right. For example, 0.5 × 32768 = 16384 and 0.125 × 32768 =
    // 4096, then -0.25 gives -8192 and 0.75 gives 24576, and -1.0 gives -32768.
    const int16_t expected[] = {16384, 4096, -8192, 24576, 0, -16384, -32768, 0};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(out[i], expected[i]);
}

void TestSampleConverter::unsigned8ToFloatIsCentred()
{
    SampleConverter c;
    QString error;
    QVERIFY(c.init(8000, 1, AV_SAMPLE_FMT_U8, 8000, 1, AV_SAMPLE_FMT_FLT, error));
    // Unsigned 8-bit audio is centred on 128: each value maps to (x - 128) / 128, so 0 gives -1.0,
    // 192 gives 0.5 and 255 gives 127/128.
    const uint8_t in[] = {128, 0, 192, 255};
    float out[4] = {};
    const uint8_t *inPlanes[] = {in};
    uint8_t *outPlanes[] = {reinterpret_cast<uint8_t *>(out)};
    QCOMPARE(c.convert(outPlanes, inPlanes, 4), 4);
    QCOMPARE(out[0], 0.0f);
    QCOMPARE(out[1], -1.0f);
    QCOMPARE(out[2], 0.5f);
    QCOMPARE(out[3], 127.0f / 128.0f);
}

void TestSampleConverter::equalChannelCountsAreNotRemixed()
{
    // Six planar channels with distinct values must come out interleaved, unchanged:
    // both sides get the same default layout, so nothing is remixed.
    SampleConverter c;
    QString error;
    QVERIFY(c.init(96000, 6, AV_SAMPLE_FMT_S32P, 96000, 6, AV_SAMPLE_FMT_S32, error));
    const int frames = 5;
    std::vector<std::vector<int32_t>> planes(6, std::vector<int32_t>(frames));
    const uint8_t *inPlanes[6];
    for (int ch = 0; ch < 6; ++ch) {
        for (int i = 0; i < frames; ++i)
            planes[size_t(ch)][size_t(i)] = (ch + 1) * 100000000 + i;
        inPlanes[ch] = reinterpret_cast<const uint8_t *>(planes[size_t(ch)].data());
    }
    // Packed output places frame i, channel ch at index i × 6 + ch.
    std::vector<int32_t> out(size_t(frames) * 6);
    uint8_t *outPlanes[] = {reinterpret_cast<uint8_t *>(out.data())};
    QCOMPARE(c.convert(outPlanes, inPlanes, frames), frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 6; ++ch)
            QCOMPARE(out[size_t(i * 6 + ch)], planes[size_t(ch)][size_t(i)]);
}

void TestSampleConverter::stereoToMonoUsesFFmpegsDownmix()
{
    SampleConverter c;
    QString error;
    QVERIFY(c.init(48000, 2, AV_SAMPLE_FMT_FLT, 48000, 1, AV_SAMPLE_FMT_FLT, error));
    // Three stereo frames: an equal pair, an opposite pair and a one-sided pair. For example, 0.25
    // and -0.25 cancel to 0, and 0.8 with 0 gives about 0.566.
    const float in[] = {0.5f, 0.5f, 0.25f, -0.25f, 0.8f, 0.0f};
    float out[3] = {};
    const uint8_t *inPlanes[] = {reinterpret_cast<const uint8_t *>(in)};
    uint8_t *outPlanes[] = {reinterpret_cast<uint8_t *>(out)};
    QCOMPARE(c.convert(outPlanes, inPlanes, 3), 3);
    // The same downmix as `ffmpeg -ac 1`: (L + R) / sqrt(2); float rounding allows 1e-6.
    for (int i = 0; i < 3; ++i) {
        const float expected = (in[2 * i] + in[2 * i + 1]) * float(M_SQRT1_2);
        QVERIFY2(qAbs(out[i] - expected) < 1e-6f, qPrintable(QString::number(out[i])));
    }
}

void TestSampleConverter::outputFramesEqualsInputAtEqualRates()
{
    SampleConverter c;
    // Before init, the converter reports 0 output frames.
    QCOMPARE(c.outputFrames(1024), int64_t(0));
    QString error;
    QVERIFY(c.init(48000, 2, AV_SAMPLE_FMT_FLTP, 48000, 2, AV_SAMPLE_FMT_FLT, error));
    QCOMPARE(c.inRate(), 48000);
    QCOMPARE(c.outRate(), 48000);
    // 3000000000 exceeds the int32 range, so outputFrames must carry 64-bit counts through its
    // calculation.
    for (int64_t n : {int64_t(1), int64_t(1024), int64_t(3000000000)})
        QCOMPARE(c.outputFrames(n), n);
}

void TestSampleConverter::invalidFormatFailsWithText()
{
    SampleConverter c;
    QString error;
    QVERIFY(c.init(48000, 2, AV_SAMPLE_FMT_S16, 48000, 2, AV_SAMPLE_FMT_FLT, error));
    // A failed init after a successful one must leave the converter invalid rather than keep the
    // earlier setup.
    QVERIFY(!c.init(48000, 2, AV_SAMPLE_FMT_NONE, 48000, 2, AV_SAMPLE_FMT_FLT, error));
    QVERIFY2(error.startsWith(QStringLiteral("Could not allocate resampler context")),
             qPrintable(error));
    QVERIFY(!c.isValid());
}

void TestSampleConverter::freeMakesInvalid()
{
    SampleConverter c;
    QVERIFY(!c.isValid());
    QString error;
    QVERIFY(c.init(48000, 1, AV_SAMPLE_FMT_S16, 48000, 1, AV_SAMPLE_FMT_S32, error));
    QVERIFY(c.isValid());
    c.free();
    QVERIFY(!c.isValid());
    // A second free on an already freed converter must do no harm.
    c.free();
    uint8_t *none[] = {nullptr};
    // After free, convert must refuse with a negative result. The input here is null and the frame
    // count 0.
    QVERIFY(c.convert(none, nullptr, 0) < 0);
}

QTEST_GUILESS_MAIN(TestSampleConverter)
#include "tst_sampleconverter.moc"

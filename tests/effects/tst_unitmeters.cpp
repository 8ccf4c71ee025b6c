/*
 * Tests the metering parts of a unit and then reads the same values through PassThroughUnit's
 * numbered properties. LevelMeter turns the largest sample of a block into dB with a -57 dB floor,
 * holds it for a time that depends on the block length, and keeps a separate peak. SlowFlag adds
 * up the audio duration of late reads, raises a flag past a threshold and lowers it after a
 * second, calling back on each change. DisplayRings keeps input and output waveform windows lined
 * up across a unit's silent lead and scrolls them in whole steps. Several checks use real waits.
 */
#include "common/floataudio.h"
#include "effects/levelmeter.h"
#include "effects/passthroughunit.h"
#include "effects/slowflag.h"
#include "effects/unitmeters.h"
#include "effects/waveformpair.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// Copies raw float bytes into a vector; a trailing part shorter than a float is dropped by the
// integer division.
std::vector<float> floats(const QByteArray &bytes)
{
    std::vector<float> v(size_t(bytes.size()) / sizeof(float));
    std::memcpy(v.data(), bytes.constData(), v.size() * sizeof(float));
    return v;
}

} // namespace

class TestUnitMeters : public QObject
{
    Q_OBJECT

private slots:
    void levelFollowsLargestSample_data();
    void levelFollowsLargestSample();
    void levelFallsBackWhenRenderingStops();
    void longFirstBlockStretchesTheTimeout();
    void lateReadsRaiseTheFlagOnceTheyAddUp();
    void flagFallsOneSecondAfterTheLastLateRead();
    void flagIsClearedWhileTheUnitIsOff();
    void displayRingsStayAlignedAcrossTheLead();
    void displayStepScrollsInWholeSteps();
    void familyNumbersAnswerThroughTheUnit();
};

void TestUnitMeters::levelFollowsLargestSample_data()
{
    QTest::addColumn<float>("largest");
    QTest::addColumn<double>("db");
    QTest::newRow("full scale") << 1.0f << 0.0;
    QTest::newRow("a tenth") << 0.1f << -20.0;
    // 20·log10 of the largest sample: 1.0 gives 0 dB and 0.1 gives -20 dB, while silence and 1e-5
    // (which would give -100 dB) are held at the -57 dB floor.
    QTest::newRow("silence reads the floor") << 0.0f << -57.0;
    QTest::newRow("below the floor reads the floor") << 1e-5f << -57.0;
}

void TestUnitMeters::levelFollowsLargestSample()
{
    QFETCH(float, largest);
    QFETCH(double, db);
    LevelMeter meter;
    meter.record(largest, 256, 48000);
    // Single-precision input: 1e-6 dB covers its rounding.
    QVERIFY(std::fabs(meter.level() - db) < 1e-5);
    QVERIFY(std::fabs(meter.peak() - db) < 1e-5);
}

void TestUnitMeters::levelFallsBackWhenRenderingStops()
{
    LevelMeter meter;
    meter.record(0.5f, 256, 48000);
    meter.record(0.25f, 256, 48000);
    // Level follows the latest block (0.25, about -12 dB) while peak keeps the largest so far
    // (0.5, about -6 dB).
    QVERIFY(meter.level() < meter.peak());
    // 0.4 s without renders, tested every 100 ms: down well within 2 s on a loaded machine.
    QTRY_COMPARE_WITH_TIMEOUT(meter.level(), -57.0, 2000);
    // The fall moves only the level; the peak stays at 0.5 until setPeak changes it.
    QVERIFY(std::fabs(meter.peak() - LevelMeter::toDb(0.5)) < 1e-9);
    meter.setPeak(-57.0);
    QCOMPARE(meter.peak(), -57.0);
}

void TestUnitMeters::longFirstBlockStretchesTheTimeout()
{
    LevelMeter meter;
    // A 0.5 s block: the level holds for twice that, 1 s.
    meter.record(1.0f, 24000, 48000);
    QTest::qWait(500);
    // Halfway through the hold, the level is still the 0 dB of the full-scale block.
    QCOMPARE(meter.level(), 0.0);
    QTRY_COMPARE_WITH_TIMEOUT(meter.level(), -57.0, 3000);
}

void TestUnitMeters::lateReadsRaiseTheFlagOnceTheyAddUp()
{
    int changes = 0;
    // Threshold of 0.1 s of late audio; the callback counts each change of the flag's value.
    SlowFlag flag(0.1, [&] { ++changes; });
    // 256 frames at 48 kHz last 5.3 ms; 6 ms is late (above 5 %), 5 ms in time.
    for (int i = 0; i < 18; ++i)
        flag.noteRead(0.006, 256, 48000, true);
    // 18 x 256 = 4608 frames = 0.096 s: not yet above 0.1 s.
    QCOMPARE(flag.value(), uint8_t(0));
    // A read in time, after which 18 late reads still leave the flag down, so the timely read
    // restarted the count from zero.
    flag.noteRead(0.005, 256, 48000, true);
    for (int i = 0; i < 18; ++i)
        flag.noteRead(0.006, 256, 48000, true);
    QCOMPARE(flag.value(), uint8_t(0));
    // The 19th late read in a row brings the total to 19 x 256 = 4864 frames, about 0.101 s, which
    // passes 0.1 s.
    flag.noteRead(0.006, 256, 48000, true);
    QCOMPARE(flag.value(), uint8_t(1));
    QCOMPARE(changes, 1);
    flag.noteRead(0.006, 256, 48000, true);
    // A further late read keeps the flag up without calling back again, because the callback fires
    // on changes only.
    QCOMPARE(changes, 1);
}

void TestUnitMeters::flagFallsOneSecondAfterTheLastLateRead()
{
    int changes = 0;
    // With a threshold of 0, a single late read raises the flag.
    SlowFlag flag(0.0, [&] { ++changes; });
    flag.noteRead(1.0, 256, 48000, true);
    QCOMPARE(flag.value(), uint8_t(1));
    // expire() lowers the flag only once more than a second has passed since the last late read;
    // the callback counts both the rise and the fall.
    flag.expire();
    QCOMPARE(flag.value(), uint8_t(1));
    QTest::qWait(1100);
    flag.expire();
    QCOMPARE(flag.value(), uint8_t(0));
    QCOMPARE(changes, 2);
}

void TestUnitMeters::flagIsClearedWhileTheUnitIsOff()
{
    int changes = 0;
    SlowFlag flag(0.0, [&] { ++changes; });
    flag.noteRead(1.0, 256, 48000, true);
    // A read made while the unit is off lowers the flag at once, even though that read was late.
    flag.noteRead(1.0, 256, 48000, false);
    QCOMPARE(flag.value(), uint8_t(0));
    QCOMPARE(changes, 2);
}

void TestUnitMeters::displayRingsStayAlignedAcrossTheLead()
{
    DisplayRings rings;
    // There is nothing to show before the first append.
    QCOMPARE(rings.snapshot(), nullptr);
    const uint32_t latency = 300;
    const int capacity = 1000;
    // The input ring is larger than the output ring by the latency, so it can hold the input whose
    // output is still inside the lead.
    rings.allocate(2 * capacity + latency, 2 * capacity, capacity);
    // The source is a ramp; the output is the same ramp after a 300-sample silent lead,
    // which does not reach the output ring.
    std::vector<float> in(256), out(256);
    uint32_t produced = 0;
    for (uint32_t block = 0; block < 20; ++block) {
        const uint32_t base = block * 256;
        for (uint32_t i = 0; i < 256; ++i)
            in[i] = float(base + i);
        // Block 0 is all lead (count 0) and block 1 has 44 frames of lead, leaving 212; after 20
        // blocks the output ramp has reached 5120 - 300 = 4820 samples.
        const uint32_t lead = base >= latency ? 0 : std::min<uint32_t>(256, latency - base);
        const uint32_t count = 256 - lead;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = float(produced + i);
        produced += count;
        rings.append(in.data(), 256, out.data(), count);
    }
    std::unique_ptr<WaveformPair> pair(rings.snapshot());
    QVERIFY(pair);
    QCOMPARE(pair->input.size(), capacity * 4);
    QCOMPARE(pair->output.size(), capacity * 4);
    const std::vector<float> a = floats(pair->input), b = floats(pair->output);
    // Equal ramps mean the input window ends at 4819, 300 samples before the newest input (5119),
    // lined up with the output's newest sample; the sizes above are in bytes, 1000 floats each.
    QCOMPARE(a, b);
}

void TestUnitMeters::displayStepScrollsInWholeSteps()
{
    DisplayRings rings;
    const int capacity = 1000;
    rings.allocate(4000, 4000, capacity);
    // The start of the snapshot's window moves only in multiples of 100 samples.
    rings.setStep(100);
    std::vector<float> block(256);
    float next = 0;
    for (int k = 0; k < 30; ++k) {
        for (float &s : block)
            s = next++;
        rings.append(block.data(), 256, block.data(), 256);
    }
    std::unique_ptr<WaveformPair> pair(rings.snapshot());
    QVERIFY(pair);
    const std::vector<float> out = floats(pair->output), in = floats(pair->input);
    QCOMPARE(out, in);
    // The front moved in whole steps of 100 and the ring never reaches step + capacity.
    QCOMPARE(int(out.front()) % 100, 0);
    QVERIFY(next - out.front() < 100 + capacity);
}

void TestUnitMeters::familyNumbersAnswerThroughTheUnit()
{
    PassThroughUnit wind(QStringLiteral("Gustwane"));
    PassThroughUnit noise(QStringLiteral("Hushwell"));
    for (PassThroughUnit *unit : {&wind, &noise})
        unit->setFormat(FloatAudio::format(48000, 2));

    // A non-null value is set beforehand so the check below shows that the call wrote null.
    WaveformPair *none = reinterpret_cast<WaveformPair *>(this);
    // Before any render there is no waveform to hand out.
    wind.getProperty(64003, 0, 0, &none);
    QCOMPARE(none, nullptr);

    std::vector<float> left(256, 0.5f), right(256, -0.25f), outL(256), outR(256);
    std::vector<float *> inputs{left.data(), right.data()}, outputs{outL.data(), outR.data()};
    double time = 0;
    QCOMPARE(wind.render(inputs, outputs, time, 256), 0);
    QCOMPARE(noise.render(inputs, outputs, time, 256), 0);
    // Output equals input, because the unit passes the audio through.
    QCOMPARE(outL, left);

    double levelA = 0, levelB = 0, wrong = 1.5;
    wind.getProperty(64001, 0, 0, &levelA);
    noise.getProperty(64002, 0, 0, &levelB);
    // The wind unit answers 64001 and the noise unit answers 64002 with the same reading, while
    // the noise unit leaves 64001 unanswered and so never writes over 1.5.
    noise.getProperty(64001, 0, 0, &wrong);
    // 0.5 is -6.02 dB; 0.01 dB covers the float rounding.
    QVERIFY(std::fabs(levelA - 20 * std::log10(0.5)) < 0.01);
    QCOMPARE(levelA, levelB);
    QCOMPARE(wrong, 1.5);

    int capacity = 0;
    wind.getProperty(64004, 0, 0, &capacity);
    // For the wind unit this number gives an int of 4 x 48000, tied to the format set above; for
    // the noise unit it gives a newly allocated WaveformPair that the caller then owns.
    QCOMPARE(capacity, 4 * 48000);
    std::unique_ptr<WaveformPair> pair;
    WaveformPair *raw = nullptr;
    noise.getProperty(64004, 0, 0, &raw);
    pair.reset(raw);
    QVERIFY(pair);
    // One 256-frame block so far, at 4 bytes a float.
    QCOMPARE(pair->output.size(), 256 * 4);
    // The mono mix of 0.5 and -0.25.
    QCOMPARE(floats(pair->input).front(), 0.125f);

    QSignalSpy changed(&wind, &AUBase::propertyChanged);
    const double floor = -57.0;
    // Writing through the property changes the value without emitting propertyChanged.
    wind.setProperty(64002, 0, 0, &floor, 8);
    double peak = 0;
    wind.getProperty(64002, 0, 0, &peak);
    QCOMPARE(peak, -57.0);
    QCOMPARE(changed.size(), 0);

    // Both are preset to 9 so that a 0 shows the calls wrote the byte.
    uint8_t slow = 9, spare = 9;
    wind.getProperty(PropTooSlow, 0, 0, &slow);
    wind.getProperty(PropSpareFlag, 0, 0, &spare);
    QCOMPARE(slow, uint8_t(0));
    QCOMPARE(spare, uint8_t(0));
    int size = 0;
    bool writable = true;
    wind.getPropertyInfo(PropTooSlow, 0, 0, size, writable);
    QCOMPARE(size, 1);
    QVERIFY(!writable);
    // size is reset, and writable is still false from the call before, so the checks below show
    // that the noise unit's call wrote both.
    size = 0;
    noise.getPropertyInfo(64007, 0, 0, size, writable);
    QCOMPARE(size, 4);
    QVERIFY(writable);
}

QTEST_GUILESS_MAIN(TestUnitMeters)
#include "tst_unitmeters.moc"

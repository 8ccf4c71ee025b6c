// ctest: PROPERTIES TIMEOUT 300
// A unit that leaves real time (an export starts on the preview's units) starts its
// stream afresh: the export owes nothing to what the preview pushed through it before.
#include "common/floataudio.h"
#include "common/testmodels.h"
#include "effects/aubase.h"
#include "effects/modeldirectory.h"
#include "effects/unitfactory.h"

#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int kRate = 44100;

// `frames` of stereo noise through the bare unit in 256-frame blocks, planar out.
std::vector<std::vector<float>> render(AUBase &unit, int frames, unsigned seed)
{
    const QByteArray noise = FloatAudio::noise(frames, 2, seed);
    const float *x = reinterpret_cast<const float *>(noise.constData());
    std::vector<std::vector<float>> in(2, std::vector<float>(size_t(frames)));
    std::vector<std::vector<float>> out(2, std::vector<float>(size_t(frames), 0.0f));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c)
            in[size_t(c)][size_t(i)] = x[2 * i + c];
    double time = 0;
    for (int at = 0; at < frames; at += 256) {
        const unsigned n = unsigned(std::min(256, frames - at));
        std::vector<float *> inPtr, outPtr;
        for (int c = 0; c < 2; ++c) {
            inPtr.push_back(in[size_t(c)].data() + at);
            outPtr.push_back(out[size_t(c)].data() + at);
        }
        unit.render(inPtr, outPtr, time, n);
        time += n;
    }
    return out;
}

std::unique_ptr<AUBase> makeOn(const QString &name)
{
    std::unique_ptr<AUBase> unit(createUnit(name));
    unit->setFormat(FloatAudio::format(kRate, 2));
    unit->setParameter(ParamOnOff, 1.0f, nullptr);
    return unit;
}

} // namespace

class TestStreamRestart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void leavingRealTimeStartsAfresh_data();
    void leavingRealTimeStartsAfresh();
};

void TestStreamRestart::initTestCase()
{
    const QString dir = TestModels::halfGain();
    QVERIFY(!dir.isEmpty());
    ModelDirectory::set(dir);
}

void TestStreamRestart::leavingRealTimeStartsAfresh_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addRow("wind") << "Gustwane";
    QTest::addRow("neural echo") << "ReverbaneAI";
    QTest::addRow("leveller") << "Gainsteady";
}

// A preview of 1.3 s (a part of a block or window left in the unit), then the export:
// its output is a new unit's to the bit, silent lead included.
void TestStreamRestart::leavingRealTimeStartsAfresh()
{
    QFETCH(QString, unit);
    auto fresh = makeOn(unit);
    auto previewed = makeOn(unit);
    const int lead = int(fresh->latency() * kRate + 0.5);
    const int frames = lead + kRate;
    const auto expected = render(*fresh, frames, 4);

    previewed->setRealTime(true);
    render(*previewed, int(1.3 * kRate), 9);
    previewed->setRealTime(false);
    const auto exported = render(*previewed, frames, 4);
    for (int c = 0; c < 2; ++c) {
        QVERIFY(std::any_of(expected[size_t(c)].begin() + lead, expected[size_t(c)].end(),
                            [](float v) { return v != 0.0f; }));
        for (int i = 0; i < frames; ++i)
            if (exported[size_t(c)][size_t(i)] != expected[size_t(c)][size_t(i)])
                QFAIL(qPrintable(QString("channel %1 frame %2 differs").arg(c).arg(i)));
    }
}

QTEST_GUILESS_MAIN(TestStreamRestart)
#include "tst_streamrestart.moc"

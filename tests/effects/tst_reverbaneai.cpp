// ctest: PROPERTIES TIMEOUT 300
#include "common/capturestdout.h"
#include "common/floataudio.h"
#include "common/testmodels.h"
#include "effects/modeldirectory.h"
#include "effects/reverbaneai.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>

class TestReverbaneAi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaultsAndName();
    void optionsAreStoredSilently_data();
    void optionsAreStoredSilently();
    void propertyWritesReachTheBase_data();
    void propertyWritesReachTheBase();
    void latencyCoversTheDspStageAndAWindow_data();
    void latencyCoversTheDspStageAndAWindow();
};

void TestReverbaneAi::initTestCase()
{
    const QString dir = TestModels::identity();
    QVERIFY(!dir.isEmpty());
    ModelDirectory::set(dir);
}

void TestReverbaneAi::defaultsAndName()
{
    ReverbaneAI unit;
    QCOMPARE(unit.name(), QString("ReverbaneAI"));
    QVERIFY(unit.hasNetwork());
    QCOMPARE(unit.getParameter(ParamOnOff), 0.0f);
    QCOMPARE(unit.getParameter(ParamStrength), 80.0f);
    QCOMPARE(unit.getParameter(ParamOutputGain), 0.0f);
    for (int p : {ParamLow, ParamMid, ParamHigh})
        QCOMPARE(unit.getParameter(p), 100.0f);
}

void TestReverbaneAi::optionsAreStoredSilently_data()
{
    QTest::addColumn<uint>("id");
    QTest::addRow("enable highs") << uint(PropEnableHighs);
    QTest::addRow("high mix type 2") << uint(PropHighMixType2);
}

// Both options are on at construction, one byte each, written without a signal.
void TestReverbaneAi::optionsAreStoredSilently()
{
    QFETCH(uint, id);
    ReverbaneAI unit;
    int size = 0;
    bool writable = false;
    QCOMPARE(unit.getPropertyInfo(id, 0, 0, size, writable), 0);
    QCOMPARE(size, 1);
    QVERIFY(writable);
    uint8_t value = 7;
    unit.getProperty(id, 0, 0, &value);
    QCOMPARE(value, uint8_t(1));

    QSignalSpy changes(&unit, &AUBase::propertyChanged);
    const uint8_t off = 0;
    const QByteArray printed = captureStdout([&] { unit.setProperty(id, 0, 0, &off, 1); });
    QCOMPARE(printed, QByteArray());
    QCOMPARE(changes.count(), 0);
    unit.getProperty(id, 0, 0, &value);
    QCOMPARE(value, uint8_t(0));
    // The other option keeps its value.
    const AudioUnitPropertyID other = id == PropEnableHighs ? PropHighMixType2 : PropEnableHighs;
    unit.getProperty(other, 0, 0, &value);
    QCOMPARE(value, uint8_t(1));
}

void TestReverbaneAi::propertyWritesReachTheBase_data()
{
    QTest::addColumn<uint>("id");
    QTest::addColumn<QByteArray>("printed");
    QTest::addColumn<int>("announced");
    QTest::addRow("a number of another family is reported and announced")
        << 64005u << QByteArray("Unknown property 64005\n") << 1;
    QTest::addRow("a number nobody knows is reported and announced")
        << 70000u << QByteArray("Unknown property 70000\n") << 1;
    QTest::addRow("controls enabled is the base's, announced silently")
        << uint(PropControlsEnabled) << QByteArray() << 1;
    QTest::addRow("unit enabled is the base's, announced silently")
        << uint(PropUnitEnabled) << QByteArray() << 1;
    QTest::addRow("the peak reset is the unit's own, without a signal")
        << uint(PropertyFamilyA.peakLevel) << QByteArray() << 0;
}

void TestReverbaneAi::propertyWritesReachTheBase()
{
    QFETCH(uint, id);
    QFETCH(QByteArray, printed);
    QFETCH(int, announced);
    ReverbaneAI unit;
    QSignalSpy changes(&unit, &AUBase::propertyChanged);
    const double value = -57.0;
    const QByteArray out = captureStdout([&] { unit.setProperty(id, 0, 0, &value, sizeof value); });
    QCOMPARE(out, printed);
    QCOMPARE(changes.count(), announced);
    if (announced > 0)
        QCOMPARE(changes.at(0).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(id));
}

void TestReverbaneAi::latencyCoversTheDspStageAndAWindow_data()
{
    QTest::addColumn<int>("rate");
    for (int rate : {8000, 32000, 44100, 96000})
        QTest::addRow("%d Hz", rate) << rate;
}

// The lead holds the DSP stage's collection block and two-block delay (6144 frames) and
// one network window of 0.512 s; the effect node, which drops round(latency x rate)
// frames, must drop exactly the lead.
void TestReverbaneAi::latencyCoversTheDspStageAndAWindow()
{
    QFETCH(int, rate);
    ReverbaneAI unit;
    unit.setFormat(FloatAudio::format(rate, 2));
    const double seconds = unit.latency();
    const int64_t lead = unit.latencyFrames();
    QCOMPARE(int64_t(seconds * rate + 0.5), lead);
    QVERIFY2(lead >= 6144 + int64_t(std::ceil(0.512 * rate)), qPrintable(QString::number(lead)));
    QCOMPARE(unit.latency(), seconds);
}

QTEST_GUILESS_MAIN(TestReverbaneAi)
#include "tst_reverbaneai.moc"

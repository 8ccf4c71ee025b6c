/*
 * Tests how an effect unit stores its parameters and properties, using PassThroughUnit as the
 * concrete unit and the process-wide UndoManager as the shared undo stack. init clears that stack
 * before every test, so counts of undo and redo entries start from zero each time. The tests cover
 * several areas: what a change pushes and signals depending on its sender; how values are clamped
 * or refused; reads from another thread; dB text formatting; property signals queued across
 * threads; and editor views built through EditorFactory.
 */
#include "effects/aubase.h"
#include "effects/editorfactory.h"
#include "effects/passthroughunit.h"
#include "effects/undomanager.h"

#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>
#include <thread>

// Each private slot is one Qt Test case; a slot with a _data twin runs once per row of that table.
class TestAUBase : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void constructorDefaultsPushNothing();
    void equalValuePushesAndEmitsNothing();
    void editorChangePushesOldValueAndSignals();
    void unitAsSenderIsNotSignalled();
    void undoAndRedoSignalWithoutPushing();
    void valuesAreClampedToTheirRange_data();
    void valuesAreClampedToTheirRange();
    void levellerTargetStopsAtZero();
    void parametersReadSafelyFromRenderThreads();

    void formatLevelDbPadsWithZeros_data();
    void formatLevelDbPadsWithZeros();

    void propertyChangedFromStdThreadReachesGuiThread();
    void switchPropertiesAreStoredAndAnnounced();
    void unknownPropertyStoresNothingButIsAnnounced();
    void createViewAnswersNullUntilEditorsRegister();

private:
    // All tests share this singleton, so state left by one test stays unless init clears it.
    UndoManager *undo() { return UndoManager::instance(); }
    // The test object's address stands in for an editor: it is non-null and differs from the unit,
    // so setParameter treats the change as coming from outside the unit.
    void *editor() { return this; }
};

void TestAUBase::init()
{
    // Qt Test calls init before every test function, so each isEmpty or size check on the stacks
    // sees only that test's own entries.
    undo()->clear();
}

void TestAUBase::constructorDefaultsPushNothing()
{
    // The constructor stores its defaults without pushing anything. names(true) lists undo entries
    // and names(false) lists redo entries, as the undo test below shows.
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    QVERIFY(undo()->names(true).isEmpty());
    QCOMPARE(unit.getParameter(ParamOnOff), 0.0f);
    QCOMPARE(unit.getParameter(ParamStrength), 80.0f);
    QCOMPARE(unit.getParameter(ParamSpecific), 0.0f);
    QCOMPARE(unit.getParameter(ParamOutputGain), 0.0f);
    QCOMPARE(unit.getParameter(ParamHigh), 100.0f);
    QCOMPARE(unit.parameterName(ParamOutputGain), QStringLiteral("Output gain"));
    // For this unit ParamSpecific has no display name, although it does have a value.
    QVERIFY(unit.parameterName(ParamSpecific).isEmpty());
}

void TestAUBase::equalValuePushesAndEmitsNothing()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    // Both values equal what the constructor stored, so neither call counts as a change.
    unit.setParameter(ParamStrength, 80.0f, editor());
    unit.setParameter(ParamSpecific, 0.0f, editor());
    QCOMPARE(changed.size(), 0);
    QVERIFY(undo()->names(true).isEmpty());
}

void TestAUBase::editorChangePushesOldValueAndSignals()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    // Only a real change from an editor emits parameterChanged, with the arguments (index, new
    // value, sender), and pushes one entry that records the previous value.
    unit.setParameter(ParamStrength, 40.0f, editor());
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), int(ParamStrength));
    QCOMPARE(changed.at(0).at(1).toFloat(), 40.0f);
    QCOMPARE(changed.at(0).at(2).value<void *>(), editor());
    QCOMPARE(undo()->undoEntries().size(), size_t(1));
    const UndoEntry &entry = undo()->undoEntries().back();
    // A BaseUndo* differs from the AUBase* of the same object: compare as BaseUndo*.
    QCOMPARE(entry.target, static_cast<BaseUndo *>(&unit));
    // Index then old value, little-endian.
    const std::vector<uint8_t> expected{1, 0, 0, 0, 0x00, 0x00, 0xa0, 0x42};
    QCOMPARE(entry.state, expected);
}

void TestAUBase::unitAsSenderIsNotSignalled()
{
    PassThroughUnit unit(QStringLiteral("Hushwell"));
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    // Index 2 was never set: the unit's first setting of it is not undoable.
    unit.setParameter(ParamSpecific, 1.0f, &unit);
    QVERIFY(undo()->names(true).isEmpty());
    // Strength was set by the constructor: the unit's own later change is.
    unit.setParameter(ParamStrength, 50.0f, &unit);
    // Neither call emits, because the sender is the unit itself. The stored value still changes.
    QCOMPARE(changed.size(), 0);
    QCOMPARE(unit.getParameter(ParamSpecific), 1.0f);
    // The entry name is built from the unit name, the parameter name and "change".
    QCOMPARE(undo()->names(true), QStringList{QStringLiteral("Hushwell Strength change")});
}

void TestAUBase::undoAndRedoSignalWithoutPushing()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    unit.setParameter(ParamStrength, 40.0f, editor());
    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    // Undo restores 80 and emits once with a null sender. It moves the entry from the undo list to
    // the redo list without pushing a new one.
    undo()->undo();
    QCOMPARE(unit.getParameter(ParamStrength), 80.0f);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(2).value<void *>(), nullptr);
    QVERIFY(undo()->names(true).isEmpty());
    QCOMPARE(undo()->names(false).size(), 1);

    // A change with a null sender is signalled but leaves both lists as they were, so the pending
    // redo survives.
    unit.setParameter(ParamMid, 30.0f, nullptr);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(undo()->names(false).size(), 1);
    QVERIFY(undo()->names(true).isEmpty());

    // Redo reapplies 40 and emits again, which makes three signals in total.
    undo()->redo();
    QCOMPARE(unit.getParameter(ParamStrength), 40.0f);
    QCOMPARE(changed.size(), 3);
}

void TestAUBase::valuesAreClampedToTheirRange_data()
{
    // The index is a plain int, so the table can include an index outside the parameter table.
    QTest::addColumn<int>("index");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("stored");
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The switch is clamped to the range 0..1: 7 becomes 1 and -3 becomes 0.
    QTest::newRow("switch above 1 is on") << 0 << 7.0f << 1.0f;
    QTest::newRow("switch below 0 is off") << 0 << -3.0f << 0.0f;
    QTest::newRow("strength above 100") << 1 << 250.0f << 100.0f;
    QTest::newRow("strength below 0") << 1 << -5.0f << 0.0f;
    QTest::newRow("gain above +24 dB") << 3 << 60.0f << 24.0f;
    QTest::newRow("gain below -24 dB") << 3 << -100.0f << -24.0f;
    QTest::newRow("gain inside the range") << 3 << -6.5f << -6.5f;
    QTest::newRow("high above 100") << 6 << 1e9f << 100.0f;
    // A non-finite value is dropped, and the constructor default stays: 80 for strength and 0 for
    // gain.
    QTest::newRow("infinite strength is refused") << 1 << inf << 80.0f;
    QTest::newRow("NaN gain is refused") << 3 << nan << 0.0f;
    // Reading an index past the table gives 0.
    QTest::newRow("index beyond the table is refused") << 9 << 5.0f << 0.0f;
}

void TestAUBase::valuesAreClampedToTheirRange()
{
    QFETCH(int, index);
    QFETCH(float, value);
    QFETCH(float, stored);
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    unit.setParameter(index, value, editor());
    QCOMPARE(unit.getParameter(index), stored);
}

void TestAUBase::levellerTargetStopsAtZero()
{
    // This unit starts its output gain at -12, and its upper limit is 0 instead of +24. The lower
    // limit stays at -24, so 6 becomes 0 and -30 becomes -24.
    PassThroughUnit unit(QStringLiteral("Gainsteady"));
    QCOMPARE(unit.getParameter(ParamOutputGain), -12.0f);
    unit.setParameter(ParamOutputGain, 6.0f, editor());
    QCOMPARE(unit.getParameter(ParamOutputGain), 0.0f);
    unit.setParameter(ParamOutputGain, -30.0f, editor());
    QCOMPARE(unit.getParameter(ParamOutputGain), -24.0f);
}

void TestAUBase::parametersReadSafelyFromRenderThreads()
{
    // Under ThreadSanitizer this shows that GUI writes and render-thread reads never race.
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    std::atomic<bool> stop{false};
    std::atomic<int> outOfRange{0};
    // The writer only writes k % 90, which is at most 89. A reading above 100 could only come from
    // a torn or garbage read.
    std::thread reader([&] {
        while (!stop.load())
            for (int i = 0; i < ParameterCount; ++i)
                if (unit.getParameter(i) > 100.0f)
                    ++outOfRange;
    });
    for (int k = 0; k < 2000; ++k)
        unit.setParameter(k % ParameterCount, float(k % 90), nullptr);
    stop.store(true);
    reader.join();
    QCOMPARE(outOfRange.load(), 0);
    // The last write is k = 1999, which stores 1999 % 90 = 19 at index 1999 % ParameterCount.
    QCOMPARE(unit.getParameter(1999 % ParameterCount), float(1999 % 90));
}

void TestAUBase::formatLevelDbPadsWithZeros_data()
{
    QTest::addColumn<double>("db");
    QTest::addColumn<QString>("text");
    // The format is a minus sign for negatives only, two integer digits padded with zeros, one
    // decimal and "dB". For example, 3.24 becomes "03.2dB".
    QTest::newRow("positive") << 3.24 << "03.2dB";
    QTest::newRow("small negative") << -3.0 << "-03.0dB";
    QTest::newRow("zero") << 0.0 << "00.0dB";
    QTest::newRow("two-digit negative") << -12.5 << "-12.5dB";
    QTest::newRow("floor") << -57.0 << "-57.0dB";
    QTest::newRow("two-digit positive") << 12.0 << "12.0dB";
}

void TestAUBase::formatLevelDbPadsWithZeros()
{
    QFETCH(double, db);
    QFETCH(QString, text);
    QCOMPARE(formatLevelDb(db), text);
}

void TestAUBase::propertyChangedFromStdThreadReachesGuiThread()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    QList<AudioUnitPropertyID> received;
    QThread *receivedOn = nullptr;
    // A queued connection to this object posts the call to this object's thread instead of running
    // it on the worker thread.
    connect(&unit, &AUBase::propertyChanged, this,
            [&](AudioUnitPropertyID id) {
                received << id;
                receivedOn = QThread::currentThread();
            },
            Qt::QueuedConnection);
    std::thread worker([&] { emit unit.propertyChanged(PropTooSlow); });
    worker.join();
    // QTRY_COMPARE spins the event loop until the queued slot has run or a timeout expires.
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.front(), AudioUnitPropertyID(PropTooSlow));
    QCOMPARE(receivedOn, thread());
}

void TestAUBase::switchPropertiesAreStoredAndAnnounced()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    QSignalSpy changed(&unit, &AUBase::propertyChanged);
    int size = 0;
    bool writable = false;
    // A switch property is reported as one byte in size and writable.
    unit.getPropertyInfo(PropControlsEnabled, 0, 0, size, writable);
    QCOMPARE(size, 1);
    QVERIFY(writable);

    bool value = true;
    // The unit starts with its controls enabled.
    unit.getProperty(PropControlsEnabled, 0, 0, &value);
    QVERIFY(value);
    const bool off = false;
    // setProperty returns 0 once it has accepted the one-byte value.
    QCOMPARE(unit.setProperty(PropControlsEnabled, 0, 0, &off, 1), 0);
    unit.getProperty(PropControlsEnabled, 0, 0, &value);
    QVERIFY(!value);
    QCOMPARE(unit.setProperty(PropUnitEnabled, 0, 0, &off, 1), 0);
    QVERIFY(!unit.unitEnabled());
    // Each setProperty call emits propertyChanged once, in the order of the calls.
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed.at(0).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(65002));
    QCOMPARE(changed.at(1).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(65003));
}

void TestAUBase::unknownPropertyStoresNothingButIsAnnounced()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    QSignalSpy changed(&unit, &AUBase::propertyChanged);
    const int value = 5;
    // An unknown id is accepted and announced, but its value is not kept.
    QCOMPARE(unit.setProperty(64100, 0, 0, &value, 4), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).value<AudioUnitPropertyID>(), AudioUnitPropertyID(64100));
    int answer = -1;
    int size = -1;
    bool writable = true;
    QCOMPARE(unit.getProperty(64100, 0, 0, &answer), 0);
    QCOMPARE(unit.getPropertyInfo(64100, 0, 0, size, writable), 0);
    QCOMPARE(answer, -1);
    QCOMPARE(size, -1);
    // Both readers return 0 and leave their outputs untouched, so answer and size keep -1 and
    // writable keeps true.
    QVERIFY(writable);
}

void TestAUBase::createViewAnswersNullUntilEditorsRegister()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    // The view pointer starts as non-null, so the first check shows that getProperty writes
    // nullptr when no creator is registered.
    QWidget *view = reinterpret_cast<QWidget *>(this);
    unit.getProperty(PropCreateView, 0, 0, &view);
    QCOMPARE(view, nullptr);

    // The variable is static so the lambda can reach it without a capture.
    static AUBase *asked = nullptr;
    EditorFactory::setCreator([](AUBase *u) -> QWidget * {
        asked = u;
        return nullptr;
    });
    unit.getProperty(PropCreateView, 0, 0, &view);
    // The creator is reset, so later tests run without one.
    EditorFactory::setCreator(nullptr);
    // The registered creator received the unit itself.
    QCOMPARE(asked, static_cast<AUBase *>(&unit));
}

// The guiless main creates a QCoreApplication, which gives the event loop that the queued-signal
// test needs.
QTEST_GUILESS_MAIN(TestAUBase)
#include "tst_aubase.moc"

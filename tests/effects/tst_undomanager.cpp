/*
 * Exercises the process-wide UndoManager through parameter changes on PassThroughUnit objects,
 * each made with an editor pointer so that it is recorded. Changes to the same index that follow
 * each other closely merge into one step, while a longer gap or a different index starts a new
 * one. undo() and redo() move steps between the undo side and the redo side, and names(true) and
 * names(false) report one name per step. beginGroup and endGroup wrap several changes into one
 * named step. Destroying a unit leaves its entries in place with a null target. Real sleeps set
 * the gaps, so the results depend on wall-clock time.
 */
#include "effects/passthroughunit.h"
#include "effects/undomanager.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

// One change to replay: the parameter index, the value, and how long to sleep first, which decides
// whether it merges with the change before it.
struct Change
{
    int index;
    float value;
    int sleepBeforeMs;
};

} // namespace

Q_DECLARE_METATYPE(QVector<Change>)

class TestUndoManager : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void coalescing_data();
    void coalescing();
    void changeAfterUndoStartsNewStepAndClearsRedo();
    void mergedChangeLeavesRedoAlone();
    void groupUndoesInOneCallAndRedoesInOrder();
    void removeTargetKeepsGroupMarkers();
    void namesListSingleEntriesAndGroups();
    void entryNamesJoinUnitAndParameter_data();
    void entryNamesJoinUnitAndParameter();

private:
    UndoManager *undo() { return UndoManager::instance(); }
    // Any non-null pointer other than the unit: stands for an editor.
    void *editor() { return this; }
};

void TestUndoManager::init()
{
    // The manager is a single shared instance, so each test must start from empty undo and redo
    // lists; otherwise steps left by an earlier test would change every count.
    undo()->clear();
}

void TestUndoManager::coalescing_data()
{
    QTest::addColumn<QVector<Change>>("changes");
    QTest::addColumn<int>("steps");
    // Real sleeps: the merge window is 500 ms, and 200 / 600 ms keep well clear of it
    // even when a loaded machine delays a wake-up by 100 ms.
    QTest::newRow("three changes 200 ms apart undo in one step")
        << QVector<Change>{{1, 10, 0}, {1, 20, 200}, {1, 30, 200}} << 1;
    QTest::newRow("two changes 600 ms apart undo in two steps")
        << QVector<Change>{{1, 10, 0}, {1, 20, 600}} << 2;
    // Different indices never merge, however close together they come.
    QTest::newRow("two parameters 10 ms apart undo in two steps")
        << QVector<Change>{{1, 10, 0}, {4, 50, 10}} << 2;
}

void TestUndoManager::coalescing()
{
    QFETCH(QVector<Change>, changes);
    QFETCH(int, steps);
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    for (const Change &c : changes) {
        QThread::msleep(c.sleepBeforeMs);
        unit.setParameter(c.index, c.value, editor());
    }
    // names(true) lists the undo side and names(false) the redo side, one name per step.
    QCOMPARE(undo()->names(true).size(), steps);
    for (int i = 0; i < steps; ++i) {
        // Before each undo at least one parameter is still away from 80 and 100, the values the
        // checks below expect once every step is undone, so no step is empty.
        QVERIFY(unit.getParameter(1) != 80.0f || unit.getParameter(4) != 100.0f);
        undo()->undo();
    }
    QCOMPARE(unit.getParameter(1), 80.0f);
    QCOMPARE(unit.getParameter(4), 100.0f);
    QVERIFY(undo()->names(true).isEmpty());
    QCOMPARE(undo()->names(false).size(), steps);
}

void TestUndoManager::changeAfterUndoStartsNewStepAndClearsRedo()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    unit.setParameter(1, 10, editor());
    QThread::msleep(600);
    unit.setParameter(1, 20, editor());
    undo()->undo();
    QCOMPARE(unit.getParameter(1), 10.0f);
    QCOMPARE(undo()->names(false).size(), 1);
    // At once: within the merge window, but the undo broke the run.
    unit.setParameter(1, 30, editor());
    // The new change drops the pending redo of 20 and stands as a second step after the one for
    // 10.
    QVERIFY(undo()->names(false).isEmpty());
    QCOMPARE(undo()->names(true).size(), 2);
    undo()->undo();
    QCOMPARE(unit.getParameter(1), 10.0f);
    undo()->undo();
    QCOMPARE(unit.getParameter(1), 80.0f);
}

void TestUndoManager::mergedChangeLeavesRedoAlone()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    unit.setParameter(1, 10, editor());
    QThread::msleep(600);
    unit.setParameter(1, 20, editor());
    QThread::msleep(600);
    unit.setParameter(1, 30, editor());
    undo()->undo();
    undo()->undo();
    QCOMPARE(unit.getParameter(1), 10.0f);
    undo()->redo();
    QCOMPARE(unit.getParameter(1), 20.0f);
    QCOMPARE(undo()->names(false).size(), 1);
    // Right after the redo: merges with the entry the redo put back.
    unit.setParameter(1, 25, editor());
    // Redo still holds only the step for 30, and the undo side has two steps (10, and the merged
    // 20 and 25) rather than three.
    QCOMPARE(undo()->names(false).size(), 1);
    QCOMPARE(undo()->names(true).size(), 2);
    undo()->undo();
    // The merged entry keeps the value from before 20 was set, so one undo goes back to 10, not to
    // 20.
    QCOMPARE(unit.getParameter(1), 10.0f);
}

void TestUndoManager::groupUndoesInOneCallAndRedoesInOrder()
{
    PassThroughUnit unit(QStringLiteral("Hushwell"));
    undo()->beginGroup(QStringLiteral("Take noise sample"));
    unit.setParameter(1, 10, editor());
    unit.setParameter(4, 50, editor());
    unit.setParameter(2, 1, editor());
    undo()->endGroup();
    // One step under the group's name, though three parameters changed.
    QCOMPARE(undo()->names(true), QStringList{QStringLiteral("Take noise sample")});

    QSignalSpy changed(&unit, &AUBase::parameterChanged);
    undo()->undo();
    QCOMPARE(unit.getParameter(1), 80.0f);
    QCOMPARE(unit.getParameter(4), 100.0f);
    QCOMPARE(unit.getParameter(2), 0.0f);
    QVERIFY(undo()->names(true).isEmpty());
    QCOMPARE(undo()->names(false), QStringList{QStringLiteral("Take noise sample")});

    changed.clear();
    undo()->redo();
    // Redo emits parameterChanged once per change, in the order the changes were made (1, 4, 2);
    // the first signal argument is the index.
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(0).at(0).toInt(), 1);
    QCOMPARE(changed.at(1).at(0).toInt(), 4);
    QCOMPARE(changed.at(2).at(0).toInt(), 2);
    QCOMPARE(unit.getParameter(1), 10.0f);
    QCOMPARE(unit.getParameter(4), 50.0f);
    QCOMPARE(unit.getParameter(2), 1.0f);
    QCOMPARE(undo()->names(true), QStringList{QStringLiteral("Take noise sample")});
}

void TestUndoManager::removeTargetKeepsGroupMarkers()
{
    auto unit = std::make_unique<PassThroughUnit>(QStringLiteral("Hushwell"));
    PassThroughUnit other(QStringLiteral("Gustwane"));
    other.setParameter(1, 5, editor());
    undo()->beginGroup(QStringLiteral("Take noise sample"));
    unit->setParameter(1, 10, editor());
    unit->setParameter(4, 50, editor());
    undo()->endGroup();
    // The unit is destroyed while its grouped entries are still on the undo side.
    unit.reset();

    QCOMPARE(undo()->names(true),
             (QStringList{QStringLiteral("Gustwane Strength change"),
                          QStringLiteral("Take noise sample")}));
    // Three entries: the other unit's one and the group's two, while the names still show the
    // group as a single step.
    QCOMPARE(undo()->undoEntries().size(), size_t(3));
    undo()->undo();
    QCOMPARE(undo()->redoEntries().size(), size_t(2));
    // Undoing the group moved both of its entries to the redo side whole, each with its target
    // cleared by the unit's destruction.
    QVERIFY(!undo()->redoEntries().front().target);
    QVERIFY(!undo()->redoEntries().back().target);
    // The other unit's entry is untouched below the group.
    undo()->undo();
    QCOMPARE(other.getParameter(1), 80.0f);
}

void TestUndoManager::namesListSingleEntriesAndGroups()
{
    PassThroughUnit unit(QStringLiteral("Gustwane"));
    unit.setParameter(1, 10, editor());
    undo()->beginGroup(QStringLiteral("Load preset"));
    unit.setParameter(3, 2, editor());
    unit.setParameter(4, 20, editor());
    undo()->endGroup();
    QCOMPARE(undo()->names(true),
             (QStringList{QStringLiteral("Gustwane Strength change"),
                          QStringLiteral("Load preset")}));
}

void TestUndoManager::entryNamesJoinUnitAndParameter_data()
{
    QTest::addColumn<QString>("unitName");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("entry");
    QTest::newRow("strength of the wind unit") << "Gustwane" << 1 << "Gustwane Strength change";
    // Index 2 of this unit has no parameter name, so the entry uses "value" in its place.
    QTest::newRow("unnamed index of the noise unit") << "Hushwell" << 2 << "Hushwell value change";
    QTest::newRow("output gain") << "Plosivex" << 3 << "Plosivex Output gain change";
    QTest::newRow("switch") << "Clothmute" << 0 << "Clothmute On/Off change";
}

void TestUndoManager::entryNamesJoinUnitAndParameter()
{
    QFETCH(QString, unitName);
    QFETCH(int, index);
    QFETCH(QString, entry);
    PassThroughUnit unit(unitName);
    // A single change is named after the unit, then the parameter, then "change".
    unit.setParameter(index, 1, editor());
    QCOMPARE(undo()->names(true), QStringList{entry});
}

QTEST_GUILESS_MAIN(TestUndoManager)
#include "tst_undomanager.moc"

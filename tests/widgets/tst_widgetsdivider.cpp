/*
 * Checks the divider's drag signals. A left press emits widgetDragStarted once, and each later
 * move with the left button held emits widgetDragged with the vertical offset from the press
 * point, not from the previous move. The rows vary the path. The pointer drifts sideways and
 * leaves the 10 px handle without breaking the drag, and after the release further moves emit
 * nothing.
 */
#include "common/widgettest.h"
#include "widgets/widgetsdivider.h"

#include <QSignalSpy>
#include <QtTest>

using namespace WidgetTest;

using Moves = QList<int>;

class TestWidgetsDivider : public QObject
{
    Q_OBJECT

private slots:
    void aDragReportsTheTravelSinceThePress_data()
    {
        QTest::addColumn<Moves>("moves"); // vertical offsets from the press, in order
        QTest::addRow("one move 30 px up") << Moves{-30};
        QTest::addRow("down first, then 30 px up") << Moves{12, 40, 3, -30};
        QTest::addRow("up in small steps") << Moves{-1, -2, -5, -11, -19, -30};
        QTest::addRow("back to the press point") << Moves{25, 0};
    }

    void aDragReportsTheTravelSinceThePress()
    {
        QFETCH(Moves, moves);
        WidgetsDivider divider;
        divider.resize(300, 10);
        divider.move(100, 200);
        divider.show();
        QCOMPARE(divider.cursor().shape(), Qt::SplitVCursor);
        QSignalSpy started(&divider, &WidgetsDivider::widgetDragStarted);
        QSignalSpy dragged(&divider, &WidgetsDivider::widgetDragged);

        const QPoint at(150, 5);
        press(&divider, at);
        QCOMPARE(started.count(), 1);
        for (int i = 0; i < moves.size(); ++i) {
            // The pointer wanders sideways too, and leaves the 10 px handle.
            move(&divider, at + QPoint(i * 7 - 10, moves[i]), Qt::LeftButton);
            // One signal per move, each carrying the offset from the press, so the row {12, 40, 3,
            // -30} reports exactly those numbers.
            QCOMPARE(dragged.count(), i + 1);
            QCOMPARE(dragged.last().at(0).toInt(), moves[i]);
        }
        release(&divider, at + QPoint(0, moves.last()));
        // After the release, a move 50 px down emits nothing more, and no second drag starts.
        move(&divider, at + QPoint(0, 50));
        QCOMPARE(dragged.count(), moves.size());
        QCOMPARE(started.count(), 1);
    }

    void onlyTheLeftButtonDrags()
    {
        WidgetsDivider divider;
        divider.resize(300, 10);
        divider.show();
        QSignalSpy started(&divider, &WidgetsDivider::widgetDragStarted);
        QSignalSpy dragged(&divider, &WidgetsDivider::widgetDragged);
        move(&divider, QPoint(10, 5));
        press(&divider, QPoint(10, 5), Qt::RightButton);
        move(&divider, QPoint(10, 40), Qt::RightButton);
        QCOMPARE(started.count(), 0);
        QCOMPARE(dragged.count(), 0);

        // A right release does not end a left drag.
        press(&divider, QPoint(10, 5));
        // The right release leaves the left drag running: the move to y -20 still reports -25, the
        // travel from the press at y 5.
        release(&divider, QPoint(10, 5), Qt::RightButton);
        move(&divider, QPoint(10, -20), Qt::LeftButton);
        QCOMPARE(dragged.count(), 1);
        QCOMPARE(dragged.last().at(0).toInt(), -25);
    }
};

QTEST_MAIN(TestWidgetsDivider)
#include "tst_widgetsdivider.moc"

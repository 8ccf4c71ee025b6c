// The ordered range sets that remember which frames are decoded and which peaks are done.
#include "engine/rangeset.h"

#include <QtTest>

using Ranges = QVector<QPair<qint64, qint64>>;
// Registers the pair vector with Qt's meta-type system so addColumn and QFETCH can carry it as row
// data.
Q_DECLARE_METATYPE(Ranges)

namespace {

// Turns the set's ranges into (start, length) pairs so QCOMPARE can compare them with a row's
// expected value and print both sides on a mismatch.
Ranges toRanges(const std::vector<RangeSet::Range> &v)
{
    Ranges out;
    for (const RangeSet::Range &r : v)
        out.append({r.start, r.length});
    return out;
}

// Adds the row's ranges one by one in the given order, so rows can check that the result does not
// depend on the order of adds.
RangeSet made(const Ranges &adds)
{
    RangeSet set;
    for (const auto &a : adds)
        set.add(a.first, a.second);
    return set;
}

} // namespace

class TestRangeSet : public QObject
{
    Q_OBJECT

private slots:
    void add_data();
    void add();
    void gaps_data();
    void gaps();
    void covers_data();
    void covers();
};

void TestRangeSet::add_data()
{
    QTest::addColumn<Ranges>("adds");
    QTest::addColumn<Ranges>("expected");
    // Ranges are half-open: {10, 10} ends at 20, exactly where {20, 10} starts, and the single
    // expected range shows that touching ends merge.
    QTest::newRow("touching ranges become one") << Ranges{{10, 10}, {20, 10}} << Ranges{{10, 20}};
    QTest::newRow("touching from the left becomes one") << Ranges{{20, 10}, {10, 10}} << Ranges{{10, 20}};
    QTest::newRow("ranges apart stay apart") << Ranges{{10, 5}, {20, 5}} << Ranges{{10, 5}, {20, 5}};
    QTest::newRow("added out of order, kept in order") << Ranges{{50, 5}, {10, 5}, {30, 5}}
                                                      << Ranges{{10, 5}, {30, 5}, {50, 5}};
    QTest::newRow("a contained add changes nothing") << Ranges{{10, 30}, {15, 5}} << Ranges{{10, 30}};
    QTest::newRow("an add at the same start inside changes nothing") << Ranges{{10, 30}, {10, 5}}
                                                                    << Ranges{{10, 30}};
    // The bridging add spans 5 to 45. It overlaps 0..10 and 40..50 and swallows 20..30, giving
    // 0..50. The range 60..70 stays apart because 45 is below 60.
    QTest::newRow("a bridging add merges several") << Ranges{{0, 10}, {20, 10}, {40, 10}, {60, 10}, {5, 40}}
                                                  << Ranges{{0, 50}, {60, 10}};
    QTest::newRow("an add covering all swallows all") << Ranges{{10, 5}, {20, 5}, {0, 100}}
                                                     << Ranges{{0, 100}};
    QTest::newRow("overlap on the right extends") << Ranges{{10, 10}, {15, 10}} << Ranges{{10, 15}};
    // {5, 10} spans 5 to 15 and overlaps 10..20, so the union runs from 5 to 20, stored as {5,
    // 15}.
    QTest::newRow("overlap on the left extends") << Ranges{{10, 10}, {5, 10}} << Ranges{{5, 15}};
    // Zero and negative lengths must be ignored rather than stored or merged.
    QTest::newRow("an empty add adds nothing") << Ranges{{10, 10}, {40, 0}, {50, -3}} << Ranges{{10, 10}};
    // 5000000000 exceeds 2^32, so narrowing positions or lengths to 32 bits would break this
    // merge.
    QTest::newRow("positions past 2^32 frames") << Ranges{{5000000000, 10}, {5000000010, 10}}
                                               << Ranges{{5000000000, 20}};
}

void TestRangeSet::add()
{
    QFETCH(Ranges, adds);
    QFETCH(Ranges, expected);
    QCOMPARE(toRanges(made(adds).ranges()), expected);
}

void TestRangeSet::gaps_data()
{
    QTest::addColumn<Ranges>("adds");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<Ranges>("expected");
    QTest::newRow("gaps on both sides of one range") << Ranges{{10, 10}, {20, 10}} << qint64(0) << qint64(40)
                                                    << Ranges{{0, 10}, {30, 10}};
    QTest::newRow("the whole range when the set is empty") << Ranges{} << qint64(5) << qint64(10)
                                                          << Ranges{{5, 10}};
    QTest::newRow("nothing when one range covers it") << Ranges{{0, 100}} << qint64(10) << qint64(50)
                                                     << Ranges{};
    // The query 15..55 against 10..20, 30..40 and 50..60 leaves the gaps 20..30 and 40..50. Parts
    // of ranges outside the query do not show in the result.
    QTest::newRow("gaps between several ranges") << Ranges{{10, 10}, {30, 10}, {50, 10}} << qint64(15)
                                                << qint64(40) << Ranges{{20, 10}, {40, 10}};
    QTest::newRow("a query starting inside a range") << Ranges{{0, 20}} << qint64(10) << qint64(20)
                                                    << Ranges{{20, 10}};
    QTest::newRow("a query ending inside a range") << Ranges{{20, 20}} << qint64(0) << qint64(30)
                                                  << Ranges{{0, 20}};
    QTest::newRow("ranges outside the query do not matter") << Ranges{{0, 5}, {100, 5}} << qint64(10)
                                                           << qint64(20) << Ranges{{10, 20}};
    QTest::newRow("an empty query has no gaps") << Ranges{} << qint64(10) << qint64(0) << Ranges{};
}

void TestRangeSet::gaps()
{
    QFETCH(Ranges, adds);
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QFETCH(Ranges, expected);
    // The output starts with a stale entry that no row expects, so gaps must replace the vector's
    // contents rather than append to them.
    std::vector<RangeSet::Range> out{{1, 1}};
    made(adds).gaps(start, length, out);
    QCOMPARE(toRanges(out), expected);
}

void TestRangeSet::covers_data()
{
    QTest::addColumn<Ranges>("adds");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("expected");
    QTest::newRow("inside one range") << Ranges{{0, 100}} << qint64(10) << qint64(90) << true;
    // Frame 10 lies between 0..10 and 11..21, so a single missing frame makes the whole query
    // uncovered.
    QTest::newRow("across a gap") << Ranges{{0, 10}, {11, 10}} << qint64(0) << qint64(20) << false;
    // 50 + 51 reaches 101, one frame past the range's end at 100.
    QTest::newRow("one frame past the end") << Ranges{{0, 100}} << qint64(50) << qint64(51) << false;
    QTest::newRow("before the first range") << Ranges{{10, 10}} << qint64(0) << qint64(5) << false;
}

void TestRangeSet::covers()
{
    QFETCH(Ranges, adds);
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QFETCH(bool, expected);
    QCOMPARE(made(adds).covers(start, length), expected);
}

QTEST_APPLESS_MAIN(TestRangeSet)
#include "tst_rangeset.moc"

// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancydiscretelevelview.h"
#include "widgets/fancylevelview.h"

#include <QtTest>

using namespace WidgetTest;

namespace {
// The LED states are told apart by the colour TestSkin::colour reads from each of these images.
const QString kBlack = QStringLiteral(":/main/led-black.png");
const QString kGreen = QStringLiteral(":/main/led-green.png");
const QString kYellow = QStringLiteral(":/main/led-yellow.png");
const QString kRed = QStringLiteral(":/main/led-red.png");
const QString kLedDisabled = QStringLiteral(":/main/led-disabled.png");
// These are the on and off images of the continuous bar; the on image has two tones, a top half
// and a bottom half.
const QString kBarOn = QStringLiteral(":/plugins/denoise/levelbar_on.png");
const QString kBarOff = QStringLiteral(":/plugins/denoise/levelbar_off.png");

// The top half of the test skin's two-tone on image, at the widget's resolution.
QColor topHalf(const QString &path, int ratio)
{
    const QImage img(ratio > 1 ? TestSkin::twin(path) : path);
    // Row 1 lies inside the top half, and the middle column keeps clear of the edges.
    return img.pixelColor(img.width() / 2, 1);
}
} // namespace

class TestFancyLevelViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyDiscreteLevelView> leds;
    // The bar is made only by the bar test; cleanup resets both pointers whether they are set or
    // not.
    std::unique_ptr<FancyLevelView> bar;

    QColor colour(const QWidget *w, const QString &path) const { return TestSkin::colour(path, ratio(w)); }

    void makeLeds(std::vector<float> levels)
    {
        leds = std::make_unique<FancyDiscreteLevelView>();
        leds->resize(32, 400);
        // The levels are moved in, and the widget is shown after they are set, so the first paint
        // already uses them.
        leds->setLevels(std::move(levels));
        leds->show();
    }

    // Every pixel of the LED shows `image`.
    bool ledShows(const QImage &img, const QRect &r, const QString &image, QString *why) const
    {
        // Every pixel is checked, not only the centre. The scan stops at the first mismatch and
        // reports its position and colour through why.
        const QColor want = colour(leds.get(), image);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (probe(img, QPoint(x, y)) != want) {
                    *why = QStringLiteral("(%1, %2) is %3").arg(x).arg(y).arg(describe(probe(img, QPoint(x, y))));
                    return false;
                }
        return true;
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }
    void cleanup()
    {
        leds.reset();
        bar.reset();
    }

    // 32 x 400 with two channels: LEDs 10 x 4 at a pitch of 8, 50 rows.
    void twoChannelsLightGreenYellowRed()
    {
        // Channel 0 is at level 0 and channel 1 at level 100.
        makeLeds({0, 100});
        const QImage img = grab(leds.get());
        QMap<QString, int> seen[2];
        const QStringList names = {kBlack, kGreen, kYellow, kRed};
        for (int column = 0; column < 2; ++column)
            for (int row = 0;; ++row) {
                const QRect r = leds->ledRect(2, column, row);
                if (r.isNull())
                    break;
                const QColor c = probe(img, r.center());
                QString name;
                for (const QString &n : names)
                    if (c == colour(leds.get(), n))
                        name = n;
                // Each LED centre must match one of the four LED images, and anything else fails
                // with its colour described.
                QVERIFY2(!name.isEmpty(), qPrintable(describe(c)));
                ++seen[column][name];
            }
        QCOMPARE(seen[0].value(kBlack), 50);
        QCOMPARE(seen[0].size(), 1);
        // At level 100 every row is lit: 35 green, 9 yellow and 6 red, 50 in all.
        QCOMPARE(seen[1].value(kGreen), 35);
        QCOMPARE(seen[1].value(kYellow), 9);
        QCOMPARE(seen[1].value(kRed), 6);
        QCOMPARE(seen[1].value(kBlack), 0);
        // Columns centred in the 24 px band: x 4 and 18; the lowest LED starts one gap above
        // the bottom.
        QCOMPARE(leds->ledRect(2, 0, 0), QRect(4, 396, 10, 4));
        // With a pitch of 8, row r starts at 396 - 8r, so row 49 starts at 396 - 392 = 4.
        QCOMPARE(leds->ledRect(2, 1, 49), QRect(18, 4, 10, 4));
    }

    void levelsLightTheirShareOfTheRows_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("lit");
        // Half of 50 rows is 25. At 50.1 % the share is 25.05 rows, and it lights 26, so any
        // fraction of a row lights that row.
        QTest::newRow("50 lights half of the 50 rows") << 50.0f << 25;
        QTest::newRow("50.1 lights one more") << 50.1f << 26;
        QTest::newRow("a negative level lights nothing") << -5.26f << 0;
        QTest::newRow("above 100 lights all rows") << 150.0f << 50;
    }

    void levelsLightTheirShareOfTheRows()
    {
        QFETCH(float, level);
        QFETCH(int, lit);
        makeLeds({level});
        // A level above 100 must come back clamped to at most 100.
        QVERIFY(leds->levels().front() <= 100);
        const QImage img = grab(leds.get());
        int count = 0;
        for (int row = 0; row < 50; ++row)
            if (probe(img, leds->ledRect(1, 0, row).center()) != colour(leds.get(), kBlack))
                ++count;
        QCOMPARE(count, lit);
    }

    void ledsFillTheirRectangles_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QSize>("led");
        QTest::newRow("mono: 20 x 4 LEDs") << 1 << QSize(20, 4);
        QTest::newRow("stereo: 10 x 4 LEDs") << 2 << QSize(10, 4);
        QTest::newRow("5.1: 3 x 4 LEDs") << 6 << QSize(3, 4);
        QTest::newRow("7.1: 2 x 4 LEDs") << 8 << QSize(2, 4);
    }

    // The top LED of every column (later rows paint over the lower ones where the pitch
    // is below the LED height) is red from edge to edge, with nothing lit beside it.
    void ledsFillTheirRectangles()
    {
        QFETCH(int, channels);
        QFETCH(QSize, led);
        makeLeds(std::vector<float>(size_t(channels), 100.0f));
        const QImage img = grab(leds.get());
        // Row rows - 1 is the top LED of each column.
        const int rows = leds->rowCount(channels);
        for (int column = 0; column < channels; ++column) {
            const QRect r = leds->ledRect(channels, column, rows - 1);
            QCOMPARE(r.size(), led);
            QString why;
            QVERIFY2(ledShows(img, r, kRed, &why), qPrintable(why));
            // The pixel just right of the LED must not be red, so a LED never spills past its own
            // rectangle.
            const QColor beside = probe(img, QPoint(r.right() + 1, r.center().y()));
            QVERIFY(beside != colour(leds.get(), kRed));
        }
        // The lowest LED may reach below the widget.
        const QRect bottom = leds->ledRect(channels, channels - 1, 0) & leds->rect();
        QString why;
        // The check trims 4 minus the pitch, with the pitch capped at 4, off the bottom. That is
        // no rows at pitch 8 and three rows at pitch 1.
        QVERIFY2(ledShows(img, bottom.adjusted(0, 0, 0, -(4 - qMin(4, FancyDiscreteLevelView::pitch(channels)))),
                          kGreen, &why),
                 qPrintable(why));
    }

    void disabledShowsDisabledLeds()
    {
        makeLeds({100, 0});
        leds->setEnabled(false);
        const QImage img = grab(leds.get());
        for (int column = 0; column < 2; ++column)
            for (int row : {0, 25, 49})
                QCOMPARE(probe(img, leds->ledRect(2, column, row).center()), colour(leds.get(), kLedDisabled));
    }

    void rowCountDropsARowThatWouldNotFit_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rows");
        // At a pitch of 8, 400 px holds exactly 50 rows. 396 px is one 4 px gap short of that, so
        // the 50th row is dropped.
        QTest::newRow("an exact fit") << 2 << 400 << 50;
        QTest::newRow("a row short by the gap is dropped") << 2 << 396 << 49;
        QTest::newRow("a row short by more than the gap is kept") << 2 << 403 << 51;
        // At pitch 1, each of the 300 px gives a row.
        QTest::newRow("eight channels at pitch 1") << 8 << 300 << 300;
    }

    void rowCountDropsARowThatWouldNotFit()
    {
        QFETCH(int, channels);
        QFETCH(int, height);
        QFETCH(int, rows);
        // The widget is never shown, because rowCount needs only its size.
        FancyDiscreteLevelView v;
        v.resize(32, height);
        QCOMPARE(v.rowCount(channels), rows);
    }

    void barInsetsTheOnImage_data()
    {
        QTest::addColumn<unsigned>("value");
        QTest::addColumn<unsigned>("stored");
        QTest::addColumn<QRect>("lit");
        // 10 x 206 as in the editors; t = 206 x (100 - value) / 100.
        QTest::newRow("150 is stored as 100 and lights the whole bar") << 150u << 100u << QRect(1, 1, 8, 203);
        QTest::newRow("50 lights from row 104") << 50u << 50u << QRect(1, 104, 8, 100);
        QTest::newRow("1 lights nothing: the insets take it") << 1u << 1u << QRect();
        QTest::newRow("0 lights nothing") << 0u << 0u << QRect();
    }

    void barInsetsTheOnImage()
    {
        QFETCH(unsigned, value);
        QFETCH(unsigned, stored);
        QFETCH(QRect, lit);
        bar = std::make_unique<FancyLevelView>();
        bar->resize(10, 206);
        bar->setValue(value);
        bar->show();
        QCOMPARE(bar->value(), stored);
        // litRect must match the expected rectangle exactly, including an empty QRect when nothing
        // is lit.
        QCOMPARE(bar->litRect(), lit);
        const QImage img = grab(bar.get());
        const QColor off = colour(bar.get(), kBarOff);
        const QColor onBottom = colour(bar.get(), kBarOn);
        const QColor onTop = topHalf(kBarOn, ratio(bar.get()));
        for (int y = 0; y < 206; ++y)
            for (int x = 0; x < 10; ++x) {
                const QColor c = probe(img, QPoint(x, y));
                if (!lit.contains(QPoint(x, y))) {
                    // Every pixel outside the lit rectangle must show the off image.
                    QVERIFY2(c == off, qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
                    continue;
                }
                // The lit part shows the image's own rows from the same height down, at
                // either resolution: the top half only above the middle. Rows next to the
                // middle blend the two halves.
                const int t = 206 - lit.height() - 3;
                // Each lit row maps to a height fraction of the image. For 50, row 104 gives (103
                // + 0.5 x 1.03) / 206 ≈ 0.5025, and row 203 gives about 0.9975.
                const double fraction = (t + (y - lit.top() + 0.5) * (206.0 - t) / lit.height()) / 206;
                // Rows within 1.5 % of the middle, about three rows of 206 either side, are
                // skipped where the halves blend; row 104 at 0.5025 is one of them.
                if (qAbs(fraction - 0.5) < 0.015)
                    continue;
                // A fraction below 0.5 expects the top tone, and one above expects the bottom
                // tone.
                QVERIFY2(c == (fraction < 0.5 ? onTop : onBottom),
                         qPrintable(QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(describe(c))));
            }
    }
};

QTEST_MAIN(TestFancyLevelViews)
#include "tst_fancylevelviews.moc"

// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancywaveformgainsteady.h"

#include <QtTest>

using namespace WidgetTest;

// The levelling editor's look: its well and its input, output, centre-line and overlap
// colours.
static const QString wellPath = QStringLiteral(":/plugins/gainsteady/waveform.png");
static const QColor inputColour(171, 60, 61);
static const QColor outputColour(220, 217, 190);
static const QColor bandColour(42, 46, 55);
static const QColor overlapColour(120, 140, 90);

// 182 x 76: 36 bars of 3 px with 2 px gaps from x0 = 2 for a full history; the centre
// lies at 38 and a full-scale bar reaches 34 px from it, 4 px inside the well.
static const int count = 44100;

// Every sample of the buffer is `v`: the bar's positive (or negative) mean is |v|.
static QByteArray constant(float v)
{
    QByteArray bytes(count * int(sizeof(float)), '\0');
    auto *p = reinterpret_cast<float *>(bytes.data());
    std::fill(p, p + count, v);
    return bytes;
}

class TestFancyWaveformGainsteady : public QObject
{
    Q_OBJECT

    static QImage paint(const QByteArray &input, const QByteArray &output, QColor *well)
    {
        FancyWaveformGainsteady w;
        QIcon icon;
        icon.addFile(wellPath);
        w.setBackground(icon);
        w.setColors(inputColour, outputColour, bandColour);
        w.setOverlapColor(overlapColour);
        w.resize(182, 76);
        w.setSampleCount(count);
        w.setSamples(input, output);
        w.show();
        *well = TestSkin::colour(wellPath, ratio(&w));
        return grab(&w);
    }
    static QImage paint(float input, float output, QColor *well)
    {
        return paint(constant(input), constant(output), well);
    }

    // The colours down the middle column of every bar agree with `expected`, given as
    // (row, colour) pairs.
    static void checkBars(const QImage &img, const QList<QPair<int, QColor>> &expected)
    {
        for (int b = 0; b < 36; ++b)
            for (const auto &e : expected)
                QVERIFY2(probe(img, QPoint(2 + 5 * b + 1, e.first)) == e.second,
                         qPrintable(QStringLiteral("bar %1, row %2: %3").arg(b).arg(e.first)
                                        .arg(describe(probe(img, QPoint(2 + 5 * b + 1, e.first))))));
    }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    // The loudest mean is 0.5 in every row: gain 2, so a mean m reaches 34 x 2 x m px
    // from the centre.
    void eachHalfShowsTheOverlapAndTheLargerSignalsExcess()
    {
        QColor well;
        // A louder output: the overlap up to 38 + 17 (+ 2 over the excess's rounded end),
        // then the output's excess down to 4 px above the bottom.
        QImage img = paint(0.25f, 0.5f, &well);
        checkBars(img, {{12, well}, {36, bandColour}, {48, overlapColour}, {56, overlapColour},
                        {62, outputColour}, {71, outputColour}, {73, well}});

        // A louder input: the same with the input's colour.
        img = paint(0.5f, 0.25f, &well);
        checkBars(img, {{12, well}, {48, overlapColour}, {62, inputColour}, {71, inputColour}, {73, well}});

        // Negative samples: mirrored above the centre.
        img = paint(-0.5f, -0.25f, &well);
        checkBars(img, {{64, well}, {28, overlapColour}, {14, inputColour}, {4, inputColour}, {2, well}});
    }

    void positiveSamplesAreDrawnBelowTheCentre_data()
    {
        QTest::addColumn<float>("sign");
        QTest::addRow("positive samples hang below") << 1.0f;
        QTest::addRow("negative samples rise above") << -1.0f;
    }

    void positiveSamplesAreDrawnBelowTheCentre()
    {
        QFETCH(float, sign);
        QColor well;
        // Only the input: no overlap, the whole half is the input's excess.
        const QImage img = paint(0.5f * sign, 0.0f, &well);
        const int inside = sign > 0 ? 60 : 16;
        const int outside = sign > 0 ? 16 : 60;
        checkBars(img, {{inside, inputColour}, {outside, well}});
    }

    // Loud input and output of the same level fill the overlap to 4 px inside the well;
    // a bar under a pixel leaves the centre band alone.
    void barsStayInsideTheWellAndUnderAPixelAreLeftOut_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<bool>("drawn");
        QTest::addRow("full scale") << 1.0f << true;
        QTest::addRow("under a pixel") << 0.0f << false;
    }

    void barsStayInsideTheWellAndUnderAPixelAreLeftOut()
    {
        QFETCH(float, level);
        QFETCH(bool, drawn);
        // +-1 in the first bar sets the gain; the rest alternate at `level`, or for the row
        // under a pixel stay at +0.026: 0.88 px below the centre (34 px for 1), which drawn
        // would cover the row below it.
        QByteArray bytes(count * int(sizeof(float)), '\0');
        auto *p = reinterpret_cast<float *>(bytes.data());
        for (int i = 0; i < count; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            p[i] = i < count / 36 ? sign : drawn ? sign * level : 0.026f;
        }
        QColor well;
        const QImage img = paint(bytes, bytes, &well);
        for (int y = 0; y < 76; ++y)
            for (int x = 0; x < 182; ++x) {
                QColor want;
                if (y < 4 || y >= 72 || x >= 180)
                    want = well;
                else if (x >= 7 && !drawn)
                    want = y >= 35 && y < 41 ? bandColour : well;
                else
                    continue;
                QVERIFY2(probe(img, QPoint(x, y)) == want,
                         qPrintable(QStringLiteral("(%1, %2) %3").arg(x).arg(y).arg(describe(probe(img, QPoint(x, y))))));
            }
        QCOMPARE(probe(img, QPoint(3, 5)), overlapColour);
        QCOMPARE(probe(img, QPoint(3, 70)), overlapColour);
    }

    void anExcessOfOnePixelOrLessShowsOnlyTheOverlap()
    {
        QColor well;
        // The output exceeds the input by 0.004 x 68 = 0.3 px.
        const QImage img = paint(0.496f, 0.5f, &well);
        checkBars(img, {{12, well}, {48, overlapColour}, {70, overlapColour}});
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QVERIFY(img.pixelColor(x, y) != outputColour);
    }
};

QTEST_MAIN(TestFancyWaveformGainsteady)
#include "tst_fancywaveformgainsteady.moc"

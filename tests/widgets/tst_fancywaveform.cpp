// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancywaveform.h"

#include <QtMath>
#include <QtTest>

#include <functional>

using namespace WidgetTest;

// The Gustwane editor's look: its well, and its input, output and centre-line colours.
static const QString wellPath = QStringLiteral(":/plugins/gustwane/waveform.png");
static const QColor inputColour(17, 86, 224);
static const QColor outputColour(183, 237, 255);
static const QColor bandColour(42, 46, 55);

// 182 x 76 as in the editors: 3 px bars with 2 px gaps, (182 - 2) / 5 = 36 bars; the
// centre c = 38, the band covers rows 35 to 40 and columns 2 to 179, and a full-scale
// bar reaches 34 px from the centre, 4 px inside the well's top and bottom.
static const int viewWidth = 182;
static const int viewHeight = 76;
static const int fourSeconds = 44100 * 4;

// `n` samples of f(i).
static QByteArray samples(int n, const std::function<float(int)> &f)
{
    QByteArray bytes(n * int(sizeof(float)), '\0');
    auto *p = reinterpret_cast<float *>(bytes.data());
    for (int i = 0; i < n; ++i)
        p[i] = f(i);
    return bytes;
}

// A 441 Hz sine at 44.1 kHz: 100 samples a period, so every 4900-sample bar holds whole
// periods and its means are exactly 2a / pi.
static QByteArray sine(int n, float a)
{
    return samples(n, [a](int i) { return a * float(qSin(2 * M_PI * i / 100.0)); });
}

// +a, -a, +a, ...: both means are exactly a.
static QByteArray square(int n, float a)
{
    return samples(n, [a](int i) { return i % 2 ? -a : a; });
}

class TestFancyWaveform : public QObject
{
    Q_OBJECT

    static void prepare(FancyWaveform &w, int width, int count)
    {
        QIcon well;
        well.addFile(wellPath);
        w.setBackground(well);
        w.setColors(inputColour, outputColour, bandColour);
        w.setBarGeometry(3, 2);
        w.resize(width, viewHeight);
        w.setSampleCount(count);
        w.show();
    }

    static QColor well(const QWidget &w) { return TestSkin::colour(wellPath, ratio(&w)); }

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void aShortHistoryFillsTheViewFromTheRight()
    {
        FancyWaveform w;
        prepare(w, viewWidth, fourSeconds);
        QCOMPARE(w.samplesPerBar(), 4900);
        // One second: 9 bars, starting at x0 = 5 * (176400 - 44100) / 4900 + 2 = 137.
        w.setSamples(sine(44100, 0.8f), sine(44100, 0.4f));
        const QImage img = grab(&w);
        const QColor back = well(w);

        for (int x = 0; x < 137; ++x)
            for (int y = 0; y < viewHeight; ++y)
                QVERIFY2(probe(img, QPoint(x, y)) == back,
                         qPrintable(QStringLiteral("(%1, %2) is not the well").arg(x).arg(y)));
        for (int b = 0; b < 9; ++b) {
            const int mid = 137 + 5 * b + 1;
            // The input is the loudest bar: normalised to the full height. The output,
            // half as loud, spans the middle half on top of it.
            for (int y : {5, 14, 62, 70})
                QVERIFY2(probe(img, QPoint(mid, y)) == inputColour, qPrintable(QString::number(y)));
            for (int y : {22, 30, 46, 53})
                QVERIFY2(probe(img, QPoint(mid, y)) == outputColour, qPrintable(QString::number(y)));
            // Between the bars the well shows, and the centre band across it up to 2 px
            // before the well's right edge.
            QCOMPARE(probe(img, QPoint(mid + 2, 10)), back);
            QCOMPARE(probe(img, QPoint(mid + 2, 37)), mid + 2 < 180 ? bandColour : back);
        }
    }

    void theViewNormalisesButAmplifiesAtMostTenTimes_data()
    {
        QTest::addColumn<float>("amplitude");
        QTest::addColumn<int>("halfHeight"); // of the bars, above and below the centre
        QTest::addRow("loud material fills the height") << 0.5f << 34;
        QTest::addRow("material at 0.1 is normalised too") << 0.1f << 34;
        QTest::addRow("quiet material is drawn ten times its size") << 0.05f << 17;
    }

    void theViewNormalisesButAmplifiesAtMostTenTimes()
    {
        QFETCH(float, amplitude);
        QFETCH(int, halfHeight);
        FancyWaveform w;
        prepare(w, viewWidth, fourSeconds);
        w.setSamples(square(fourSeconds, amplitude), square(fourSeconds, amplitude));
        const QImage img = grab(&w);
        const QColor back = well(w);
        // A full history: 36 bars from x0 = 2. Rows one pixel inside and outside the bar
        // ends, which lie at 38 -+ halfHeight (antialiased edges excluded).
        for (int b = 0; b < 36; ++b) {
            const int mid = 2 + 5 * b + 1;
            QCOMPARE(probe(img, QPoint(mid, 38 - halfHeight)), outputColour);
            QCOMPARE(probe(img, QPoint(mid, 38 + halfHeight - 1)), outputColour);
            QCOMPARE(probe(img, QPoint(mid, 38 - halfHeight - 2)), back);
            QCOMPARE(probe(img, QPoint(mid, 38 + halfHeight + 1)), back);
        }
    }

    void positiveSamplesRiseAndNegativeOnesHang_data()
    {
        QTest::addColumn<float>("sign");
        QTest::addRow("positive samples above the centre") << 1.0f;
        QTest::addRow("negative samples below the centre") << -1.0f;
    }

    void positiveSamplesRiseAndNegativeOnesHang()
    {
        QFETCH(float, sign);
        FancyWaveform w;
        prepare(w, viewWidth, fourSeconds);
        w.setSamples(samples(fourSeconds, [sign](int) { return 0.5f * sign; }),
                     QByteArray(fourSeconds * int(sizeof(float)), '\0'));
        const QImage img = grab(&w);
        const QColor above = sign > 0 ? inputColour : well(w);
        const QColor below = sign > 0 ? well(w) : inputColour;
        for (int b = 0; b < 36; ++b) {
            const int mid = 2 + 5 * b + 1;
            QCOMPARE(probe(img, QPoint(mid, 12)), above);
            QCOMPARE(probe(img, QPoint(mid, 64)), below);
        }
    }

    void silenceDrawsOnlyTheCentreBand()
    {
        FancyWaveform w;
        prepare(w, viewWidth, fourSeconds);
        const QByteArray zero(fourSeconds * int(sizeof(float)), '\0');
        w.setSamples(zero, zero);
        const QImage img = grab(&w);
        const QColor back = well(w);
        for (int y = 0; y < viewHeight; ++y)
            for (int x = 0; x < viewWidth; ++x) {
                const bool band = x >= 2 && x < 180 && y >= 35 && y < 41;
                QVERIFY2(probe(img, QPoint(x, y)) == (band ? bandColour : back),
                         qPrintable(QStringLiteral("(%1, %2)").arg(x).arg(y)));
            }
    }

    // At full scale the bars stay inside the well: its top and bottom 4 rows and the last
    // two columns show only the well.
    void fullScaleStaysInsideTheWell()
    {
        FancyWaveform w;
        prepare(w, viewWidth, fourSeconds);
        w.setSamples(square(fourSeconds, 1.0f), square(fourSeconds, 0.5f));
        const QImage img = grab(&w);
        const QColor back = well(w);
        for (int y = 0; y < viewHeight; ++y)
            for (int x = 0; x < viewWidth; ++x) {
                if (y >= 4 && y < viewHeight - 4 && x < viewWidth - 2)
                    continue;
                QVERIFY2(probe(img, QPoint(x, y)) == back, qPrintable(QStringLiteral("(%1, %2) %3")
                                                                          .arg(x).arg(y).arg(describe(probe(img, QPoint(x, y))))));
            }
        QCOMPARE(probe(img, QPoint(3, 5)), inputColour);
        QCOMPARE(probe(img, QPoint(178, 70)), inputColour);
    }

    // Next to a loud bar, bars of less than a pixel leave the band untouched.
    void barsUnderAPixelAreLeftOut()
    {
        FancyWaveform w;
        prepare(w, viewWidth, fourSeconds);
        // The first bar at 1, the rest at 0.01: 0.68 px high.
        const auto loudThenQuiet = [](int i) { return (i % 2 ? -1.0f : 1.0f) * (i < 4900 ? 1.0f : 0.01f); };
        w.setSamples(samples(fourSeconds, loudThenQuiet), samples(fourSeconds, loudThenQuiet));
        const QImage img = grab(&w);
        const QColor back = well(w);
        QCOMPARE(probe(img, QPoint(3, 10)), outputColour);
        for (int x = 7; x < 180; ++x)
            for (int y = 30; y < 46; ++y) {
                const QColor want = y >= 35 && y < 41 ? bandColour : back;
                QVERIFY2(probe(img, QPoint(x, y)) == want, qPrintable(QStringLiteral("(%1, %2) %3")
                                                                          .arg(x).arg(y).arg(describe(probe(img, QPoint(x, y))))));
            }
    }

    void withoutOneSampleABarOnlyTheBackgroundShows_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("perBar");
        QTest::addRow("sample count 0") << viewWidth << 0 << 1000 << 0;
        QTest::addRow("a widget narrower than a bar and two gaps") << 6 << fourSeconds << fourSeconds << 0;
        QTest::addRow("a widget one pixel wide") << 1 << fourSeconds << fourSeconds << 0;
        QTest::addRow("fewer samples in view than bars") << viewWidth << 35 << 35 << 0;
        QTest::addRow("buffers shorter than one bar") << viewWidth << fourSeconds << 4899 << 4900;
        QTest::addRow("empty buffers") << viewWidth << fourSeconds << 0 << 4900;
    }

    void withoutOneSampleABarOnlyTheBackgroundShows()
    {
        QFETCH(int, width);
        QFETCH(int, count);
        QFETCH(int, available);
        QFETCH(int, perBar);
        FancyWaveform w;
        prepare(w, width, count);
        QCOMPARE(w.samplesPerBar(), perBar);
        w.setSamples(sine(available, 0.8f), sine(available, 0.4f));
        // The background alone: the same widget with nothing to draw. The well keeps its
        // aspect ratio, so in a narrow widget it covers only a band across the middle.
        FancyWaveform empty;
        prepare(empty, width, 0);
        QCOMPARE(grab(&w), grab(&empty));
        if (width == viewWidth) {
            const QImage img = grab(&empty);
            const QColor back = well(w);
            for (int y = 0; y < viewHeight; ++y)
                for (int x = 0; x < width; ++x)
                    QVERIFY(probe(img, QPoint(x, y)) == back);
        }
    }
};

QTEST_MAIN(TestFancyWaveform)
#include "tst_fancywaveform.moc"

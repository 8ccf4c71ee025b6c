// ctest: SCALES 1 2
#include "common/testskin.h"
#include "common/widgettest.h"
#include "widgets/fancydisplay.h"

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace WidgetTest;

namespace {
// Its colour at the display's device pixel ratio is what every probed point must show once it is
// set as the background.
const QString kDisplay = QStringLiteral(":/plugins/gustwane/display.png");
} // namespace

class TestFancyDisplay : public QObject
{
    Q_OBJECT

    std::unique_ptr<FancyDisplay> display;

private slots:
    void initTestCase() { QVERIFY(TestSkin::init()); }

    void init()
    {
        display = std::make_unique<FancyDisplay>();
        display->resize(56, 28);
        display->show();
    }
    void cleanup() { display.reset(); }

    void withoutBackgroundPaintsBlack()
    {
        const QImage img = grab(display.get());
        // These are the two corners and the middle of the 56 x 28 display.
        for (QPoint p : {QPoint(0, 0), QPoint(28, 14), QPoint(55, 27)})
            QCOMPARE(probe(img, p), QColor(Qt::black));
    }

    void backgroundCoversTheWidget()
    {
        QIcon icon;
        icon.addFile(kDisplay);
        display->setBackground(icon);
        // Pending events, such as a queued update from setBackground, run before the grab.
        QCoreApplication::processEvents();
        const QImage img = grab(display.get());
        const QColor want = TestSkin::colour(kDisplay, ratio(display.get()));
        for (QPoint p : {QPoint(0, 0), QPoint(28, 14), QPoint(55, 27)})
            QCOMPARE(probe(img, p), want);
    }

    // The text is white, centred across and around the middle line.
    void textIsWhiteAndCentred()
    {
        QFont f(QStringLiteral("PT Mono"));
        // A fixed pixel size keeps the text's extent independent of the platform's default font
        // size.
        f.setPixelSize(10);
        display->setFont(f);
        display->setText(QStringLiteral("-03.5dB"));
        const QImage img = grab(display.get());
        // The bounds start inverted, so the first bright pixel sets all four of them, and right >
        // left then proves some text was found.
        int left = 56, right = -1, top = 28, bottom = -1;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 56; ++x) {
                const QColor c = probe(img, QPoint(x, y));
                // White text antialiased over black must give only grey levels, never a tint.
                QVERIFY2(c.red() == c.green() && c.green() == c.blue(), "only grey levels");
                // Pixels above half brightness count as text.
                if (c.red() > 128) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                    top = qMin(top, y);
                    bottom = qMax(bottom, y);
                }
            }
        QVERIFY(right > left);
        // Glyph side bearings leave a pixel or two either way.
        QVERIFY2(qAbs((left + right) / 2.0 - 27.5) <= 2.5, qPrintable(QStringLiteral("%1..%2").arg(left).arg(right)));
        // The middle row of 0..27 is 13.5, and the middle column of 0..55 is 27.5. For example,
        // text spanning columns 10..46 centres at 28, which is 0.5 off.
        QVERIFY2(qAbs((top + bottom) / 2.0 - 13.5) <= 3, qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));
    }

    void clickedOnlyForTheLeftButton()
    {
        QSignalSpy clicked(display.get(), &FancyDisplay::clicked);
        press(display.get(), QPoint(10, 10));
        // A right-button release neither emits nor ends the left press, so the following left
        // release still counts once.
        release(display.get(), QPoint(10, 10), Qt::RightButton);
        QCOMPARE(clicked.count(), 0);
        release(display.get(), QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        // A second left release with no press before it emits nothing.
        release(display.get(), QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        click(display.get(), QPoint(10, 10), Qt::RightButton);
        QCOMPARE(clicked.count(), 1);
    }

    void settersEmitNothing()
    {
        QSignalSpy clicked(display.get(), &FancyDisplay::clicked);
        display->setText(QStringLiteral("--"));
        // Clearing the background with an empty icon emits nothing either.
        display->setBackground(QIcon());
        QCoreApplication::processEvents();
        QCOMPARE(clicked.count(), 0);
    }

    // As the video preview does: a worker thread sets each new frame while the GUI thread
    // paints. The last frame set is the one shown.
    void backgroundFromAnotherThread()
    {
#if defined(__SANITIZE_THREAD__)
        // The queued repaint crosses Qt's post-event queue, whose futex lock an
        // uninstrumented Qt hides from ThreadSanitizer: every post looks raced. The
        // address-sanitized build runs this test.
        QSKIP("Qt's event queue is opaque to ThreadSanitizer");
#endif
        // The display is resized to 160 x 90 to match the frames the worker builds.
        display->resize(160, 90);
        std::atomic<bool> done{false};
        // The worker sets 500 frames while the GUI thread keeps painting, so setBackground and
        // painting overlap.
        std::thread worker([&] {
            for (int i = 0; i < 500; ++i) {
                QImage frame(160, 90, QImage::Format_RGB32);
                // Only frame 499 has green at 200. Every earlier frame has green at 0, so a stale
                // frame cannot pass.
                frame.fill(i == 499 ? QColor(10, 200, 30) : QColor(i % 256, 0, 255 - i % 256));
                display->setBackground(QIcon(QPixmap::fromImage(frame)));
            }
            // done is atomic, so the GUI loop sees the worker finish without a data race.
            done = true;
        });
        while (!done) {
            display->repaint();
            QCoreApplication::processEvents();
        }
        worker.join();
        // After join, this delivers any repaint the last setBackground queued, so the grab shows
        // frame 499.
        QCoreApplication::processEvents();
        QCOMPARE(probe(grab(display.get()), QPoint(80, 45)), QColor(10, 200, 30));
    }
};

QTEST_MAIN(TestFancyDisplay)
#include "tst_fancydisplay.moc"

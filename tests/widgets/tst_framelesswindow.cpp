// ctest: SCALES 1 2
#include "common/widgettest.h"
#include "widgets/framelesswindow.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

using namespace WidgetTest;

// Without a window manager (the offscreen platform) a caption press moves the window by
// hand; which presses are caption presses is decided in the window's logical pixels,
// truncated, so at a device pixel ratio of 2 the two topmost physical rows are both row 0.
class TestFramelessWindow : public QObject
{
    Q_OBJECT

    // A frameless window with a 30 px title bar and a 12 px close button in it.
    struct Window {
        QWidget top;
        QWidget *bar;
        QPushButton *close;
        FramelessWindow *frame;
        Window()
        {
            top.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
            top.setFixedSize(300, 200);
            bar = new QWidget(&top);
            bar->setGeometry(0, 0, 300, 30);
            close = new QPushButton(bar);
            close->setGeometry(280, 9, 12, 12);
            frame = new FramelessWindow(&top, [this](QPoint p) {
                return FramelessWindow::inCaption(p, 0, bar->height(), {FramelessWindow::windowRect(close)})
                           ? FramelessWindow::Caption
                           : FramelessWindow::Client;
            });
            top.move(200, 150);
            top.show();
        }
    };

private slots:
    void pressesOnTheCaptionMoveTheWindow_data()
    {
        // Points in physical pixels of the window.
        QTest::addColumn<QPoint>("physical");
        QTest::addColumn<bool>("atRatio1");
        QTest::addColumn<bool>("atRatio2");
        const int r = qRound(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
        QTest::addRow("topmost physical row") << QPoint(100 * r, 0) << false << false;
        QTest::addRow("second physical row") << QPoint(100 * r, 1) << true << false;
        QTest::addRow("third physical row") << QPoint(100 * r, 2) << true << true;
        QTest::addRow("left edge of the bar") << QPoint(0, 15 * r) << true << true;
        QTest::addRow("last row of the bar") << QPoint(100 * r, 30 * r - 1) << true << true;
        QTest::addRow("first row under the bar") << QPoint(100 * r, 30 * r) << false << false;
        QTest::addRow("on the close button") << QPoint(285 * r, 15 * r) << false << false;
        QTest::addRow("just left of the close button") << QPoint(280 * r - 1, 15 * r) << true << true;
        QTest::addRow("right of the close button") << QPoint(292 * r, 15 * r) << true << true;
    }

    void pressesOnTheCaptionMoveTheWindow()
    {
        QFETCH(QPoint, physical);
        QFETCH(bool, atRatio1);
        QFETCH(bool, atRatio2);
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        QWindow *handle = w.top.windowHandle();
        const int r = ratio(&w.top);
        QVERIFY(r == 1 || r == 2);
        const bool moves = r == 1 ? atRatio1 : atRatio2;
        const QPointF at = QPointF(physical) / r;
        const QPoint start = w.top.pos();
        const QPointF grab = at + start;
        // The pointer's screen point as the window sees it wherever the window is now.
        auto local = [&](QPoint step) { return grab + step - QPointF(handle->position()); };
        windowPress(handle, at);
        // A move begins once the pointer has gone the drag distance.
        QVERIFY(!w.frame->isFollowing());
        windowMove(handle, local({40, 25}));
        QCOMPARE(w.frame->isFollowing(), moves);
        windowMove(handle, local({60, 5}));
        windowRelease(handle, local({60, 5}));
        QVERIFY(!w.frame->isFollowing());
        QCOMPARE(w.top.pos(), moves ? start + QPoint(60, 5) : start);
    }

    void aClickOnAButtonOfTheBarReachesIt()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.top));
        QSignalSpy clicks(w.close, &QPushButton::clicked);
        const QPoint start = w.top.pos();
        windowPress(w.top.windowHandle(), QPointF(285, 15));
        windowRelease(w.top.windowHandle(), QPointF(285, 15));
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(w.top.pos(), start);
    }
};

QTEST_MAIN(TestFramelessWindow)
#include "tst_framelesswindow.moc"

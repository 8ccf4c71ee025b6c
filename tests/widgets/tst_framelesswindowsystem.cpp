// ctest: PROPERTIES TIMEOUT 180
#include "common/xsession.h"
#include "widgets/framelesswindow.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

// Under a real window manager (openbox on a private X server) a caption drag is the
// window manager's own move (the helper never follows the pointer itself), and a drag
// that starts on a button of the bar stays the button's.
class TestFramelessWindowSystem : public QObject
{
    Q_OBJECT

public:
    explicit TestFramelessWindowSystem(XSession *session) : x(session) {}

private:
    XSession *x;

private slots:
    void dragsMoveTheWindowThroughTheWindowManager_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<bool>("moves");
        QTest::addRow("caption") << QPoint(100, 15) << true;
        QTest::addRow("button in the bar") << QPoint(285, 15) << false;
        QTest::addRow("under the bar") << QPoint(100, 100) << false;
    }

    void dragsMoveTheWindowThroughTheWindowManager()
    {
        QFETCH(QPoint, from);
        QFETCH(bool, moves);
        QWidget top;
        top.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        top.setFixedSize(300, 200);
        top.setStyleSheet(QStringLiteral("background: #26262e;"));
        auto *bar = new QWidget(&top);
        bar->setGeometry(0, 0, 300, 30);
        auto *button = new QPushButton(bar);
        button->setGeometry(280, 9, 12, 12);
        FramelessWindow frame(&top, [&](QPoint p) {
            return FramelessWindow::inCaption(p, 0, 30, {FramelessWindow::windowRect(button)})
                       ? FramelessWindow::Caption
                       : FramelessWindow::Client;
        });
        top.move(300, 200);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // Wherever the window manager placed it, as the X server has it.
        QRect last;
        const QRect placed = x->waitForGeometry(top.winId(), [&](const QRect &r) {
            const bool settled = r == last && r.size() == top.size();
            last = r;
            return settled;
        });
        QCOMPARE(placed.size(), top.size());

        QVERIFY(x->drag(placed.topLeft() + from, QPoint(120, 80)));
        QVERIFY(!frame.isFollowing());
        const QPoint after = placed.topLeft() + (moves ? QPoint(120, 80) : QPoint());
        QCOMPARE(x->waitForGeometry(top.winId(), [&](const QRect &r) { return r.topLeft() == after; },
                                    moves ? 15000 : 500).topLeft(),
                 after);
    }
};

XSESSION_TEST_MAIN(TestFramelessWindowSystem)
#include "tst_framelesswindowsystem.moc"

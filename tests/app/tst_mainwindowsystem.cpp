// The mirelune executable on a private X server with openbox, at device pixel ratios 1
// and 1.5 (the screen is 1920 x 1080 logical pixels at either), driven with xdotool as a
// user drives it: the empty window, its frame (resize bands, caption, buttons), maximising
// and closing.

// ctest: SCALES 1 1.5
// ctest: PROPERTIES TIMEOUT 300

#include "common/childprocess.h"
#include "common/keptimages.h"
#include "common/xsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

double scaleFactor()
{
    return qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
}

// Logical pixels to the X server's.
int px(double logical)
{
    return int(std::lround(logical * scaleFactor()));
}

} // namespace

class TestMainWindowSystem : public QObject
{
    Q_OBJECT

public:
    explicit TestMainWindowSystem(XSession *session) : x(session) {}

private:
    XSession *x;
    ChildProcess app;
    unsigned long window = 0;

    // Starts mirelune and waits until its window is placed and stays put.
    bool startApp(QRect *placed)
    {
        app.setProcessEnvironment(x->environment());
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.start(qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/app/mirelune"), QStringList());
        if (!app.waitForStarted())
            return false;
        window = x->waitForWindow(QStringLiteral("^Mirelune$"));
        if (!window)
            return false;
        QRect last;
        *placed = x->waitForGeometry(window, [&](const QRect &r) {
            const bool settled = r == last && r.width() > 0;
            last = r;
            return settled;
        });
        return true;
    }

    // A visible window titled "Mirelune" other than the main window (a dialog); 0 for none.
    unsigned long otherWindow()
    {
        for (unsigned long id : x->windows(QStringLiteral("^Mirelune$")))
            if (id != window)
                return id;
        return 0;
    }

    bool appExits(int timeoutMs)
    {
        return app.state() == QProcess::NotRunning || app.waitForFinished(timeoutMs);
    }

    QRect settle(const std::function<bool(const QRect &)> &accept, int timeoutMs = 5000)
    {
        return x->waitForGeometry(window, accept, timeoutMs);
    }

private slots:
    void cleanup()
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(5000))
                app.kill();
            app.waitForFinished();
        }
    }

    void theEmptyWindow()
    {
        QRect at;
        QVERIFY(startApp(&at));
        // Qt rounds the physical size down: 847 x 1.5 gives 1270.
        QVERIFY(qAbs(at.width() - px(1280)) <= 1 && qAbs(at.height() - px(847)) <= 1);
        // Centred on the work area.
        QVERIFY(qAbs(at.center().x() - px(960)) <= 2);
        QVERIFY(qAbs(at.center().y() - px(540)) <= 2);
        QByteArray name;
        QCOMPARE(x->xdotool({QStringLiteral("getwindowname"), QString::number(window)}, &name), 0);
        QCOMPARE(name.trimmed(), QByteArray("Mirelune"));
        QTest::qWait(500);
        QTemporaryDir dir;
        const QString shot = dir.filePath(QStringLiteral("screen.png"));
        QVERIFY(x->screenshot(shot));
        KeptImages::keep(QImage(shot), QStringLiteral("mainwindow-empty-x%1").arg(scaleFactor()));
    }

    // Dialogs of the window open over it: Qt knows where the window manager put it.
    void theOpenDialogIsCentredOnTheWindow()
    {
        QRect at;
        QVERIFY(startApp(&at));
        x->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
        x->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+i")});
        unsigned long dialog = 0;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = otherWindow()) != 0, 15000);
        QRect last;
        const QRect box = x->waitForGeometry(dialog, [&](const QRect &r) {
            const bool settled = r == last && r.width() > 0;
            last = r;
            return settled;
        });
        // Qt centres the dialog from a guess of the window manager's frame around it: a few
        // dozen pixels out. Placed from the wrong window position it is hundreds out.
        const QPoint off = box.center() - at.center();
        QVERIFY2(qAbs(off.x()) <= px(40) && qAbs(off.y()) <= px(40),
                 qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        x->xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        QTRY_COMPARE(otherWindow(), 0ul);
    }

    // Points and drags in logical pixels of the window; negative coordinates count from
    // the right or bottom edge.
    void theFrame_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("by");
        QTest::addColumn<QRect>("change"); // of left, top, width, height, logical
        QTest::addRow("3 px below the top edge resizes") << QPoint(600, 3) << QPoint(0, -40) << QRect(0, -40, 0, 40);
        QTest::addRow("10 px below it moves") << QPoint(600, 10) << QPoint(100, 50) << QRect(100, 50, 0, 0);
        QTest::addRow("60 px below it is the toolbar") << QPoint(600, 60) << QPoint(100, 50) << QRect();
        QTest::addRow("the right edge resizes") << QPoint(-2, 400) << QPoint(60, 0) << QRect(0, 0, 60, 0);
        QTest::addRow("the bottom-right corner resizes") << QPoint(-2, -2) << QPoint(40, 30) << QRect(0, 0, 40, 30);
        QTest::addRow("the left edge resizes") << QPoint(1, 400) << QPoint(-50, 0) << QRect(-50, 0, 50, 0);
    }

    void theFrame()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, by);
        QFETCH(QRect, change);
        QRect at;
        QVERIFY(startApp(&at));
        const QPoint start(at.x() + (from.x() < 0 ? at.width() + px(from.x()) : px(from.x())),
                           at.y() + (from.y() < 0 ? at.height() + px(from.y()) : px(from.y())));
        QVERIFY(x->drag(start, QPoint(px(by.x()), px(by.y()))));
        const QRect expected(at.x() + px(change.x()), at.y() + px(change.y()),
                             at.width() + px(change.width()), at.height() + px(change.height()));
        auto near = [&](const QRect &r) {
            return qAbs(r.x() - expected.x()) <= 2 && qAbs(r.y() - expected.y()) <= 2
                   && qAbs(r.width() - expected.width()) <= 2 && qAbs(r.height() - expected.height()) <= 2;
        };
        const QRect after = settle(near, change.isNull() ? 1000 : 10000);
        QVERIFY2(near(after), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(after.x()).arg(after.y())
                                             .arg(after.width()).arg(after.height())));
        QVERIFY(app.state() == QProcess::Running);
    }

    // Maximised the window fills the screen (openbox reserves nothing); restored it has
    // its exact geometry again. A double click on the caption does the same.
    void maximising()
    {
        QRect at;
        QVERIFY(startApp(&at));
        const QRect screen(0, 0, px(1920), px(1080));
        // The pointer rests on the button before it clicks, as a user's does.
        auto clickAt = [&](QPoint p) {
            x->xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
            QTest::qWait(300);
            x->xdotool({QStringLiteral("click"), QStringLiteral("1")});
        };
        clickAt(at.topRight() + QPoint(-px(34) + 1, px(19)));
        QCOMPARE(settle([&](const QRect &r) { return r == screen; }), screen);
        clickAt(screen.topRight() + QPoint(-px(34) + 1, px(19)));
        QCOMPARE(settle([&](const QRect &r) { return r == at; }), at);

        x->xdotool({QStringLiteral("mousemove"), QString::number(at.x() + px(600)), QString::number(at.y() + px(20))});
        QTest::qWait(300);
        x->xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                    QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        QCOMPARE(settle([&](const QRect &r) { return r == screen; }), screen);
    }

    void theCloseButtonQuitsWithoutAsking()
    {
        QRect at;
        QVERIFY(startApp(&at));
        x->xdotool({QStringLiteral("mousemove"), QString::number(at.right() - px(16) + 1),
                    QString::number(at.y() + px(19))});
        QTest::qWait(300);
        x->xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QVERIFY(appExits(10000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

int main(int argc, char *argv[])
{
    XSession session;
    QString error;
    const double s = scaleFactor();
    if (!session.start(&error, QSize(int(1920 * s), int(1080 * s)))) {
        qCritical("%s", qPrintable(error));
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestMainWindowSystem tc(&session);
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mainwindowsystem.moc"

/*
 * Drives VideoPlayer in two ways. SteppedPlayer makes setState public, so a test sets the state
 * and calls process() on the test thread, judging one picture at a time against an external clock.
 * The other tests run the player on its own and feed it from a second thread, where pushFrame
 * blocks once the queue is full and beginSeek lets it return. Each picture's red channel carries
 * its tag, so a test can tell which picture was shown.
 */
#include "engine/videoplayer.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

namespace {

// Steps the player on the test thread, in a chosen state, instead of its own thread.
class SteppedPlayer : public VideoPlayer
{
public:
    using BaseNode::setState;
};

QImage picture(int tag)
{
    QImage image(4, 2, QImage::Format_RGB888);
    image.fill(QColor(tag, 0, 0));
    return image;
}

} // namespace

class TestVideoPlayer : public QObject
{
    Q_OBJECT

private slots:
    void presentationAgainstTheClock_data();
    void presentationAgainstTheClock();
    void firstPictureAfterResetShowsWhilePaused();
    void pausedPlayerHoldsLaterPictures();
    void queueHoldsAtMostElevenPictures();
    void beginSeekReleasesBlockedPush();
    void endSeekEmptiesQueue();
};

// With the clock at 10.00 s these rows bracket the limits: an early picture shows at 40 ms but
// waits at 60 ms, and a late one shows at 150 ms but is dropped at 210 ms. dropBy is the lateness
// in seconds that the drop signal must carry.
void TestVideoPlayer::presentationAgainstTheClock_data()
{
    QTest::addColumn<double>("pts");
    QTest::addColumn<int>("shown");
    QTest::addColumn<double>("dropBy");
    // The clock is at 10.00 s.
    QTest::addRow("40 ms early is shown") << 10.04 << 1 << 0.0;
    QTest::addRow("60 ms early waits") << 10.06 << 0 << 0.0;
    QTest::addRow("210 ms late is dropped") << 9.79 << 0 << 0.21;
    QTest::addRow("150 ms late is still shown") << 9.85 << 1 << 0.0;
    QTest::addRow("exactly on time is shown") << 10.0 << 1 << 0.0;
}

void TestVideoPlayer::presentationAgainstTheClock()
{
    QFETCH(double, pts);
    QFETCH(int, shown);
    QFETCH(double, dropBy);
    SteppedPlayer player;
    QSignalSpy frames(&player, &VideoPlayer::newFrame);
    QSignalSpy drops(&player, &VideoPlayer::frameDrop);
    player.setState(BaseNode::Running);
    player.setExternalClock(10.0);
    // The first picture after construction shows at once; take it out of the way.
    player.pushFrame(0.0, picture(1));
    QVERIFY(player.process());
    QCOMPARE(frames.count(), 1);

    player.pushFrame(pts, picture(2));
    QCOMPARE(player.nextFrameTime(), pts);
    // process() returns true when it showed or dropped the picture; a picture that waits stays
    // queued, which the queuedFrames check below expects.
    const bool acted = player.process();
    QCOMPARE(acted, shown == 1 || dropBy > 0);
    QCOMPARE(frames.count(), 1 + shown);
    QCOMPARE(drops.count(), dropBy > 0 ? 1 : 0);
    if (dropBy > 0)
        QVERIFY(qAbs(drops.at(0).at(0).toDouble() - dropBy) < 1e-9);
    if (shown)
        QCOMPARE(frames.last().at(0).value<QImage>().pixelColor(0, 0).red(), 2);
    QCOMPARE(player.queuedFrames(), acted ? 0 : 1);
    player.setState(BaseNode::Stopped);
}

void TestVideoPlayer::firstPictureAfterResetShowsWhilePaused()
{
    SteppedPlayer player;
    QSignalSpy frames(&player, &VideoPlayer::newFrame);
    player.setState(BaseNode::Paused);
    player.setExternalClock(10.0);
    player.pushFrame(0.0, picture(1));
    QVERIFY(player.process());
    // Re-arms the first-picture rule, which the earlier process() call used up.
    player.resetFirstFrame();
    // Far from the clock either way, and paused: shown once, because of the reset.
    player.pushFrame(50.0, picture(2));
    player.pushFrame(2.0, picture(3));
    QVERIFY(player.process());
    QCOMPARE(frames.count(), 2);
    QCOMPARE(frames.last().at(0).value<QImage>().pixelColor(0, 0).red(), 2);
    // The 8 s late picture is neither shown nor dropped while paused; it stays queued.
    QVERIFY(!player.process());
    QCOMPARE(player.queuedFrames(), 1);
    player.setState(BaseNode::Stopped);
}

void TestVideoPlayer::pausedPlayerHoldsLaterPictures()
{
    SteppedPlayer player;
    QSignalSpy frames(&player, &VideoPlayer::newFrame);
    QSignalSpy drops(&player, &VideoPlayer::frameDrop);
    player.setState(BaseNode::Running);
    player.pushFrame(0.0, picture(1));
    QVERIFY(player.process());
    player.setState(BaseNode::Paused);
    player.setExternalClock(10.0);
    player.pushFrame(10.0, picture(2));
    // One picture on time and one 9 s late: while paused, neither is shown or dropped, and the
    // queue head stays at 10.0.
    player.pushFrame(1.0, picture(3));
    QVERIFY(!player.process());
    QCOMPARE(frames.count(), 1);
    QCOMPARE(drops.count(), 0);
    QCOMPARE(player.nextFrameTime(), 10.0);
    player.setState(BaseNode::Stopped);
}

void TestVideoPlayer::queueHoldsAtMostElevenPictures()
{
    VideoPlayer player;
    std::atomic<int> pushed{0};
    std::thread source([&] {
        for (int i = 0; i < 14; ++i) {
            player.pushFrame(i * 0.04, picture(i));
            ++pushed;
        }
    });
    // Eleven pushes return and the twelfth blocks; the 100 ms wait shows that it stays blocked.
    QTRY_COMPARE(pushed.load(), 11);
    QTest::qWait(100);
    QCOMPARE(pushed.load(), 11);
    QCOMPARE(player.queuedFrames(), 11);
    // Each picture taken lets one more in (counted on the player's thread).
    std::atomic<int> frames{0};
    // A direct connection runs the counter on the thread that emits, with no event loop needed,
    // which is why the counter is atomic.
    connect(&player, &VideoPlayer::newFrame, &player, [&](const QImage &) { ++frames; },
            Qt::DirectConnection);
    // While paused only the first picture shows, so exactly one slot frees and exactly one more
    // push returns.
    player.pause();
    QTRY_COMPARE(frames.load(), 1);
    QTRY_COMPARE(pushed.load(), 12);
    QCOMPARE(player.queuedFrames(), 11);
    // beginSeek releases the blocked push, which lets the source thread finish before the join.
    player.beginSeek();
    source.join();
    player.stop();
}

void TestVideoPlayer::beginSeekReleasesBlockedPush()
{
    VideoPlayer player;
    for (int i = 0; i < 11; ++i)
        player.pushFrame(i, picture(i));
    std::atomic<bool> returned{false};
    std::thread source([&] {
        player.pushFrame(11, picture(11));
        returned = true;
    });
    // No return within 100 ms shows the twelfth push is blocked on the full queue.
    QTest::qWait(100);
    QVERIFY(!returned);
    QElapsedTimer t;
    t.start();
    player.beginSeek();
    QTRY_VERIFY_WITH_TIMEOUT(returned.load(), 1000);
    // One 10 ms poll; the bound allows for a loaded machine.
    QVERIFY2(t.elapsed() < 250, qPrintable(QString::number(t.elapsed())));
    source.join();
    // The picture was dropped, not queued.
    QCOMPARE(player.queuedFrames(), 11);
}

void TestVideoPlayer::endSeekEmptiesQueue()
{
    VideoPlayer player;
    player.pushFrame(1.0, picture(1));
    player.pushFrame(2.0, picture(2));
    player.beginSeek();
    player.endSeek(480000);
    QCOMPARE(player.queuedFrames(), 0);
    // With the queue empty, the next frame time reads 0.
    QCOMPARE(player.nextFrameTime(), 0.0);
    // endSeek clears the interruption that beginSeek raised and records 480000 as the seek
    // position.
    QVERIFY(!player.isInterrupted());
    QCOMPARE(player.seekPosition(), int64_t(480000));
}

QTEST_GUILESS_MAIN(TestVideoPlayer)
#include "tst_videoplayer.moc"

// Starting the mirelune executable on a private X server with openbox, as users and the
// updater start it: the single-instance gate, the file named on the command line, and
// the space key playing that file through the test world's null sink.

// ctest: PROPERTIES TIMEOUT 300 RESOURCE_LOCK pulse

#include "common/childprocess.h"
#include "common/keptimages.h"
#include "common/pulserecorder.h"
#include "common/testmedia.h"
#include "common/xsession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A gate lock held by this process, as another program holds it.
class HeldLock
{
public:
    HeldLock(const QString &dir, const QString &name)
    {
        fd_ = ::open(QFile::encodeName(QDir(dir).filePath(name)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    bool held() const { return held_; }
    void release()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    bool held_ = false;
};

QString program()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/app/mirelune");
}

// A 1 kHz tone at half of full scale (RMS 0.354) on both channels.
QString toneFlac()
{
    return TestMedia::ffmpeg(QStringLiteral("tone-1000-half-48000-2-8s.flac"),
                             {"-f", "lavfi", "-i",
                              "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=8", "-c:a", "flac",
                              "-sample_fmt", "s16"});
}

QString toneWav()
{
    return TestMedia::ffmpeg(QStringLiteral("sine-1000-44100-2-4s.wav"),
                             {"-f", "lavfi", "-i", "sine=1000:sample_rate=44100:duration=4", "-ac", "2"});
}

double rms(const QByteArray &s16, qint64 fromByte = 0)
{
    const auto *p = reinterpret_cast<const qint16 *>(s16.constData() + fromByte);
    const qint64 n = (s16.size() - fromByte) / 2;
    double sum = 0;
    for (qint64 i = 0; i < n; ++i)
        sum += double(p[i]) * p[i];
    return n ? std::sqrt(sum / n) / 32768.0 : 0;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

public:
    explicit TestStartup(XSession *session) : x(session) {}

private:
    XSession *x;
    std::vector<std::unique_ptr<ChildProcess>> apps;

    QProcess *start(const QStringList &args = {})
    {
        apps.push_back(std::make_unique<ChildProcess>());
        QProcess *p = apps.back().get();
        p->setProcessEnvironment(x->environment());
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(program(), args);
        p->waitForStarted();
        return p;
    }

    QList<unsigned long> windows() { return x->windows(QStringLiteral("^Mirelune$")); }

    // Waits for the first window of the program; its id, or 0.
    unsigned long waitForWindow(int timeoutMs = 30000) { return x->waitForWindow(QStringLiteral("^Mirelune$"), timeoutMs); }

    QImage screen() { return x->screen(); }

    // The timeline's peaks are drawn in its own yellow: a file is loaded.
    bool showsAWaveform()
    {
        const QImage img = screen();
        int n = 0;
        for (int y = 0; y < img.height(); y += 2)
            for (int xx = 0; xx < img.width(); xx += 2) {
                const QColor c = img.pixelColor(xx, y);
                n += qAbs(c.red() - 255) < 12 && qAbs(c.green() - 203) < 12 && qAbs(c.blue() - 102) < 12;
            }
        return n > 200;
    }

private slots:
    void cleanup()
    {
        for (auto &p : apps) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(5000))
                    p->kill();
                p->waitForFinished();
            }
        }
        apps.clear();
        QTRY_VERIFY(windows().isEmpty());
    }

    // The second copy waits for nothing: it finds the first one's lock and ends no later
    // than a copy that the updater's lock stops, timed just before it, so that a start-up
    // slowed by a loaded machine or an instrumented build counts as no wait.
    void aSecondCopyEndsQuietly()
    {
        start();
        QVERIFY(waitForWindow());
        QElapsedTimer t;
        qint64 stopped = 0;
        {
            HeldLock updater(x->runtimeDir(), QStringLiteral("vantorel_mirelune_updater.lock"));
            QVERIFY(updater.held());
            t.start();
            QVERIFY(start()->waitForFinished(60000));
            stopped = t.elapsed();
        }
        t.restart();
        QProcess *second = start();
        QVERIFY(second->waitForFinished(60000));
        QVERIFY2(t.elapsed() < stopped + 2000, qPrintable(QStringLiteral("%1 against %2").arg(t.elapsed()).arg(stopped)));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(windows().size(), 1);
    }

    void theUpdaterKeepsCopiesFromStarting()
    {
        HeldLock updater(x->runtimeDir(), QStringLiteral("vantorel_mirelune_updater.lock"));
        QVERIFY(updater.held());
        QProcess *p = start();
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitCode(), 0);
        QVERIFY(windows().isEmpty());
    }

    // The instance slot is tried ten times, 500 ms apart: held longer, the copy gives up
    // after five seconds; given up within them, the copy starts then.
    void theInstanceSlotIsWaitedFor_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("starts");
        QTest::addRow("held 10 s") << 10000 << false;
        QTest::addRow("held 2 s") << 2000 << true;
    }

    void theInstanceSlotIsWaitedFor()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, starts);
        HeldLock slot(x->runtimeDir(), QStringLiteral("vantorel_mirelune_inst.lock"));
        QVERIFY(slot.held());
        QElapsedTimer t;
        t.start();
        QProcess *p = start();
        QObject scope; // the release is due only while this row runs
        QTimer::singleShot(holdMs, &scope, [&] { slot.release(); });
        if (starts) {
            QVERIFY(waitForWindow());
            QVERIFY2(t.elapsed() >= 2000, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(p->state(), QProcess::Running);
        } else {
            QVERIFY(p->waitForFinished(15000));
            QVERIFY2(t.elapsed() >= 5000, qPrintable(QString::number(t.elapsed())));
            QCOMPARE(p->exitCode(), 0);
            QVERIFY(windows().isEmpty());
        }
    }

    // The lock goes with its holder, however it ends; the programs it starts never hold it.
    void theApplicationLockEndsWithItsProcess()
    {
        QProcess *first = start();
        QVERIFY(waitForWindow());
        // Close-on-exec: O_CLOEXEC in the lock's descriptor flags.
        const QString fds = QStringLiteral("/proc/%1/fd").arg(first->processId());
        bool found = false;
        for (const QFileInfo &fd : QDir(fds).entryInfoList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
            if (!fd.symLinkTarget().endsWith(QLatin1String("vantorel_mirelune_app.lock")))
                continue;
            QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(first->processId()).arg(fd.fileName()));
            QVERIFY(info.open(QIODevice::ReadOnly));
            const QByteArray text = info.readAll();
            const int at = text.indexOf("flags:");
            const qulonglong flags = text.mid(at + 6, text.indexOf('\n', at) - at - 6).trimmed().toULongLong(nullptr, 8);
            QVERIFY(flags & O_CLOEXEC);
            found = true;
        }
        QVERIFY(found);
        ::kill(pid_t(first->processId()), SIGKILL);
        QVERIFY(first->waitForFinished(5000));
        QTRY_VERIFY(windows().isEmpty());
        start();
        QVERIFY(waitForWindow());
    }

    // A link planted in place of a lock is not followed: the copy starts and makes nothing
    // where the link points.
    void aLinkInPlaceOfALockIsNotFollowed()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("planted"));
        const QString lock = QDir(x->runtimeDir()).filePath(QStringLiteral("vantorel_mirelune_app.lock"));
        QFile::remove(lock);
        QVERIFY(QFile::link(target, lock));
        start();
        QVERIFY(waitForWindow());
        QVERIFY(!QFile::exists(target));
        QVERIFY(QFile::remove(lock));
    }

    void theStartupArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("loads");
        QTest::addRow("a WAV") << toneWav() << true;
        QTest::addRow("an empty argument") << QString() << false;
    }

    void theStartupArgument()
    {
        QFETCH(QString, argument);
        QFETCH(bool, loads);
        start({argument});
        QVERIFY(waitForWindow());
        if (loads) {
            QTRY_VERIFY_WITH_TIMEOUT(showsAWaveform(), 15000);
            KeptImages::keep(screen(), QStringLiteral("startup-with-file"));
        } else {
            QTest::qWait(1000);
            QVERIFY(!showsAWaveform());
        }
    }

    // The tone plays at the file's level while the space key has started it, and stops
    // with the next press.
    void spacePlaysTheFileNamedAtStartup()
    {
        start({toneFlac()});
        const unsigned long id = waitForWindow();
        QVERIFY(id);
        QTRY_VERIFY_WITH_TIMEOUT(showsAWaveform(), 15000);
        PulseRecorder rec;
        QVERIFY(rec.start());
        x->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(id)});
        x->xdotool({QStringLiteral("key"), QStringLiteral("space")});
        QTest::qWait(2500);
        const QByteArray playing = rec.stop();
        // By 100 ms: at least a second of the tone at its level, nothing louder. (A loaded
        // machine may drop a block now and then; that is not what this test is about.)
        const qint64 window = 48000 * 4 / 10;
        int atLevel = 0;
        double loudest = 0;
        QString profile;
        for (qint64 at = 0; at + window <= playing.size(); at += window) {
            const double r = rms(playing.mid(int(at), int(window)));
            atLevel += qAbs(r - 0.354) < 0.01;
            loudest = std::max(loudest, r);
            profile += QString::number(r, 'f', 3) + QLatin1Char(' ');
        }
        QVERIFY2(atLevel >= 10 && loudest < 0.36, qPrintable(profile));

        x->xdotool({QStringLiteral("key"), QStringLiteral("space")});
        QTest::qWait(500);
        PulseRecorder after;
        QVERIFY(after.start());
        QTest::qWait(800);
        const QByteArray paused = after.stop();
        QVERIFY2(rms(paused) < 0.001, qPrintable(QString::number(rms(paused))));
    }
};

XSESSION_PROGRAM_TEST_MAIN(TestStartup)

#include "tst_startup.moc"

// A minute of playback through FilterAudioPlayer on sinkA, with two pauses, while paplay
// plays the same minute on sinkB. Reports the CPU time of the player's node thread and of
// the whole process against paplay's, and the underruns outside the pauses (gaps in the
// sample-exact ramp recorded from sinkA's monitor).
//
// Needs the test world's sound server:
//   bash -c 'source scripts/headless.sh; headless_start; build/bench/player/bench_player; headless_stop'
#include "engine/filteraudioplayer.h"

#include "common/nodefeeder.h"
#include "common/pulserecorder.h"
#include "common/testramp.h"

#include <QAudioDeviceInfo>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>

extern char **environ;

namespace {

constexpr int Rate = 48000;
constexpr int Seconds = 60;

void waitMs(int ms)
{
    QElapsedTimer t;
    t.start();
    while (!t.hasExpired(ms)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(20);
    }
}

// CPU time in seconds of one thread of this process (scheduler statistics, nanoseconds).
double threadCpu(const QString &tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toDouble() / 1e9;
}

double processCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The node thread carries its class name (cut to 15 characters by the kernel).
QString findPlayerThread()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "FilterAudioPlay")
            return tid;
    }
    return {};
}

pid_t spawn(const QStringList &args)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 total = qint64(Rate) * Seconds;
    const QByteArray ramp = TestRamp::make(0, total);

    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("ramp.raw"));
    {
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly) || f.write(ramp) != ramp.size())
            return 1;
    }

    const QAudioFormat format = TestRamp::format(Rate);
    FilterAudioPlayer player;
    player.setDevice(QAudioDeviceInfo::defaultOutputDevice());
    if (!player.setFormat(format)) {
        fprintf(stderr, "cannot open the device: %s\n", qPrintable(player.lastError()));
        return 1;
    }
    PulseRecorder rec;
    if (!rec.start())
        return 1;

    player.pause();
    NodeFeeder feeder(player, ramp, 4);
    waitMs(300);
    const QString tid = findPlayerThread();
    if (tid.isEmpty()) {
        fprintf(stderr, "player thread not found\n");
        return 1;
    }

    // paplay with the same device buffer as the player.
    const pid_t peer = spawn({QStringLiteral("paplay"), QStringLiteral("-d"), QStringLiteral("sinkB"),
                              QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                              QStringLiteral("--rate=%1").arg(Rate), QStringLiteral("--channels=2"),
                              QStringLiteral("--latency-msec=%1").arg(FilterAudioPlayer::DeviceBufferMs),
                              raw});
    if (peer < 0) {
        fprintf(stderr, "cannot start paplay\n");
        return 1;
    }

    const double thread0 = threadCpu(tid), process0 = processCpu();
    QElapsedTimer wall;
    wall.start();
    player.start();
    const int pauses = 2;
    for (int p = 0; p < pauses; ++p) {
        waitMs(20000);
        player.pause();
        waitMs(1000);
        player.start();
    }
    while (!player.hasFinished() && !wall.hasExpired(120000))
        waitMs(50);
    const double threadCpuS = threadCpu(tid) - thread0, processCpuS = processCpu() - process0;
    if (qEnvironmentVariableIsSet("BENCH_THREADS")) {
        for (const QString &t : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile f(QStringLiteral("/proc/self/task/%1/comm").arg(t));
            f.open(QIODevice::ReadOnly);
            printf("  thread %s %s %.3f s\n", qPrintable(t), f.readAll().trimmed().constData(), threadCpu(t));
        }
    }
    const double playS = wall.elapsed() / 1000.0;
    waitMs(500);

    int status = 0;
    rusage peerUsage{};
    wait4(peer, &status, 0, &peerUsage);
    const double peerCpuS = peerUsage.ru_utime.tv_sec + peerUsage.ru_stime.tv_sec
        + (peerUsage.ru_utime.tv_usec + peerUsage.ru_stime.tv_usec) / 1e6;

    const auto runs = TestRamp::runs(rec.stop());
    qint64 heard = 0;
    for (const TestRamp::Run &r : runs)
        heard += r.length;
    // Every pause splits the ramp once; any further split is an underrun (or worse).
    const int underruns = int(runs.size()) - 1 - pauses;

    printf("playback                      %.1f s (%d s of audio, %d pauses of 1 s)\n", playS, Seconds, pauses);
    printf("player thread CPU             %.3f s (%.2f %% of one core)\n", threadCpuS, 100 * threadCpuS / playS);
    printf("player process CPU            %.3f s (%.2f %% of one core)\n", processCpuS, 100 * processCpuS / playS);
    printf("paplay process CPU            %.3f s (%.2f %% of one core)\n", peerCpuS, 100 * peerCpuS / Seconds);
    printf("ratio thread / paplay         %.2f\n", peerCpuS > 0 ? threadCpuS / peerCpuS : 0.0);
    printf("ratio process / paplay        %.2f\n", peerCpuS > 0 ? processCpuS / peerCpuS : 0.0);
    printf("frames heard                  %lld of %lld\n", heard, total);
    printf("underruns outside pauses      %d\n", underruns);
    return 0;
}

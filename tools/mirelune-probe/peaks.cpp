// mirelune-probe peaks FILE START LEN BINS [START LEN BINS]...: the timeline's peaks of
// each view in turn, read through a waveform processor as the main window builds it
// (LEN 0: from START to the end of the file).
// Waits until each view is complete, then prints one line per peak, "maxPositive
// maxNegativeMagnitude" (views apart by an empty line), and on standard error the
// readWaveform calls and source seeks made so far and, at the end, the peak resident and
// virtual memory. A waveform given up for want of memory prints "no waveform" (exit 1).

#include "tools/mirelune-probe/peaks.h"

#include "engine/audioprocessor.h"
#include "engine/waveformdata.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

struct View
{
    qint64 start;
    qint64 length;
    uint32_t bins;
};

// A "Vm...:" figure of /proc/self/status in kB.
qint64 statusKb(const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').first().toLongLong();
    return -1;
}

int fail(const QString &text)
{
    QTextStream(stderr) << text << '\n';
    return 1;
}

// Like the timeline: ask at every announcement (its repaint) and now and then besides,
// until every peak of the view is computed.
bool waitForView(WaveformData &waveform, const View &v, std::vector<Peak> &peaks)
{
    QEventLoop loop;
    auto ask = [&] {
        waveform.getPeaks(v.start, v.length, v.bins, peaks);
        if (waveform.isComplete(v.start, v.length, v.bins) || waveform.hasFailed())
            loop.quit();
    };
    const QMetaObject::Connection c = QObject::connect(&waveform, &WaveformData::waveformReady, &loop, ask);
    QTimer repaint;
    QObject::connect(&repaint, &QTimer::timeout, &loop, ask);
    repaint.start(100);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    limit.start(300000);
    ask();
    const bool done = waveform.isComplete(v.start, v.length, v.bins) || waveform.hasFailed()
                      || loop.exec() == 0;
    QObject::disconnect(c);
    waveform.getPeaks(v.start, v.length, v.bins, peaks);
    return done;
}

} // namespace

int peaksCommand(const QStringList &args)
{
    const QString usage = QStringLiteral("usage: mirelune-probe peaks FILE START LEN BINS [START LEN BINS]...");
    if (args.size() < 4 || (args.size() - 1) % 3 != 0)
        return fail(usage);
    std::vector<View> views;
    for (int i = 1; i + 2 < args.size(); i += 3) {
        bool a = false, b = false, c = false;
        const View v{args[i].toLongLong(&a), args[i + 1].toLongLong(&b), args[i + 2].toUInt(&c)};
        if (!a || !b || !c)
            return fail(usage);
        views.push_back(v);
    }

    // The waveform processor of an import: audio only, input tap, paused.
    AudioProcessor processor;
    if (!processor.openSource(args[0], true, false))
        return fail(processor.lastError());
    if (!processor.selectAudioTrack(processor.audioTrackIndex()) || !processor.buildGraph(false, true, false, false)
        || !processor.pause())
        return fail(processor.lastError());

    int rc = 0;
    {
        WaveformData waveform(&processor);
        std::vector<Peak> peaks;
        QTextStream out(stdout);
        QTextStream err(stderr);
        for (size_t i = 0; i < views.size(); ++i) {
            if (views[i].length == 0)
                views[i].length = waveform.totalFrames() - views[i].start;
            if (!waitForView(waveform, views[i], peaks)) {
                rc = fail(QStringLiteral("The peaks of view %1 did not complete.").arg(i + 1));
                break;
            }
            if (waveform.hasFailed()) {
                rc = fail(QStringLiteral("no waveform"));
                break;
            }
            if (i > 0)
                out << '\n';
            for (const Peak &p : peaks)
                out << QString::number(p.maxPositive, 'f', 6) << ' '
                    << QString::number(p.maxNegativeMagnitude, 'f', 6) << '\n';
            out.flush();
            err << "readWaveform calls " << processor.waveformReads() << ", source seeks "
                << processor.sourceSeeks() << '\n';
            err.flush();
        }
    }
    processor.stopAll();
    QTextStream(stderr) << "peak resident " << statusKb("VmHWM:") << " kB, peak virtual "
                        << statusKb("VmPeak:") << " kB\n";
    return rc;
}

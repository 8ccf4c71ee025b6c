// mirelune-probe peaks: the timeline's peaks of whole files through a waveform processor,
// on fixtures made at test time.

// ctest: PROPERTIES TIMEOUT 300

#include "common/claimedduration.h"
#include "common/testmedia.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString probe()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-probe/mirelune-probe");
}

using Peaks = QVector<QPair<double, double>>;

struct Run
{
    int code = -1;
    QVector<Peaks> views;  // the peaks of each view
    QStringList counts;    // "readWaveform calls N, source seeks M" per view
    qint64 residentKb = -1;
    qint64 virtualKb = -1;
    QString err;
};

Run runPeaks(const QStringList &args, const QString &wrapper = {}, const QStringList &wrapperArgs = {})
{
    Run r;
    QByteArray out, err;
    QStringList all = QStringList{"peaks"} + args;
    if (wrapper.isEmpty())
        r.code = TestMedia::run(probe(), all, &out, &err, 240000);
    else
        r.code = TestMedia::run(wrapper, wrapperArgs + QStringList{probe()} + all, &out, &err, 240000);
    r.err = QString::fromUtf8(err);
    r.views.append(Peaks());
    for (const QByteArray &line : out.split('\n')) {
        if (line.isEmpty()) {
            r.views.append(Peaks());
            continue;
        }
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 2)
            r.views.last().append({f[0].toDouble(), f[1].toDouble()});
    }
    // The output ends with a newline: the last split piece is empty.
    if (!r.views.isEmpty() && r.views.last().isEmpty())
        r.views.removeLast();
    const QRegularExpression counts(QStringLiteral("readWaveform calls \\d+, source seeks \\d+"));
    for (auto it = counts.globalMatch(r.err); it.hasNext();)
        r.counts << it.next().captured(0);
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("peak resident (\\d+) kB, peak virtual (\\d+) kB")).match(r.err);
    if (m.hasMatch()) {
        r.residentKb = m.captured(1).toLongLong();
        r.virtualKb = m.captured(2).toLongLong();
    }
    return r;
}

} // namespace

class TestProbePeaks : public QObject
{
    Q_OBJECT

private slots:
    void viewsAtTwoZooms();
    void headerClaimingDaysStaysSmall();
    void outOfMemoryIsNoWaveform();
};

void TestProbePeaks::viewsAtTwoZooms()
{
    const QString path = TestMedia::ffmpeg(QStringLiteral("sine-48000-2-left-0.5-6s.wav"),
                                           {"-f", "lavfi", "-i", "aevalsrc=exprs='0.5*sin(2*PI*440*t)|0':s=48000:d=6",
                                            "-c:a", "pcm_f32le"});
    QVERIFY(!path.isEmpty());
    // The whole file at 100 bins, then the first 4 s at 37.
    const Run r = runPeaks({path, "0", "0", "100", "0", "192000", "37"});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.views.size(), 2);
    QCOMPARE(r.views[0].size(), 100);
    QCOMPARE(r.views[1].size(), 37);
    for (const auto &view : r.views)
        for (const auto &p : view)
            // 0.01: each bin holds dozens of whole periods, so it meets the crest.
            QVERIFY2(std::fabs(p.first - 0.5) <= 0.01 && std::fabs(p.second - 0.5) <= 0.01,
                     qPrintable(QStringLiteral("%1 %2").arg(p.first).arg(p.second)));
    QCOMPARE(r.counts.size(), 2);
    // The second zoom reads nothing new and nothing is ever sought.
    QCOMPARE(r.counts[1], r.counts[0]);
    QVERIFY2(r.counts[0].endsWith(QLatin1String("source seeks 0")), qPrintable(r.counts[0]));
}

void TestProbePeaks::headerClaimingDaysStaysSmall()
{
    const QString path = ClaimedDuration::m4aClaimingDays();
    QVERIFY(!path.isEmpty());
    // The claimed length over 1920 bins, and the whole file as far as it is known.
    const Run r = runPeaks({path, "0", QString::number(qint64(4294967) * 48000), "1920", "0", "0", "40"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.residentKb > 0 && r.residentKb < 200 * 1024, qPrintable(r.err));
    QCOMPARE(r.views.size(), 2);
    QVERIFY(r.views[0].isEmpty());
    QCOMPARE(r.views[1].size(), 40);
    // The file holds 2 s of a sine at 1/8, and its audio stream says so: the whole file
    // is those 2 s, the sine up to the last bin.
    QVERIFY2(std::fabs(r.views[1][5].first - 0.125) < 0.01, qPrintable(QString::number(r.views[1][5].first)));
    QVERIFY2(std::fabs(r.views[1][39].first - 0.125) < 0.01, qPrintable(QString::number(r.views[1][39].first)));
}

void TestProbePeaks::outOfMemoryIsNoWaveform()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    QSKIP("the sanitizers reserve more address space than any limit here allows");
#endif
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("prlimit is missing");
    // 20 minutes of mono silence: 115 MB of 16-bit samples in a 170 kB file.
    const QString path = TestMedia::ffmpeg(QStringLiteral("silence-48000-1-flac-20min.flac"),
                                           {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "1200",
                                            "-c:a", "flac"});
    const QString small = TestMedia::ffmpeg(QStringLiteral("silence-48000-1-flac-2s.flac"),
                                            {"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "2",
                                             "-c:a", "flac"});
    QVERIFY(!path.isEmpty() && !small.isEmpty());
    // One malloc arena keeps the address space the same from run to run; the baseline is
    // a run on a short file, and the long one gets 64 MiB more than that.
    qputenv("MALLOC_ARENA_MAX", "1");
    const Run base = runPeaks({small, "0", "0", "100"});
    QCOMPARE(base.code, 0);
    QVERIFY(base.virtualKb > 0);
    const QString limit = QStringLiteral("--as=%1").arg((base.virtualKb + 64 * 1024) * 1024);
    const Run r = runPeaks({path, "0", "0", "100"}, QStringLiteral("prlimit"), {limit, "--"});
    qunsetenv("MALLOC_ARENA_MAX");
    QVERIFY2(r.err.contains(QLatin1String("no waveform")), qPrintable(r.err));
    // Exit status 1: an error reported, not a crash (which TestMedia::run gives as -1).
    QCOMPARE(r.code, 1);
}

QTEST_GUILESS_MAIN(TestProbePeaks)
#include "tst_probepeaks.moc"

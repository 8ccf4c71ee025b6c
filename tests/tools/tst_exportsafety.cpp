// `mirelune-probe export` onto hostile targets, as a user's export meets them: the file
// being read under its own and other names, a disk that fills before the end, a run
// killed halfway, folders that cannot take the file, a device. Whatever happens the
// source stays as it was, the target is either the complete export or what it was
// before, and no temporary file is left (a killed run leaves only its recognisable one).
// Then non-finite samples in a float file, which the effects must not carry on.

// ctest: PROPERTIES TIMEOUT 900

#include "common/childprocess.h"
#include "common/exportcheck.h"
#include "common/testmedia.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cmath>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace ExportCheck;

// Generous against a loaded machine; a command that hangs fails its row.
constexpr int kCommandMs = 240000;

// The umask the probe runs with: a new file must get its mode from it (0640), not a
// temporary file's own (0600).
constexpr mode_t kProbeUmask = 027;
// An older file's mode, which the umask would change: a replacement must keep it.
constexpr mode_t kOlderMode = 0664;

// The probe, optionally in another folder and with files limited to `fileSizeLimit`
// bytes (writes beyond fail with EFBIG, as on a full disk).
class ProbeProcess : public ChildProcess
{
public:
    qint64 fileSizeLimit = -1;

protected:
    void setupChildProcess() override
    {
        ChildProcess::setupChildProcess();
        ::umask(kProbeUmask);
        if (fileSizeLimit < 0)
            return;
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
};

QString source(const QString &container, int seconds)
{
    const QString length = QString::number(seconds);
    const QStringList tone{"-f", "lavfi", "-i", "sine=440:sample_rate=48000"};
    const QStringList picture{"-f", "lavfi", "-i", "testsrc2=size=160x96:rate=25"};
    const QStringList common{"-t", length, "-ac", "2"};
    const QStringList video{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
    if (container == QLatin1String("wav"))
        return TestMedia::ffmpeg(QStringLiteral("sine-48000-2-s16-%1s.wav").arg(seconds),
                                 tone + common + QStringList{"-c:a", "pcm_s16le"});
    if (container == QLatin1String("mp4"))
        return TestMedia::ffmpeg(QStringLiteral("testsrc2-h264-aac-%1s.mp4").arg(seconds),
                                 picture + tone + common + video + QStringList{"-c:a", "aac"});
    return TestMedia::ffmpeg(QStringLiteral("testsrc2-h264-flac-%1s.mkv").arg(seconds),
                             picture + tone + common + video + QStringList{"-c:a", "flac"});
}

QByteArray fileMd5(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? md5(f.readAll()) : QByteArray();
}

mode_t modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

double formatDuration(const QString &path)
{
    QByteArray out;
    TestMedia::run(QStringLiteral("ffprobe"),
                   {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out);
    bool ok = false;
    const double d = out.trimmed().toDouble(&ok);
    return ok ? d : -1.0;
}

// Hidden files in `folder` and the folders below it: what a run may have left.
QStringList leftovers(const QString &folder)
{
    QStringList found;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &e : entries) {
        if (e.fileName().startsWith(QLatin1Char('.')))
            found << e.absoluteFilePath();
        if (e.isDir() && !e.isSymLink())
            found << leftovers(e.absoluteFilePath());
    }
    return found;
}

// A float WAV of mono samples at 48 kHz.
bool writeFloatWav(const QString &path, const QVector<float> &samples)
{
    const quint32 dataBytes = quint32(samples.size()) * 4;
    QByteArray b("RIFF");
    auto le = [&b](quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    le(36 + dataBytes, 4);
    b.append("WAVEfmt ");
    le(16, 4);
    le(3, 2);             // IEEE float
    le(1, 2);             // channels
    le(48000, 4);         // rate
    le(48000 * 4, 4);     // bytes per second
    le(4, 2);             // block align
    le(32, 2);            // bits
    b.append("data");
    le(dataBytes, 4);
    b.append(reinterpret_cast<const char *>(samples.constData()), int(dataBytes));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

} // namespace

class TestExportSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileTarget_data();
    void hostileTarget();
    void nonFiniteInputIsSilence();
};

void TestExportSafety::initTestCase()
{
    QVERIFY2(QFile::exists(probe()), qPrintable(probe()));
}

void TestExportSafety::hostileTarget_data()
{
    // target: where the export goes, relative to the row's folder, which holds the source
    // as "source.EXT"; "./" runs the probe in that folder. run: "limit" fills the disk
    // one byte before the complete file, "kill" and "term" end the probe with SIGKILL or
    // SIGTERM once a quarter MiB is written (effects on, a 60 s source). old: a file is at
    // the target beforehand and must come out as it was unless the export succeeded.
    // code: the probe's exit code, or the signal that ends it; text: in its error output.
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("run");
    QTest::addColumn<bool>("old");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QString itself = QStringLiteral("it is the file being exported.");
    for (const char *c : {"wav", "mp4", "mkv"}) {
        const QString ext = QString::fromLatin1(c);
        auto row = [&](const char *what, const QString &target, const QString &run, bool old, int code,
                       const QString &text) {
            QTest::addRow("%s: %s", c, what) << ext << target << run << old << code << text;
        };
        row("the source by its own path", "source." + ext, "", false, 1, itself);
        row("the source as ./name from its folder", "./source." + ext, "", false, 1, itself);
        row("the source through a ..", "sub/../source." + ext, "", false, 1, itself);
        row("a symbolic link to the source", "symlink." + ext, "", false, 1, itself);
        row("a hard link to the source", "hardlink." + ext, "", false, 1, itself);
        row("a disk full one byte before the end", "out." + ext, "limit", false, 1, "File too large");
        row("a disk full one byte before the end, over an older file", "out." + ext, "limit", true, 1,
            "File too large");
        row("killed halfway, over an older file", "out." + ext, "kill", true, SIGKILL, "");
        row("terminated halfway", "out." + ext, "term", false, SIGTERM, "");
        row("a read-only folder", "readonly/out." + ext, "", false, 1, "Permission denied");
        row("a missing folder", "missing/out." + ext, "", false, 1, "No such file or directory");
        row("a link to /dev/full", "devfull." + ext, "", false, 1, "not a regular file");
        row("an unknown extension", "out.xyz", "", false, 1, "Could not create output context");
        row("a new file", "out." + ext, "", false, 0, "");
        row("over an older file", "out." + ext, "", true, 0, "");
    }
}

void TestExportSafety::hostileTarget()
{
    QFETCH(QString, container);
    QFETCH(QString, target);
    QFETCH(QString, run);
    QFETCH(bool, old);
    QFETCH(int, code);
    QFETCH(QString, text);

    const bool halfway = run == QLatin1String("kill") || run == QLatin1String("term");
    const QString fixture = source(container, halfway ? 60 : 8);
    QVERIFY(!fixture.isEmpty());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("source.") + container);
    QVERIFY(QFile::copy(fixture, src));
    const QByteArray sourceMd5 = fileMd5(src);
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(src, dir.filePath(QStringLiteral("symlink.") + container)));
    QVERIFY(::link(QFile::encodeName(src).constData(),
                   QFile::encodeName(dir.filePath(QStringLiteral("hardlink.") + container)).constData())
            == 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir.filePath(QStringLiteral("devfull.") + container)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("readonly")));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("readonly")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const bool root = ::geteuid() == 0;

    const QString out = QDir::cleanPath(dir.filePath(target));
    QByteArray oldMd5;
    if (old) {
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("an older file at the target\n").repeated(1000));
        f.close();
        QVERIFY(::chmod(QFile::encodeName(out).constData(), kOlderMode) == 0);
        oldMd5 = fileMd5(out);
    }

    ProbeProcess probeRun;
    QStringList args{"export", src, target.startsWith(QLatin1String("./")) ? target : dir.filePath(target)};
    if (target.startsWith(QLatin1String("./")))
        probeRun.setWorkingDirectory(dir.path());
    if (run == QLatin1String("limit")) {
        // The complete file's size, from the same export elsewhere.
        QTemporaryDir scratch;
        const QString full = scratch.filePath(QFileInfo(out).fileName());
        QCOMPARE(runExport({src, full}), 0);
        probeRun.fileSizeLimit = QFileInfo(full).size() - 1;
    }
    if (halfway)
        args << "--on" << "Gustwane";
    probeRun.start(probe(), args);
    QVERIFY(probeRun.waitForStarted());
    const qint64 pid = probeRun.processId();
    const QString temporary = QStringLiteral("%1/.%2.mirelune-%3.part").arg(QFileInfo(out).absolutePath(),
                                                                              QFileInfo(out).fileName())
                                  .arg(pid);
    if (halfway) {
        QElapsedTimer waited;
        waited.start();
        while (QFileInfo(temporary).size() < 256 * 1024 && probeRun.state() == QProcess::Running
               && waited.elapsed() < kCommandMs)
            QThread::msleep(10);
        QVERIFY2(probeRun.state() == QProcess::Running, "the export ended before it could be stopped");
        QVERIFY2(QFileInfo::exists(temporary), qPrintable(temporary));
        ::kill(pid_t(pid), code);
    }
    QVERIFY(probeRun.waitForFinished(kCommandMs));
    const QByteArray err = probeRun.readAllStandardError();
    const QString what = args.join(QLatin1Char(' ')) + QStringLiteral(" -> ") + QString::number(probeRun.exitCode())
                         + QLatin1Char('\n') + QString::fromUtf8(err);

    // What the undefined-behaviour sanitizer reports (its builds only).
    QVERIFY2(!err.contains("runtime error:"), qPrintable(what));
    if (halfway) {
        QCOMPARE(probeRun.exitStatus(), QProcess::CrashExit);
    } else if (root && target.startsWith(QLatin1String("readonly/"))) {
        // Permissions do not hold root back; the export then succeeds like any other.
        QVERIFY2(probeRun.exitStatus() == QProcess::NormalExit && probeRun.exitCode() == 0, qPrintable(what));
        QVERIFY(QFile::remove(out));
    } else {
        QCOMPARE(probeRun.exitStatus(), QProcess::NormalExit);
        QVERIFY2(probeRun.exitCode() == code, qPrintable(what));
        QVERIFY2(err.contains(text.toUtf8()), qPrintable(what));
    }

    QCOMPARE(fileMd5(src), sourceMd5);
    if (code == 0) {
        const double want = formatDuration(src);
        const double got = formatDuration(out);
        QVERIFY2(want > 7.9 && std::fabs(got - want) < 0.1, qPrintable(QStringLiteral("%1 %2").arg(got).arg(want)));
        // Decodable to its end, not just indexed.
        QVERIFY(std::abs(decoded(out).size() - decoded(src).size()) <= 48000 * 2 * 8 / 20);
    } else if (old) {
        QCOMPARE(fileMd5(out), oldMd5);
    }
    // Replaced or left alone, an older file keeps its mode; a new one gets the umask's.
    if (old)
        QCOMPARE(modeOf(out), kOlderMode);
    else if (code == 0)
        QCOMPARE(modeOf(out), mode_t(0666 & ~kProbeUmask));
    if (code != 0 && !old && !QFileInfo(out).isSymLink() && out != src && !target.startsWith(QLatin1String("hardlink")))
        QVERIFY2(!QFileInfo::exists(out), qPrintable(out));
    // A killed run leaves its temporary file, named for its process; nothing else is left.
    QStringList left = leftovers(dir.path());
    if (halfway) {
        QCOMPARE(left, QStringList{temporary});
        QVERIFY(QFile::remove(temporary));
        left.clear();
    }
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
    // Nor beside the device a link led to.
    QVERIFY(QDir(QStringLiteral("/dev"))
                .entryList({QStringLiteral(".full.mirelune-*")}, QDir::Hidden | QDir::System | QDir::Files)
                .isEmpty());
    QFile::setPermissions(dir.filePath(QStringLiteral("readonly")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestExportSafety::nonFiniteInputIsSilence()
{
    // A second of NaN and infinities, then a tone, through the three network units; and the
    // same with the first second digitally silent. The units must see the same input.
    constexpr int kRate = 48000;
    QVector<float> poisoned, silent;
    for (int i = 0; i < kRate; ++i) {
        const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
        poisoned << bad[i % 3];
        silent << 0.0f;
    }
    for (int i = 0; i < 3 * kRate; ++i) {
        const float x = 0.5f * float(std::sin(2.0 * M_PI * 440.0 * i / kRate));
        poisoned << x;
        silent << x;
    }
    QTemporaryDir dir;
    const QString in[] = {dir.filePath(QStringLiteral("poisoned.wav")), dir.filePath(QStringLiteral("silent.wav"))};
    QVERIFY(writeFloatWav(in[0], poisoned) && writeFloatWav(in[1], silent));
    QVector<float> result[2];
    for (int k = 0; k < 2; ++k) {
        const QString out = dir.filePath(QStringLiteral("out-%1.wav").arg(k));
        QCOMPARE(runExport({in[k], out, "--on", "Gustwane", "--on", "Plosivex", "--on", "Clothmute"}), 0);
        result[k] = decodedFloats(out);
    }
    QCOMPARE(result[0].size(), poisoned.size());
    QCOMPARE(result[1].size(), poisoned.size());
    double largest = 0.0;
    for (int i = 0; i < result[0].size(); ++i) {
        QVERIFY2(std::isfinite(result[0][i]), qPrintable(QStringLiteral("sample %1").arg(i)));
        if (i >= kRate)
            largest = std::max(largest, double(std::fabs(result[0][i] - result[1][i])));
    }
    QVERIFY2(largest <= 1e-4, qPrintable(QString::number(largest)));
    // And the tone came through at all.
    double energy = 0.0;
    for (int i = 2 * kRate; i < 3 * kRate; ++i)
        energy += double(result[0][i]) * result[0][i];
    QVERIFY(energy / kRate > 0.01);
}

QTEST_GUILESS_MAIN(TestExportSafety)
#include "tst_exportsafety.moc"

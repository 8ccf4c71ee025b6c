// Crafted files against the probe's and the effect driver's command lines, as a user's
// file meets the engine: playlists and lists that name other files, headers claiming
// sample rates no graph can run, a FIFO, an M4A without decodable audio, NaN and 1e30
// samples through the effects, an MPEG-TS whose clock starts at ten hours. Besides its
// own answer, every row must leave a file outside the test folder unread and a local
// listener unconnected.

// ctest: PROPERTIES TIMEOUT 900

#include "common/exportcheck.h"
#include "common/imagecompare.h"
#include "common/testmedia.h"

#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>

namespace {

using ExportCheck::probe;

// Generous against a loaded machine; a command that hangs is killed and fails its row.
constexpr int kCommandMs = 180000;

QString fx()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-fx/mirelune-fx");
}

const QStringList kUnits{"Gustwane", "Plosivex", "Clothmute", "Hushwell", "Reverbane", "ReverbaneAI", "Gainsteady"};

QStringList everyEffect()
{
    QStringList args;
    for (const QString &unit : kUnits)
        args << QStringLiteral("--on") << unit;
    return args;
}

int nonFinite(const QVector<float> &v)
{
    return int(std::count_if(v.begin(), v.end(), [](float x) { return !std::isfinite(x); }));
}

// The longest stretch of samples below -60 dBFS (the fixture is a tone at -6 dBFS).
int longestHole(const QVector<float> &v)
{
    int longest = 0, run = 0;
    for (float x : v) {
        run = std::isfinite(x) && std::fabs(x) < 1e-3f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

} // namespace

class TestHostileMedia : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void craftedFile_data();
    void craftedFile();

private:
    // Opens or reads of the watched files since the last call.
    QStringList touched();
    QImage ffmpegPicture(const QString &path, double seconds);

    QTemporaryDir root_;
    // Outside the test folder: the files the playlists point at.
    QTemporaryDir secret_;
    QString media_;
    QTcpServer listener_;
    int inotify_ = -1;
};

void TestHostileMedia::initTestCase()
{
    QVERIFY(root_.isValid() && secret_.isValid());
    QVERIFY(QFile::exists(probe()) && QFile::exists(fx()));
    QVERIFY(listener_.listen(QHostAddress::LocalHost));
    media_ = root_.filePath(QStringLiteral("media"));
    QByteArray err;
    const QString script = qEnvironmentVariable("MIRELUNE_SOURCE_DIR") + QStringLiteral("/tests/tools/craftmedia.py");
    QCOMPARE(TestMedia::run(QStringLiteral("/usr/bin/python3"),
                            {script, media_, secret_.path(), QString::number(listener_.serverPort())}, nullptr,
                            &err),
             0);
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(inotify_ >= 0);
    // The secret folder as a whole, and the file beside the list that names it.
    for (const QString &path : {secret_.path(), media_ + QStringLiteral("/ok.wav")})
        QVERIFY(inotify_add_watch(inotify_, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS) >= 0);
}

void TestHostileMedia::cleanupTestCase()
{
    if (inotify_ >= 0)
        ::close(inotify_);
}

void TestHostileMedia::init()
{
    // A row that failed early leaves its traces to itself.
    touched();
    listener_.waitForNewConnection(0);
    while (listener_.hasPendingConnections())
        delete listener_.nextPendingConnection();
}

QStringList TestHostileMedia::touched()
{
    QStringList names;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(inotify_, buffer, sizeof buffer)) > 0;) {
        for (char *p = buffer; p < buffer + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            names << (e->len ? QString::fromUtf8(e->name) : QStringLiteral("ok.wav"));
            p += sizeof(inotify_event) + e->len;
        }
    }
    names.removeDuplicates();
    return names;
}

QImage TestHostileMedia::ffmpegPicture(const QString &path, double seconds)
{
    const QString out = root_.filePath(QStringLiteral("reference-%1.png").arg(seconds));
    TestMedia::run(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-i", path, "-vf",
                                              QStringLiteral("select=gte(t\\,%1)").arg(seconds), "-frames:v", "1", out});
    return QImage(out);
}

void TestHostileMedia::craftedFile_data()
{
    // Each row runs its commands in turn: `probe` or `fx` (the seven units bare at
    // `rate`). An empty text accepts any error text.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<QStringList>>("commands");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("check");

    const QStringList reads{"tracks", "decode", "peaks", "export"};
    auto probeEach = [](const QStringList &names) {
        QList<QStringList> list;
        for (const QString &n : names)
            list << QStringList{"probe", n};
        return list;
    };
    const QString lists = QStringLiteral("it is a list of other files, which are not opened.");
    QTest::addRow("an HLS playlist named .mp4 naming an absolute .ts")
        << "hls-absolute.mp4" << probeEach(reads) << 1 << lists << "";
    QTest::addRow("an HLS playlist naming ../secret/private.ts")
        << "hls-relative.mp4" << probeEach(reads) << 1 << lists << "";
    QTest::addRow("an HLS playlist naming the local listener")
        << "hls-http.mp4" << probeEach(reads) << 1 << lists << "";
    QTest::addRow("an ffconcat list naming the WAV beside it") << "concat.mp4" << probeEach(reads) << 1 << lists << "";
    QTest::addRow("a FIFO named .wav")
        << "fifo.wav" << probeEach(reads) << 1 << "The specified filename is invalid." << "";

    for (const char *rate : {"1073741824", "2147483647"})
        QTest::addRow("a WAV whose header says %s Hz", rate)
            << QStringLiteral("rate-%1.wav").arg(rate) << probeEach({"decode", "peaks", "export"}) << 1
            << QStringLiteral("Unsupported audio format: sample rate %1 Hz, channel count 1.").arg(rate) << "";
    for (const char *rate : {"1", "100"})
        QTest::addRow("a WAV at %s Hz exported with every effect on", rate)
            << QStringLiteral("rate-%1.wav").arg(rate)
            << QList<QStringList>{QStringList{"probe", "export"} + everyEffect()} << 1
            << QStringLiteral("Gustwane cannot process audio at %1 Hz.").arg(rate) << "";
    QTest::addRow("a WAV at 1 Hz exported without effects")
        << "rate-1.wav" << probeEach({"export"}) << 0 << "" << "";
    for (const char *rate : {"1", "100", "7999", "768001", "1073741824", "2147483647"})
        QTest::addRow("every unit at %s Hz", rate)
            << "" << QList<QStringList>{{"fx", rate}} << 1 << "the unit refused the format" << "";
    // The lowest and highest rates a unit takes: run without a refusal or an overflow.
    for (const char *rate : {"8000", "768000"})
        QTest::addRow("every unit at %s Hz, which it runs", rate)
            << "" << QList<QStringList>{{"fx", rate}} << 0 << "" << "";

    QTest::addRow("an M4A of one AAC frame, which decodes to nothing")
        << "one-frame.m4a" << probeEach({"export"}) << 1 << "Transcoding failed." << "";
    QTest::addRow("a float WAV with a 10 ms NaN burst, exported with every effect on")
        << "nan-burst.wav" << QList<QStringList>{QStringList{"probe", "export"} + everyEffect()} << 0 << ""
        << "finite, hole";
    QTest::addRow("a float WAV of 1e30 samples through the leveller")
        << "huge.wav" << QList<QStringList>{{"probe", "export", "--on", "Gainsteady"}} << 0 << "" << "finite";
    QTest::addRow("an MPEG-TS whose timestamps start at 36000 s, at 1 s")
        << "ts-36000.ts" << QList<QStringList>{{"probe", "frame", "1"}} << 0 << "" << "picture at 1";
}

void TestHostileMedia::craftedFile()
{
    QFETCH(QString, file);
    QFETCH(QList<QStringList>, commands);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, check);

    const QString path = file.isEmpty() ? QString() : QDir(media_).filePath(file);
    const QString out = root_.filePath(QStringLiteral("out-") + (file.isEmpty() ? QStringLiteral("x") : file));
    for (const QStringList &command : commands) {
        QList<QStringList> runs;
        if (command[0] == QLatin1String("fx")) {
            for (const QString &unit : kUnits)
                runs << QStringList{fx(), "--unit", unit, "--rate", command[1], "--channels", "1", "--raw"};
        } else if (command[1] == QLatin1String("export")) {
            runs << QStringList{probe(), "export", path, out} + command.mid(2);
        } else if (command[1] == QLatin1String("frame")) {
            runs << QStringList{probe(), "frame", path, command[2], out + QStringLiteral(".png")};
        } else if (command[1] == QLatin1String("peaks")) {
            runs << QStringList{probe(), "peaks", path, "0", "0", "100"};
        } else {
            runs << QStringList{probe(), command[1], path};
        }
        for (const QStringList &run : runs) {
            QByteArray err;
            const int got = TestMedia::run(run[0], run.mid(1), nullptr, &err, kCommandMs, QByteArray(4096, '\0'));
            const QString what = run.mid(1).join(QLatin1Char(' ')) + QStringLiteral(" -> ") + QString::number(got)
                                 + QLatin1Char('\n') + QString::fromUtf8(err);
            QVERIFY2(got == code, qPrintable(what));
            QVERIFY2(text.isEmpty() || err.contains(text.toUtf8()), qPrintable(what));
            // What the undefined-behaviour sanitizer reports (its builds only).
            QVERIFY2(!err.contains("runtime error:"), qPrintable(what));
        }
    }

    const QStringList read = touched();
    QVERIFY2(read.isEmpty(), qPrintable(read.join(' ')));
    QVERIFY(!listener_.waitForNewConnection(0) && !listener_.hasPendingConnections());

    if (check.startsWith(QLatin1String("finite"))) {
        const QVector<float> samples = ExportCheck::decodedFloats(out);
        QVERIFY(!samples.isEmpty());
        QCOMPARE(nonFinite(samples), 0);
        if (check.contains(QLatin1String("hole")))
            QVERIFY2(longestHole(samples) <= 480, qPrintable(QString::number(longestHole(samples))));
    } else if (check == QLatin1String("picture at 1")) {
        const QImage picture(out + QStringLiteral(".png"));
        const QImage reference = ffmpegPicture(path, 1.0);
        QVERIFY(!picture.isNull() && !reference.isNull());
        // The picture ffmpeg decodes from the start, and not the first one.
        QCOMPARE(picture.size(), reference.size());
        const double near = ImageCompare::psnr(picture, reference);
        const double far = ImageCompare::psnr(picture, ffmpegPicture(path, 0.0));
        QVERIFY2(near > 40.0 && far < 25.0, qPrintable(QStringLiteral("%1 %2").arg(near).arg(far)));
    }
}

QTEST_GUILESS_MAIN(TestHostileMedia)
#include "tst_hostilemedia.moc"

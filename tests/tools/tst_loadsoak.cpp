// ctest: LIBS Qt5::Multimedia
// ctest: PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE
// Twelve runs side by side (and more than the machine has cores) give what one
// run alone gives, to the byte: an export, and the harness without a player, wait for
// every unit's threads however loaded the machine is, and nothing in the output depends
// on time. The harness's standard output holds exactly the audio. Runs alone: the load
// it makes is its own, and would only slow the other tests' processes.
#include "common/childprocess.h"
#include "common/exportcheck.h"
#include "common/floataudio.h"
#include "common/testmedia.h"

#include <QFile>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Twelve, and more than the machine has cores.
int sideBySide()
{
    return std::max(12, QThread::idealThreadCount() + 2);
}

QString harness()
{
    return qEnvironmentVariable("MIRELUNE_BUILD_DIR") + QStringLiteral("/tools/mirelune-fx/mirelune-fx");
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs `count` copies of `program` at once, copy i reading standard input from `input`
// (when given) and writing standard output to outputs(i), standard error to
// outputs(i) + ".err". Files, not pipes: a pipe that nobody drains would hold a copy
// back until the one before it has finished. True when every copy exited with 0.
bool runSideBySide(int count, const QString &program, const std::function<QStringList(int)> &args,
                   const QString &input, const std::function<QString(int)> &outputs)
{
    std::vector<std::unique_ptr<ChildProcess>> runs;
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<ChildProcess>();
        if (!input.isEmpty())
            p->setStandardInputFile(input);
        p->setStandardOutputFile(outputs(i));
        p->setStandardErrorFile(outputs(i) + QStringLiteral(".err"));
        p->start(program, args(i));
        runs.push_back(std::move(p));
    }
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        ChildProcess &p = *runs[size_t(i)];
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit
            || p.exitCode() != 0) {
            qWarning().noquote() << program << args(i).join(' ') << "failed:"
                                 << readFile(outputs(i) + QStringLiteral(".err"));
            ok = false;
        }
    }
    return ok;
}

} // namespace

class TestLoadSoak : public QObject
{
    Q_OBJECT

private slots:
    void harnessRunsAgreeUnderLoad_data();
    void harnessRunsAgreeUnderLoad();
    void exportsAgreeUnderLoad();
};

void TestLoadSoak::harnessRunsAgreeUnderLoad_data()
{
    QTest::addColumn<QString>("unit");
    QTest::addRow("wind") << "Gustwane";
    QTest::addRow("pops") << "Plosivex";
    QTest::addRow("rustle") << "Clothmute";
    QTest::addRow("neural echo") << "ReverbaneAI";
    QTest::addRow("leveller") << "Gainsteady";
}

void TestLoadSoak::harnessRunsAgreeUnderLoad()
{
    QFETCH(QString, unit);
    // Half a second of 44.1 kHz noise, the unit on at its default strength, through the
    // effect node (the output comes from the unit's blocks whatever latency the load made
    // it measure).
    const int rate = 44100, channels = 1, frames = rate / 2;
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.f32"));
    {
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray noise = FloatAudio::noise(frames, channels, 9);
        float *x = reinterpret_cast<float *>(noise.data());
        for (int i = 0; i < frames * channels; ++i)
            x[i] *= 0.3f;
        f.write(noise);
    }
    const QStringList args{"--unit", unit, "--rate", QString::number(rate), "--channels",
                           QString::number(channels), "--param", "0=1"};
    auto alone = [&](int) { return dir.filePath(QStringLiteral("alone.f32")); };
    auto loaded = [&](int i) { return dir.filePath(QStringLiteral("loaded-%1.f32").arg(i)); };
    QVERIFY(runSideBySide(1, harness(), [&](int) { return args; }, input, alone));
    const QByteArray reference = readFile(alone(0));
    QCOMPARE(reference.size(), frames * channels * 4);
    QVERIFY(runSideBySide(sideBySide(), harness(), [&](int) { return args; }, input, loaded));
    for (int i = 0; i < sideBySide(); ++i) {
        const QByteArray out = readFile(loaded(i));
        QCOMPARE(out.size(), reference.size());
        QVERIFY2(out == reference, qPrintable(QStringLiteral("run %1 differs").arg(i)));
    }
}

void TestLoadSoak::exportsAgreeUnderLoad()
{
    // The application's export graph (player in the loop, playback off) with the wind,
    // pop, rustle and levelling effects on.
    const QString in = TestMedia::ffmpeg(QStringLiteral("noise-44100-1-s16-0.5s.wav"),
                                         {"-f", "lavfi", "-i", "anoisesrc=r=44100:a=0.3:seed=12",
                                          "-t", "0.5", "-c:a", "pcm_s16le"});
    QVERIFY(!in.isEmpty());
    QTemporaryDir dir;
    auto args = [&](int i) {
        return QStringList{"export", in, dir.filePath(QStringLiteral("out-%1.wav").arg(i)),
                           "--on", "Gustwane", "--on", "Plosivex", "--on", "Clothmute",
                           "--on", "Gainsteady"};
    };
    auto log = [&](int i) { return dir.filePath(QStringLiteral("export-%1.log").arg(i)); };
    QVERIFY(runSideBySide(1, ExportCheck::probe(), args, QString(), log));
    const QByteArray reference = ExportCheck::decoded(dir.filePath(QStringLiteral("out-0.wav")));
    QCOMPARE(reference.size(), ExportCheck::decoded(in).size());
    QVERIFY(runSideBySide(sideBySide(), ExportCheck::probe(),
                          [&](int i) { return args(i + 1); }, QString(),
                          [&](int i) { return log(i + 1); }));
    const QByteArray md5 = ExportCheck::md5(reference);
    for (int i = 1; i <= sideBySide(); ++i) {
        const QByteArray pcm = ExportCheck::decoded(dir.filePath(QStringLiteral("out-%1.wav").arg(i)));
        QCOMPARE(pcm.size(), reference.size());
        QCOMPARE(ExportCheck::md5(pcm), md5);
    }
}

QTEST_GUILESS_MAIN(TestLoadSoak)
#include "tst_loadsoak.moc"

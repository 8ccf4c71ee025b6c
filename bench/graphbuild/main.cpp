// How long the main thread waits for the preview graph (player, gain, seven effect
// nodes) of a freshly opened file, for its first seek and its first stop once paused (as
// an import leaves it, while the neural units still time their networks), and when the
// latency of every unit is known:
//   bench-graphbuild [FILE]
// Three builds in one process (the application builds at import and again after each
// export), each followed by the latency total that switching units on asks for. Wall
// time in ms; needs a sound server for the graph's player.

#include "engine/audioprocessor.h"
#include "engine/filteraudiounit.h"
#include "effects/aubase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QTextStream out(stdout);
    QTemporaryDir dir;
    QString in = argc > 1 ? QString::fromLocal8Bit(argv[1]) : dir.filePath(QStringLiteral("in.wav"));
    if (argc <= 1
        && QProcess::execute(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                                        "sine=440:sample_rate=48000:duration=5", "-ac", "2", in})
               != 0) {
        out << "ffmpeg failed" << Qt::endl;
        return 1;
    }
    for (int round = 1; round <= 3; ++round) {
        AudioProcessor p;
        if (!p.openSource(in, true, false)) {
            out << p.lastError() << Qt::endl;
            return 1;
        }
        QElapsedTimer t;
        t.start();
        if (!p.buildGraph(true, false, false, true)) {
            out << p.lastError() << Qt::endl;
            return 1;
        }
        const qint64 build = t.restart();
        if (!p.pause()) {
            out << p.lastError() << Qt::endl;
            return 1;
        }
        t.restart();
        p.seek(1.0);
        const qint64 seek = t.restart();
        p.stop();
        const qint64 stop = t.restart();
        double total = 0;
        for (FilterAudioUnit *node : p.units())
            total += node->latency();
        const qint64 latency = t.elapsed();
        out << "build " << round << ": graph " << build << " ms, first seek " << seek << " ms, first stop "
            << stop << " ms, then every unit's latency (" << total << " s in all) " << latency << " ms"
            << Qt::endl;
    }
    return 0;
}

/*
 * Builds the speech fixtures through cached command-line tools and compares the energy of two
 * signals over regions picked from the dry speech. decode turns each fixture into mono 44.1 kHz
 * floats with ffmpeg, so the 22.05 kHz dry file and the reverberant file share one sample grid.
 * measure then sums squared samples over the gaps and onsets it finds in the dry signal.
 */
#include "common/reverbspeech.h"

#include "common/testmedia.h"

#include <algorithm>
#include <cmath>

namespace ReverbSpeech {

namespace {

std::vector<float> decode(const QString &path)
{
    QByteArray pcm;
    if (path.isEmpty()
        || TestMedia::run("ffmpeg", {"-v", "error", "-i", path, "-f", "f32le", "-ac", "1", "-ar",
                                     "44100", "-"}, &pcm) != 0)
        return {};
    // Any bytes past the last whole float are dropped by the integer division.
    const float *p = reinterpret_cast<const float *>(pcm.constData());
    return std::vector<float>(p, p + pcm.size() / int(sizeof(float)));
}

double energy(const std::vector<float> &v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to && i < v.size(); ++i)
        sum += double(v[i]) * v[i];
    return sum;
}

} // namespace

bool make(std::vector<float> *direct, std::vector<float> *reverberant)
{
    const QString dry = TestMedia::make("speech-words-22050-1.wav", "espeak-ng",
        {"-g", "25", "-s", "140", "-w", "{out}",
         "The quick brown fox jumps over the lazy dog. Seven silver swans sing softly."});
    if (dry.isEmpty())
        return false;
    const QString wet = TestMedia::make("speech-words-reverb50-44100-1.wav", "sox",
        {dry, "-r", "44100", "{out}", "reverb", "50", "50", "100", "100", "0", "0"});
    *direct = decode(dry);
    *reverberant = decode(wet);
    // Succeeds only with more than one second (44100 samples) of dry speech and a reverberant
    // signal at least as long.
    return direct->size() > 44100 && reverberant->size() >= direct->size();
}

Effect measure(const std::vector<float> &direct, const std::vector<float> &in,
               const std::vector<float> &out, int delay)
{
    const int frame = 441;
    const int frames = int(direct.size()) / frame;
    std::vector<double> e(frames);
    double loudest = 0.0;
    for (int f = 0; f < frames; ++f) {
        e[f] = energy(direct, size_t(f) * frame, size_t(f + 1) * frame);
        loudest = std::max(loudest, e[f]);
    }
    // The silence threshold is 1e-5 of the loudest frame's energy, which is -50 dB.
    const double silent = loudest * 1e-5;
    double gapIn = 0.0, gapOut = 0.0, onsetIn = 0.0, onsetOut = 0.0;
    Effect effect;
    for (int f = 0; f < frames;) {
        if (e[f] >= silent) {
            ++f;
            continue;
        }
        int end = f;
        while (end < frames && e[end] < silent)
            ++end;
        // A counted gap needs 8 frames (80 ms), must not start at frame 0, and needs 3 frames
        // after it for the onset window. For example, silent frames 100..129 give a gap of samples
        // 44982..57330 and an onset of 57330..58653.
        if (end - f >= 8 && f > 0 && end + 3 <= frames) {
            ++effect.gaps;
            const size_t a = size_t(f + 2) * frame, b = size_t(end) * frame, c = b + 3 * frame;
            gapIn += energy(in, a, b);
            gapOut += energy(out, a + delay, b + delay);
            onsetIn += energy(in, b, c);
            onsetOut += energy(out, b + delay, c + delay);
        }
        f = end;
    }
    effect.gapDb = 10.0 * std::log10(gapOut / gapIn);
    effect.onsetDb = 10.0 * std::log10(onsetOut / onsetIn);
    return effect;
}

} // namespace ReverbSpeech

#include "effects/cdspresampler.h"

#include <soxr.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>

CDSPResampler::CDSPResampler(double srcRate, double dstRate, int maxInLen,
                             double transitionBandPercent, double stopBandDb)
    : srcRate_(srcRate), dstRate_(dstRate), maxInLen_(maxInLen)
{
    if (srcRate_ == dstRate_)
        return;
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
    // libsoxr tops out at 33 bits (about 199 dB); ask for as much of the attenuation as it gives.
    quality.precision = std::min(33.0, stopBandDb / (20.0 * std::log10(2.0)));
    quality.passband_end = 1.0 - transitionBandPercent / 100.0;
    quality.stopband_begin = 1.0;
    // The default roll-off lets the pass band sag by up to 0.01 dB towards its edge.
    quality.flags |= SOXR_ROLLOFF_NONE;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // One thread: the caller is already a worker and the blocks are short.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t err = nullptr;
    soxr_ = soxr_create(srcRate_, dstRate_, 1, &err, &io, &quality, &runtime);
    if (err) {
        error_ = err;
        soxr_delete(soxr_);
        soxr_ = nullptr;
    }
}

CDSPResampler::~CDSPResampler()
{
    soxr_delete(soxr_);
}

int CDSPResampler::oneshot(const float *in, int inLen, float *out, int outLen)
{
    Q_ASSERT(inLen <= maxInLen_);
    if (outLen <= 0)
        return std::max(outLen, 0);
    size_t made = 0;
    if (srcRate_ == dstRate_) {
        made = size_t(std::clamp(inLen, 0, outLen));
        std::copy(in, in + made, out);
    } else if (soxr_) {
        // Forgets the previous block's samples (libsoxr rebuilds its stages on clearing).
        soxr_clear(soxr_);
        size_t used = 0;
        const size_t length = size_t(std::max(inLen, 0));
        while (made < size_t(outLen)) {
            const bool flushing = used >= length;
            size_t idone = 0, odone = 0;
            soxr_process(soxr_, flushing ? nullptr : in + used, flushing ? 0 : length - used,
                         &idone, out + made, size_t(outLen) - made, &odone);
            used += idone;
            made += odone;
            if (odone == 0 && (flushing || idone == 0))
                break;
        }
    }
    std::fill(out + made, out + outLen, 0.0f);
    return outLen;
}

/*
 * Reads and writes the FTZ and DAZ bits of the SSE control register where the build targets SSE;
 * otherwise it reports 0 and changes nothing. parallelForInCallersMode reads the caller's bits
 * once and reapplies them inside each task.
 */
#include "effects/floatmode.h"

#include "effects/parallelfor.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define MIRELUNE_HAVE_MXCSR 1
#endif

namespace FloatMode {

namespace {

#ifdef MIRELUNE_HAVE_MXCSR
constexpr unsigned kFtz = 0x8000; // MXCSR bit 15
constexpr unsigned kDaz = 0x0040; // MXCSR bit 6
#else
constexpr unsigned kFtz = 0;
constexpr unsigned kDaz = 0;
#endif

} // namespace

unsigned current()
{
#ifdef MIRELUNE_HAVE_MXCSR
    return _mm_getcsr() & (kFtz | kDaz);
#else
    return 0;
#endif
}

void set(unsigned mode)
{
#ifdef MIRELUNE_HAVE_MXCSR
    // Only the two bits change; the rounding mode and exception masks keep their values.
    _mm_setcsr((_mm_getcsr() & ~(kFtz | kDaz)) | (mode & (kFtz | kDaz)));
#else
    (void)mode;
#endif
}

unsigned flushing()
{
    return kFtz | kDaz;
}

bool isSupported()
{
    return flushing() != 0;
}

} // namespace FloatMode

void parallelForInCallersMode(int first, int last, const std::function<void(int)> &body)
{
    const unsigned mode = FloatMode::current();
    parallelFor(first, last, [&body, mode](int i) {
        const ScopedFloatMode keep(mode);
        body(i);
    });
}

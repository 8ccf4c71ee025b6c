/*
 * Wraps FFTW single-precision plans. The allocator obtains memory from fftwf_malloc so every
 * buffer has FFTW's alignment. The constructor plans on temporary buffers under the shared planner
 * lock. forward and inverse then run those plans on the caller's arrays through FFTW's new-array
 * execute functions, which take no lock.
 */
#include "effects/realfft.h"

#include <fftw3.h>

#include <mutex>

namespace {

std::mutex &plannerMutex()
{
    static std::mutex m;
    return m;
}

fftwf_complex *complexView(float *p) { return reinterpret_cast<fftwf_complex *>(p); }

} // namespace

template<typename T>
T *FftAllocator<T>::allocate(std::size_t n)
{
    void *p = fftwf_malloc(n * sizeof(T));
    // fftwf_malloc signals failure with null; it is turned into bad_alloc, as a standard allocator
    // must do.
    if (!p)
        throw std::bad_alloc();
    return static_cast<T *>(p);
}

template<typename T>
void FftAllocator<T>::deallocate(T *p, std::size_t) noexcept
{
    fftwf_free(p);
}

// The definitions live in this file, so only the float instantiation exists for other files to
// link against.
template struct FftAllocator<float>;

RealFft::RealFft(int size)
    : size_(size)
{
    // These arrays only give the planner aligned addresses of the right sizes. size + 2 floats
    // hold the N/2 + 1 complex bins.
    FftBuffer samples(size);
    FftBuffer spectrum(size + 2);
    std::lock_guard<std::mutex> lock(plannerMutex());
    // Estimated plans: measuring would cost a good part of a second per size.
    forward_ = fftwf_plan_dft_r2c_1d(size, samples.data(), complexView(spectrum.data()),
                                     FFTW_ESTIMATE);
    // FFTW_DESTROY_INPUT lets the c2r transform overwrite the spectrum, which is why inverse()
    // clobbers its input.
    inverse_ = fftwf_plan_dft_c2r_1d(size, complexView(spectrum.data()), samples.data(),
                                     FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
}

RealFft::~RealFft()
{
    // Destroying a plan also touches planner state, so it takes the same lock as creation.
    std::lock_guard<std::mutex> lock(plannerMutex());
    fftwf_destroy_plan(forward_);
    fftwf_destroy_plan(inverse_);
}

void RealFft::forward(const float *in, float *spectrum) const
{
    // The new-array interface does not write the input of an out-of-place r2c transform.
    fftwf_execute_dft_r2c(forward_, const_cast<float *>(in), complexView(spectrum));
}

void RealFft::inverse(float *spectrum, float *out) const
{
    fftwf_execute_dft_c2r(inverse_, complexView(spectrum), out);
}

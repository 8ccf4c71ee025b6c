#pragma once

#include <cstddef>
#include <new>
#include <vector>

struct fftwf_plan_s;

// Float storage aligned for the SIMD paths of the transforms below. Every array handed to
// RealFft must come from here: the plans are made for this alignment.
template<typename T>
struct FftAllocator
{
    using value_type = T;
    FftAllocator() = default;
    template<typename U>
    FftAllocator(const FftAllocator<U> &) {}
    T *allocate(std::size_t n);
    void deallocate(T *p, std::size_t) noexcept;
    template<typename U>
    bool operator==(const FftAllocator<U> &) const { return true; }
    template<typename U>
    bool operator!=(const FftAllocator<U> &) const { return false; }
};
using FftBuffer = std::vector<float, FftAllocator<float>>;

// Unscaled real DFT of a fixed even size N (FFTW plans). The spectrum holds the N / 2 + 1
// bins 0..N/2 as (real, imaginary) pairs, N + 2 floats.
//
// Threads: construction and destruction take a process-wide lock (the planner is not
// thread-safe); forward() and inverse() may run on any number of threads at once, each
// with its own arrays.
class RealFft
{
public:
    explicit RealFft(int size);
    ~RealFft();

    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

    int size() const { return size_; }

    // size() samples -> size() + 2 floats.
    void forward(const float *in, float *spectrum) const;
    // size() + 2 floats -> size() samples, scaled by size(). Overwrites `spectrum`.
    void inverse(float *spectrum, float *out) const;

private:
    int size_;
    fftwf_plan_s *forward_;
    fftwf_plan_s *inverse_;
};

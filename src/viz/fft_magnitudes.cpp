/*
 * Computes bin magnitudes by copying a block into FFTW's own input buffer, running a cached plan
 * and taking the length of each complex output. A plan is bound to its length and buffers, so a
 * new block length rebuilds all three together. Failure during that rebuild releases everything
 * and throws, leaving the object ready for another attempt.
 */
#include "viz/fft_magnitudes.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace zarvo {

MagnitudeSpectrum::~MagnitudeSpectrum() {
    release();
}

void MagnitudeSpectrum::release() {
    if (plan_) fftw_destroy_plan(static_cast<fftw_plan>(plan_));
    fftw_free(input_);
    fftw_free(output_);
    plan_ = nullptr;
    input_ = nullptr;
    output_ = nullptr;
    n_ = 0;
}

void MagnitudeSpectrum::prepare(std::size_t n) {
    if (n == n_ && plan_) return;
    release();
    input_ = fftw_alloc_real(n);
    // A real block's upper bins mirror the lower ones as conjugates, so 512 samples need only 257.
    output_ = fftw_alloc_complex(n / 2 + 1);
    if (!input_ || !output_) {
        release();
        throw std::bad_alloc();
    }
    // Estimate, not measure: planning must not stall a display tick.
    plan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n), input_, static_cast<fftw_complex*>(output_),
                                 FFTW_ESTIMATE);
    if (!plan_) {
        release();
        throw std::bad_alloc();
    }
    n_ = n;
}

const std::vector<double>& MagnitudeSpectrum::compute(std::span<const double> samples) {
    magnitudes_.clear();
    if (samples.empty()) return magnitudes_;
    prepare(samples.size());
    std::copy(samples.begin(), samples.end(), input_);
    fftw_execute(static_cast<fftw_plan>(plan_));
    const auto* out = static_cast<const fftw_complex*>(output_);
    const std::size_t bins = n_ / 2 + 1;
    magnitudes_.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) magnitudes_[k] = std::hypot(out[k][0], out[k][1]);
    return magnitudes_;
}

}  // namespace zarvo

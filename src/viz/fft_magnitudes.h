// Magnitudes of the discrete Fourier transform of a real block, without a window, through FFTW.
// Keeps its plan and buffers for the last block length, so the master scope's 512-sample blocks
// cost one transform each. One thread only (FFTW's planner is not thread-safe).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zarvo {

class MagnitudeSpectrum {
  public:
    MagnitudeSpectrum() = default;
    ~MagnitudeSpectrum();
    MagnitudeSpectrum(const MagnitudeSpectrum&) = delete;
    MagnitudeSpectrum& operator=(const MagnitudeSpectrum&) = delete;

    // n div 2 + 1 magnitudes for n samples, the constant bin first; empty for an empty block.
    const std::vector<double>& compute(std::span<const double> samples);

  private:
    void prepare(std::size_t n);
    void release();

    std::size_t n_ = 0;
    double* input_ = nullptr;
    void* output_ = nullptr;  // fftw_complex[n / 2 + 1]
    void* plan_ = nullptr;    // fftw_plan
    std::vector<double> magnitudes_;
};

}  // namespace zarvo

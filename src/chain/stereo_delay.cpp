#include "chain/stereo_delay.h"

namespace zarvo {

StereoDelay::StereoDelay(int sample_rate, double max_delay_s)
    : sample_rate(sample_rate),
      max_len(static_cast<int>(sample_rate * max_delay_s)),
      buffer(static_cast<std::size_t>(max_len) * 2, 0.0f),
      current_delays{400.0 / 1000.0 * sample_rate, 500.0 / 1000.0 * sample_rate} {}
void StereoDelay::process(float*, int, double, double) {}
int apply_tape_delay_stereo_jit(float*, int, float*, int, int write_idx, double*, const double*,
                                double, double, double, bool) {
    return write_idx;
}

}  // namespace zarvo

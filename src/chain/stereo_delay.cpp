#include "chain/stereo_delay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zarvo {

namespace {

// max(lower, min(x, upper)) in this argument order: a NaN x ends at the lower bound.
double clamp_lower_on_nan(double x, double lower, double upper) {
    return std::max(lower, std::min(x, upper));
}

constexpr double kMinTimeFactor = 0.1;
constexpr double kMaxTimeFactor = 4.0;
constexpr double kBypassLevel = 0.001;  // mix and feedback at or below this switch the delay off

// Read position folded into [0, length). The usual case is one turn; a far-out position (a huge
// delay time) folds in one step instead of looping, and a NaN reads frame 0.
double wrap_position(double p, double length) {
    if (p < 0.0) {
        p += length;
    } else if (p >= length) {
        p -= length;
    }
    if (p < 0.0 || p >= length) {
        p = std::fmod(p, length);
        if (p < 0.0) p += length;
    }
    return (p >= 0.0 && p < length) ? p : 0.0;
}

// Keeps one feedback contribution within ±1. A NaN (read next to a non-finite sample that got
// into the buffer) is dropped rather than sent round again as a full-scale echo.
double clamp_feedback(double fb) {
    if (std::isnan(fb)) return 0.0;
    return std::max(-1.0, std::min(fb, 1.0));
}

double read_interpolated(const float* buffer, int length, int channel, double position) {
    const int i0 = static_cast<int>(position);
    const int i1 = (i0 + 1 >= length) ? 0 : i0 + 1;
    const double fr = position - i0;
    return static_cast<double>(buffer[2 * i0 + channel]) * (1.0 - fr) +
           static_cast<double>(buffer[2 * i1 + channel]) * fr;
}

}  // namespace

StereoDelay::StereoDelay(int sample_rate_, double max_delay_s)
    : sample_rate(sample_rate_),
      max_len(static_cast<int>(sample_rate_ * max_delay_s)),
      buffer(static_cast<std::size_t>(std::max(max_len, 0)) * 2, 0.0f),
      current_delays{400.0 / 1000.0 * sample_rate_, 500.0 / 1000.0 * sample_rate_} {}

void StereoDelay::process(float* samples, int num_frames, double lfo_time1_mod,
                          double lfo_time2_mod) {
    if (mix <= kBypassLevel && feedback <= kBypassLevel) {
        current_delays[0] = time1_ms / 1000.0 * sample_rate;
        current_delays[1] = time2_ms / 1000.0 * sample_rate;
        return;
    }
    double goals[2];
    targets(lfo_time1_mod, lfo_time2_mod, goals);
    const int first = write_idx;
    write_idx = apply_tape_delay_stereo_jit(samples, num_frames, buffer.data(), max_len, write_idx,
                                            current_delays, goals, feedback, mix, alpha, ping_pong);
    // What this block wrote: silence counts toward a silent buffer, anything else starts over.
    bool wrote_silence = true;
    if (max_len > 0) {
        int w = first % max_len;
        if (w < 0) w += max_len;
        for (int i = 0; i < std::min(num_frames, max_len); ++i) {
            wrote_silence = wrote_silence && buffer[2 * static_cast<std::size_t>(w)] == 0.0f &&
                            buffer[2 * static_cast<std::size_t>(w) + 1] == 0.0f;
            if (++w == max_len) w = 0;
        }
    }
    silent_frames = wrote_silence ? std::min(max_len, silent_frames + num_frames) : 0;
}

void StereoDelay::targets(double lfo_time1_mod, double lfo_time2_mod, double* out) const {
    const double m1 = clamp_lower_on_nan(1.0 + 0.5 * lfo_time1_mod, kMinTimeFactor, kMaxTimeFactor);
    const double m2 = clamp_lower_on_nan(1.0 + 0.5 * lfo_time2_mod, kMinTimeFactor, kMaxTimeFactor);
    const double longest = static_cast<double>(max_len) - 10.0;
    out[0] = clamp_lower_on_nan(time1_ms / 1000.0 * sample_rate * m1, 1.0, longest);
    out[1] = clamp_lower_on_nan(time2_ms / 1000.0 * sample_rate * m2, 1.0, longest);
}

void StereoDelay::pass_silence(int num_frames) {
    if (mix <= kBypassLevel && feedback <= kBypassLevel) return;  // off: nothing moves
    if (max_len <= 0) return;
    int w = write_idx % max_len;
    if (w < 0) w += max_len;
    write_idx = static_cast<int>((static_cast<long long>(w) + num_frames) % max_len);
}

bool StereoDelay::at_rest(double lfo_time1_mod, double lfo_time2_mod) const {
    if (!std::isfinite(mix) || !std::isfinite(feedback) || !std::isfinite(alpha)) return false;
    if (mix <= kBypassLevel && feedback <= kBypassLevel) {
        // Off: a block only sets the times, which must already be set.
        return current_delays[0] == time1_ms / 1000.0 * sample_rate &&
               current_delays[1] == time2_ms / 1000.0 * sample_rate;
    }
    if (silent_frames < max_len) return false;
    double goals[2];
    targets(lfo_time1_mod, lfo_time2_mod, goals);
    for (int c = 0; c < 2; ++c) {
        // One more step of the glide would leave the time where it is.
        if (current_delays[c] * (1.0 - alpha) + goals[c] * alpha != current_delays[c]) return false;
    }
    return true;
}

int apply_tape_delay_stereo_jit(float* samples, int num_frames, float* buffer, int buffer_frames,
                                int write_idx, double* current, const double* target,
                                double feedback, double mix, double alpha, bool ping_pong) {
    if (buffer_frames <= 0) return write_idx;  // no memory to delay with: pass through
    const int length = buffer_frames;
    const double length_d = length;
    int w = write_idx % length;
    if (w < 0) w += length;

    const double t0 = target[0];
    const double t1 = target[1];
    double c0 = current[0];
    double c1 = current[1];
    // A non-finite delay (a NaN time stored while bypassed) would never glide back: restart it
    // at its target.
    if (!std::isfinite(c0)) c0 = t0;
    if (!std::isfinite(c1)) c1 = t1;

    const double dry_gain = 1.0 - mix;
    const double wet_gain = mix;
    for (int i = 0; i < num_frames; ++i) {
        c0 = c0 * (1.0 - alpha) + t0 * alpha;
        c1 = c1 * (1.0 - alpha) + t1 * alpha;
        const double wet_l = read_interpolated(buffer, length, 0, wrap_position(w - c0, length_d));
        const double wet_r = read_interpolated(buffer, length, 1, wrap_position(w - c1, length_d));

        const double dry_l = samples[2 * i];
        const double dry_r = samples[2 * i + 1];
        samples[2 * i] = static_cast<float>(dry_l * dry_gain + wet_l * wet_gain);
        samples[2 * i + 1] = static_cast<float>(dry_r * dry_gain + wet_r * wet_gain);

        double fb_l = ping_pong ? wet_r * feedback : wet_l * feedback;
        double fb_r = ping_pong ? wet_l * feedback : wet_r * feedback;
        fb_l = clamp_feedback(fb_l);
        fb_r = clamp_feedback(fb_r);
        buffer[2 * w] = static_cast<float>(dry_l + fb_l);
        buffer[2 * w + 1] = static_cast<float>(dry_r + fb_r);

        if (++w == length) w = 0;
    }
    current[0] = c0;
    current[1] = c1;
    return w;
}

}  // namespace zarvo

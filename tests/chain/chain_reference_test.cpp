// Independent check of the master-chain effects: each effect is written again below, literally
// and as plainly as possible from its rules (loops as stated, clamps with their stated operand
// order, no shared helpers with the real code), and run beside the real class on the same
// deterministic signal, block after block, with its state carried across blocks. Outputs and
// every carried state must agree to within one unit in the last place.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "chain/compressor.h"
#include "chain/dj_filter.h"
#include "chain/soft_clip.h"
#include "chain/stereo_delay.h"

namespace zarvo {
namespace {

constexpr int kRate = 44100;
constexpr int kFrames = 256;  // frames per block
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------------------------
// The literal rules

// min returns its first operand unless the second is smaller; max returns its first operand
// unless the second is larger. Spelled out so the NaN landing place follows from the operand
// order alone.
double lit_min(double a, double b) {
    // A comparison with NaN is false, so the first operand comes back: lit_min(22000.0, NaN) is
    // 22000, while lit_min(NaN, 4.0) stays NaN. Swapping the operands at a call therefore changes
    // the result for NaN input.
    return b < a ? b : a;
}
double lit_max(double a, double b) {
    return b > a ? b : a;
}
bool non_finite(double v) {
    return std::isnan(v) || std::isinf(v);
}

// Each channel owns 16 floats, four per stage: band and low of the low-pass section, then band and
// low of the high-pass section. The starting cutoffs, 20000 and 10 Hz, differ from what
// set_param(0.0) gives (22000 and 20), so a filter whose knob was never touched is a case of its
// own.
struct RefFilter {
    int sample_rate = kRate;
    double cutoff_lpf = 20000.0, cutoff_hpf = 10.0, q = 0.707;
    int order = 1;
    float state[2][16] = {};

    // Negative values move the low-pass cutoff and park the high-pass at 10 Hz; zero and above
    // move the high-pass and park the low-pass at 22000. For example, -0.5 gives 20 × 1000^0.5,
    // about 632 Hz, and -1.0 gives 20 Hz. NaN fails the test and takes the second branch.
    void set_param(double value) {
        if (value < 0.0) {
            cutoff_lpf = 20.0 * std::pow(1000.0, 1.0 + value);
            cutoff_hpf = 10.0;
        } else {
            cutoff_hpf = 20.0 * std::pow(1000.0, value);
            cutoff_lpf = 22000.0;
        }
        // The constant comes first in both calls, so a NaN cutoff turns into 22000 rather than
        // surviving. A knob of 1.3 asks for about 159000 Hz and is cut to 22000; -1.7 asks for
        // about 0.16 Hz and is raised to 20.
        cutoff_lpf = lit_max(20.0, lit_min(22000.0, cutoff_lpf));
        cutoff_hpf = lit_max(10.0, lit_min(22000.0, cutoff_hpf));
    }
    void set_q(double v) { q = lit_max(0.5, lit_min(25.0, v)); }
    void set_order(double v) {
        // Clamping happens before the cast because converting NaN or an out-of-range double to int
        // is undefined. 2.9 becomes 2, -3.7 becomes 1, 9 becomes 4, and NaN becomes 4 through the
        // inner lit_min.
        order = static_cast<int>(lit_max(1.0, lit_min(4.0, std::trunc(v))));
    }

    // The block is interleaved stereo, changed in place. Modulation is applied to local copies, so
    // cutoff_lpf, cutoff_hpf and q keep their knob values and only state carries over to the next
    // block.
    void process(float* block, int frames, double mod_filter, double mod_res) {
        // One unit of modulation is five octaves, a factor of 32: about 632 Hz with mod_filter 1.0
        // becomes about 20239 Hz. A NaN modulation gives 22000 here and in the high-pass line
        // below.
        const double lp =
            lit_max(20.0, lit_min(22000.0, cutoff_lpf * std::pow(2.0, 5.0 * mod_filter)));
        const double hp =
            lit_max(10.0, lit_min(22000.0, cutoff_hpf * std::pow(2.0, 5.0 * mod_filter)));
        // Ten units of Q per unit of modulation: 0.707 with 2.5 asks for 25.707 and is held at 25,
        // and 25 with -1.0 drops to 15.
        const double q_eff = lit_max(0.5, lit_min(25.0, q + 10.0 * mod_res));
        // The coefficient reaches 1 when the cutoff is a sixth of the sample rate, 7350 Hz at
        // 44100. The cap on the next line therefore makes all higher cutoffs behave alike.
        double f_lp = 2.0 * std::sin(std::numbers::pi * lp / sample_rate);
        if (f_lp > 1.0) f_lp = 1.0;
        double f_hp = 2.0 * std::sin(std::numbers::pi * hp / sample_rate);
        if (f_hp > 1.0) f_hp = 1.0;
        // The Q clamp above keeps this divisor at 0.5 or more, so the damping stays between 0.04
        // (Q 25) and 2 (Q 0.5).
        const double d = 1.0 / q_eff;
        for (int i = 0; i < frames; ++i) {
            for (int ch = 0; ch < 2; ++ch) {
                float* st = state[ch];
                double x = block[2 * i + ch];
                // Only the first order stages run. The memory of the stages above is left alone,
                // so raising the order later resumes them from old values instead of from zero.
                for (int s = 0; s < order; ++s) {
                    // The memory is float while the arithmetic is double, so each sample rounds
                    // the state once on storing. Keeping doubles here would drift away from the
                    // class over the blocks.
                    const double b = st[4 * s], l = st[4 * s + 1];
                    double low = l + f_lp * b;
                    const double high = x - low - d * b;
                    // The order of the three updates matters: low uses the old band, high uses the
                    // new low, and the new band uses that high. The tanh holds band within ±1, so
                    // high resonance saturates instead of growing without limit.
                    double band = std::tanh(f_lp * high + b);
                    // Both values are cleared together. A NaN sample reaches band through high and
                    // triggers this, but an infinite sample does not: tanh of infinity is ±1, and
                    // low was computed from the old memory alone.
                    if (non_finite(band) || non_finite(low)) band = low = 0.0;
                    st[4 * s] = static_cast<float>(band);
                    st[4 * s + 1] = static_cast<float>(low);

                    const double b2 = st[4 * s + 2], l2 = st[4 * s + 3];
                    double low2 = l2 + f_hp * b2;
                    // The second section is fed the low output of the first, after any reset.
                    // Hence a NaN input sample does not travel on into high2.
                    const double high2 = low - low2 - d * b2;
                    double band2 = std::tanh(f_hp * high2 + b2);
                    if (non_finite(band2) || non_finite(low2)) band2 = low2 = 0.0;
                    st[4 * s + 2] = static_cast<float>(band2);
                    st[4 * s + 3] = static_cast<float>(low2);
                    // The high-pass output is the input of the next stage, and after the last
                    // stage it becomes the output sample.
                    x = high2;
                }
                block[2 * i + ch] = static_cast<float>(x);
            }
        }
    }
};

// write_idx stays in 0 to max_len - 1 and names the next frame to be overwritten. The channels
// live in separate vectors here, whereas the class under test keeps them interleaved; the test
// interleaves these before comparing.
struct RefDelay {
    int sample_rate;
    int max_len;
    std::vector<float> left, right;  // the buffer's two columns
    int write_idx = 0;
    double time1_ms = 400.0, time2_ms = 500.0, feedback = 0.3, mix = 0.0;
    bool ping_pong = false;
    // These are 400 and 500 ms in frames at 44100 Hz: 0.4 × 44100 = 17640 and 0.5 × 44100 = 22050.
    double current[2] = {17640.0, 22050.0};
    double alpha = 0.0002;

    // max_len is declared before left and right and so is initialized first, which lets it size
    // them. The cast drops the fraction: 0.005 s at 44100 Hz is 220.5, giving 220 frames.
    RefDelay(int rate, double longest_s)
        : sample_rate(rate),
          max_len(static_cast<int>(rate * longest_s)),
          left(static_cast<std::size_t>(max_len)),
          right(static_cast<std::size_t>(max_len)) {}

    // Feedback clamp; a NaN contribution is dropped (the project's rule for a NaN feedback gain).
    static double clamp_fb(double v) {
        // Without the explicit NaN test the operand order would turn NaN into -1: lit_min(v, 1.0)
        // hands the NaN on, and lit_max(-1.0, NaN) then returns -1.
        return std::isnan(v) ? 0.0 : lit_max(-1.0, lit_min(v, 1.0));
    }

    // Reads delay frames behind w with linear interpolation. The wrapping has to loop, because a
    // delay can span many buffer lengths: 17640 frames in a 441-frame buffer is 40 laps. The delay
    // must be finite, since a NaN would pass both loops and reach the int cast.
    double read(const std::vector<float>& column, int w, double delay) const {
        const int L = max_len;
        double p = w - delay;
        while (p < 0) p += L;
        while (p >= L) p -= L;
        const int i0 = static_cast<int>(p);
        // The neighbour of the last slot is slot 0, so interpolation carries on across the
        // buffer's seam.
        const int i1 = i0 + 1 == L ? 0 : i0 + 1;
        // With w = 200 and a delay of 132.3, p is 67.7, and the result is 0.3 of slot 67 plus 0.7
        // of slot 68.
        const double fr = p - i0;
        return column[i0] * (1 - fr) + column[i1] * fr;
    }

    void process(float* block, int frames, double mod1, double mod2) {
        // Both values must be at or below 0.001 to bypass. The block, the buffer and write_idx are
        // then left as they are, while the delays jump straight to their unmodulated, unclamped
        // times, ending any glide. A NaN feedback fails the comparison, so the delay keeps
        // running.
        if (mix <= 0.001 && feedback <= 0.001) {
            current[0] = time1_ms / 1000 * sample_rate;
            current[1] = time2_ms / 1000 * sample_rate;
            return;
        }
        // Here the value comes first in lit_min, so a NaN modulation passes through it and lit_max
        // then yields 0.1, the lower end, unlike in the filter. A modulation of -1.8 gives exactly
        // the lower limit's 0.1 and 6 gives 4.
        const double m1 = lit_max(0.1, lit_min(1 + 0.5 * mod1, 4.0));
        const double m2 = lit_max(0.1, lit_min(1 + 0.5 * mod2, 4.0));
        // 2000 ms at factor 4 asks for 352800 frames; a two-second buffer holds 88200, so the
        // target becomes 88190. A NaN time ends at 1 frame by the same operand order as the
        // factors.
        const double t1 = lit_max(1.0, lit_min(time1_ms / 1000 * sample_rate * m1, max_len - 10.0));
        const double t2 = lit_max(1.0, lit_min(time2_ms / 1000 * sample_rate * m2, max_len - 10.0));
        // A current delay left non-finite by a bypassed NaN time restarts at its target.
        if (non_finite(current[0])) current[0] = t1;
        if (non_finite(current[1])) current[1] = t2;
        int w = write_idx;
        for (int i = 0; i < frames; ++i) {
            // The delay closes a fraction alpha of the gap per frame, before the read. With alpha
            // 0.02 about 0.6 % of the gap is left after 256 frames; with the default 0.0002 about
            // 95 % remains, so the glide spans many blocks.
            current[0] = current[0] * (1 - alpha) + t1 * alpha;
            current[1] = current[1] * (1 - alpha) + t2 * alpha;
            const double wet_l = read(left, w, current[0]);
            const double wet_r = read(right, w, current[1]);
            // The dry samples are copied first because the next two lines overwrite the block, and
            // the buffer must be fed the dry signal rather than the mixed one.
            const double dry_l = block[2 * i], dry_r = block[2 * i + 1];
            block[2 * i] = static_cast<float>(dry_l * (1 - mix) + wet_l * mix);
            block[2 * i + 1] = static_cast<float>(dry_r * (1 - mix) + wet_r * mix);
            // Ping-pong sends the right echo into the left column and the other way round. The
            // clamp covers the feedback share alone, so a dry sample of 1.5 can still store up to
            // 2.5.
            const double fb_l = clamp_fb(ping_pong ? wet_r * feedback : wet_l * feedback);
            const double fb_r = clamp_fb(ping_pong ? wet_l * feedback : wet_r * feedback);
            // Written after both reads of this frame. Mix plays no part, so a delay with mix 0 and
            // some feedback still fills its buffer, and raising mix later makes the stored sound
            // audible.
            left[w] = static_cast<float>(dry_l + fb_l);
            right[w] = static_cast<float>(dry_r + fb_r);
            w = w + 1 == max_len ? 0 : w + 1;
        }
        write_idx = w;
    }
};

// envelope is the only value that carries the signal's past across blocks; current_gr is replaced
// in each call with that block's largest reduction in dB.
struct RefCompressor {
    int sample_rate = kRate;
    double threshold = -20.0, ratio = 4.0, attack = 0.01, release = 0.2, makeup = 0.0;
    bool auto_makeup = false, enabled = true;
    double envelope = 0.0, current_gr = 0.0;

    void process(float* block, int frames) {
        // Switching off clears the meter but keeps envelope, so the detector resumes from its old
        // level when switched on again.
        if (!enabled) {
            current_gr = 0.0;
            return;
        }
        // The coefficient is the share of the old envelope kept per frame: 0.01 s gives
        // exp(-1/441), about 0.9977. The 0.1 ms floor keeps zero and negative times usable, giving
        // exp(-1/4.41), about 0.797.
        const double atk = std::exp(-1 / (sample_rate * lit_max(attack, 0.0001)));
        const double rel = std::exp(-1 / (sample_rate * lit_max(release, 0.0001)));
        const double thr = std::pow(10.0, threshold / 20);
        double makeup_db = makeup;
        // Threshold -20 and ratio 4 add 20 × 0.75 = 15 dB. The ratio test avoids dividing by zero,
        // and ratio 1 adds nothing because 1 - 1/ratio is 0.
        if (auto_makeup && ratio != 0.0)
            makeup_db += -threshold * (1 - 1 / ratio);  // ratio 0: none
        const double mk = std::pow(10.0, makeup_db / 20);

        // The slope is the share of the overshoot removed: 0.75 at ratio 4. At ratio 1 or below it
        // is 0, so gain stays 1 even above the threshold and the meter reads 0.
        const double slope = ratio > 1.0 ? 1 - 1 / ratio : 0.0;
        double e = envelope, largest = 0.0;
        for (int i = 0; i < frames; ++i) {
            const double l = block[2 * i], r = block[2 * i + 1];
            // The louder channel drives one gain for both. A NaN on the left becomes the level,
            // but a NaN on the right is passed over, as lit_max then returns the left value.
            const double level = lit_max(std::fabs(l), std::fabs(r));
            // A NaN level or envelope takes the release branch, and e then stays NaN to the end of
            // the block. As NaN > thr is false, those frames get gain 1, and the reset after the
            // loop gives the next block a clean start.
            if (level > e)
                e = atk * e + (1 - atk) * level;
            else
                e = rel * e + (1 - rel) * level;
            double gain = 1.0;
            if (e > thr) {
                const double over =
                    20 * std::log10(lit_max(e, 1e-9)) - 20 * std::log10(lit_max(thr, 1e-9));
                // With e = 1 and thr = 0.1 the overshoot is 20 dB, and slope 0.75 takes off 15 dB,
                // a gain of about 0.178.
                gain = std::pow(10.0, -(over * slope) / 20);
            }
            block[2 * i] = static_cast<float>(l * gain * mk);
            block[2 * i + 1] = static_cast<float>(r * gain * mk);
            if (gain < 1.0) largest = lit_max(largest, -20 * std::log10(gain));
        }
        envelope = non_finite(e) ? 0.0 : e;  // a non-finite detector restarts at 0
        current_gr = largest;
    }
};

// ---------------------------------------------------------------------------------------------
// Test signal and comparison

// Two sines per channel plus noise from a fixed-seed generator, continuing across blocks.
// `poison` puts a NaN and infinities into the second block.
class Signal {
  public:
    Signal(double amplitude, bool poison) : amp_(amplitude), poison_(poison) {}

    // t_ is not reset between calls, so the sines run on without a phase jump at block borders.
    // The left channel peaks below 1.15 × amplitude and the right below 1.05 × amplitude.
    std::vector<float> next_block() {
        std::vector<float> b(2 * kFrames);
        for (int i = 0; i < kFrames; ++i, ++t_) {
            const double ph = 2.0 * std::numbers::pi * static_cast<double>(t_) / kRate;
            b[2 * i] =
                static_cast<float>(amp_ * (0.6 * std::sin(220.0 * ph) +
                                           0.3 * std::sin(3170.0 * ph + 1.0) + 0.25 * noise()));
            b[2 * i + 1] = static_cast<float>(
                amp_ * (0.5 * std::sin(331.0 * ph) + 0.3 * std::sin(9100.0 * ph) + 0.25 * noise()));
        }
        // Block index 1 is the second call, so the effects already hold ordinary state when the
        // bad samples arrive: NaN at frame 17 left, +inf at frame 40 right and -inf at frame 41
        // left.
        if (poison_ && block_ == 1) {
            b[2 * 17] = static_cast<float>(kNaN);
            b[2 * 40 + 1] = static_cast<float>(kInf);
            b[2 * 41] = static_cast<float>(-kInf);
        }
        ++block_;
        return b;
    }

  private:
    double noise() {  // uniform in [-1, 1)
        // Unsigned arithmetic wraps modulo 2^64, which the generator relies on. Each Signal starts
        // from the same seed, so a case gets the same samples on each run.
        seed_ = seed_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift keeps 53 bits, exactly what a double can hold; scaling by 2^-52 gives 0 up to
        // just under 2, and subtracting 1 centres the range.
        return static_cast<double>(seed_ >> 11) * 0x1.0p-52 - 1.0;
    }
    double amp_;
    bool poison_;
    std::uint64_t seed_ = 0x2545F4914F6CDD1DULL;
    long t_ = 0;
    int block_ = 0;
};

// Distance in representable values; equal NaNs count as equal, NaN against a number as far apart.
template <class F, class I>
std::uint64_t ulps(F a, F b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
    auto ordered = [](F v) {
        const I bits = std::bit_cast<I>(v);
        // Negative values map to minus their magnitude bits, so integer order follows numeric
        // order. Both zeros map to 0, and the smallest positive and negative subnormals lie two
        // steps apart.
        return bits < 0 ? -(bits & std::numeric_limits<I>::max()) : bits;
    };
    const I ia = ordered(a), ib = ordered(b);
    // Unsigned subtraction: the true gap between -inf and +inf does not fit the signed type.
    return ia > ib ? static_cast<std::uint64_t>(ia) - static_cast<std::uint64_t>(ib)
                   : static_cast<std::uint64_t>(ib) - static_cast<std::uint64_t>(ia);
}
std::uint64_t ulps(float a, float b) {
    return ulps<float, std::int32_t>(a, b);
}
std::uint64_t ulps(double a, double b) {
    return ulps<double, std::int64_t>(a, b);
}

template <class T>
void expect_same(const T* got, const T* want, std::size_t count, const std::string& what) {
    // Stops at the first mismatch, because state carried from sample to sample would make one
    // difference repeat in most later elements. The failure is non-fatal, so the caller's other
    // comparisons still run.
    for (std::size_t k = 0; k < count; ++k) {
        if (ulps(got[k], want[k]) > 1) {
            ADD_FAILURE() << what << " differs first at element " << k << ": got " << got[k]
                          << ", literal rule gives " << want[k];
            return;
        }
    }
}
void expect_same(double got, double want, const std::string& what) {
    expect_same(&got, &want, 1, what);
}

// ---------------------------------------------------------------------------------------------
// DJ filter

struct FilterBlock {
    double order, mod_filter, mod_res;  // order goes through set_order before the block
};
struct FilterCase {
    const char* name;
    double knob, q, amplitude;
    std::vector<FilterBlock> blocks;
    bool poison = false;
    bool set_knob = true;  // false: keep the cutoffs the filter is built with
};

TEST(ChainReference, FilterFollowsTheLiteralRules) {
    const std::vector<FilterCase> cases = {
        {"untouched knob: initial cutoffs", 0.0, 0.707, 0.8, {{1, 0, 0}, {1, 0, 0}}, false, false},
        {"closed low-pass, order 4", -1.0, 0.707, 0.8, {{4, 0, 0}, {4, 0, 0}, {4, 0.3, 0}}},
        {"half-closed low-pass swept up by one unit",
         -0.5,
         2.0,
         0.8,
         {{2, 1.0, 0}, {2, -0.4, 0.2}}},
        {"just below the centre takes the low-pass branch",
         -1e-12,
         0.707,
         0.8,
         {{3, 0, 0}, {3, 0, 0}}},
        {"centre: high-pass at 20 Hz, resonance pinned at 25",
         0.0,
         0.707,
         0.8,
         {{2, 0, 2.5}, {2, 0, 0}}},
        {"high-pass at about 632 Hz, saturating resonance",
         0.5,
         25.0,
         1.5,
         {{1, 0, 0}, {4, 0, 0}, {4, 0, -1.0}}},
        {"fully open high-pass swept down", 1.0, 5.0, 0.8, {{3, -0.6, 0}, {3, -1.5, 0}}},
        {"knob beyond both ends clamps", -1.7, 0.1, 0.8, {{2, 0, 0}}},
        {"knob beyond +1 clamps to 22000 Hz", 1.3, 40.0, 0.8, {{1, 0, 0}}},
        {"NaN knob lands on the upper cutoffs", kNaN, 0.707, 0.8, {{2, 0, 0}}},
        {"NaN modulations land on the upper cutoffs and Q",
         -0.5,
         0.707,
         0.8,
         {{2, kNaN, kNaN}, {2, 0, 0}}},
        {"order: truncation and clamping, stages resume from old memory",
         -0.3,
         3.0,
         0.8,
         {{2.9, 0, 0}, {0, 0, 0}, {9, 0.1, 0}, {-3.7, 0, 0.4}, {kNaN, 0, 0}}},
        {"non-finite input resets the sections",
         -0.2,
         8.0,
         0.8,
         {{4, 0, 0}, {4, 0, 0}, {4, 0, 0}},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DJFilter real(kRate);
        RefFilter ref;
        if (c.set_knob) {
            real.set_param(c.knob);
            ref.set_param(c.knob);
        }
        real.set_q(c.q);
        ref.set_q(c.q);
        // The setters are compared before any audio runs, so a clamping error shows up here and
        // not merely as a wrong output sample.
        expect_same(real.cutoff_lpf, ref.cutoff_lpf, "low-pass cutoff");
        expect_same(real.cutoff_hpf, ref.cutoff_hpf, "high-pass cutoff");
        expect_same(real.q, ref.q, "Q");
        Signal signal(c.amplitude, c.poison);
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            const FilterBlock& fb = c.blocks[b];
            real.set_order(fb.order);
            ref.set_order(fb.order);
            // Fatal on purpose: with a different number of stages the following comparisons would
            // mean nothing. It leaves the whole test, including the remaining cases.
            ASSERT_EQ(real.order, ref.order) << "set_order(" << fb.order << ")";
            std::vector<float> got = signal.next_block();
            std::vector<float> want = got;
            real.process(got.data(), kFrames, fb.mod_filter, fb.mod_res);
            ref.process(want.data(), kFrames, fb.mod_filter, fb.mod_res);
            const std::string at = " after block " + std::to_string(b);
            expect_same(got.data(), want.data(), got.size(), "output" + at);
            // Both channels' 16 floats lie back to back, so 32 elements cover the full state, idle
            // stages included; a stage above the current order must keep its old memory in both
            // versions.
            expect_same(&real.state[0][0], &ref.state[0][0], 32, "state" + at);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Tape delay

struct DelayBlock {
    double time1_ms, feedback, mix, mod1, mod2;
};
struct DelayCase {
    const char* name;
    double longest_s;  // buffer length in seconds: short buffers wrap within a few blocks
    double alpha, time2_ms, amplitude;
    bool ping_pong;
    std::vector<DelayBlock> blocks;
    bool start_on_targets = true;  // false: glide from the built-in 400/500 ms
    bool poison = false;
};

TEST(ChainReference, DelayFollowsTheLiteralRules) {
    const std::vector<DelayCase> cases = {
        {"glide from the built-in times through a short wrapping buffer",
         0.01,
         0.02,
         6.0,
         0.8,
         false,
         {{3.0, 0.5, 0.4, 0, 0},
          {3.0, 0.5, 0.4, 0, 0},
          {3.0, 0.5, 0.4, 0.3, -0.2},
          {3.0, 0.5, 0.4, 0, 0}},
         false},
        {"time modulation bends both reads across blocks",
         0.01,
         0.01,
         4.5,
         0.8,
         false,
         {{2.5, 0.6, 0.5, 0.8, -0.5},
          {2.5, 0.6, 0.5, -0.9, 1.3},
          {2.5, 0.6, 0.5, 0.1, 0.0},
          {1.7, 0.6, 0.5, 0, 0}}},
        {"ping-pong crosses the feedback",
         0.01,
         0.05,
         3.3,
         0.8,
         true,
         {{2.2, 0.7, 0.5, 0, 0}, {2.2, 0.7, 0.5, 0, 0}, {2.2, 0.7, 0.5, 0.2, 0}}},
        {"factor clamps: -1.8 and below, +6 and above, NaN",
         0.01,
         0.1,
         5.0,
         0.8,
         false,
         {{5.0, 0.4, 0.3, -1.8, 6.0}, {5.0, 0.4, 0.3, -3.0, 9.0}, {5.0, 0.4, 0.3, kNaN, 0}}},
        {"target clamps: one frame and the buffer end",
         0.01,
         0.3,
         2000.0,
         0.8,
         false,
         {{0.001, 0.5, 0.5, 0, 0}, {0.001, 0.5, 0.5, 0, 4.0}, {kNaN, 0.5, 0.5, 0, 0}}},
        {"full-size buffer, 2000 ms at factor 4",
         2.0,
         0.0002,
         2000.0,
         0.8,
         true,
         {{2000.0, 0.3, 0.2, 6.0, 6.0}, {20.0, 0.3, 0.2, 0, 0}}},
        {"hot feedback hits the feedback clamp",
         0.005,
         0.05,
         2.0,
         1.5,
         true,
         {{1.0, 0.95, 0.5, 0, 0},
          {1.0, 0.95, 0.5, 0, 0},
          {1.0, 0.95, 0.5, 0, 0},
          {1.0, 0.95, 0.5, 0, 0}}},
        {"bypass edges: 0.001 is off (dropping a glide), just above is on",
         0.01,
         0.05,
         4.0,
         0.8,
         false,
         {{4.0, 0.6, 0.4, 0.7, -0.5},
          {4.0, 0.001, 0.001, 0.7, -0.5},
          {4.0, 0.0011, 0.0, 0, 0},
          {4.0, 0.0, 0.0011, 0, 0}}},
        {"mix 0 with feedback fills the buffer; raised mix replays it",
         0.01,
         0.05,
         4.0,
         0.8,
         false,
         {{3.0, 0.5, 0.0, 0, 0},
          {3.0, 0.5, 0.0, 0, 0},
          {3.0, 0.0, 0.0, 0, 0},
          {3.0, 0.0, 0.5, 0, 0}}},
        {"a NaN time while bypassed restarts the delay at its target",
         0.01,
         0.05,
         4.0,
         0.8,
         false,
         {{kNaN, 0.0, 0.0, 0, 0}, {kNaN, 0.5, 0.4, 0, 0}, {3.0, 0.5, 0.4, 0, 0}}},
        {"a NaN feedback gain acts as no feedback",
         0.01,
         0.05,
         4.0,
         0.8,
         false,
         {{3.0, kNaN, 0.4, 0, 0}, {3.0, kNaN, 0.4, 0, 0}}},
        {"non-finite input travels through the buffer",
         0.01,
         0.05,
         1.5,
         0.8,
         true,
         {{1.0, 0.5, 0.5, 0, 0}, {1.0, 0.5, 0.5, 0, 0}, {1.0, 0.5, 0.5, 0, 0}},
         true,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StereoDelay real(kRate, c.longest_s);
        RefDelay ref(kRate, c.longest_s);
        // Must hold before the buffers are compared below, since that comparison reads 2 ×
        // ref.max_len floats from the class's buffer.
        ASSERT_EQ(real.max_len, ref.max_len);
        real.alpha = ref.alpha = c.alpha;
        real.ping_pong = ref.ping_pong = c.ping_pong;
        real.time2_ms = ref.time2_ms = c.time2_ms;
        // Starting on the first block's unmodulated times leaves out the long glide from 400 and
        // 500 ms. If that time is NaN, both sides start with a NaN delay, which expect_same
        // accepts as equal.
        if (c.start_on_targets) {
            real.current_delays[0] = ref.current[0] = c.blocks[0].time1_ms / 1000.0 * kRate;
            real.current_delays[1] = ref.current[1] = c.time2_ms / 1000.0 * kRate;
        }
        expect_same(real.current_delays, ref.current, 2, "initial delays");
        Signal signal(c.amplitude, c.poison);
        for (std::size_t b = 0; b < c.blocks.size(); ++b) {
            const DelayBlock& db = c.blocks[b];
            real.time1_ms = ref.time1_ms = db.time1_ms;
            real.feedback = ref.feedback = db.feedback;
            real.mix = ref.mix = db.mix;
            std::vector<float> got = signal.next_block();
            std::vector<float> want = got;
            real.process(got.data(), kFrames, db.mod1, db.mod2);
            ref.process(want.data(), kFrames, db.mod1, db.mod2);
            const std::string at = " after block " + std::to_string(b);
            expect_same(got.data(), want.data(), got.size(), "output" + at);
            ASSERT_EQ(real.write_idx, ref.write_idx) << "write index" << at;
            expect_same(real.current_delays, ref.current, 2, "current delays" + at);
            // Rebuilt in left, right order to match the class's buffer. Comparing the whole buffer
            // catches a wrong write in the block where it happens, before the delay brings it to
            // the output.
            std::vector<float> ref_buffer(2 * static_cast<std::size_t>(ref.max_len));
            for (int k = 0; k < ref.max_len; ++k) {
                ref_buffer[2 * k] = ref.left[k];
                ref_buffer[2 * k + 1] = ref.right[k];
            }
            expect_same(real.buffer.data(), ref_buffer.data(), ref_buffer.size(), "buffer" + at);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Compressor

struct CompressorCase {
    const char* name;
    double threshold, ratio, attack, release, makeup;
    bool auto_makeup;
    double amplitude;
    int disabled_block = -1;  // this block runs with the compressor switched off
    bool poison = false;
};

TEST(ChainReference, CompressorFollowsTheLiteralRules) {
    const std::vector<CompressorCase> cases = {
        {"defaults", -20.0, 4.0, 0.01, 0.2, 0.0, false, 1.0},
        {"defaults with auto make-up", -20.0, 4.0, 0.01, 0.2, 0.0, true, 1.0},
        {"deep threshold, high ratio, fast times, manual and auto make-up", -60.0, 20.0, 0.001,
         0.01, 6.0, true, 0.9},
        {"threshold at 0 dB, hot input", 0.0, 2.0, 0.005, 0.05, 0.0, false, 1.8},
        {"quiet input below the threshold: make-up only", -6.0, 4.0, 0.01, 0.2, 24.0, true, 0.1},
        {"ratio 1 compresses nothing and adds no auto make-up", -30.0, 1.0, 0.01, 0.2, 3.0, true,
         1.0},
        {"ratio below 1 compresses nothing", -30.0, 0.5, 0.01, 0.2, 0.0, true, 1.0},
        {"ratio 0 compresses nothing and adds no auto make-up", -30.0, 0.0, 0.01, 0.2, 0.0, true,
         1.0},
        {"attack and release below the floor", -24.0, 8.0, 0.0, -1.0, 0.0, false, 1.0},
        {"slow times carry the detector across blocks", -12.0, 3.0, 0.2, 1.0, 2.0, false, 0.7},
        {"switched off for one block, then on again", -20.0, 4.0, 0.01, 0.2, 0.0, true, 1.0, 1},
        {"non-finite input restarts the detector", -20.0, 4.0, 0.01, 0.2, 0.0, false, 1.0, -1,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Compressor real(kRate);
        RefCompressor ref;
        real.threshold = ref.threshold = c.threshold;
        real.ratio = ref.ratio = c.ratio;
        real.attack = ref.attack = c.attack;
        real.release = ref.release = c.release;
        real.makeup = ref.makeup = c.makeup;
        real.auto_makeup = ref.auto_makeup = c.auto_makeup;
        Signal signal(c.amplitude, c.poison);
        for (int b = 0; b < 4; ++b) {
            // The default disabled_block of -1 matches no block index, so the compressor then
            // stays on throughout.
            real.enabled = ref.enabled = b != c.disabled_block;
            std::vector<float> got = signal.next_block();
            std::vector<float> want = got;
            real.process(got.data(), kFrames);
            ref.process(want.data(), kFrames);
            const std::string at = " after block " + std::to_string(b);
            expect_same(got.data(), want.data(), got.size(), "output" + at);
            expect_same(real.envelope, ref.envelope, "envelope" + at);
            // The meter's figure comes from the fast logarithm and exponential: within 1e-12
            // relative of the library's.
            EXPECT_NEAR(real.current_gr, ref.current_gr, 1e-12 * std::max(1.0, ref.current_gr))
                << "largest reduction" << at;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Soft clip

TEST(ChainReference, SoftClipFollowsTheLiteralRule) {
    Signal signal(3.0, true);
    // The first block is thrown away because the signal puts its bad samples in the second one.
    signal.next_block();
    std::vector<float> got = signal.next_block();  // the poisoned block: NaN and infinities too
    // Were subnormals flushed to zero, the result would be 0 instead of about 1.5e-40, some
    // 107,000 representable values away and far outside the tolerance of one.
    got[0] = 1e-40f;                               // and a subnormal
    std::vector<float> want = got;
    soft_clip_jit(got.data(), kFrames);
    for (float& x : want) x = static_cast<float>(std::tanh(1.5 * x));
    expect_same(got.data(), want.data(), got.size(), "output");
}

}  // namespace
}  // namespace zarvo

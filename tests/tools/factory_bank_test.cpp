// The factory bank as a musician meets it: every preset file renders a held chord at a sound
// level, no two of them sound alike, a held note of each is about as loud as one of any other and
// holds without clicks, and a six-note chord stays clear of the soft clip. The files are checked
// against the bank's code, so a changed sound is written out again with
//     build/tools/zarvo-factory-bank factory_presets
#include "factory_bank.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "params/parameter_model.h"
#include "preset_store/json_reader.h"
#include "render_tool.h"
#include "support/temp_folder.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;

const fs::path kBank = ZARVO_FACTORY_PRESETS_DIR;

constexpr int kHeldBlocks = 173;     // 2 s of 512-frame blocks
constexpr int kReleaseBlocks = 259;  // 3 s to let the tails ring out
// A C minor triad around middle C: low enough for the basses, high enough for the bells.
constexpr const char* kChordScore =
    "0 on z 130.81\n0 on x 155.56\n0 on c 196.0\n"
    "173 off z\n173 off x\n173 off c\n";

struct Measurement {
    double peak_db = 0.0;         // whole render, both channels
    double held_rms_db = 0.0;     // while the chord is held
    std::vector<double> bands;    // held spectrum in third-octave bands, dB relative to its mean
    std::vector<double> contour;  // RMS of each half second, dBFS: the sound's envelope
    bool finite = true;
};

double to_db(double x) {
    return 20.0 * std::log10(std::max(x, 1e-12));
}

// Average power spectrum of the held part (mono), folded into third-octave bands 40 Hz … 16 kHz.
std::vector<double> band_spectrum(const std::vector<float>& stereo, std::size_t frames) {
    constexpr int n = 4096;
    std::vector<double> in(n), power(n / 2 + 1, 0.0);
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    for (std::size_t start = 0; start + n <= frames; start += n / 2) {
        for (int i = 0; i < n; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1));
            in[i] = 0.5 * (stereo[2 * (start + i)] + stereo[2 * (start + i) + 1]) * hann;
        }
        fftw_execute(plan);
        for (int k = 0; k <= n / 2; ++k) power[k] += out[k][0] * out[k][0] + out[k][1] * out[k][1];
    }
    fftw_destroy_plan(plan);

    std::vector<double> bands;
    const double bin_hz = static_cast<double>(RENDER_SAMPLE_RATE) / n;
    for (double low = 40.0; low < 16000.0; low *= std::pow(2.0, 1.0 / 3.0)) {
        const double high = low * std::pow(2.0, 1.0 / 3.0);
        double sum = 1e-20;
        for (int k = static_cast<int>(low / bin_hz); k < static_cast<int>(high / bin_hz); ++k)
            sum += power[static_cast<std::size_t>(k)];
        bands.push_back(10.0 * std::log10(sum));
    }
    double mean = 0.0;
    for (double b : bands) mean += b;
    mean /= static_cast<double>(bands.size());
    for (double& b : bands) b = std::max(b - mean, -60.0);  // level-free; silence floors out
    return bands;
}

Measurement measure(const fs::path& preset, const fs::path& score) {
    RenderOptions options;
    options.preset_path = preset.string();
    options.score_path = score.string();
    options.blocks = kHeldBlocks + kReleaseBlocks;
    options.seed = 20261215;
    std::ostringstream warnings;
    const std::vector<float> s = render_to_samples(options, warnings);
    EXPECT_EQ(warnings.str(), "") << preset;

    Measurement m;
    const std::size_t held_frames = static_cast<std::size_t>(kHeldBlocks) * RENDER_BLOCK_FRAMES;
    double peak = 0.0, held_sum = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        m.finite = m.finite && std::isfinite(s[i]);
        peak = std::max(peak, static_cast<double>(std::fabs(s[i])));
        if (i < 2 * held_frames) held_sum += static_cast<double>(s[i]) * s[i];
    }
    m.peak_db = to_db(peak);
    const std::size_t half_second = RENDER_SAMPLE_RATE / 2 * 2;
    for (std::size_t at = 0; at + half_second <= s.size(); at += half_second) {
        double sum = 0.0;
        for (std::size_t i = at; i < at + half_second; ++i) sum += static_cast<double>(s[i]) * s[i];
        m.contour.push_back(to_db(std::sqrt(sum / half_second)));
    }
    m.held_rms_db = to_db(std::sqrt(held_sum / (2.0 * held_frames)));
    m.bands = band_spectrum(s, held_frames);
    return m;
}

// ---------------------------------------------------------------------------------------------
// A held single note: its level and its clicks

constexpr int kNoteHeldBlocks = 173;       // 2 s
constexpr int kNoteReleaseBlocks = 87;     // 1 s
constexpr double kMaxLevelSpreadDb = 6.0;  // every held note within ±3 dB of the bank's middle
constexpr double kMaxBurstDb = 20.0;
// The soft clip is tanh(1.5 x): an output below tanh(1.5) (-0.87 dBFS) means its input stayed
// within full scale.
const double kSixNotePeakDb = 20.0 * std::log10(std::tanh(1.5));

// The C that the lowest playing key gives at the preset's own octave: basses low, bells high.
double preset_c_hz(const fs::path& preset) {
    const JsonValue file = read_json_file(preset.string());
    const long long octave = file.find("settings")->find("octave")->as_integer();
    return 261.63 * std::pow(2.0, static_cast<double>(octave - 4));
}

std::vector<float> render_score(const fs::path& preset, const std::string& score_text, int blocks) {
    const testing::TempFolder scratch;
    const fs::path score = scratch / "score.txt";
    std::ofstream(score) << score_text;
    RenderOptions options;
    options.preset_path = preset.string();
    options.score_path = score.string();
    options.blocks = blocks;
    options.seed = 20261215;
    std::ostringstream warnings;
    std::vector<float> s = render_to_samples(options, warnings);
    EXPECT_EQ(warnings.str(), "") << preset;
    return s;
}

// Momentary level: the highest RMS over any 400 ms (both channels, 10 ms steps), dBFS. A pad is
// judged by its sustained sound, a hit by its body, neither by a long average of silence.
double momentary_level_db(const std::vector<float>& stereo) {
    const std::size_t frames = stereo.size() / 2;
    const std::size_t window = RENDER_SAMPLE_RATE * 2 / 5, step = RENDER_SAMPLE_RATE / 100;
    double loudest = 0.0;
    for (std::size_t at = 0; at + window <= frames; at += step) {
        double sum = 0.0;
        for (std::size_t i = 2 * at; i < 2 * (at + window); ++i)
            sum += static_cast<double>(stereo[i]) * stereo[i];
        loudest = std::max(loudest, sum / (2.0 * static_cast<double>(window)));
    }
    return 10.0 * std::log10(std::max(loudest, 1e-24));
}

// A second-order high-pass section (bilinear transform of the analogue prototype).
struct HighPass {
    double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
    HighPass(double hz, double q) {
        const double w = 2.0 * std::numbers::pi * hz / RENDER_SAMPLE_RATE;
        const double alpha = std::sin(w) / (2.0 * q), a0 = 1.0 + alpha;
        b0 = b2 = (1.0 + std::cos(w)) / 2.0 / a0;
        b1 = -(1.0 + std::cos(w)) / a0;
        a1 = -2.0 * std::cos(w) / a0;
        a2 = (1.0 - alpha) / a0;
    }
    double operator()(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Clicks: a jump in the wave (an LFO ramp snapping back on the pan or the level, a stepped shape)
// spreads over the whole spectrum for a moment. Above 6 kHz (fourth-order Butterworth high-pass),
// each channel's energy in 10 ms windows of the held note after its first 150 ms is compared with
// the median of the 200 ms before it and with that of the 200 ms after it, whichever is louder:
// a burst stands out from both sides, where a fading tail or the attack of an arpeggio's next
// note does not. The highest ratio, dB, is the burst figure. A window holds a whole cycle of the
// lowest notes, so the edges of a buzzy wave do not count, and one that is more than 50 dB below
// the note's momentary level is too faint to hear: skipped.
double hf_burst_db(const std::vector<float>& stereo, std::size_t held_frames, double level_db) {
    constexpr std::size_t window = 441;  // 10 ms
    constexpr std::size_t skip = 15;     // 150 ms of attack
    constexpr std::size_t side = 20;     // 200 ms
    const double audible = std::pow(10.0, (level_db - 50.0) / 10.0);
    const auto median = [](std::vector<double>::const_iterator from,
                           std::vector<double>::const_iterator to) {
        if (from >= to) return 0.0;
        std::vector<double> v(from, to);
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    double worst = -100.0;
    for (int ch = 0; ch < 2; ++ch) {
        HighPass first(6000.0, 0.5412), second(6000.0, 1.3066);
        std::vector<double> energy;
        double sum = 0.0;
        for (std::size_t i = 0; i < held_frames; ++i) {
            const double y = second(first(stereo[2 * i + ch]));
            sum += y * y;
            if ((i + 1) % window == 0) {
                energy.push_back(sum / window);
                sum = 0.0;
            }
        }
        const auto at = [&energy](std::size_t k) { return energy.begin() + static_cast<long>(k); };
        for (std::size_t k = skip; k < energy.size(); ++k) {
            if (energy[k] < audible) continue;
            const double before = median(at(k - std::min(k, side)), at(k));
            const double after = median(at(k + 1), at(std::min(energy.size(), k + 1 + side)));
            const double reference = std::max({before, after, audible * 1e-3});
            worst = std::max(worst, 10.0 * std::log10(energy[k] / reference));
        }
    }
    return worst;
}

double spectral_distance(const Measurement& a, const Measurement& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.bands.size(); ++i) sum += std::pow(a.bands[i] - b.bands[i], 2);
    return std::sqrt(sum / static_cast<double>(a.bands.size()));  // RMS difference, dB
}

fs::path bank_file(const FactoryPreset& preset) {
    return kBank / (std::string(preset.name) + ".json");
}

TEST(FactoryBank, FilesHoldWhatTheBankDefines) {
    ASSERT_GE(factory_presets().size(), 16u);
    for (const FactoryPreset& preset : factory_presets()) {
        const JsonValue file = read_json_file(bank_file(preset).string());
        ASSERT_NE(file.find("settings"), nullptr) << preset.name;
        EXPECT_EQ(*file.find("settings"), *factory_preset_data(preset).find("settings"))
            << preset.name << ": run zarvo-factory-bank factory_presets";
        EXPECT_EQ(file.find("settings")->as_object().size(), PARAMETER_COUNT);
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(kBank))
        files += entry.path().extension() == ".json";
    EXPECT_EQ(files, factory_presets().size()) << "a file in factory_presets/ that the bank lacks";
}

TEST(FactoryBank, EveryPresetPlaysAHeldChordAtASoundLevelAndSoundsItsOwnWay) {
    const testing::TempFolder scratch;
    const fs::path score = scratch / "chord.txt";
    std::ofstream(score) << kChordScore;

    std::vector<Measurement> measured;
    for (const FactoryPreset& preset : factory_presets()) {
        const Measurement m = measure(bank_file(preset), score);
        // What the sound does, for whoever tunes the bank: level, envelope, spectral balance.
        std::printf("%-22s peak %5.1f  RMS %5.1f  envelope", std::string(preset.name).c_str(),
                    m.peak_db, m.held_rms_db);
        for (double c : m.contour) std::printf(" %4.0f", c);
        std::printf("  bands");
        for (std::size_t b = 0; b < m.bands.size(); b += 3) std::printf(" %3.0f", m.bands[b]);
        std::printf("\n");
        EXPECT_TRUE(m.finite) << preset.name;
        EXPECT_LE(m.peak_db, -0.3) << preset.name;
        EXPECT_GE(m.peak_db, -12.0) << preset.name;
        EXPECT_GT(m.held_rms_db, -40.0) << preset.name;
        measured.push_back(m);
    }

    const auto& bank = factory_presets();
    double closest = 1e9;
    std::string closest_pair;
    for (std::size_t i = 0; i < measured.size(); ++i) {
        for (std::size_t j = i + 1; j < measured.size(); ++j) {
            const double d = spectral_distance(measured[i], measured[j]);
            EXPECT_GT(d, 3.0) << bank[i].name << " and " << bank[j].name << " sound alike";
            if (d < closest) {
                closest = d;
                closest_pair = std::string(bank[i].name) + " / " + std::string(bank[j].name);
            }
        }
    }
    std::printf("closest pair: %s, %.1f dB apart\n", closest_pair.c_str(), closest);
}

TEST(FactoryBank, HeldNotesSitAtOneLevelAndHoldWithoutClicks) {
    double quietest = 1e9, loudest = -1e9;
    std::string quietest_name, loudest_name;
    for (const FactoryPreset& preset : factory_presets()) {
        const std::string name(preset.name);
        char score[96];
        std::snprintf(score, sizeof score, "0 on z %.4f\n%d off z\n",
                      preset_c_hz(bank_file(preset)), kNoteHeldBlocks);
        const auto s = render_score(bank_file(preset), score, kNoteHeldBlocks + kNoteReleaseBlocks);
        const double level = momentary_level_db(s);
        const double burst =
            hf_burst_db(s, static_cast<std::size_t>(kNoteHeldBlocks) * RENDER_BLOCK_FRAMES, level);
        std::printf("%-22s held note: level %5.1f dBFS, HF burst %5.1f dB\n", name.c_str(), level,
                    burst);
        EXPECT_LT(burst, kMaxBurstDb) << name << " clicks while the note is held";
        if (level < quietest) quietest = level, quietest_name = name;
        if (level > loudest) loudest = level, loudest_name = name;
    }
    std::printf("level spread: %.1f dB (%s %.1f, %s %.1f)\n", loudest - quietest,
                quietest_name.c_str(), quietest, loudest_name.c_str(), loudest);
    EXPECT_LE(loudest - quietest, kMaxLevelSpreadDb)
        << "switching from " << quietest_name << " to " << loudest_name << " jumps in level";
}

TEST(FactoryBank, ASixNoteChordStaysClearOfTheSoftClip) {
    for (const FactoryPreset& preset : factory_presets()) {
        // C minor over two octaves from the preset's C, held 2 s and released.
        const double c = preset_c_hz(bank_file(preset));
        std::string score;
        const double steps[] = {0, 3, 7, 12, 15, 19};
        for (int i = 0; i < 6; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "0 on n%d %.4f\n%d off n%d\n", i,
                          c * std::pow(2.0, steps[i] / 12.0), kNoteHeldBlocks, i);
            score += line;
        }
        const auto s = render_score(bank_file(preset), score, kNoteHeldBlocks + kNoteReleaseBlocks);
        double peak = 0.0;
        for (float x : s) peak = std::max(peak, static_cast<double>(std::fabs(x)));
        std::printf("%-22s six-note chord peak %5.1f dBFS\n", std::string(preset.name).c_str(),
                    to_db(peak));
        EXPECT_LE(to_db(peak), kSixNotePeakDb) << preset.name;
    }
}

}  // namespace
}  // namespace zarvo

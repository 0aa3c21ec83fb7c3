// The factory bank as a musician meets it: every preset file renders a held chord at a sound
// level, and no two of them sound alike. The files are checked against the bank's code, so a
// changed sound is written out again with
//     build/tools/zarvo-factory-bank factory_presets
#include "factory_bank.h"

#include <fftw3.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
    const fs::path score =
        fs::temp_directory_path() / ("zarvo-factory-chord-" + std::to_string(::getpid()) + ".txt");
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
    fs::remove(score);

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

}  // namespace
}  // namespace zarvo

// The offline renderer behind zarvo-render: builds the synthesizer as the dashboard does (44100 Hz,
// six voices, no pre-roll), gives it the default parameters or a preset, plays a score and writes
// the blocks as 16-bit WAV and/or raw little-endian float32.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "render_score.h"

namespace zarvo {

inline constexpr int RENDER_BLOCK_FRAMES = 512;
inline constexpr int RENDER_SAMPLE_RATE = 44100;
inline constexpr int RENDER_VOICES = 6;
static_assert(SCORE_MAX_FREQ_HZ == RENDER_SAMPLE_RATE / 2.0);
// Keeps a WAV file within its 4 GiB size limit (about 6.5 hours).
inline constexpr long long RENDER_MAX_BLOCKS = 2'000'000;

struct RenderOptions {
    std::optional<std::string> preset_path;  // JSON preset, "settings" member or flat object
    std::string score_path;
    long long blocks = 0;               // number of 512-frame blocks to render
    std::optional<std::uint64_t> seed;  // engine random source; unseeded without it
    std::optional<std::string> wav_path;
    std::optional<std::string> raw_path;
    bool help = false;
};

// Parses the command-line arguments (without the program name). Throws RenderInputError.
RenderOptions parse_render_args(const std::vector<std::string>& args);

// Receives each rendered block: 2 × 512 interleaved samples after the audio thread's clean-up
// (NaN → 0, ±inf → ±1, clipped to −1 … 1).
using BlockSink = std::function<void(const float* samples, int count)>;

// Renders `options.blocks` blocks of the score with the preset's settings (or the defaults).
// Reads and checks the preset and score files first and throws RenderInputError on bad input
// before any block is rendered. Writes no file; warnings (events after the last block, a preset
// that is not an object) go to `warnings` as lines.
void render_blocks(const RenderOptions& options, std::ostream& warnings, const BlockSink& sink);

// Convenience for tests: every block, concatenated.
std::vector<float> render_to_samples(const RenderOptions& options, std::ostream& warnings);

// The whole tool: returns the process exit code (0 success, 1 bad input or failed write, 2 bad
// usage). Errors are one line on `err`; no output file is written unless everything succeeds.
int run_render_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace zarvo

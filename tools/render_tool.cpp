/*
 * Runs an offline render from the command line to the finished files. The arguments become a
 * RenderOptions, the output folders are probed, and render_blocks then loads the score and preset,
 * builds the synthesizer and hands each block to a sink callback. The sink knows the file formats;
 * the render loop does not, which lets render_to_samples collect the same blocks in memory. Output
 * files are opened by the first block and completed after the last one, so an input error surfaces
 * before either is created.
 */
#include "render_tool.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <system_error>

#include "chain/poly_fm_synth.h"
#include "engine/engine_random.h"
#include "engine/flush_denormals.h"
#include "file_io/atomic_file.h"
#include "file_io/pcm16.h"
#include "file_io/wav_stream_writer.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "params/text_excerpt.h"
#include "preset_store/bounded_file.h"
#include "preset_store/json_reader.h"
#include "preset_store/preset_settings.h"
#include "raw_output.h"

namespace zarvo {

namespace {

constexpr const char* kUsage =
    "usage: zarvo-render [--preset FILE.json] --score FILE.txt --blocks N [--seed S] "
    "[--wav OUT.wav] [--raw OUT.f32]";

// Whole-number option values: no sign, no fraction, no trailing text.
template <class Int>
Int parse_count(const std::string& option, const std::string& text) {
    // Parsing straight into the target type makes a value too large for it an error instead of a
    // wrapped number. The explicit '-' test matters for signed types, where "-0" would otherwise
    // pass as 0.
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text[0] == '-' || text[0] == '+' || ec != std::errc() ||
        end != text.data() + text.size())
        throw RenderInputError(option + " needs a non-negative whole number, got '" +
                               text_excerpt(text) + "'");
    return value;
}

// Rewords a read failure so that it names the role of the file ("score" or "preset") as well as
// its path. If the folder test itself fails it counts as "not a folder", and the read below
// reports the problem.
std::string read_file(const std::string& path, const char* what, std::uintmax_t max_bytes) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw RenderInputError(std::string(what) + " " + path + ": is a folder, not a file");
    try {
        return read_bounded_file(path, max_bytes);
    } catch (const FileReadError& e) {
        throw RenderInputError(std::string(what) + " " + path + ": " + e.reason());
    }
}

void check_output_folder(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ec;
    // A bare name such as "out.wav" has an empty parent path, meaning the current folder, so the
    // existence test is skipped and the probe decides.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec))
        throw RenderInputError("output " + path + ": folder " + folder.string() +
                               " does not exist");
    // A folder that takes no new file is found out now, not after a render of hours.
    try {
        const HiddenTempFile probe = create_hidden_temp_file(path);
        ::close(probe.fd);
        ::unlink(probe.path.c_str());
    } catch (const std::exception& e) {
        throw RenderInputError("output " + path + ": " + e.what());
    }
}

// Whether two output names would end as the same file.
bool same_output(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    // The outputs need not exist yet: weakly_canonical follows links in the part of the path that
    // does and tidies the rest. If that fails, the comparison falls back to the path text alone.
    const auto resolved = [](const std::string& p) {
        std::error_code ec;
        fs::path canonical = fs::weakly_canonical(p, ec);
        return ec ? fs::absolute(p, ec).lexically_normal() : canonical;
    };
    return resolved(a) == resolved(b);
}

}  // namespace

RenderOptions parse_render_args(const std::vector<std::string>& args) {
    RenderOptions o;
    bool have_score = false, have_blocks = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after --help, so a later unknown argument is still an error; only
            // the checks for required options are skipped.
            o.help = true;
            continue;
        }
        const bool known = a == "--preset" || a == "--score" || a == "--blocks" || a == "--seed" ||
                           a == "--wav" || a == "--raw";
        if (!known) throw RenderInputError("unknown argument '" + text_excerpt(a) + "'");
        if (i + 1 >= args.size()) throw RenderInputError(a + " needs a value");
        // The next argument is taken as the value whatever it looks like, and the extra increment
        // keeps it from being read as an option. A repeated option replaces the earlier value.
        const std::string& v = args[++i];
        if (a == "--preset")
            o.preset_path = v;
        else if (a == "--score")
            o.score_path = v, have_score = true;
        else if (a == "--blocks")
            o.blocks = parse_count<long long>(a, v), have_blocks = true;
        else if (a == "--seed")
            o.seed = parse_count<std::uint64_t>(a, v);
        else if (a == "--wav")
            o.wav_path = v;
        else
            o.raw_path = v;
    }
    if (o.help) return o;
    if (!have_score) throw RenderInputError("--score FILE.txt is required");
    if (!have_blocks) throw RenderInputError("--blocks N is required");
    if (o.wav_path && o.raw_path && same_output(*o.wav_path, *o.raw_path))
        throw RenderInputError("--wav and --raw name the same file '" + text_excerpt(*o.wav_path) +
                               "'");
    // At the limit the samples take 2,000,000 × 512 frames × 4 bytes = 4,096,000,000 bytes, just
    // under the 4,294,967,296 of 4 GiB.
    if (o.blocks > RENDER_MAX_BLOCKS)
        throw RenderInputError("--blocks " + std::to_string(o.blocks) + " is more than " +
                               std::to_string(RENDER_MAX_BLOCKS));
    return o;
}

void render_blocks(const RenderOptions& options, std::ostream& warnings, const BlockSink& sink) {
    // Every input is read and checked before the first block renders.
    std::vector<ScoreEvent> events = parse_score(
        read_file(options.score_path, "score", MAX_SCORE_FILE_BYTES), options.score_path);
    std::optional<JsonValue> preset;
    if (options.preset_path) {
        const std::string text = read_file(*options.preset_path, "preset", MAX_PRESET_FILE_BYTES);
        try {
            preset = parse_json(text);
        } catch (const JsonParseError& e) {
            throw RenderInputError(*options.preset_path + ": not JSON: " + e.what());
        }
    }

    // Events of one block in file order, blocks in ascending order.
    std::stable_sort(events.begin(), events.end(),
                     [](const ScoreEvent& a, const ScoreEvent& b) { return a.block < b.block; });
    // The list is sorted, so everything from the first late event onward is late too. With 10
    // blocks and events at 3, 12 and 10, the order is 3, 10, 12 and the warning counts 2 events
    // from block 10.
    const auto late = std::find_if(events.begin(), events.end(),
                                   [&](const ScoreEvent& e) { return e.block >= options.blocks; });
    if (late != events.end())
        warnings << "zarvo-render: warning: " << options.score_path << ":" << late->line << ": "
                 << std::distance(late, events.end()) << " event(s) at block " << late->block
                 << " or later are after the last rendered block and are not played" << std::endl;

    // Seeded before the synthesizer is built, so that random draws made during its construction
    // would also come from the seeded sequence.
    if (options.seed) seed_engine_random(*options.seed);
    const ScopedFlushDenormals flush;  // as on the audio thread

    // As the dashboard builds it: no pre-roll, the default parameter set, then the preset as the
    // end of a preset transition leaves it, then every handler at once.
    PolyFMSynth synth(RENDER_SAMPLE_RATE, RENDER_VOICES, false);
    ParameterModel model;
    model.add_layout_parameters();
    ParameterBinding binding(model, synth);
    if (preset) {
        // Raised only while the preset's values go into the model, and lowered again before
        // apply_initial_settings passes the whole set on.
        binding.block_updates = true;
        // Text that is not JSON has already thrown above; JSON that holds no usable settings only
        // earns a warning and the render continues. The preset is named after its file: "pad.json"
        // gives "pad".
        const bool loaded = apply_loaded_preset(
            *preset, model.vars, std::filesystem::path(*options.preset_path).stem().string(),
            &warnings);
        binding.block_updates = false;
        if (!loaded)
            warnings << "zarvo-render: warning: " << *options.preset_path
                     << ": not a preset object with settings; the defaults are used" << std::endl;
    }
    binding.apply_initial_settings();

    // One buffer serves the whole render and is overwritten by each block, so a sink that wants to
    // keep samples must copy them.
    std::vector<float> block(2 * RENDER_BLOCK_FRAMES);
    auto next = events.begin();
    for (long long b = 0; b < options.blocks; ++b) {
        // The cursor only moves forward. This works because the events are sorted and parse_score
        // refuses negative indexes; an event below b would stall it and silence the rest.
        for (; next != events.end() && next->block == b; ++next) {
            if (next->note_on)
                synth.trigger_note(next->key, next->freq);
            else
                synth.release_note(next->key);
        }
        synth.generate_samples(RENDER_BLOCK_FRAMES, block.data());
        clean_block(block.data(), block.size());
        sink(block.data(), static_cast<int>(block.size()));
    }
}

std::vector<float> render_to_samples(const RenderOptions& options, std::ostream& warnings) {
    std::vector<float> all;
    // Each block adds 1024 samples, so 100 blocks reserve 102,400 floats and the inserts need no
    // reallocation.
    all.reserve(static_cast<std::size_t>(options.blocks) * 2 * RENDER_BLOCK_FRAMES);
    render_blocks(options, warnings,
                  [&](const float* s, int n) { all.insert(all.end(), s, s + n); });
    return all;
}

int run_render_tool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    RenderOptions options;
    try {
        options = parse_render_args(args);
    } catch (const RenderInputError& e) {
        // A usage error repeats the usage text and exits with 2; failures from here on exit with
        // 1.
        err << "zarvo-render: error: " << e.what() << " (" << kUsage << ")" << std::endl;
        return 2;
    }
    if (options.help) {
        out << kUsage << std::endl;
        return 0;
    }
    try {
        if (options.wav_path) check_output_folder(*options.wav_path);
        if (options.raw_path) check_output_folder(*options.raw_path);
        std::optional<RawFloatFile> raw;
        // Written as the blocks come, so a render of hours holds one block in memory.
        std::optional<WavStreamWriter> wav;
        // Declared after wav, so it is destroyed first and can still reach the writer when an
        // exception unwinds. On success wav has been reset by then and nothing is discarded.
        struct DropUnfinished {  // no half output under a hidden name after a failure
            std::optional<WavStreamWriter>& wav;
            ~DropUnfinished() {
                if (wav) wav->discard();
            }
        } drop_unfinished{wav};
        std::vector<std::int16_t> pcm(2 * RENDER_BLOCK_FRAMES);
        bool raw_opened = false;
        // With neither --wav nor --raw the blocks are still rendered and then dropped, and the
        // tool returns 0.
        render_blocks(options, err, [&](const float* s, int n) {
            if (options.raw_path) {
                if (!raw_opened) {  // opened only once the input has passed its checks
                    raw.emplace(*options.raw_path);
                    raw_opened = true;
                }
                raw->write(s, n);
            }
            if (options.wav_path) {
                if (!wav) wav.emplace(*options.wav_path, RENDER_SAMPLE_RATE, 2);
                // The buffer already has this size for a standard block, so the call normally
                // changes nothing.
                pcm.resize(static_cast<std::size_t>(n));
                floats_to_pcm16(s, pcm.data(), pcm.size());
                wav->append(pcm.data(), pcm.size());
            }
        });
        // With --blocks 0 the sink is never called, so the file is created here and committed
        // empty.
        if (options.raw_path && !raw_opened) raw.emplace(*options.raw_path);  // zero blocks
        if (options.wav_path) {
            if (!wav) wav.emplace(*options.wav_path, RENDER_SAMPLE_RATE, 2);  // zero blocks
            wav->finish(*options.wav_path, false);
            wav.reset();
        }
        if (raw) raw->commit();
    } catch (const RenderInputError& e) {
        err << "zarvo-render: error: " << e.what() << std::endl;
        return 1;
    } catch (const std::exception& e) {
        err << "zarvo-render: error: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

}  // namespace zarvo

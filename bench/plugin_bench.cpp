// The LV2 plugin as a host runs it: a lilv host plays the six-note chord through the build tree's
// bundle for 60 s of audio at 512-frame periods, and the CPU time per second of audio is the
// figure (milliseconds per second; 1000 would be the whole of one core).
//   BM_PluginVsRender/heavy: the heavy sound through the plugin and through the offline
//     renderer's loop (generate_samples(512) with the same parameters); target: the plugin
//     within 10 % of the renderer.
//   BM_PluginVsPeer/default: the default sound through the plugin and, where Debian's
//     synthv1-lv2 is installed, the same chord through that peer's default sound; target: ours
//     at least 3× cheaper.
#include <benchmark/benchmark.h>
#include <lv2/atom/atom.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "engine/flush_denormals.h"
#include "heavy_sound.h"
#include "midi/midi_note.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "preset_store/json_writer.h"
#include "preset_store/preset_settings.h"
#include "support/lv2_host.h"

namespace {

constexpr const char* kPluginUri = "urn:zarvo-fm:instrument";
constexpr const char* kPeerUri = "http://synthv1.sourceforge.net/lv2";
constexpr int kPeriod = 512;
constexpr double kRate = 44100.0;
constexpr int kPeriods = static_cast<int>(60.0 * kRate / kPeriod);  // 60 s of audio
constexpr int kChord[] = {48, 55, 60, 64, 67, 72};

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

zarvo::test::Lv2World& world() {
    static zarvo::test::Lv2World w(std::string(ZARVO_LV2_BUNDLE_DIR) + "/..:/usr/lib/lv2");
    return w;
}

// The heavy sound as the dashboard's parameters.
void set_heavy(zarvo::ParameterSet& vars) {
    vars.at("algorithm").set(8);
    vars.at("fm").set(2.0);
    vars.at("feedback").set(0.7);
    const struct {
        const char* osc;
        const char* bank;
        double position, fold;
    } oscs[] = {{"osc1_", "Irregular", 1.5, 0.6},
                {"osc2_", "Rectify", 1.5, 0.4},
                {"osc3_", "Pulse", 1.5, 0.7}};
    for (const auto& o : oscs) {
        vars.at(std::string(o.osc) + "wave_bank").set(o.bank);
        vars.at(std::string(o.osc) + "wave_morph").set(o.position);
        vars.at(std::string(o.osc) + "fold").set(o.fold);
    }
    vars.at("lfo_target").set("Osc1 Shape");
    vars.at("lfo_depth").set(0.5);
    vars.at("lfo1_shape_bank").set("Irregular");
    vars.at("lfo_shape").set(0.5);
    vars.at("lfo_freq").set(3.0);
    vars.at("lfo_quantize").set(0.5);
    vars.at("lfo2_target").set("FM Amount");
    vars.at("lfo2_depth").set(0.6);
    vars.at("lfo2_shape_bank").set("Irregular");
    vars.at("lfo2_shape").set(1.5);
    vars.at("lfo2_freq").set(5.0);
    vars.at("lfo2_quantize").set(0.3);
    vars.at("lfo3_target").set("Osc2 Pan");
    vars.at("lfo3_depth").set(0.5);
    vars.at("lfo3_freq").set(8.0);
    vars.at("lfo3_tension").set(0.5);
    vars.at("lfo3_loop").set(true);
    vars.at("delay_mix").set(0.4);
    vars.at("delay_pingpong").set(true);
    vars.at("main_filter").set(-0.2);
    vars.at("filter_order").set(4);
    vars.at("comp_auto").set(true);
}

// The whole parameter set of the heavy sound, as the plugin's state holds it.
std::string heavy_state_json() {
    zarvo::ParameterModel model;
    model.add_layout_parameters();
    set_heavy(model.vars);
    return zarvo::write_json(zarvo::collect_preset_data(model.vars));
}

// Plays the held chord through a plugin for 60 s; CPU milliseconds per second of audio. The
// loudest sample of the last period goes to `level`, to show the chord sounds.
double plugin_ms_per_s(const std::string& uri, const std::string& state_json,
                       double* level = nullptr) {
    zarvo::test::Lv2Instance plugin(world(), uri, kRate, kPeriod);
    if (!plugin.ok()) return 0.0;
    if (!state_json.empty()) {
        // A state as the plugin saves it, handed over as lilv hands a saved state.
        const auto* iface = plugin.state_interface();
        struct Text {
            const std::string* json;
            LV2_URID key, type;
        } text{&state_json, world().urid("urn:zarvo-fm:instrument#settings"),
               world().urid(LV2_ATOM__String)};
        const LV2_State_Status status = iface->restore(
            plugin.handle(),
            [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
               uint32_t* flags) -> const void* {
                const auto* t = static_cast<const Text*>(h);
                if (key != t->key) return nullptr;
                *size = t->json->size() + 1;
                *type = t->type;
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return t->json->c_str();
            },
            &text, 0, nullptr);
        if (status != LV2_STATE_SUCCESS) return 0.0;
    }
    plugin.activate();
    std::vector<zarvo::test::MidiEventAt> chord;
    for (int note : kChord) chord.push_back({0, {0x90, static_cast<std::uint8_t>(note), 127}});
    const double start = thread_cpu_ms();
    plugin.run(kPeriod, chord);
    for (int p = 1; p < kPeriods; ++p) {
        plugin.run(kPeriod);
        benchmark::DoNotOptimize(plugin.output(0).data());
    }
    const double ms = (thread_cpu_ms() - start) / 60.0;
    if (level != nullptr) {
        *level = 0.0;
        for (std::size_t c = 0; c < plugin.output_count(); ++c)
            for (const float x : plugin.output(c)) *level = std::max(*level, std::fabs(double{x}));
    }
    return ms;
}

// The offline renderer's loop on the same sound and chord.
double render_ms_per_s(bool heavy) {
    zarvo::PolyFMSynth synth(static_cast<int>(kRate), 6, false);
    zarvo::ParameterModel model;
    model.add_layout_parameters();
    zarvo::ParameterBinding binding(model, synth);
    binding.console_line = [](const std::string&) {};
    if (heavy) set_heavy(model.vars);
    binding.apply_initial_settings();
    const zarvo::ScopedFlushDenormals flush;
    std::vector<float> block(2 * kPeriod);
    const double start = thread_cpu_ms();
    for (int note : kChord)
        synth.trigger_note(zarvo::midi_note_identity(note), zarvo::midi_note_frequency(note));
    for (int p = 0; p < kPeriods; ++p) {
        synth.generate_samples(kPeriod, block.data());
        benchmark::DoNotOptimize(block.data());
    }
    return (thread_cpu_ms() - start) / 60.0;
}

void BM_PluginVsRender(benchmark::State& state) {
    const bool heavy = state.range(0) != 0;
    const std::string json = heavy ? heavy_state_json() : "";
    for (auto _ : state) {
        const double plugin = plugin_ms_per_s(kPluginUri, json);
        const double render = render_ms_per_s(heavy);
        if (plugin == 0.0) state.SkipWithError("the plugin did not load (build zarvo-fm-lv2)");
        state.counters["plugin_ms_per_s"] = plugin;
        state.counters["render_ms_per_s"] = render;
        state.counters["plugin_over_render"] = plugin / render;
    }
}
BENCHMARK(BM_PluginVsRender)->ArgName("heavy")->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void BM_PluginVsPeer(benchmark::State& state) {
    for (auto _ : state) {
        double level = 0.0;
        const double plugin = plugin_ms_per_s(kPluginUri, "", &level);
        if (plugin == 0.0) state.SkipWithError("the plugin did not load (build zarvo-fm-lv2)");
        state.counters["plugin_ms_per_s"] = plugin;
        state.counters["plugin_level"] = level;
        if (world().plugin(kPeerUri) == nullptr) continue;  // synthv1-lv2 not installed
        setenv("QT_QPA_PLATFORM", "offscreen", 0);          // the peer starts Qt
        const double peer = plugin_ms_per_s(kPeerUri, "", &level);
        state.counters["peer_ms_per_s"] = peer;
        state.counters["peer_level"] = level;
        state.counters["peer_over_plugin"] = peer / plugin;
    }
}
BENCHMARK(BM_PluginVsPeer)->ArgName("default")->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

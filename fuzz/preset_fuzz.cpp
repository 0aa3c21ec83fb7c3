// libFuzzer target: any bytes as a preset file, through the JSON reader, the settings normaliser
// and a whole load into a fresh parameter set with the handlers bound to a synthesizer, then a
// block rendered. Nothing may crash, hang or read out of bounds, and the block must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "chain/poly_fm_synth.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "preset_store/json_reader.h"
#include "preset_store/preset_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zarvo;
    JsonValue loaded;
    try {
        loaded = parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const JsonParseError&) {
        return 0;
    }
    PolyFMSynth synth(44100, 2, false);
    ParameterModel model;
    model.add_layout_parameters();
    ParameterBinding binding(model, synth);
    binding.console_line = [](const std::string&) {};
    if (auto settings = settings_of_loaded_preset(loaded, model.vars)) {
        (void)normalize_preset_settings(*settings, model.vars);
    }
    binding.block_updates = true;
    apply_loaded_preset(loaded, model.vars, "fuzz");
    binding.block_updates = false;
    binding.apply_initial_settings();
    synth.trigger_note("z", 261.63);
    float block[2 * 64];
    synth.generate_samples(64, block);
    for (float x : block) {
        if (!std::isfinite(x)) std::abort();
    }
    return 0;
}

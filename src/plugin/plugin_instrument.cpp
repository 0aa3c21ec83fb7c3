#include "plugin/plugin_instrument.h"

#include <algorithm>
#include <span>
#include <variant>

#include "engine/voice_fields.h"
#include "preset_store/json_reader.h"
#include "preset_store/json_writer.h"
#include "preset_store/preset_settings.h"

namespace zarvo {

namespace {

EngineExtras extras_of(const FMSynth& fresh) {
    return {false, fresh.lfo3_loop_seed};
}

JsonValue json_of(const ParamValue& value) {
    return std::visit([](const auto& x) { return JsonValue(x); }, value);
}

}  // namespace

PluginInstrument::PluginInstrument(int sample_rate)
    : sample_rate_(sample_rate), fresh_(extras_of(FMSynth(sample_rate))), live_(fresh_) {
    const FMSynth fresh(sample_rate);
    for (int op = 0; op < kNumOperators; ++op) {
        const OperatorFields& f = kOperatorFields[op];
        fresh_tuning_[op] = {fresh.*f.cents, fresh.*f.fixed_mode, fresh.*f.fixed_freq};
    }
    model_.add_layout_parameters();
    frames_.resize(2 * static_cast<std::size_t>(kMaxRender));
    build_engine();
    apply_sound(fresh_);
}

PluginInstrument::~PluginInstrument() {
    player_.reset();
    binding_.reset();  // its listeners live on model_
}

void PluginInstrument::build_engine() {
    // Built aside first, so a failure leaves the previous engine whole.
    auto synth = std::make_unique<PolyFMSynth>(sample_rate_, kVoices, false);
    // A random source of its own: instances run on their hosts' threads side by side.
    synth->own_random = std::make_unique<RandomEngine>(random_entropy_seed());
    auto binding = std::make_unique<ParameterBinding>(model_, *synth);
    binding->console_line = [](const std::string&) {};  // a plugin leaves the host's console be
    auto player = std::make_unique<MidiPlayer>(*synth);
    // The old player and binding go before the synthesizer they point at.
    player_ = std::move(player);
    binding_ = std::move(binding);
    synth_ = std::move(synth);
}

void PluginInstrument::activate() {
    binding_->block_updates = true;
    live_.write_to(model_.vars);  // what the host's controls changed since
    build_engine();
    apply_sound(live_.extras());
}

void PluginInstrument::apply_sound(const EngineExtras& extras) {
    binding_->apply_initial_settings();
    if (extras.tuning_applied) {
        binding_->update_tuning();
    } else {
        // The tuning the engine starts with, whatever a handler set before.
        std::lock_guard lock(synth_->mutex);
        for (int op = 0; op < kNumOperators; ++op) {
            const OperatorFields& f = kOperatorFields[op];
            synth_->_update_all_voices(f.cents, fresh_tuning_[op].cents);
            synth_->_update_all_voices(f.fixed_mode, fresh_tuning_[op].fixed_mode ? 1.0 : 0.0);
            synth_->_update_all_voices(f.fixed_freq, fresh_tuning_[op].fixed_freq);
        }
        for (FMSynth& voice : synth_->voices) voice.recalc_frequencies();
    }
    {
        std::lock_guard lock(synth_->mutex);
        synth_->_update_all_voices(&FMSynth::lfo3_loop_seed,
                                   static_cast<double>(extras.lfo3_loop_seed));
    }
    live_.read_from(model_.vars);
    live_.set_extras(extras);
    // Controls that still hold these values have nothing new to say.
    last_port_.resize(live_.control_count());
    for (std::size_t i = 0; i < last_port_.size(); ++i) last_port_[i] = control_port_value(i);
}

bool PluginInstrument::restore(std::string_view json, const std::optional<EngineExtras>& extras) {
    std::optional<JsonValue::Object> settings;
    try {
        settings = settings_of_loaded_preset(parse_json(json), model_.vars);
    } catch (const JsonParseError&) {
        return false;
    }
    if (!settings) return false;
    binding_->block_updates = true;
    live_.write_to(model_.vars);  // what the host's controls changed since
    apply_preset_settings(*settings, model_.vars);
    binding_->block_updates = false;
    apply_sound(extras.value_or(fresh_));
    adopt_ports_ = true;
    return true;
}

void PluginInstrument::_read_controls(const float* const* ports) {
    if (adopt_ports_) {
        // After a restore the state is the sound. Hosts set their controls to the state's
        // values (a preset, a session); one that leaves them as they were must not undo the
        // state with its old values: what the controls hold now counts as seen.
        adopt_ports_ = false;
        for (std::size_t i = 0; i < last_port_.size(); ++i) {
            if (ports[i] != nullptr) last_port_[i] = *ports[i];
        }
        return;
    }
    for (std::size_t i = 0; i < last_port_.size(); ++i) {
        if (ports[i] == nullptr) continue;
        const float value = *ports[i];
        if (value == last_port_[i]) continue;
        last_port_[i] = value;
        live_.set_control(i, value);
    }
    live_._apply(*synth_);
}

void PluginInstrument::_midi(const std::uint8_t* bytes, std::size_t size) {
    parser_.reset();  // every event is whole: no running status across events
    parser_.feed(std::span<const std::uint8_t>(bytes, size),
                 [this](const MidiMessage& message) { player_->_handle(message); });
}

void PluginInstrument::_render(int n, float* left, float* right) {
    for (int done = 0; done < n;) {
        const int part = std::min(kMaxRender, n - done);
        synth_->_render(part, frames_.data());
        for (int i = 0; i < part; ++i) {
            if (left != nullptr) left[done + i] = frames_[2 * static_cast<std::size_t>(i)];
            if (right != nullptr) right[done + i] = frames_[2 * static_cast<std::size_t>(i) + 1];
        }
        done += part;
    }
}

std::string PluginInstrument::saved_settings() const {
    JsonValue::Object settings = collect_preset_settings(model_.vars);
    for (const auto& [name, value] : live_.parameter_values(live_.snapshot()))
        set_member(settings, name, json_of(value));
    return write_json(JsonValue(JsonValue::Object{{"settings", std::move(settings)}}));
}

}  // namespace zarvo

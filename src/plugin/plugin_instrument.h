// The instrument behind the LV2 plugin, without LV2 itself: the synthesizer as the dashboard
// builds it, the parameter set, the host's control values carried in when they change, MIDI
// played at its frame, and the whole parameter set saved and restored as a preset's JSON text.
//
// Threads, in LV2's terms: the constructor, activate and restore run while nothing else runs on
// the instrument; the operations with a leading underscore run on the audio thread under the
// synthesizer's mutex (run() takes it once for the whole period; nothing else takes it, so it
// never waits); saved_settings and saved_extras may run on another thread at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chain/poly_fm_synth.h"
#include "midi/midi_parser.h"
#include "midi/midi_player.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "plugin/live_parameters.h"

namespace zarvo {

class PluginInstrument {
  public:
    static constexpr int kVoices = 6;  // as the dashboard builds the synthesizer
    // The longest stretch one render call covers: a block of the engine's grid.
    static constexpr int kMaxRender = PolyFMSynth::kGridBlock;

    explicit PluginInstrument(int sample_rate);
    ~PluginInstrument();
    PluginInstrument(const PluginInstrument&) = delete;
    PluginInstrument& operator=(const PluginInstrument&) = delete;

    // A fresh engine with the current sound, silent, its grid counted from here.
    void activate();
    // Takes a preset's JSON text (its "settings" member, or a flat settings object) as the
    // dashboard loads a preset, then the extras when given (else a fresh engine's). Returns false,
    // changing nothing, for a text that is no JSON object with settings.
    bool restore(std::string_view json, const std::optional<EngineExtras>& extras);

    // The audio thread, under synth_mutex().
    SynthMutex& synth_mutex() { return synth_->mutex; }
    RandomEngine* random_source() { return synth_->own_random.get(); }
    // The host's control values, one per sound control (null: not connected): those that changed
    // since the last call reach the engine. The first call after a restore takes the values as
    // they are, without applying them: the restored state stands, whether or not the host has
    // set its controls to it.
    void _read_controls(const float* const* ports);
    // One MIDI message (the bytes of an event; garbage is dropped).
    void _midi(const std::uint8_t* bytes, std::size_t size);
    // The next n frames (any n >= 0) into the two channels (either may be null).
    void _render(int n, float* left, float* right);

    // The whole parameter set as the preset store writes it ({"settings": {...}}), and the
    // engine's state no parameter holds. Any thread, also while the audio thread runs.
    std::string saved_settings() const;
    EngineExtras saved_extras() const { return live_.snapshot().extras; }

    // Control i's number for the current sound, and as a host's control (a float) shows it.
    double control_number(std::size_t i) const { return live_.value(i); }
    float control_port_value(std::size_t i) const { return static_cast<float>(live_.value(i)); }
    std::size_t control_count() const { return live_.control_count(); }

  private:
    void build_engine();
    // Pushes the parameter set (current in model_) and the extras into the engine, as a preset
    // load does, then takes the numbers back (handlers write some parameters back).
    void apply_sound(const EngineExtras& extras);

    int sample_rate_;
    ParameterModel model_;  // the whole set; its sound parameters follow live_ at each restore
    EngineExtras fresh_;    // a fresh engine's extras
    struct FreshTuning {
        int cents;
        bool fixed_mode;
        double fixed_freq;
    } fresh_tuning_[kNumOperators];
    LiveParameters live_;
    std::vector<float> last_port_;  // each control's port value as last seen
    bool adopt_ports_ = false;      // a restore happened since the last _read_controls

    std::unique_ptr<PolyFMSynth> synth_;
    std::unique_ptr<ParameterBinding> binding_;
    std::unique_ptr<MidiPlayer> player_;
    MidiByteParser parser_;
    std::vector<float> frames_;  // one render call's interleaved frames
};

}  // namespace zarvo

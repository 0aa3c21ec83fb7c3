// The arithmetic of the dashboard's 40 ms display tick, free of any toolkit: from the parameters,
// a snapshot of the engine and a clock value it advances the display state (LFO display phases,
// LFO 3 value and history, preview phases) and works out everything the tick draws: LFO and
// oscillator pictures, the pointers of modulated controls, the gain-reduction bar and the level
// meters. The dashboard copies the snapshot, calls run, then draws the frame outside any lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarvo {

class ParameterModel;
class PolyFMSynth;

// What the tick needs from the synthesizer, copied in one short hold of its mutex.
struct EngineSnapshot {
    bool voice_active = false;  // some voice sounds; the LFO fields are the first such voice's
    double lfo_phase = 0.0;     // radians
    double lfo2_phase = 0.0;    // radians
    double lfo3_phase = 0.0;    // radians
    double lfo3_smooth_val = 0.0;
    long long lfo3_loop_seed = 0;  // of voice 0, whether or not it sounds; 0 without voices
    double current_gr = 0.0;       // dB, the compressor's largest reduction in the newest block
};

// Takes the synthesizer's mutex just long enough to copy the snapshot.
EngineSnapshot snapshot_engine(PolyFMSynth& synth);

// A control's current range, as the tick clamps a modulated value to it. A logarithmic frequency
// knob also carries its frequency bounds and is given positions 0..1 instead of values.
struct ControlRange {
    double min_val = 0.0;
    double max_val = 1.0;
    std::optional<std::pair<double, double>> log_params;  // (lowest, highest) frequency, Hz
};
// The control registered for a parameter name, or none.
using ControlLookup = std::function<std::optional<ControlRange>(std::string_view param)>;

struct TickInputs {
    bool loading = false;  // a preset is being applied: draw nothing
    bool playing = false;  // the audio thread runs
    double now_s = 0.0;    // monotonic clock, seconds
    EngineSnapshot engine;
    double peak_l = 0.0, peak_r = 0.0;  // newest block's peaks from the audio stream
    int meter_canvas_height = 40;       // pixels the level meter canvas has on screen
};

struct MeterBar {
    int height = 0;  // pixels
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const char* color = "#00ff00";
};

struct TickFrame {
    bool drawn = false;  // false while loading or not playing: the tick draws nothing
    // A picture absent here failed this tick; its scope keeps what it showed.
    std::array<std::optional<std::vector<double>>, 2> lfo_previews;  // LFO 1, LFO 2
    std::array<std::optional<std::vector<double>>, 3> osc_previews;
    bool lfo3_history_moved = false;  // draw the display state's lfo3_history
    // Visual overrides, parameter name → value (a position for logarithmic knobs). Every other
    // registered control has its override cleared.
    std::vector<std::pair<std::string, double>> overrides;
    std::optional<double> gr_height;                // pixels, the bar grows down from the top
    std::optional<std::array<MeterBar, 2>> meters;  // left, right
};

// Cycles shown by an oscillator preview: 2.5 up to 10^1.5 Hz, about 9.5 at 20 kHz.
double oscillator_preview_cycles(double freq_hz);
// Gain-reduction bar height: 2 pixels per dB, full (40) from 20 dB.
double gr_bar_height(double gr_db);
// Level bar of a meter canvas of height H for a peak magnitude (square-root scale).
int level_bar_height(double peak, int canvas_height);
const char* level_bar_color(int bar_height, int canvas_height);
// What a control shows for a target's summed modulation m on base value `base`; the first rule
// whose words the display name contains decides. Clamped to the control's range, or given as a
// knob position for logarithmic frequency and rate knobs.
double modulated_control_value(std::string_view display_name, double base, double m,
                               const ControlRange& range);

class DisplayTick {
  public:
    DisplayTick(ParameterModel& model, ControlLookup controls);

    // One tick: advances the display state and returns what to draw.
    TickFrame run(const TickInputs& in);
    // The same into `frame`, whose pictures keep their storage from tick to tick.
    void run(const TickInputs& in, TickFrame& frame);

    // Modulation value of LFO lfo_idx (1..3) at its display phase phases[phase_key], from the
    // named depth, shape and shape-bank parameters; 0.0 when the depth is 0 or anything fails.
    // The tension name is accepted for symmetry and not used.
    double get_mod_val(int lfo_idx, std::string_view phase_key, std::string_view depth_var,
                       std::string_view shape_var = {}, std::string_view bank_var = {},
                       std::string_view tension_var = {});

    // The free-running LFO 3 display draws its random values from here (tests seed it).
    void seed_random(std::uint64_t seed) { rng_.seed(seed); }

  private:
    void advance_phases(const EngineSnapshot& engine, double dt);
    void advance_lfo3_free(const EngineSnapshot& engine, double dt);
    std::optional<double> lfo_shape_position(int lfo_idx) const;
    void lfo_previews(TickFrame& frame, const std::array<std::optional<double>, 2>& shapes);
    void push_lfo3_history();
    void overrides(TickFrame& frame, const std::array<double, 3>& mods,
                   std::vector<std::pair<std::string, double>>& sums);
    void oscillator_previews(TickFrame& frame,
                             const std::vector<std::pair<std::string, double>>& sums);

    ParameterModel& model_;
    ControlLookup controls_;
    std::vector<std::pair<std::string, double>> sums_;  // modulation per target, reused per tick
    std::mt19937_64 rng_{std::random_device{}()};
};

}  // namespace zarvo

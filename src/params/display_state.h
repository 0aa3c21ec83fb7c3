// What the animation loop keeps between ticks: preview phases, the displayed LFO 3 value and its
// history and the zoom of the LFO previews. The newest block's peaks live in the audio stream.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zarvo {

inline constexpr int LFO3_HISTORY_LENGTH = 200;
inline constexpr double LFO_ZOOM_MIN = 0.25, LFO_ZOOM_MAX = 4.0, LFO_ZOOM_STEP = 0.25;

// Owned by the user-interface thread.
struct DisplayState {
    // Display phase of each preview ("osc1", "osc2", "osc3", "lfo1", "lfo2", "lfo3"), in cycles
    // 0..1.
    std::map<std::string, double, std::less<>> phases;
    double lfo3_viz_val = 0.0;     // LFO 3 value as displayed
    double lfo3_viz_target = 0.0;  // value the displayed LFO 3 slews toward while no voice sounds
    long long lfo3_step_index = 0;
    std::vector<double> lfo3_history;  // LFO3_HISTORY_LENGTH values, newest last
    double last_viz_time = 0.0;        // seconds on the monotonic clock, previous tick
    double lfo1_zoom = 1.0;            // cycles shown by the LFO 1 preview
    double lfo2_zoom = 1.0;            // cycles shown by the LFO 2 preview
};

}  // namespace zarvo

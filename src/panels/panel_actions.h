// What the panels ask of the rest of the dashboard: the keyboard, the KILL reset and the
// recorder. The dashboard fills these in before it builds the panels.
#pragma once

#include <functional>
#include <string>

namespace zarvo {

struct PanelActions {
    std::function<void()> kill;                          // "KILL"
    std::function<void()> update_glide;                  // the "Glide" knob moved
    std::function<void(const std::string&)> choose_key;  // the "Key" menu, with its entry
    std::function<void()> choose_scale;                  // the "Scl" menu, after `scale` changed
    std::function<void()> toggle_hold;                   // the "Hold" box, after `hold` flipped
    std::function<void(int)> shift_octave;               // "+" (+1) and "-" (-1)
    std::function<void()> toggle_recording;              // "REC", after `recording` flipped
    std::function<void()> choose_recording_folder;       // "Dir"
};

}  // namespace zarvo

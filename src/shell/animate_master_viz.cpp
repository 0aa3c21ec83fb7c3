// The dashboard's display tick: which widgets it draws on, and the timer chain that runs it
// every 40 ms from start_audio until the window goes.
#include "audio/audio_stream.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "shell/animation_tick.h"
#include "shell/compact_fm_synth_gui.h"

namespace zarvo {

void CompactFMSynthGUI::animate_master_viz() {
    if (!animation) {
        animation =
            std::make_unique<AnimationTick>(*model, *synth, *audio, handlers->loading, knobs);
    }
    TickDisplays displays;
    displays.window = root;
    animation->run_once(displays);
    // Armed after the work, whatever happened in it: ticks never pile up.
    animation->arm([this] { animate_master_viz(); });
}

}  // namespace zarvo

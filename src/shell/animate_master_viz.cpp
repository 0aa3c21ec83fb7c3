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
    displays.master = viz_master;
    displays.osc[0] = viz_osc1;
    displays.osc[1] = viz_osc2;
    displays.osc[2] = viz_osc3;
    displays.lfo[0] = viz_lfo1;
    displays.lfo[1] = viz_lfo2;
    displays.lfo[2] = viz_lfo3;
    displays.gr_bar = gr_bar;
    displays.meter_canvas = meter_canvas;
    displays.meter_bar_l = meter_bar_l;
    displays.meter_bar_r = meter_bar_r;
    displays.window = root;
    animation->run_once(displays);
    // Armed after the work, whatever happened in it: ticks never pile up.
    animation->arm([this] { animate_master_viz(); });
}

}  // namespace zarvo

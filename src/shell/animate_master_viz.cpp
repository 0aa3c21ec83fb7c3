// The dashboard's display tick: which widgets it draws on, and the timer chain that runs it
// every 40 ms from start_audio until the window goes.
#include "audio/audio_stream.h"
#include "panels/control_factory.h"
#include "panels/lfo_panels.h"
#include "panels/oscillator_panel.h"
#include "panels/top_bar.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "shell/animation_tick.h"
#include "shell/compact_fm_synth_gui.h"

namespace zarvo {

void CompactFMSynthGUI::animate_master_viz() {
    if (!animation) {
        animation = std::make_unique<AnimationTick>(*model, *synth, *audio, handlers->loading,
                                                    controls->knobs);
    }
    TickDisplays displays;
    displays.master = panels.global->master_scope;
    displays.osc[0] = panels.osc[0]->scope;
    displays.osc[1] = panels.osc[1]->scope;
    displays.osc[2] = panels.osc[2]->scope;
    displays.lfo[0] = panels.lfo[0]->scope;
    displays.lfo[1] = panels.lfo[1]->scope;
    displays.lfo[2] = panels.lfo3->scope;
    displays.gr_bar = panels.compressor->gr_bar;
    displays.meter_canvas = panels.out->meter_canvas;
    displays.meter_bar_l = panels.out->meter_bar_l;
    displays.meter_bar_r = panels.out->meter_bar_r;
    displays.window = root;
    animation->run_once(displays);
    // Armed after the work, whatever happened in it: ticks never pile up.
    animation->arm([this] { animate_master_viz(); });
}

}  // namespace zarvo

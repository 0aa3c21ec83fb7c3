#include "shell/animation_tick.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>

#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "controls/win95_knob.h"
#include "params/parameter_model.h"
#include "support/qt_app.h"
#include "viz/dual_visualizer.h"

namespace zarvo {
namespace {

// The tick outside a dashboard: a synthesizer, a stream that is never started, a knob on the
// shape of oscillator 1 modulated by LFO 1 and the master scope; the clock is moved by hand.
struct LiveTick : ::testing::Test {
    QApplication& app = testing::qt_app();  // before any widget
    ParameterModel model;
    PolyFMSynth synth{44100, 6, false};
    AudioStream audio;
    bool loading = false;
    Win95Knob knob{nullptr, 40, 40, 0.0, 3.0, nullptr};
    std::map<std::string, Win95Control*> knobs{{"osc1_wave_morph", &knob}};
    DualVisualizer master{nullptr, 200, 65};
    TickDisplays displays;
    double now = 0.0;

    LiveTick() {
        model.add_layout_parameters();
        knob.variable = &model.vars["osc1_wave_morph"];
        model.vars["osc1_wave_morph"].set(1.5);
        model.vars["lfo_target"].set("Osc1 Shape");
        model.vars["lfo_depth"].set(0.5);
        model.vars["lfo_freq"].set(3.0);
        model.vars["lfo_shape"].set(1.0);  // triangle: never stands still
        model.display.last_viz_time = now;
        displays.master = &master;
    }

    std::unique_ptr<AnimationTick> make_tick() {
        auto tick = std::make_unique<AnimationTick>(model, synth, audio, loading, knobs);
        tick->clock = [this] { return now; };
        return tick;
    }
};

TEST_F(LiveTick, HiddenWindowKeepsTimeButDrawsNothingAndLoadingStopsBoth) {
    audio.playing = true;  // as if the stream ran: the tick only looks at the flag
    QWidget window;        // never shown
    displays.window = &window;
    auto tick = make_tick();
    now += 0.04;
    tick->run_once(displays);
    EXPECT_NEAR(model.display.phases.at("lfo1"), 0.12, 1e-12);
    EXPECT_TRUE(master.items().empty());
    EXPECT_FALSE(knob.visual_override);

    loading = true;
    now += 0.04;
    tick->run_once(displays);
    EXPECT_NEAR(model.display.phases.at("lfo1"), 0.12, 1e-12);
    audio.playing = false;
}

TEST_F(LiveTick, NextTickIsArmedOnce) {
    auto tick = make_tick();
    int calls = 0;
    tick->arm([&] { ++calls; });
    tick->arm([&] { calls += 10; });  // re-arming replaces the waiting call
    QElapsedTimer waited;
    waited.start();
    while (calls == 0 && waited.elapsed() < 2000) QCoreApplication::processEvents();
    EXPECT_EQ(calls, 10);
    EXPECT_GE(waited.elapsed(), AnimationTick::period_ms - 5);
}

}  // namespace
}  // namespace zarvo

#include "shell/animation_tick.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>
#include <chrono>
#include <thread>

#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "controls/win95_knob.h"
#include "params/parameter_model.h"
#include "qt_test_app.h"
#include "viz/dual_visualizer.h"
#include "viz/wave_visualizer.h"

namespace zarvo {
namespace {

std::vector<QPointF> trace_of(const ScopeCanvas& canvas) {
    for (const CanvasItem& item : canvas.items())
        if (item.kind == CanvasItem::Kind::line) return item.points;
    return {};
}

// A synthesizer with the stream running, a knob on the shape of oscillator 1 modulated by LFO 1,
// and the displays the tick draws on; the tick's clock is moved by hand.
struct LiveTick : ::testing::Test {
    QApplication& app = testing::qt_app();  // before any widget
    ParameterModel model;
    PolyFMSynth synth{44100, 6, false};
    AudioStream audio;
    std::atomic<bool> loading{false};
    Win95Knob knob{nullptr, 40, 40, 0.0, 3.0, nullptr};
    std::map<std::string, Win95Control*> knobs{{"osc1_wave_morph", &knob}};
    DualVisualizer master{nullptr, 200, 65};
    WaveVisualizer osc1{nullptr, 220, 40};
    WaveVisualizer lfo3{nullptr, 220, 30};
    QGraphicsScene meter_scene;
    QGraphicsView meter{&meter_scene};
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
        displays.osc[0] = &osc1;
        displays.lfo[2] = &lfo3;
        meter.setFixedSize(18, 40);
        meter.setFrameShape(QFrame::NoFrame);
        displays.meter_canvas = &meter;
        displays.meter_bar_l = meter_scene.addRect(QRectF(1, 40, 6, 0), Qt::NoPen, Qt::green);
        displays.meter_bar_r = meter_scene.addRect(QRectF(9, 40, 6, 0), Qt::NoPen, Qt::green);
    }
    ~LiveTick() override { audio.stop(); }

    std::unique_ptr<AnimationTick> make_tick() {
        auto tick = std::make_unique<AnimationTick>(model, synth, audio, loading, knobs);
        tick->clock = [this] { return now; };
        return tick;
    }
    void wait_for_blocks(std::uint64_t count) {
        const std::uint64_t target = audio.blocks_queued + count;
        for (int i = 0; i < 5000 && audio.blocks_queued < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(LiveTick, SoundingNoteMovesTheMasterScopeAndTheModulatedPointer) {
    if (!audio.open_device()) GTEST_SKIP() << "no audio device, not even the dummy one";
    audio.start(synth_block_source(synth), nullptr);
    synth.trigger_note("z", 220.0);
    auto tick = make_tick();

    wait_for_blocks(3);
    now += 0.04;
    tick->run_once(displays);
    const auto first_trace = trace_of(master);
    const auto first_override = knob.visual_override;
    const QPointF first_pointer = knob.pointer_end();
    ASSERT_EQ(first_trace.size(), 256u);  // a whole 512-sample block
    ASSERT_TRUE(first_override);
    EXPECT_FALSE(trace_of(osc1).empty());
    EXPECT_GT(displays.meter_bar_l->rect().height(), 0.0);  // the note is heard

    wait_for_blocks(2);
    now += 0.04;
    tick->run_once(displays);
    EXPECT_NE(trace_of(master), first_trace);
    ASSERT_TRUE(knob.visual_override);
    EXPECT_NE(*knob.visual_override, *first_override);
    EXPECT_NE(knob.pointer_end(), first_pointer);

    // The LFO leaves the shape alone once its target is cleared: the pointer returns home.
    model.vars["lfo_target"].set("None");
    now += 0.04;
    tick->run_once(displays);
    EXPECT_FALSE(knob.visual_override);
}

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

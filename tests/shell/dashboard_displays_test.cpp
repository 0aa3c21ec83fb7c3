#include <gtest/gtest.h>

#include <QGraphicsRectItem>
#include <chrono>
#include <thread>

#include "audio/audio_stream.h"
#include "controls/win95_knob.h"
#include "dashboard_fixture.h"
#include "params/parameter_binding.h"
#include "shell/animation_tick.h"
#include "viz/algo_visualizer.h"
#include "viz/dual_visualizer.h"
#include "viz/wave_visualizer.h"

namespace zarvo {
namespace {

class DashboardDisplays : public testing::DashboardFixture {
  protected:
    void wait_for_blocks(std::uint64_t count) {
        const std::uint64_t target = gui->audio->blocks_queued + count;
        for (int i = 0; i < 5000 && gui->audio->blocks_queued < target; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    static std::vector<QPointF> trace_of(const ScopeCanvas* canvas) {
        for (const CanvasItem& item : canvas->items())
            if (item.kind == CanvasItem::Kind::line) return item.points;
        return {};
    }
};

TEST_F(DashboardDisplays, SoundingNoteMovesTheMasterScopeAndTheModulatedShapePointer) {
    if (!gui->audio->playing) GTEST_SKIP() << "no audio device, not even the dummy one";
    ASSERT_TRUE(gui->animation);  // started with the audio
    double now = 1000.0;
    gui->model->display.last_viz_time = now;
    gui->animation->clock = [&now] { return now; };
    var("lfo_freq").set(3.0);
    var("lfo_shape").set(1.0);  // triangle: never stands still
    // The shape knob in the middle of its range and a depth that swings it 1.2 either way: the
    // pointer never reaches an end of the knob, so it moves between any two ticks, whatever the
    // LFO's phase when the note starts.
    var("osc1_wave_morph").set(1.5);
    var("lfo_depth").set(0.4);
    var("lfo_target").set("Osc1 Shape");
    gui->synth->trigger_note("z", 220.0);
    auto* shape_knob = control<Win95Knob>("osc1_wave_morph");

    wait_for_blocks(3);
    now += 0.04;
    gui->animate_master_viz();
    const auto first_trace = trace_of(gui->panels.global->master_scope);
    const auto first_override = shape_knob->visual_override;
    const QPointF first_pointer = shape_knob->pointer_end();
    ASSERT_EQ(first_trace.size(), 256u);  // a whole 512-sample block
    ASSERT_TRUE(first_override);
    EXPECT_FALSE(trace_of(gui->panels.osc[0]->scope).empty());
    EXPECT_EQ(trace_of(gui->panels.lfo[0]->scope).size(), 100u);
    EXPECT_EQ(trace_of(gui->panels.lfo3->scope).size(), 200u);
    EXPECT_GT(gui->panels.out->meter_bar_l->rect().height(), 0.0);  // the note is heard

    wait_for_blocks(2);
    now += 0.04;
    gui->animate_master_viz();
    EXPECT_NE(trace_of(gui->panels.global->master_scope), first_trace);
    ASSERT_TRUE(shape_knob->visual_override);
    EXPECT_NE(*shape_knob->visual_override, *first_override);
    EXPECT_NE(shape_knob->pointer_end(), first_pointer);

    // With the target cleared the pointer goes back to the knob's own value.
    var("lfo_target").set("None");
    now += 0.04;
    gui->animate_master_viz();
    EXPECT_FALSE(shape_knob->visual_override);
}

TEST_F(DashboardDisplays, AlgorithmDiagramFollowsTheAlgorithm) {
    var("algorithm").set(4);
    gui->handlers->update_algorithm();
    // Algorithm 4 leaves operator C unused, drawn grey off to the right.
    bool grey_c = false;
    for (const CanvasItem& item : gui->panels.fm->diagram->items())
        if (item.kind == CanvasItem::Kind::text && item.text == "C")
            grey_c = item.outline == op_unused_color;
    EXPECT_TRUE(grey_c);
}

}  // namespace
}  // namespace zarvo

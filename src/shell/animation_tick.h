// The dashboard's 40 ms display tick on the user-interface thread: copies what it needs from the
// engine in one short hold of the synthesizer's mutex, reads the newest block and the peaks from
// the audio stream, lets DisplayTick work out the frame, then draws it outside any lock. Every
// display is drawn in its own error scope; the next tick is armed 40 ms after this one ends.
#pragma once

#include <QTimer>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "viz/display_tick.h"

class QGraphicsRectItem;
class QGraphicsView;
class QWidget;

namespace zarvo {

class AudioStream;
class DualVisualizer;
class ParameterModel;
class PolyFMSynth;
class Win95Control;
class WaveVisualizer;

// The widgets a tick draws on. Any may be null (not built) and is then left alone.
struct TickDisplays {
    DualVisualizer* master = nullptr;
    WaveVisualizer* osc[3] = {nullptr, nullptr, nullptr};
    WaveVisualizer* lfo[3] = {nullptr, nullptr, nullptr};
    QGraphicsRectItem* gr_bar = nullptr;  // grows down from the top of its 8 × 40 canvas
    QGraphicsView* meter_canvas = nullptr;
    QGraphicsRectItem* meter_bar_l = nullptr;
    QGraphicsRectItem* meter_bar_r = nullptr;
    QWidget* window = nullptr;  // drawing pauses while it is minimised or hidden
};

class AnimationTick {
  public:
    static constexpr int period_ms = 40;

    // `knobs` (parameter name → knob or slider) is the dashboard's registry; the tick follows
    // whatever it holds at each tick.
    AnimationTick(ParameterModel& model, PolyFMSynth& synth, AudioStream& audio,
                  const bool& loading, const std::map<std::string, Win95Control*>& knobs);

    // One tick: advance the displays and draw them on `displays`. Never throws.
    void run_once(const TickDisplays& displays);
    // Arms the one-shot timer that calls `next` after the period.
    void arm(std::function<void()> next);

    DisplayTick tick_model;
    std::function<double()> clock;  // monotonic seconds; tests replace it

  private:
    void draw(const TickFrame& frame, const TickDisplays& displays);
    // Sets the modulated controls' pointers and clears those no longer modulated.
    void show_overrides(const std::vector<std::pair<std::string, double>>& overrides);

    ParameterModel& params_;
    PolyFMSynth& synth_;
    AudioStream& audio_;
    const bool& loading_;
    const std::map<std::string, Win95Control*>& knobs_;
    TickFrame frame_;                      // reused: what this tick draws
    std::vector<float> master_block_;      // reused: the newest left channel
    std::vector<std::string> overridden_;  // names given an override by the last tick
    std::function<void()> next_;           // what the armed timer runs
    bool timer_connected_ = false;
    QTimer timer_;
};

}  // namespace zarvo

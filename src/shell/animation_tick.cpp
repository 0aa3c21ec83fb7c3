/*
 * Runs one tick of the dashboard's displays and the one-shot timer that leads to the next. A tick
 * gathers the engine snapshot and audio peaks, lets the tick model turn them into a frame, and
 * draws that frame unless the window cannot be seen. Drawing is split into guarded sections, so a
 * display that throws does not stop the later sections. The names of overridden controls are kept
 * between ticks, so that a control is released once its override ends.
 */
#include "shell/animation_tick.h"

#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <optional>
#include <span>

#include "audio/audio_stream.h"
#include "controls/win95_control.h"
#include "controls/win95_knob.h"
#include "params/parameter_model.h"
#include "viz/dual_visualizer.h"
#include "viz/wave_visualizer.h"

namespace zarvo {

namespace {

// A steady clock does not jump when the system time is changed. Its starting point is arbitrary,
// so only differences between two readings mean anything.
double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs one display's drawing; a failure costs that display this tick and nothing else.
template <typename Draw>
void scoped(Draw&& draw) {
    try {
        draw();
    } catch (...) {
    }
}

// Moving a scene item repaints its view, so only real changes move it.
void set_rect(QGraphicsRectItem* item, const QRectF& rect) {
    if (item->rect() != rect) item->setRect(rect);
}

// Reads the control at each call, so its current limits are used. An unknown name or a null entry
// gives nothing, and `log_params` stays empty for a control that is not a knob.
std::optional<ControlRange> range_of(const std::map<std::string, Win95Control*>& knobs,
                                     std::string_view param) {
    const auto it = knobs.find(std::string(param));
    if (it == knobs.end()) return std::nullopt;
    const Win95Control* control = it->second;
    if (!control) return std::nullopt;
    ControlRange range{control->min_val, control->max_val, std::nullopt};
    if (const auto* knob = dynamic_cast<const Win95Knob*>(control))
        range.log_params = knob->log_params;
    return range;
}

}  // namespace

// The range lookup holds `knobs` by reference, so the map must outlive this object, and controls
// added to it later are found too.
AnimationTick::AnimationTick(ParameterModel& model_params, PolyFMSynth& synth, AudioStream& audio,
                             const bool& loading, const std::map<std::string, Win95Control*>& knobs)
    : tick_model(model_params, [&knobs](std::string_view param) { return range_of(knobs, param); }),
      clock(monotonic_seconds),
      params_(model_params),
      synth_(synth),
      audio_(audio),
      loading_(loading),
      knobs_(knobs) {
    timer_.setSingleShot(true);
}

void AnimationTick::arm(std::function<void()> next) {
    next_ = std::move(next);
    // Connected once, and the slot calls whatever `next_` holds at the timeout; connecting at each
    // arm would run the callback several times per tick. Starting a pending timer restarts it, so
    // arming twice still gives one timeout.
    if (!timer_connected_) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (next_) next_();
        });
        timer_connected_ = true;
    }
    timer_.start(period_ms);
}

void AnimationTick::run_once(const TickDisplays& displays) {
    try {
        TickInputs in;
        in.loading = loading_;
        in.playing = audio_.playing.load();
        // Tested before the snapshot, so a tick during a load or with the stream stopped never
        // waits for the synthesizer's mutex. The displays then keep their last drawing.
        if (in.loading || !in.playing) return;
        in.now_s = clock();
        // The only hold of the synthesizer's mutex: a handful of copied fields.
        in.engine = snapshot_engine(synth_);
        in.peak_l = audio_.current_peak_l.load();
        in.peak_r = audio_.current_peak_r.load();
        if (displays.meter_canvas)
            in.meter_canvas_height = displays.meter_canvas->viewport()->height();
        tick_model.run(in, frame_);
        const QWidget* window = displays.window;
        // Minimised or hidden: the displays keep advancing but nobody would see a drawing.
        if (window && (window->isMinimized() || !window->isVisible())) return;
        draw(frame_, displays);
    } catch (...) {
    }
}

void AnimationTick::draw(const TickFrame& frame, const TickDisplays& d) {
    if (!frame.drawn) return;
    scoped([&] {
        if (!d.master) return;
        audio_.read_latest_master_buffer(master_block_);
        d.master->update_plot(std::span<const float>(master_block_));
    });
    scoped([&] {
        for (int i = 0; i < 2; ++i)
            if (d.lfo[i] && frame.lfo_previews[i])
                d.lfo[i]->update_plot(std::span<const double>(*frame.lfo_previews[i]));
    });
    scoped([&] { show_overrides(frame.overrides); });
    // Each oscillator has its own guard, so a failure in one leaves the others drawn, whereas the
    // two LFO plots above share a guard. A missing preview leaves the plot as it was.
    for (int i = 0; i < 3; ++i) {
        scoped([&] {
            if (d.osc[i] && frame.osc_previews[i])
                d.osc[i]->update_plot(std::span<const double>(*frame.osc_previews[i]));
        });
    }
    scoped([&] {
        if (d.lfo[2] && frame.lfo3_history_moved)
            d.lfo[2]->update_plot(std::span<const double>(params_.display.lfo3_history));
    });
    scoped([&] {
        if (d.gr_bar && frame.gr_height)
            set_rect(d.gr_bar, QRectF(0.0, 0.0, 8.0, *frame.gr_height));
    });
    scoped([&] {
        if (!frame.meters) return;
        QGraphicsRectItem* items[2] = {d.meter_bar_l, d.meter_bar_r};
        for (int i = 0; i < 2; ++i) {
            if (!items[i]) continue;
            const MeterBar& bar = (*frame.meters)[i];
            set_rect(items[i], QRectF(QPointF(bar.x0, bar.y0), QPointF(bar.x1, bar.y1)));
            const QColor color(bar.color);
            // Setting a brush repaints the item just as moving it does, so the colour is compared
            // first.
            if (items[i]->brush().color() != color) items[i]->setBrush(color);
        }
    });
}

void AnimationTick::show_overrides(const std::vector<std::pair<std::string, double>>& overrides) {
    // Only controls whose pointer moves now or moved last tick are touched: the registry holds
    // every knob and slider of the dashboard, and nothing else sets an override.
    auto control_of = [this](const std::string& name) -> Win95Control* {
        const auto it = knobs_.find(name);
        return it == knobs_.end() ? nullptr : it->second;
    };
    // Must run before the list is cleared, as it holds last tick's names. If those were mix and
    // vol, and `overrides` now has (mix, 0.3) and (mix, 0.5), vol is released here and mix is set
    // once below, to 0.5.
    for (const std::string& name : overridden_) {
        const bool still =
            std::ranges::any_of(overrides, [&](const auto& entry) { return entry.first == name; });
        if (still) continue;
        if (Win95Control* control = control_of(name)) control->set_visual_override(std::nullopt);
    }
    overridden_.clear();
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        const std::string& name = overrides[i].first;
        if (std::ranges::find(overridden_, name) != overridden_.end()) continue;
        double shown = overrides[i].second;  // the last entry for a name wins
        for (std::size_t j = i + 1; j < overrides.size(); ++j)
            if (overrides[j].first == name) shown = overrides[j].second;
        // Recorded before the control is touched, so an override whose setting throws can still be
        // released on the next tick.
        overridden_.push_back(name);
        if (Win95Control* control = control_of(name)) control->set_visual_override(shown);
    }
}

}  // namespace zarvo

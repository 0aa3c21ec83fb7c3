/*
 * Draws a sequence of values as one line, and redraws only when the values or the shown width
 * change. Float input is widened first and then takes the same path as double input.
 */
#include "viz/wave_visualizer.h"

#include <algorithm>

#include "viz/scope_traces.h"

namespace zarvo {

WaveVisualizer::WaveVisualizer(QWidget* parent, int width, int height, const QColor& background,
                               const QColor& fg_color)
    : ScopeCanvas(parent, width, height, background),
      canvas_width(width),
      canvas_height(height),
      fg(fg_color),
      center_y(height / 2) {}

void WaveVisualizer::update_plot(std::span<const double> samples) {
    // Before the first layout the widget may not have its size yet.
    const double shown_width = width() < 5 ? canvas_width : width();
    // shown_width_ starts at -1, so the first update gets past this test even when it is empty.
    if (shown_width == shown_width_ && std::ranges::equal(samples, shown_)) return;
    shown_.assign(samples.begin(), samples.end());
    shown_width_ = shown_width;
    // A line needs two points; shorter input is still remembered above, so repeating it changes
    // nothing.
    if (samples.size() < 2) {
        clear_items();
        return;
    }
    wave_trace(samples, shown_width, canvas_height, trace_);
    show_single_line(std::span<const TracePoint>(trace_), fg);
}

void WaveVisualizer::update_plot(std::span<const float> samples) {
    widened_.assign(samples.begin(), samples.end());
    update_plot(std::span<const double>(widened_));
}

}  // namespace zarvo

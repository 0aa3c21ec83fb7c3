/*
 * Keeps the canvas in step with the newest audio block. A changed block empties the item list,
 * then the spectrum bars go in before the waveform, and since items paint in insertion order the
 * trace ends up on top. Float input is widened into a member buffer and takes the same double
 * path, so both overloads share one remembered block.
 */
#include "viz/dual_visualizer.h"

#include <algorithm>

#include "viz/scope_traces.h"

namespace zarvo {

DualVisualizer::DualVisualizer(QWidget* parent, int width, int height, const QColor& background,
                               const QColor& wave_color, const QColor& spec_color)
    : ScopeCanvas(parent, width, height, background),
      canvas_width(width),
      canvas_height(height),
      fg_wave(wave_color),
      fg_spec(spec_color),
      center_y(height / 2) {}

void DualVisualizer::draw_spectrum(std::span<const double> samples) {
    // A failing transform only costs this tick's bars; the waveform is still drawn.
    try {
        const std::vector<double>& mags = spectrum_.compute(samples);
        for (const SpectrumBar& bar : spectrum_bars(mags, canvas_width, canvas_height)) {
            add_rectangle({bar.x0, bar.bottom}, {bar.x1, bar.top}, QColor(), fg_spec);
        }
    } catch (...) {
    }
}

void DualVisualizer::update_plot(std::span<const double> samples) {
    // A block holding a NaN never equals itself, so it is redrawn on each call.
    if (std::ranges::equal(samples, shown_)) return;
    shown_.assign(samples.begin(), samples.end());
    clear_items();
    if (samples.empty()) return;
    draw_spectrum(samples);
    std::vector<QPointF> points;
    for (const TracePoint& p : master_trace(samples, canvas_width, canvas_height)) {
        points.emplace_back(p.x, p.y);
    }
    if (points.size() >= 2) add_line(std::move(points), fg_wave);
}

void DualVisualizer::update_plot(std::span<const float> samples) {
    widened_.assign(samples.begin(), samples.end());
    update_plot(std::span<const double>(widened_));
}

}  // namespace zarvo

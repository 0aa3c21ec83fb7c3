/*
 * Turns sample values and spectrum magnitudes into canvas coordinates, keeping no state between
 * calls. Both waveform functions share one vertical scale around the middle row and subtract from
 * it, because y grows downward. Values beyond ±1.1 are not clipped and land outside the canvas.
 */
#include "viz/scope_traces.h"

#include <algorithm>

namespace zarvo {

namespace {
// ±1.1 fills the canvas, so a full-scale trace keeps a small margin at both edges.
double trace_scale(int height) {
    return height / 2.2;
}
}  // namespace

void wave_trace(std::span<const double> values, double shown_width, int height,
                std::vector<TracePoint>& points) {
    points.clear();
    points.reserve(values.size());
    const double scale_y = trace_scale(height);
    const int center_y = height / 2;
    // Five values over 100 pixels step by 25, so the last lands on 100. The max keeps a single
    // value from dividing by zero.
    const double step =
        shown_width / static_cast<double>(std::max<std::size_t>(1, values.size() - 1));
    for (std::size_t i = 0; i < values.size(); ++i) {
        points.push_back({static_cast<double>(i) * step, center_y - values[i] * scale_y});
    }
}

std::vector<TracePoint> master_trace(std::span<const double> samples, int width, int height) {
    std::vector<TracePoint> points;
    const std::size_t n = samples.size();
    if (n == 0 || width <= 0) return points;
    const double scale_y = trace_scale(height);
    const int center_y = height / 2;
    // Integer division: 1000 samples on 300 pixels give step 3 and 334 points.
    const std::size_t step = std::max<std::size_t>(1, n / static_cast<std::size_t>(width));
    points.reserve(n / step + 1);
    for (std::size_t i = 0; i < n; i += step) {
        points.push_back({static_cast<double>(i) / static_cast<double>(n) * width,
                          center_y - samples[i] * scale_y});
    }
    return points;
}

std::vector<SpectrumBar> spectrum_bars(std::span<const double> magnitudes, int width, int height) {
    std::vector<SpectrumBar> bars;
    if (magnitudes.size() < 2 || width <= 0) return bars;
    const std::span<const double> mags = magnitudes.subspan(1);
    double peak = *std::max_element(mags.begin(), mags.end());
    // A near-silent spectrum is left unscaled, so each bin falls under the 5 % cut and no bar is
    // drawn.
    if (peak < 1e-06) peak = 1.0;

    std::size_t step = 1;
    double bar_width = static_cast<double>(width) / static_cast<double>(mags.size());
    if (mags.size() > static_cast<std::size_t>(width)) {
        step = mags.size() / static_cast<std::size_t>(width);
        bar_width = 1.0;
    }
    for (std::size_t k = 0, i = 0; k < mags.size(); k += step, ++i) {
        const double a = mags[k] / peak;
        if (a < 0.05) continue;
        // i also counts the skipped bins, so a weak bin leaves a gap.
        const double x = static_cast<double>(i) * bar_width;
        bars.push_back({x, x + bar_width, height - a * height * 0.8, static_cast<double>(height)});
    }
    return bars;
}

}  // namespace zarvo

// The scopes' arithmetic, free of any toolkit: where each sample of a trace lands, and which
// spectrum bars the master scope draws. Coordinates are canvas pixels, y growing downward.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace zarvo {

struct TracePoint {
    double x, y;
};

// One bar of the master scope's spectrum: from (x0, bottom) up to (x1, top).
struct SpectrumBar {
    double x0, x1, top, bottom;
};

// Single-trace scope: n values spread over `shown_width` (the first on the left edge, the last on
// the right), ±1.1 reaching the top and bottom of a `height`-pixel canvas. Into `out`
// (replaced), reusing its storage.
void wave_trace(std::span<const double> values, double shown_width, int height,
                std::vector<TracePoint>& out);

// Master scope waveform: every (n div width)-th sample at x = i / n × width.
std::vector<TracePoint> master_trace(std::span<const double> samples, int width, int height);

// Master scope spectrum bars from the magnitudes of a real transform (n div 2 + 1 bins, the
// constant bin first): the constant bin is dropped, the rest normalised to the strongest, thinned
// to at most about one bin per pixel, and every bin of at least 5 % drawn, the strongest at 80 %
// of the height.
std::vector<SpectrumBar> spectrum_bars(std::span<const double> magnitudes, int width, int height);

}  // namespace zarvo

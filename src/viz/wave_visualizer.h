// The single-trace scope of the oscillator and LFO previews: an array of values drawn across the
// whole width as one polyline, ±1.1 reaching the top and bottom edges.
#pragma once

#include <QColor>
#include <span>
#include <vector>

#include "viz/scope_canvas.h"
#include "viz/scope_traces.h"

namespace zarvo {

class WaveVisualizer : public ScopeCanvas {
  public:
    explicit WaveVisualizer(QWidget* parent, int width = 100, int height = 50,
                            const QColor& background = Qt::black,
                            const QColor& fg = QColor(0x00, 0xff, 0x00));

    // Replaces the picture; an empty sequence leaves the scope blank, a single value draws nothing.
    // The same values at the same width leave the picture as it is.
    void update_plot(std::span<const double> data);
    void update_plot(std::span<const float> data);

    // Configured size (the widget's own width() is what it currently has on screen).
    const int canvas_width, canvas_height;
    QColor fg;           // trace colour
    const int center_y;  // canvas_height div 2

  private:
    std::vector<double> widened_;    // float input converted once per update
    std::vector<double> shown_;      // the values the picture shows
    double shown_width_ = -1.0;      // pixels across which they were drawn
    std::vector<TracePoint> trace_;  // reused each update
};

}  // namespace zarvo

// The master scope: the magnitude spectrum of an audio block as dim bars, with the block's
// waveform drawn over them.
#pragma once

#include <QColor>
#include <span>
#include <vector>

#include "viz/fft_magnitudes.h"
#include "viz/scope_canvas.h"

namespace zarvo {

class DualVisualizer : public ScopeCanvas {
  public:
    explicit DualVisualizer(QWidget* parent, int width = 200, int height = 65,
                            const QColor& background = Qt::black,
                            const QColor& fg_wave = QColor(0x00, 0xff, 0x00),
                            const QColor& fg_spec = QColor(0x00, 0x40, 0x00));

    // Replaces the picture with the spectrum and waveform of `data`; empty leaves it blank. The
    // same block as last time leaves the picture as it is (an idle stream sends silence).
    void update_plot(std::span<const double> data);
    void update_plot(std::span<const float> data);

    const int canvas_width, canvas_height;  // configured size
    QColor fg_wave;                         // waveform colour
    QColor fg_spec;                         // spectrum bar colour
    const int center_y;                     // canvas_height div 2

  private:
    void draw_spectrum(std::span<const double> data);

    MagnitudeSpectrum spectrum_;
    std::vector<double> widened_;
    std::vector<double> shown_;  // the block the picture shows
};

}  // namespace zarvo

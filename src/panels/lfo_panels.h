// The lower row of the panel grid: "LFO 1 (Low)", "LFO 2 (High)" and the sample-and-hold
// "LFO 3 (S&H)".
#pragma once

#include <QGroupBox>

class QLabel;

namespace zarvo {

class ControlFactory;
class ParameterBinding;
class ParameterModel;
class WaveVisualizer;
class Win95Knob;

class LfoPanel : public QGroupBox {
  public:
    // `lfo`: 1 or 2.
    LfoPanel(QWidget* grid, int lfo, ControlFactory& controls, ParameterBinding& handlers);
    // The zoom buttons: step +0.25 (more cycles on the scope) or −0.25, within the zoom range.
    void zoom(double step);
    // "Start" is there only while Retrig is on; a shown one stands at the end of its row.
    void follow_retrig();
    // The "Rate" knob's range, which the Ultra Low / Low switch changes.
    void set_rate_range(double min_hz, double max_hz);

    WaveVisualizer* scope = nullptr;
    QLabel* rate_label = nullptr;  // "Freq:" readout
    Win95Knob* rate_knob = nullptr;
    Win95Knob* start_knob = nullptr;

  private:
    ParameterModel& model_;
    const int lfo_;
};

class Lfo3Panel : public QGroupBox {
  public:
    Lfo3Panel(QWidget* grid, ControlFactory& controls, ParameterBinding& handlers);

    WaveVisualizer* scope = nullptr;  // the sample-and-hold history
};

}  // namespace zarvo

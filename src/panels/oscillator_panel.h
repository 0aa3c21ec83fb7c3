// "Osc 1 (Carrier)", "Osc 2 (Modulator)" and "Osc 3 (Sub/Mod)": the upper row of the panel grid.
#pragma once

#include <QGroupBox>

class QLabel;

namespace zarvo {

class ControlFactory;
class ParameterBinding;
class WaveVisualizer;

class OscillatorPanel : public QGroupBox {
  public:
    // `osc`: 1, 2 or 3.
    OscillatorPanel(QWidget* grid, int osc, ControlFactory& controls, ParameterBinding& handlers);

    WaveVisualizer* scope = nullptr;  // the operator's waveform preview
    QLabel* hz_label = nullptr;       // the frequency in whole hertz
};

}  // namespace zarvo

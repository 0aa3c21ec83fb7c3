// The sidebar beside the oscillators: "FM / Global" (mix, FM amount, ratio, feedback, the
// algorithm with its diagram, hard sync) and "Mixer / Env" (levels, pans, the filter and the
// master envelope).
#pragma once

#include <QGroupBox>
#include <string>

namespace zarvo {

class AlgoVisualizer;
class ControlFactory;
class OptionMenu;
class ParameterBinding;
class ReadOnlyList;
class Win95Knob;

class FmPanel : public QGroupBox {
  public:
    FmPanel(QWidget* sidebar, ControlFactory& controls, ParameterBinding& handlers);
    // The "Feedback" knob, there only for the algorithms that feed an operator back.
    void show_feedback_knob(bool shown);
    // The list shows algorithm n (a no-op when it already does).
    void select_algorithm(int n);

    Win95Knob* feedback_knob = nullptr;
    ReadOnlyList* algorithm_list = nullptr;
    AlgoVisualizer* diagram = nullptr;
};

class MixerPanel : public QGroupBox {
  public:
    MixerPanel(QWidget* sidebar, ControlFactory& controls, ParameterBinding& handlers);
    // "12dB" … "48dB" → filter_order; other texts change nothing.
    void choose_slope(const std::string& slope);

    OptionMenu* slope_menu = nullptr;

  private:
    ControlFactory& controls_;
    ParameterBinding& handlers_;
};

}  // namespace zarvo

// The dashboard's control factories: every knob, fader, option menu and target menu of the
// panels is made here and bound to its parameter; knobs and faders are registered in `knobs`
// under their parameter's name, a later control replacing an earlier one.
#pragma once

#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace zarvo {

class Parameter;
class ParameterModel;
class Win95Control;
class Win95Knob;
struct LogKnobLink;

class ControlFactory {
  public:
    explicit ControlFactory(ParameterModel& model);
    ~ControlFactory();
    ControlFactory(const ControlFactory&) = delete;
    ControlFactory& operator=(const ControlFactory&) = delete;

    // Each knob sits alone in a wrapper frame packed at the end of the parent's row (or in its
    // grid cell).
    Win95Knob* add_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                        double max_v, std::function<void()> cmd,
                        const std::string& format_str = "{:.2f}", int width = 40, int height = 40,
                        bool infinite = false);
    Win95Knob* add_knob_grid(QWidget* parent, const std::string& label, Parameter& var,
                             double min_v, double max_v, std::function<void()> cmd, int r, int c,
                             const std::string& format_str = "{:.2f}", int width = 40,
                             int height = 40, bool infinite = false);
    void add_tiny_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                       double max_v, std::function<void()> cmd,
                       const std::string& format_str = "{:.2f}");
    // A frequency knob: the knob turns a hidden position 0..1 that maps logarithmically onto
    // min_v..max_v; the readout (if any) shows the frequency.
    void add_log_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                      double max_v, std::function<void()> cmd,
                      const std::string& format_str = "{:.0f}", int width = 40, int height = 40);
    void add_vertical_slider(QWidget* parent, const std::string& label, Parameter& var,
                             double min_v, double max_v, std::function<void()> cmd,
                             const std::string& format_str = "{:.2f}");
    // A caption (when label is non-empty) and an option menu bound to var; choosing writes the
    // entry, then calls cmd with it.
    void add_dropdown_inline(QWidget* parent, const std::string& label, Parameter& var,
                             const QStringList& values,
                             std::function<void(const std::string&)> cmd);
    void add_categorized_target_selector(QWidget* parent, Parameter& var,
                                         const std::vector<std::string>& allowed_targets,
                                         std::function<void()> cmd);

    ParameterModel& model;
    std::map<std::string, Win95Control*> knobs;  // parameter name → its knob or slider

  private:
    // Finds the name of var in `vars` by identity and registers the control under it.
    void register_control(Parameter& var, Win95Control* control);
    Win95Knob* make_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                         double max_v, std::function<void()> cmd, const std::string& format_str,
                         int width, int height, bool infinite);

    std::vector<std::unique_ptr<LogKnobLink>> log_knobs_;  // hidden positions of the Freq knobs
};

// Hides a knob by taking its wrapper out of its row; showing it again puts the wrapper at the end
// of the row (a shown knob keeps its place).
void show_knob_in_row(Win95Knob* knob, bool shown, int side_gap = 0);

}  // namespace zarvo

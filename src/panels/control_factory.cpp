/*
 * Builds the panels' controls, ties them to their parameters and places them in the parent's
 * layout. Knobs and sliders also pass through register_control, which makes them findable by
 * parameter name and gives them a double-click default; menus and target selectors do not. A
 * logarithmic knob needs a go-between, a LogKnobLink owned by the factory, which converts between
 * the knob's position and the real value. Controls refer to their parameters by address, so the
 * parameters must outlive them.
 */
#include "panels/control_factory.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <optional>

#include "controls/categorized_target_selector.h"
#include "controls/option_menu.h"
#include "controls/parameter_listener.h"
#include "controls/win95_knob.h"
#include "controls/win95_vertical_slider.h"
#include "panels/log_knob_link.h"
#include "panels/look.h"
#include "panels/panel_building.h"
#include "params/parameter_model.h"

namespace zarvo {

namespace {

// The value a fresh start gives a parameter, where it is a number: a double-click returns there.
std::optional<double> default_number(const std::string& name) {
    // The first definition with the name decides, initial definitions before layout ones. If its
    // value does not read as a number the search ends with no default.
    for (const auto* defs : {&init_parameter_definitions(), &layout_parameter_definitions()}) {
        for (const ParamDefinition& def : *defs) {
            if (def.name != name) continue;
            try {
                return value_to_double(def.initial);
            } catch (const ParamReadError&) {
                return std::nullopt;
            }
        }
    }
    return std::nullopt;
}

QFrame* make_wrapper(QWidget* parent) {
    auto* wrapper = new QFrame(parent);
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return wrapper;
}

}  // namespace

ControlFactory::ControlFactory(ParameterModel& parameters) : model(parameters) {}

// Defined here, where LogKnobLink is a complete type; the header only declares it, and destroying
// the unique_ptrs needs the full definition.
ControlFactory::~ControlFactory() = default;

void ControlFactory::register_control(Parameter& var, Win95Control* control) {
    // Matched by address, not by value. A parameter that is not in model.vars leaves the control
    // unregistered and without a default from here.
    for (Parameter& p : model.vars) {
        if (&p != &var) continue;
        knobs[p.name()] = control;
        // Fills in a default only where none is set, so add_log_knob can supply its own
        // beforehand.
        if (!control->default_value) control->default_value = default_number(p.name());
        return;
    }
}

// Builds and registers the knob inside its wrapper but does not place the wrapper; add_knob and
// add_knob_grid do that through knob->parentWidget().
Win95Knob* ControlFactory::make_knob(QWidget* parent, const std::string& label, Parameter& var,
                                     double min_v, double max_v, std::function<void()> cmd,
                                     const std::string& format_str, int width, int height,
                                     bool infinite) {
    QFrame* wrapper = make_wrapper(parent);
    auto* knob = new Win95Knob(wrapper, width, height, min_v, max_v, &var, std::move(cmd), label,
                               nullptr, format_str, infinite);
    wrapper->layout()->addWidget(knob);
    register_control(var, knob);
    return knob;
}

Win95Knob* ControlFactory::add_knob(QWidget* parent, const std::string& label, Parameter& var,
                                    double min_v, double max_v, std::function<void()> cmd,
                                    const std::string& format_str, int width, int height,
                                    bool infinite) {
    Win95Knob* knob = make_knob(parent, label, var, min_v, max_v, std::move(cmd), format_str, width,
                                height, infinite);
    pack(parent, knob->parentWidget());
    return knob;
}

Win95Knob* ControlFactory::add_knob_grid(QWidget* parent, const std::string& label, Parameter& var,
                                         double min_v, double max_v, std::function<void()> cmd,
                                         int r, int c, const std::string& format_str, int width,
                                         int height, bool infinite) {
    Win95Knob* knob = make_knob(parent, label, var, min_v, max_v, std::move(cmd), format_str, width,
                                height, infinite);
    // The cast is unchecked: the parent must already have a QGridLayout.
    static_cast<QGridLayout*>(parent->layout())->addWidget(knob->parentWidget(), r, c);
    return knob;
}

void ControlFactory::add_tiny_knob(QWidget* parent, const std::string& label, Parameter& var,
                                   double min_v, double max_v, std::function<void()> cmd,
                                   const std::string& format_str) {
    add_knob(parent, label, var, min_v, max_v, std::move(cmd), format_str, 30, 30, false);
}

void ControlFactory::add_log_knob(QWidget* parent, const std::string& label, Parameter& var,
                                  double min_v, double max_v, std::function<void()> cmd,
                                  const std::string& format_str, int width, int height) {
    QFrame* wrapper = make_wrapper(parent);
    // The link lives on the heap, so the reference captured by the listeners below stays valid
    // when log_knobs_ grows and moves its pointers.
    auto& link =
        *log_knobs_.emplace_back(std::make_unique<LogKnobLink>(var, min_v, max_v, std::move(cmd)));
    // Brings the hidden position in line with the parameter before the knob is built on it.
    link.update_lin_from_var();
    // The two listeners carry changes both ways: var to position here, position to var below. This
    // one is tied to the wrapper's lifetime, since var can outlive the panel.
    listen_while_alive(var, wrapper, [&link] { link.update_lin_from_var(); });
    link.linear.add_listener([&link] { link.update_var_from_lin(); });

    // The knob turns link.linear over 0..1 and gets var only for its readout. Its own command is
    // empty because cmd went to the link.
    auto* knob =
        new Win95Knob(wrapper, width, height, 0.0, 1.0, &link.linear, {}, label, &var, format_str);
    wrapper->layout()->addWidget(knob);
    pack(parent, wrapper);
    knob->log_params = std::make_pair(min_v, max_v);
    knob->fit_width();
    // The default has to be a position, not a frequency: 440 would be far outside this knob's
    // 0..1. It must be set before register_control, which would otherwise store the plain
    // frequency.
    if (const auto freq = default_number(var.name())) knob->default_value = link.position_of(*freq);
    // Registered under var, because link.linear is not one of the model's parameters and would not
    // be found.
    register_control(var, knob);
}

void ControlFactory::add_vertical_slider(QWidget* parent, const std::string& label, Parameter& var,
                                         double min_v, double max_v, std::function<void()> cmd,
                                         const std::string& format_str) {
    // Sits directly in the parent without a wrapper frame, unlike the knobs.
    auto* slider = new Win95VerticalSlider(parent, 24, 100, min_v, max_v, &var, std::move(cmd),
                                           label, format_str);
    pack(parent, slider);
    register_control(var, slider);
}

void ControlFactory::add_dropdown_inline(QWidget* parent, const std::string& label, Parameter& var,
                                         const QStringList& values,
                                         std::function<void(const std::string&)> cmd) {
    QWidget* row = make_row(parent);
    if (!label.empty())
        box_of(row)->addWidget(
            add_label(row, QString::fromStdString(label), look::default_font(), 6));
    // The parameter is written before cmd runs, so cmd already sees the new choice. An empty cmd
    // is allowed.
    auto* menu = new OptionMenu(row, values, [&var, cmd](const QString& entry) {
        var.set(entry.toStdString());
        if (cmd) cmd(entry.toStdString());
    });
    // No narrower than its longest entry: "pentatonic_minor" and "pentatonic_major" differ only
    // at their end.
    const auto sync = [menu, &var] { menu->setText(QString::fromStdString(var.get_string())); };
    // Shows the present value at once; the listener then follows changes made elsewhere for as
    // long as the menu exists.
    sync();
    listen_while_alive(var, menu, sync);
    box_of(row)->addWidget(menu, 1);
    pack(parent, row);
}

void ControlFactory::add_categorized_target_selector(
    QWidget* parent, Parameter& var, const std::vector<std::string>& allowed_targets,
    std::function<void()> cmd) {
    pack(parent, new CategorizedTargetSelector(parent, var, model.lfo_cat_map, allowed_targets,
                                               std::move(cmd)));
}

// Relies on the nesting the knob builders set up: knob in wrapper, wrapper in row. The row needs a
// box layout, so this does not suit knobs placed in a grid.
void show_knob_in_row(Win95Knob* knob, bool shown, int side_gap) {
    QWidget* wrapper = knob->parentWidget();
    QWidget* row = wrapper->parentWidget();
    QBoxLayout* box = box_of(row);
    // Being in the layout is the shown state, so a call that asks for the present state changes
    // nothing, not even the side gap.
    const bool packed = box->indexOf(wrapper) >= 0;
    if (shown && !packed) {
        wrapper->layout()->setContentsMargins(side_gap, 0, side_gap, 0);
        pack(row, wrapper);
        wrapper->show();
    } else if (!shown && packed) {
        // Leaving the layout does not change the wrapper's parent, so a later call still finds the
        // row through it. It would also stay visible at its old place, hence the hide().
        box->removeWidget(wrapper);
        wrapper->hide();
    }
}

}  // namespace zarvo

/*
 * Builds the three LFO panels and keeps their widgets in step with the parameters. LfoPanel covers
 * LFO 1 and LFO 2, choosing names, ranges, colours and handlers by number, while Lfo3Panel works
 * on fixed names. Controls are given a parameter from the model and a handler to call after a
 * change. In the other direction, listeners bring parameter writes from elsewhere, such as a
 * preset, back to the rate label, the check boxes, the bank menu and the "Start" knob.
 */
#include "panels/lfo_panels.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

#include "controls/option_menu.h"
#include "controls/parameter_listener.h"
#include "controls/win95_knob.h"
#include "panels/control_factory.h"
#include "panels/look.h"
#include "panels/panel_building.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "viz/wave_visualizer.h"

namespace zarvo {

namespace {

// Two decimals, so 0.1 reads "0.10 Hz". A parameter that can't be read throws from here;
// add_bound_label catches that and leaves the old text standing.
QString rate_text(const Parameter& p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f Hz", p.get_double());
    return text;
}

// An unreadable parameter counts as off, so follow_retrig can run at any time without an exception
// for a bad value.
bool switched_on(const Parameter& p) {
    try {
        return p.get_bool();
    } catch (const ParamReadError&) {
        return false;
    }
}

}  // namespace

// Builds the panel from top to bottom: scope, info line, target selector, knob row. `lfo` must be
// 1 or 2, since everything that isn't 1 is treated as LFO 2. The lambdas outlive the constructor,
// so the model's parameters and `handlers` must live as long as the panel.
LfoPanel::LfoPanel(QWidget* grid, int lfo, ControlFactory& controls, ParameterBinding& handlers)
    : QGroupBox(lfo == 1 ? "LFO 1 (Low)" : "LFO 2 (High)", grid),
      model_(controls.model),
      lfo_(lfo) {
    init_panel(this);
    const bool first = lfo == 1;
    auto& vars = controls.model.vars;
    // LFO 1's parameters carry the bare "lfo_" prefix, LFO 2's "lfo2_".
    const std::string p = first ? "lfo_" : "lfo2_";
    // Captures `first` by value because the controls call this long after the constructor has
    // returned.
    const auto update = [&handlers, first] {
        if (first)
            handlers.update_lfo();
        else
            handlers.update_lfo2();
    };

    scope =
        new WaveVisualizer(this, 220, 30, Qt::black, first ? QColor("#ffff00") : QColor("#ffaa00"));
    box_of(this)->addWidget(scope, 0, Qt::AlignHCenter);

    QWidget* info = make_row(this);
    box_of(info)->setContentsMargins(2, 1, 2, 1);
    pack(this, info);
    box_of(info)->addWidget(new QLabel("Freq:", info));
    box_of(info)->addSpacing(2);
    const QFont bold_font = look::bold_font();
    rate_label = add_bound_label(info, vars[p + "freq"], rate_text);
    rate_label->setFont(bold_font);
    // Reserves the wider of two measures, a count of zeros or the longest reading in the actual
    // font, so the buttons beside the label don't shift as the digits change. LFO 2 reaches
    // "200.00 Hz" and needs nine characters instead of eight.
    rate_label->setMinimumWidth(
        std::max(chars_wide(bold_font, first ? 8 : 9),
                 QFontMetrics(bold_font).horizontalAdvance(first ? "20.00 Hz" : "200.00 Hz")));
    box_of(info)->addWidget(rate_label);
    // The signs look reversed but aren't: a larger zoom value puts more cycles on the scope, which
    // is zooming out, so "-" adds the step and "+" subtracts it.
    pack(info, add_tiny_button(info, "-", 1, [this] { zoom(+LFO_ZOOM_STEP); }), 0, 2);
    pack(info, add_tiny_button(info, "+", 1, [this] { zoom(-LFO_ZOOM_STEP); }));
    box_of(info)->addStretch(1);
    // The range switches don't share a suffix the way the other parameters do, so their names are
    // written out instead of being built from `p`. Each also has its own handler in place of
    // `update`.
    if (first)
        box_of(info)->addWidget(add_check(info, "Ultra Low", vars["lfo1_ultra_low"],
                                          [&handlers] { handlers.toggle_lfo_range(); }));
    else
        box_of(info)->addWidget(add_check(info, "Low", vars["lfo2_low_mode"],
                                          [&handlers] { handlers.toggle_lfo2_range(); }));
    // A click has two effects: the parameter write reaches the listener below, which shows or
    // hides "Start", and then `update` runs.
    pack(info, add_check(info, "Retrig", vars[p + "retrig"], update), 0, 2);

    controls.add_categorized_target_selector(
        this, vars[p + "target"],
        first ? controls.model.lfo1_allowed_targets : controls.model.lfo2_allowed_targets, update);

    QWidget* row = make_row(this);
    pack(this, row);
    // These are the starting limits only; the pointer is kept because set_rate_range replaces them
    // later.
    rate_knob = first ? controls.add_knob(row, "Rate", vars["lfo_freq"], 0.1, 20.0, update, "")
                      : controls.add_knob(row, "Rate", vars["lfo2_freq"], 0.01, 200.0, update, "");
    controls.add_knob(row, "Depth", vars[p + "depth"], 0.0, 1.0, update);
    controls.add_knob(row, "Shape", vars[p + "shape"], 0.0, 2.0, update, "");
    start_knob = controls.add_knob(row, "Start", vars[p + "start_phase"], 0.0, 0.95, update);

    Parameter& bank =
        controls.model.add_layout_parameter(first ? "lfo1_shape_bank" : "lfo2_shape_bank");
    // The parameter is written before `update` runs, so the handler already finds the new bank.
    auto* bank_menu = new OptionMenu(row, {"Classic", "Pulse+Rectify", "Irregular"},
                                     [&bank, update](const QString& entry) {
                                         bank.set(entry.toStdString());
                                         update();
                                     });
    // The menu gives way down to 3 characters (its entries stay whole in its menu), so the row
    // keeps room for "Start" within the panel's quarter of the window and a shown "Start" pushes
    // no column wider.
    bank_menu->set_width_chars(3);
    const auto sync_bank = [bank_menu, &bank] {
        bank_menu->setText(QString::fromStdString(bank.get_string()));
    };
    // Sets the first text by hand, as the listener reports only later writes. The listener is tied
    // to the menu and ends with it.
    sync_bank();
    listen_while_alive(bank, bank_menu, sync_bank);
    box_of(row)->addSpacing(4);
    pack(row, bank_menu);
    controls.add_knob(row, "Bit", vars[p + "quantize"], 0.0, 1.0, update, "", 32, 32);
    box_of(row)->addStretch(1);

    // Needs `start_knob` to be set already. The direct call after it brings the knob into line
    // with the current Retrig value, and the listener covers every later write, whether from the
    // check box or from elsewhere.
    listen_while_alive(vars[p + "retrig"], start_knob, [this] { follow_retrig(); });
    follow_retrig();
    box_of(this)->addStretch(1);
}

// Works through a reference, so the result lands in the model's display state and not in the
// panel. A step of 0.25 takes a zoom of 1.0 to 1.25; at either end of the range further presses
// change nothing.
void LfoPanel::zoom(double step) {
    double& zoom = lfo_ == 1 ? model_.display.lfo1_zoom : model_.display.lfo2_zoom;
    zoom = std::clamp(zoom + step, LFO_ZOOM_MIN, LFO_ZOOM_MAX);
}

// Reads the parameter afresh on each call and takes no argument, so it's fit both for the listener
// and for the first call in the constructor.
void LfoPanel::follow_retrig() {
    show_knob_in_row(start_knob,
                     switched_on(model_.vars[lfo_ == 1 ? "lfo_retrig" : "lfo2_retrig"]));
}

// Both limits are in place before the knob is measured and drawn again. Only the knob's limits are
// assigned here, not the frequency parameter.
void LfoPanel::set_rate_range(double min_hz, double max_hz) {
    rate_knob->min_val = min_hz;
    rate_knob->max_val = max_hz;
    rate_knob->fit_width();
    rate_knob->draw();
}

// The doubled "&&" in the caption shows as one "&", because Qt reads a single one as a shortcut
// mark. Most controls share `update`, but the loop length and the Loop box each call a handler of
// their own.
Lfo3Panel::Lfo3Panel(QWidget* grid, ControlFactory& controls, ParameterBinding& handlers)
    : QGroupBox("LFO 3 (S&&H)", grid) {
    init_panel(this);
    auto& vars = controls.model.vars;
    const auto update = [&handlers] { handlers.update_lfo3(); };

    scope = new WaveVisualizer(this, 220, 30, Qt::black, QColor("#ffaa00"));
    box_of(this)->addWidget(scope, 0, Qt::AlignHCenter);
    controls.add_categorized_target_selector(this, vars["lfo3_target"],
                                             controls.model.lfo3_allowed_targets, update);

    QWidget* row = make_row(this);
    pack(this, row);
    controls.add_knob(row, "Rate", vars["lfo3_freq"], 0.1, 20.0, update, "{:.2f} Hz");
    controls.add_knob(row, "Depth", vars["lfo3_depth"], 0.0, 1.0, update);
    controls.add_knob(row, "Tension", vars["lfo3_tension"], 0.0, 1.0, update);
    controls.add_knob(
        row, "Loop Len", vars["lfo3_loop_len"], 0.1, 3.0,
        [&handlers] { handlers.update_lfo3_loop_len(); }, "{:.1f}s");
    QWidget* options = make_column(row);
    pack(row, options, 0, 4);
    // Equal stretches above and below centre the two check boxes against the height of the knobs.
    box_of(options)->addStretch(1);
    box_of(options)->addWidget(add_check(options, "Loop", vars["lfo3_loop"],
                                         [&handlers] { handlers.on_lfo3_loop_toggle(); }));
    box_of(options)->addWidget(add_check(options, "Unipolar", vars["lfo3_unipolar"], update));
    box_of(options)->addStretch(1);
    box_of(row)->addStretch(1);
    box_of(this)->addStretch(1);
}

}  // namespace zarvo

// The lower row of the panel grid: "LFO 1 (Low)", "LFO 2 (High)" and the sample-and-hold
// "LFO 3 (S&H)".
#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <algorithm>
#include <cstdio>

#include "controls/option_menu.h"
#include "controls/parameter_listener.h"
#include "controls/win95_knob.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/look.h"
#include "shell/panel_building.h"
#include "viz/wave_visualizer.h"

namespace zarvo {

namespace {

// Serves as the formatter of the rate label: 0.5 becomes "0.50 Hz". snprintf cuts at 63
// characters, so an enormous value is shortened instead of overrunning the buffer.
QString rate_text(const Parameter& p) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f Hz", p.get_double());
    return text;
}

}  // namespace

// A value of 1 builds LFO 1 and any other value builds LFO 2. The scope, rate label and two of the
// knobs are also stored in members, so other methods can reach them. The callbacks hold the raw
// dashboard pointer, so the dashboard must still exist whenever a control fires.
QWidget* CompactFMSynthGUI::build_lfo_panel(QWidget* grid, int lfo) {
    const bool first = lfo == 1;
    auto& vars = model->vars;
    // LFO 1's parameters carry the bare "lfo_" prefix, LFO 2's "lfo2_".
    const std::string p = first ? "lfo_" : "lfo2_";
    // Captures by value, because copies of it live on in the controls after this function has
    // returned.
    const auto update = [this, first] {
        if (first)
            handlers->update_lfo();
        else
            handlers->update_lfo2();
    };
    QGroupBox* panel = make_panel(first ? "LFO 1 (Low)" : "LFO 2 (High)", grid);

    auto* scope = new WaveVisualizer(panel, 220, 30, Qt::black,
                                     first ? QColor("#ffff00") : QColor("#ffaa00"));
    box_of(panel)->addWidget(scope, 0, Qt::AlignHCenter);
    (first ? viz_lfo1 : viz_lfo2) = scope;

    QWidget* info = make_row(panel);
    box_of(info)->setContentsMargins(2, 1, 2, 1);
    pack(panel, info);
    box_of(info)->addWidget(new QLabel("Freq:", info));
    box_of(info)->addSpacing(2);
    QLabel* rate = add_bound_label(info, vars[p + "freq"], rate_text);
    rate->setFont(bold_font);
    // Reserves the width of the longest text the rate knob's range can give, "20.00 Hz" or "200.00
    // Hz", so the widgets to the right stay put while the rate changes.
    rate->setMinimumWidth(
        std::max(chars_wide(bold_font, first ? 8 : 9),
                 QFontMetrics(bold_font).horizontalAdvance(first ? "20.00 Hz" : "200.00 Hz")));
    box_of(info)->addWidget(rate);
    (first ? lfo_hz_lbl : lfo2_hz_lbl) = rate;
    // The signs are crossed on purpose: "-" raises the stored zoom number and "+" lowers it.
    pack(info, add_tiny_button(info, "-", 1, [this, lfo] { zoom_lfo(lfo, +LFO_ZOOM_STEP); }), 0, 2);
    pack(info, add_tiny_button(info, "+", 1, [this, lfo] { zoom_lfo(lfo, -LFO_ZOOM_STEP); }));
    box_of(info)->addStretch(1);
    // These range keys are spelt out because "lfo1_ultra_low" does not begin with the bare prefix
    // in p. Each switch also has a handler of its own instead of the shared update.
    if (first)
        box_of(info)->addWidget(add_check(info, "Ultra Low", vars["lfo1_ultra_low"],
                                          [this] { handlers->toggle_lfo_range(); }));
    else
        box_of(info)->addWidget(add_check(info, "Low", vars["lfo2_low_mode"],
                                          [this] { handlers->toggle_lfo2_range(); }));
    pack(info, add_check(info, "Retrig", vars[p + "retrig"], update), 0, 2);

    add_categorized_target_selector(
        panel, vars[p + "target"],
        first ? model->lfo1_allowed_targets : model->lfo2_allowed_targets, update);

    QWidget* row = make_row(panel);
    pack(panel, row);
    // The two oscillators differ in range: LFO 1 runs from 0.1 to 20 Hz, LFO 2 from 0.01 to 200
    // Hz.
    Win95Knob* rate_knob = first
                               ? add_knob(row, "Rate", vars["lfo_freq"], 0.1, 20.0, update, "")
                               : add_knob(row, "Rate", vars["lfo2_freq"], 0.01, 200.0, update, "");
    (first ? lfo1_rate_knob : lfo2_rate_knob) = rate_knob;
    add_knob(row, "Depth", vars[p + "depth"], 0.0, 1.0, update);
    add_knob(row, "Shape", vars[p + "shape"], 0.0, 2.0, update, "");
    Win95Knob* start = add_knob(row, "Start", vars[p + "start_phase"], 0.0, 0.95, update);
    (first ? lfo1_start_knob : lfo2_start_knob) = start;

    // The menu callback and the listener below keep this reference, so the parameter must stay at
    // the same address for as long as the menu lives.
    Parameter& bank = model->add_layout_parameter(first ? "lfo1_shape_bank" : "lfo2_shape_bank");
    auto* bank_menu = new OptionMenu(row, {"Classic", "Pulse+Rectify", "Irregular"},
                                     [&bank, update](const QString& entry) {
                                         // The parameter is written before the handler runs, so
                                         // the handler finds the new bank there.
                                         bank.set(entry.toStdString());
                                         update();
                                     });
    // The menu gives way down to 3 characters (its entries stay whole in its menu), so the row
    // keeps room for "Start" within the panel's quarter of the window and a shown "Start" pushes
    // no column wider.
    bank_menu->set_width_chars(3);
    // Copies the parameter's text to the menu, so a bank set from elsewhere shows up as well.
    const auto sync_bank = [bank_menu, &bank] {
        bank_menu->setText(QString::fromStdString(bank.get_string()));
    };
    sync_bank();
    listen_while_alive(bank, bank_menu, sync_bank);
    box_of(row)->addSpacing(4);
    pack(row, bank_menu);
    add_knob(row, "Bit", vars[p + "quantize"], 0.0, 1.0, update, "", 32, 32);
    box_of(row)->addStretch(1);

    // "Start" is there only while Retrig is on; a shown one stands at the end of the row.
    listen_while_alive(vars[p + "retrig"], start,
                       [this, first] { first ? toggle_lfo1_start() : toggle_lfo2_start(); });
    // Gives "Start" its first visibility. This has to come after the knob is stored in its member,
    // which the toggle reads, and after the row has been filled.
    first ? toggle_lfo1_start() : toggle_lfo2_start();
    box_of(panel)->addStretch(1);
    return panel;
}

// Follows the same layout as the other two but spells its keys out. There are no zoom buttons and
// no separate rate label; the knob gets a hertz format of its own.
QWidget* CompactFMSynthGUI::build_lfo3_panel(QWidget* grid) {
    auto& vars = model->vars;
    const auto update = [this] { handlers->update_lfo3(); };
    // Qt takes a single ampersand in a group box title as a shortcut marker, so the doubled one is
    // what shows "S&H".
    QGroupBox* panel = make_panel("LFO 3 (S&&H)", grid);

    viz_lfo3 = new WaveVisualizer(panel, 220, 30, Qt::black, QColor("#ffaa00"));
    box_of(panel)->addWidget(viz_lfo3, 0, Qt::AlignHCenter);
    add_categorized_target_selector(panel, vars["lfo3_target"], model->lfo3_allowed_targets,
                                    update);

    QWidget* row = make_row(panel);
    pack(panel, row);
    lfo3_rate_knob = add_knob(row, "Rate", vars["lfo3_freq"], 0.1, 20.0, update, "{:.2f} Hz");
    add_knob(row, "Depth", vars["lfo3_depth"], 0.0, 1.0, update);
    add_knob(row, "Tension", vars["lfo3_tension"], 0.0, 1.0, update);
    // The loop length, from 0.1 to 3 seconds, and the Loop switch below each call their own
    // handler, while the remaining controls share update.
    add_knob(
        row, "Loop Len", vars["lfo3_loop_len"], 0.1, 3.0,
        [this] { handlers->update_lfo3_loop_len(); }, "{:.1f}s");
    QWidget* options = make_column(row);
    pack(row, options, 0, 4);
    box_of(options)->addStretch(1);
    box_of(options)->addWidget(
        add_check(options, "Loop", vars["lfo3_loop"], [this] { handlers->on_lfo3_loop_toggle(); }));
    box_of(options)->addWidget(add_check(options, "Unipolar", vars["lfo3_unipolar"], update));
    box_of(options)->addStretch(1);
    box_of(row)->addStretch(1);
    box_of(panel)->addStretch(1);
    return panel;
}

namespace {
// A retrigger value that cannot be read counts as off, which hides the "Start" knob instead of
// letting the error escape into a listener.
bool switched_on(const Parameter& p) {
    try {
        return p.get_bool();
    } catch (const ParamReadError&) {
        return false;
    }
}
}  // namespace

void CompactFMSynthGUI::toggle_lfo1_start() {
    show_knob_in_row(lfo1_start_knob, switched_on(model->vars["lfo_retrig"]));
}

void CompactFMSynthGUI::toggle_lfo2_start() {
    show_knob_in_row(lfo2_start_knob, switched_on(model->vars["lfo2_retrig"]));
}

// Clamping makes repeated clicks stop at the limits. Only the display state changes here; nothing
// is redrawn and no handler is called.
void CompactFMSynthGUI::zoom_lfo(int lfo, double step) {
    double& zoom = lfo == 1 ? model->display.lfo1_zoom : model->display.lfo2_zoom;
    zoom = std::clamp(zoom + step, LFO_ZOOM_MIN, LFO_ZOOM_MAX);
}

}  // namespace zarvo

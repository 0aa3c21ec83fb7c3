// setup_ui: the whole dashboard inside main_container, and the hooks through which the parameter
// handlers reach its widgets.
#include <QBoxLayout>
#include <QGridLayout>

#include "controls/read_only_list.h"
#include "controls/win95_knob.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "preset_store/preset_manager.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/panel_building.h"
#include "viz/algo_visualizer.h"

namespace zarvo {

// The order matters: the panels are built first, then the preset list is refreshed through the
// widget pointers as they stand after the layout, and the handlers' hooks are filled last.
void CompactFMSynthGUI::setup_ui() {
    auto* container_box = new QVBoxLayout(main_container);
    container_box->setContentsMargins(0, 0, 0, 0);
    QWidget* main_frame = make_column(main_container);
    container_box->addWidget(main_frame);

    build_top_bar(main_frame);

    auto* grid_holder = new QWidget(main_frame);
    auto* grid = new QGridLayout(grid_holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    pack(main_frame, grid_holder, 1);
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
    // Oscillators count from 1 and grid columns from 0, so oscillators 1, 2 and 3 land in columns
    // 0, 1 and 2 of the top row.
    for (int osc = 1; osc <= 3; ++osc)
        grid->addWidget(build_oscillator_panel(grid_holder, osc), 0, osc - 1);
    // Row 0, column 3, two rows high and one column wide: the sidebar stands beside both the
    // oscillator row and the LFO row.
    grid->addWidget(build_sidebar(grid_holder), 0, 3, 2, 1);
    grid->addWidget(build_lfo_panel(grid_holder, 1), 1, 0);
    grid->addWidget(build_lfo_panel(grid_holder, 2), 1, 1);
    grid->addWidget(build_lfo3_panel(grid_holder), 1, 2);

    refresh_preset_list();
    fill_binding_hooks();
}

void CompactFMSynthGUI::fill_binding_hooks() {
    handlers->show_feedback_knob = [this](bool shown) {
        show_knob_in_row(feedback_knob, shown, 1);
    };
    // `n` is used directly as the zero-based entry index; an entry that is already current is left
    // alone.
    handlers->select_algorithm_entry = [this](int n) {
        if (algo_combo->currentIndex() != n) algo_combo->setCurrentIndex(n);
    };
    handlers->draw_algo = [this](int algorithm) { viz_algo->draw_algo(algorithm); };
    // The returned hook refers to the knob member itself, not to its present value, so it follows
    // the member if that is later pointed at another knob. The member must not be null when the
    // hook runs.
    const auto range_setter = [](Win95Knob*& knob) {
        return [&knob](double min_hz, double max_hz) {
            knob->min_val = min_hz;
            knob->max_val = max_hz;
            // Runs once both limits are in place, so neither the width nor the drawing is worked
            // out from a half-changed range.
            knob->fit_width();
            knob->draw();
        };
    };
    handlers->set_lfo1_rate_range = range_setter(lfo1_rate_knob);
    handlers->set_lfo2_rate_range = range_setter(lfo2_rate_knob);
}

}  // namespace zarvo

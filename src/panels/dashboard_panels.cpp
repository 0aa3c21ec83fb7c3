/*
 * Builds the dashboard's widget tree in one pass and returns plain pointers to the panels in it.
 * The container gets a column with one main frame, which stacks the top bar above a four-column
 * grid. Panels are handed only the collaborators they need, and those references must outlive the
 * widgets that keep them. Each panel is created with a parent inside the container, so Qt deletes
 * it with that parent and the returned struct owns nothing.
 */
#include "panels/dashboard_panels.h"

#include <QBoxLayout>
#include <QGridLayout>

#include "panels/control_factory.h"
#include "panels/lfo_panels.h"
#include "panels/oscillator_panel.h"
#include "panels/panel_actions.h"
#include "panels/panel_building.h"
#include "panels/sidebar_panels.h"
#include "panels/top_bar.h"
#include "params/parameter_model.h"

namespace zarvo {

DashboardPanels build_dashboard_panels(QWidget* container, ControlFactory& controls,
                                       ParameterBinding& handlers, const PanelActions& actions) {
    DashboardPanels panels;
    auto* container_box = new QVBoxLayout(container);
    container_box->setContentsMargins(0, 0, 0, 0);
    QWidget* main_frame = make_column(container);
    container_box->addWidget(main_frame);

    QWidget* top_bar = make_row(main_frame);
    pack(main_frame, top_bar);
    pack(top_bar, panels.global = new GlobalPanel(top_bar, controls, handlers, actions));
    pack(top_bar, panels.scale = new ScalePanel(top_bar, controls, actions));
    pack(top_bar, panels.delay = new DelayPanel(top_bar, controls, handlers), 0, 2);
    pack(top_bar, panels.compressor = new CompressorPanel(top_bar, controls, handlers), 0, 2);
    pack(top_bar,
         panels.record = new RecordPanel(top_bar, controls.model.vars["recording"], actions));
    pack(top_bar, panels.out = new OutPanel(top_bar));
    // Takes up the spare width on the right, so the bar's panels stay together on the left.
    box_of(top_bar)->addStretch(1);

    auto* grid_holder = new QWidget(main_frame);
    auto* grid = new QGridLayout(grid_holder);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // Stretch 1 hands the grid the height that the top bar leaves over.
    pack(main_frame, grid_holder, 1);
    for (int column = 0; column < 4; ++column) grid->setColumnStretch(column, 1);
    for (int osc = 1; osc <= 3; ++osc) {
        // Panels count from 1, array slots and grid columns from 0: oscillator 3 lands in osc[2]
        // and column 2.
        panels.osc[osc - 1] = new OscillatorPanel(grid_holder, osc, controls, handlers);
        grid->addWidget(panels.osc[osc - 1], 0, osc - 1);
    }
    QWidget* sidebar = make_column(grid_holder);
    pack(sidebar, panels.fm = new FmPanel(sidebar, controls, handlers));
    box_of(sidebar)->addSpacing(2);
    pack(sidebar, panels.mixer = new MixerPanel(sidebar, controls, handlers));
    box_of(sidebar)->addSpacing(2);
    box_of(sidebar)->addStretch(1);
    // Starts at row 0, column 3 and spans two rows, so the sidebar stands beside both the
    // oscillators and the LFOs.
    grid->addWidget(sidebar, 0, 3, 2, 1);
    for (int lfo = 1; lfo <= 2; ++lfo) {
        panels.lfo[lfo - 1] = new LfoPanel(grid_holder, lfo, controls, handlers);
        grid->addWidget(panels.lfo[lfo - 1], 1, lfo - 1);
    }
    panels.lfo3 = new Lfo3Panel(grid_holder, controls, handlers);
    grid->addWidget(panels.lfo3, 1, 2);
    return panels;
}

}  // namespace zarvo

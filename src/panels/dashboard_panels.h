// Every panel of the dashboard, laid out inside one container: the top bar, then a grid of the
// oscillator panels over the LFO panels, with the sidebar in the fourth column.
#pragma once

class QWidget;

namespace zarvo {

class CompressorPanel;
class ControlFactory;
class DelayPanel;
class FmPanel;
class GlobalPanel;
class Lfo3Panel;
class LfoPanel;
class MixerPanel;
class OscillatorPanel;
class OutPanel;
class ParameterBinding;
class RecordPanel;
class ScalePanel;
struct PanelActions;

struct DashboardPanels {
    GlobalPanel* global = nullptr;
    ScalePanel* scale = nullptr;
    DelayPanel* delay = nullptr;
    CompressorPanel* compressor = nullptr;
    RecordPanel* record = nullptr;
    OutPanel* out = nullptr;
    OscillatorPanel* osc[3] = {nullptr, nullptr, nullptr};
    FmPanel* fm = nullptr;
    MixerPanel* mixer = nullptr;
    LfoPanel* lfo[2] = {nullptr, nullptr};
    Lfo3Panel* lfo3 = nullptr;
};

// Builds every panel into `container` (which gets the layout); the widgets belong to it.
DashboardPanels build_dashboard_panels(QWidget* container, ControlFactory& controls,
                                       ParameterBinding& handlers, const PanelActions& actions);

}  // namespace zarvo

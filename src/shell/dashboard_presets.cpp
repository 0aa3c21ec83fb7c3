// The dashboard's preset operations: each hands the preset bar's widgets to the preset workflow
// (the layout may have built them after the workflow) and lets it do the work.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "controls/read_only_list.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/preset_workflow.h"

namespace zarvo {

namespace {

// Copies the widget pointers again on each call, so a call always works with the ones the window
// holds at that moment, null included. It needs `gui.presets` to be set already, since the pointer
// is dereferenced without a check. The result is the window's own workflow, not a copy, so
// whatever a call leaves in it is still there for the next.
PresetWorkflow& with_bar(CompactFMSynthGUI& gui) {
    PresetWorkflow& workflow = *gui.presets;
    workflow.preset_combo = gui.preset_combo;
    workflow.preset_save_btn = gui.preset_save_btn;
    workflow.loading_label = gui.loading_label;
    workflow.loading_bar = gui.loading_bar;
    // Both message hooks keep a reference to the window and look up `show_message` only when they
    // fire, so a replacement installed later takes effect, and an empty one drops the message. The
    // first argument is the error flag: false here, true below.
    workflow.show_info = [&gui](const QString& title, const QString& text) {
        if (gui.show_message) gui.show_message(false, title, text);
    };
    workflow.show_error = [&gui](const QString& title, const QString& text) {
        if (gui.show_message) gui.show_message(true, title, text);
    };
    return workflow;
}

}  // namespace

void CompactFMSynthGUI::save_preset() {
    with_bar(*this).save_preset();
}

std::string CompactFMSynthGUI::generate_preset_name() {
    return with_bar(*this).generate_preset_name();
}

void CompactFMSynthGUI::refresh_preset_list() {
    with_bar(*this).refresh_preset_list();
}

void CompactFMSynthGUI::save_preset_auto() {
    with_bar(*this).save_preset_auto();
}

void CompactFMSynthGUI::load_preset_selected() {
    with_bar(*this).load_preset_selected();
}

void CompactFMSynthGUI::load_preset(const std::string& name) {
    with_bar(*this).load_preset(name);
}

void CompactFMSynthGUI::animate_to_settings(const JsonValue::Object& target, double duration_s,
                                            int steps) {
    with_bar(*this).animate_to_settings(target, duration_s, steps);
}

void CompactFMSynthGUI::_begin_loading_ui() {
    with_bar(*this)._begin_loading_ui();
}

void CompactFMSynthGUI::_end_loading_ui() {
    with_bar(*this)._end_loading_ui();
}

}  // namespace zarvo

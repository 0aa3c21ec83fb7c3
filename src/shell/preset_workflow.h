// The dashboard's preset bar at work: "Save" stores the whole parameter set under a generated
// name (or over the selected preset with "Overwrite"), choosing a list entry loads that preset
// with the 0.7 s sweep of every control, and the bar shows a loading indicator, the busy cursor
// and a dimming overlay while a load is set up.
//
// The workflow builds the bar on the "Global" panel; without it (not built, or gone) the bar's
// part of each step is skipped. Everything runs on the user-interface thread.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "preset_store/preset_name_generator.h"
#include "preset_store/preset_transition.h"

class QObject;
class QString;
class QWidget;

namespace zarvo {

class GlobalPanel;
class ParameterBinding;
class PresetBar;
class PresetManager;

class PresetWorkflow {
  public:
    // `window`: the dashboard's top-level window (cursor, overlay geometry, message boxes).
    PresetWorkflow(QWidget* window, PresetManager& store, ParameterBinding& binding);
    ~PresetWorkflow();
    PresetWorkflow(const PresetWorkflow&) = delete;
    PresetWorkflow& operator=(const PresetWorkflow&) = delete;

    // Puts the preset bar on the panel's border: choosing an entry loads it, "Save" saves.
    void build_bar(GlobalPanel& panel);
    QPointer<PresetBar> bar;

    // The overlay window of a load being set up, or null.
    QPointer<QWidget> loading_overlay;
    // Whether a load raises the overlay: only where the platform makes translucent windows.
    bool overlay_enabled;

    // Show the "Saved" information box and the error box of a failed save; tests replace them.
    std::function<void(const QString& title, const QString& text)> show_info;
    std::function<void(const QString& title, const QString& text)> show_error;
    // The name generator's choices; tests script them.
    PickInteger pick_name = default_name_picker();

    // Saves every parameter under `preset_name` (trimmed); nothing when that is empty. A saved
    // preset is confirmed in a box, a failed save explained in an error box. True when saved.
    bool save_preset();
    // A generated name that names no stored preset yet.
    std::string generate_preset_name();
    // The list's entries become the store's presets, in its order.
    void refresh_preset_list();
    // "Save": over the selected preset with "Overwrite" on, else under a new name; the list then
    // shows the name. A failed save leaves the list and `preset_name` as they were.
    void save_preset_auto();
    // Choosing a list entry: loads it unless the list's text is empty.
    void load_preset_selected();
    // Loads a stored preset with the sweep. A missing or unreadable file, or one that is no
    // object with settings, changes nothing.
    void load_preset(const std::string& name);
    void animate_to_settings(const JsonValue::Object& target,
                             double duration_s = PRESET_TRANSITION_SECONDS,
                             int steps = PRESET_TRANSITION_STEPS);

    // Loading indicator, busy cursor and overlay on and off; each ignores its own failures.
    void _begin_loading_ui();
    void _end_loading_ui();

    PresetTransition transition;

  private:
    void raise_overlay();
    void remove_overlay();
    void show_in_list(const std::string& name);

    QWidget* window_;
    PresetManager& store_;
    ParameterBinding& binding_;
    // Owns the pending transition steps: they die with the workflow and never run after it.
    std::unique_ptr<QObject> timers_;
};

// Whether top-level windows can be made translucent here: an X11 display with a compositing
// manager, Wayland, Windows or macOS. Not on the offscreen or minimal platforms.
bool can_make_translucent_windows();

}  // namespace zarvo

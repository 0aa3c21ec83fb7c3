// The dashboard: the one top-level window (after the splash) with its own navy title bar, the
// sound engine, the parameter set, the preset store, the recorder and the audio stream, created
// once at start-up in a fixed order and shut down together by quit_app.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/keyboard_performance.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QObject;
class QPushButton;
class QWidget;

namespace zarvo {

class AudioRecorder;
class AudioStream;
class ParameterBinding;
class ParameterModel;
class PolyFMSynth;
class PresetManager;
class PresetWorkflow;
class RetroSplash;

class CompactFMSynthGUI {
  public:
    // `root`: an existing top-level window (a new one when null); `splash`: the splash that
    // occupies it, if any. Builds the whole dashboard, starts audio and returns when it is ready.
    explicit CompactFMSynthGUI(QWidget* root = nullptr, RetroSplash* splash = nullptr);
    ~CompactFMSynthGUI();
    CompactFMSynthGUI(const CompactFMSynthGUI&) = delete;
    CompactFMSynthGUI& operator=(const CompactFMSynthGUI&) = delete;

    // Start-up progress from the synthesizer's pre-roll, shown on the splash.
    void warmup_cb(const std::string& msg, double pct);
    void setup_custom_window();
    void setup_ui();  // the panels inside main_container (none yet)
    void apply_initial_settings();
    void start_audio();

    // Title-bar dragging; positions are relative to the pressed widget.
    void start_move(QMouseEvent* event);
    void do_move(QMouseEvent* event);

    // Key events of the whole window.
    void on_key_press(QKeyEvent* event);
    void on_key_release(QKeyEvent* event);
    // The window lost the keyboard: every key that is down counts as let go.
    void on_focus_lost();

    // The "KILL" reset: silences every voice and forgets the keys that are down.
    void panic();

    // Orderly shutdown: stops and saves a running recording, stops the audio thread (waiting at
    // most 0.5 s), closes the mixer, leaves the event loop and ends the process.
    void quit_app();

    QWidget* root = nullptr;        // the top-level window
    RetroSplash* splash = nullptr;  // until its widgets are destroyed

    QColor bg_color;      // face of every panel
    QColor fg_color;      // text
    QColor light_color;   // bevel highlight
    QColor shadow_color;  // bevel shadow
    QColor dark_shadow;   // outer bevel shadow
    QColor select_bg;     // title bar and selection background
    QColor select_fg;     // title bar and selection text
    QFont default_font;
    QFont bold_font;

    int buffer_size = 512;    // frames per audio block
    int sample_rate = 44100;  // Hz

    std::unique_ptr<PolyFMSynth> synth;
    std::unique_ptr<PresetManager> preset_manager;
    std::unique_ptr<AudioRecorder> recorder;
    // The mixer, the stream thread with its `playing` flag, the published master block and peaks.
    std::unique_ptr<AudioStream> audio;

    std::map<std::string, QWidget*> knobs;  // parameter name → its knob or slider
    std::map<std::string, int> key_map;     // computer key name → note index 0..33

    std::unique_ptr<ParameterModel> model;  // `vars`, the target catalogue, display state
    // The parameter handlers into the engine; they also hold the guard flags `loading` and
    // `block_updates` that a preset load sets.
    std::unique_ptr<ParameterBinding> handlers;
    std::unique_ptr<KeyboardPerformance> keyboard;  // pressed_keys, scale table, octave
    // The preset bar's saving and loading (with the sweep); gone before the handlers it uses.
    std::unique_ptr<PresetWorkflow> presets;

    QFrame* outer_frame = nullptr;
    QFrame* title_bar = nullptr;
    QLabel* title_label = nullptr;
    QPushButton* close_btn = nullptr;
    QWidget* main_container = nullptr;

    int x = 0;  // pointer position within the pressed title widget where a drag began, pixels
    int y = 0;

    // The last step of quit_app; ends the process. Tests replace it.
    std::function<void()> exit_process;

  private:
    void init_variables();
    void bind_events();

    std::unique_ptr<QWidget> owned_root_;    // the window, when none was given
    std::unique_ptr<QObject> key_events_;    // keys anywhere in the window → the key handlers
    std::unique_ptr<QObject> frame_events_;  // close request, focus loss, title-bar drags
    std::map<quint32, std::string> key_names_by_scan_code_;  // names of the keys that are down
};

}  // namespace zarvo

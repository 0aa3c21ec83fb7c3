// The dashboard: the one top-level window (after the splash) with its own navy title bar, and
// the wiring between its panels, the sound engine, the parameter set, the preset store, the
// recorder and the audio stream, created once at start-up in a fixed order and shut down
// together by quit_app.
#pragma once

#include <QPoint>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "panels/dashboard_panels.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QObject;
class QPushButton;
class QWidget;

namespace zarvo {

class AnimationTick;
class AudioRecorder;
class AudioStream;
class ControlFactory;
class KeyboardPerformance;
class LiveSynthRenderer;
class MidiEventQueue;
class MidiPlayer;
class ParameterBinding;
class ParameterModel;
class PolyFMSynth;
class PresetManager;
class PresetWorkflow;
class RetroSplash;

// How the dashboard plays.
struct PlaySettings {
    std::string audio_device;  // the SDL playback device; empty: the system's default
    int live_buffer = 0;       // the live stream's device buffer, frames; 0: the queued stream
    double bend_range = 2.0;   // the MIDI pitch wheel's reach, semitones
};

class CompactFMSynthGUI {
  public:
    // `root`: an existing top-level window (a new one when null); `splash`: the splash that
    // occupies it, if any. Builds the whole dashboard, starts audio and returns when it is ready.
    explicit CompactFMSynthGUI(QWidget* root = nullptr, RetroSplash* splash = nullptr,
                               const PlaySettings& play = {});
    ~CompactFMSynthGUI();
    CompactFMSynthGUI(const CompactFMSynthGUI&) = delete;
    CompactFMSynthGUI& operator=(const CompactFMSynthGUI&) = delete;

    void apply_initial_settings();
    // One display tick (scopes, previews, modulated pointers, meters); arms the next one 40 ms
    // after it ends.
    void animate_master_viz();
    // Key events of the whole window; losing the keyboard lets go of every key that is down.
    void on_key_press(QKeyEvent* event);
    void on_key_release(QKeyEvent* event);
    void on_focus_lost();
    // Title-bar dragging; positions are relative to the pressed widget.
    void start_move(QMouseEvent* event);
    void do_move(QMouseEvent* event);
    // The "KILL" reset: silences every voice and forgets the keys that are down.
    void panic();
    // The live stream: shows on the dashboard what MIDI did inside the audio callback (the
    // pedal moved Hold, a message asked for KILL). Runs every 20 ms.
    void follow_live_midi();
    // The "REC" toggle after it flipped `recording`, and the "Dir" button.
    void toggle_recording();
    void choose_rec_folder();
    // Orderly shutdown: stops and saves a running recording, stops the audio thread (waiting at
    // most 0.5 s), closes the mixer, leaves the event loop and ends the process.
    void quit_app();

    QWidget* root = nullptr;        // the top-level window
    RetroSplash* splash = nullptr;  // until its widgets are destroyed
    std::unique_ptr<PolyFMSynth> synth;
    std::unique_ptr<PresetManager> preset_manager;
    std::unique_ptr<AudioRecorder> recorder;
    // The mixer, the stream thread with its `playing` flag, the published master block and peaks.
    std::unique_ptr<AudioStream> audio;
    // MIDI: the pitch wheel's reach; in the live stream, the messages on their way to the audio
    // callback and the player that plays them there (both null in the queued stream).
    double bend_range = 2.0;
    std::unique_ptr<MidiEventQueue> midi_events;
    std::unique_ptr<MidiPlayer> midi_player;
    std::unique_ptr<LiveSynthRenderer> live_renderer;
    std::unique_ptr<ParameterModel> model;  // `vars`, the target catalogue, display state
    // The parameter handlers into the engine, with the guard flags a preset load sets.
    std::unique_ptr<ParameterBinding> handlers;
    std::unique_ptr<KeyboardPerformance> keyboard;  // pressed_keys, scale table, octave
    std::unique_ptr<ControlFactory> controls;       // makes the panels' controls; `knobs`
    std::unique_ptr<AnimationTick> animation;       // the display tick's state and timer
    // The preset bar and its saving and loading; gone before the handlers it uses.
    std::unique_ptr<PresetWorkflow> presets;

    QFrame* outer_frame = nullptr;
    QFrame* title_bar = nullptr;
    QLabel* title_label = nullptr;
    QPushButton* close_btn = nullptr;
    QWidget* main_container = nullptr;  // holds the panels
    DashboardPanels panels;
    QPoint drag_origin;  // where in the pressed title widget a drag began, pixels

    // The folder chooser and the message boxes; tests replace them.
    std::function<QString(const QString& title, const QString& start_dir)> pick_folder;
    std::function<void(bool error, const QString& title, const QString& text)> show_message;
    // The last step of quit_app; ends the process. Tests replace it.
    std::function<void()> exit_process;

  private:
    void init_variables();
    void setup_custom_window();
    void setup_ui();  // the panels, the preset bar, the parameter handlers' hooks into them
    void start_audio();
    void bind_events();

    std::unique_ptr<QWidget> owned_root_;       // the window, when none was given
    std::unique_ptr<QObject> key_events_;       // keys anywhere in the window → the key handlers
    std::unique_ptr<QObject> frame_events_;     // close request, focus loss, title-bar drags
    std::unique_ptr<QObject> live_midi_watch_;  // the live stream's follow_live_midi timer
    std::map<quint32, std::string> key_names_by_scan_code_;  // names of the keys that are down
};

}  // namespace zarvo

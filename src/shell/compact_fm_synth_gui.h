// The dashboard: the one top-level window (after the splash) with its own navy title bar, the
// sound engine, the parameter set, the preset store, the recorder and the audio stream, created
// once at start-up in a fixed order and shut down together by quit_app.
#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "playing/keyboard_performance.h"
#include "preset_store/json_value.h"

class QCheckBox;
class QFrame;
class QGraphicsEllipseItem;
class QGraphicsRectItem;
class QGraphicsView;
class QGroupBox;
class QProgressBar;
class QToolButton;
class QKeyEvent;
class QLabel;
class QMouseEvent;
class QObject;
class QPushButton;
class QWidget;

namespace zarvo {

class AlgoVisualizer;
class AnimationTick;
class AudioRecorder;
class DualVisualizer;
class WaveVisualizer;
class AudioStream;
class CategorizedTargetSelector;
class OptionMenu;
class Parameter;
class ReadOnlyList;
class Win95Control;
class Win95Knob;
struct LogKnobLink;
class LiveSynthRenderer;
class MidiEventQueue;
class MidiPlayer;
class ParameterBinding;
class ParameterModel;
class PolyFMSynth;
class PresetManager;
class PresetWorkflow;
class RetroSplash;

// Where a window of `size` whose top-left corner would be at `top_left` goes so that it lies on
// `screen`: unchanged when it fits, else moved left and up just enough (to the screen's
// top-left corner when it is larger than the screen).
QPoint fit_on_screen(QPoint top_left, QSize size, const QRect& screen);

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

    // Start-up progress from the synthesizer's pre-roll, shown on the splash.
    void warmup_cb(const std::string& msg, double pct);
    void setup_custom_window();
    // Every panel inside main_container, in order: the top bar, the oscillator panels, the
    // sidebar, the LFO panels. Fills the parameter handlers' hooks into the dashboard.
    void setup_ui();
    void apply_initial_settings();
    void start_audio();
    // One display tick (scopes, previews, modulated pointers, meters); arms the next one 40 ms
    // after it ends. Body in animation_tick.cpp.
    void animate_master_viz();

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
    // The live stream: shows on the dashboard what MIDI did inside the audio callback (the
    // pedal moved Hold, a message asked for KILL). Runs every 20 ms.
    void follow_live_midi();

    // Control factories. Each knob sits alone in a wrapper frame packed at the end of the
    // parent's row (or in its grid cell); knobs and sliders are registered in `knobs` under their
    // parameter's name, a later control replacing an earlier one.
    Win95Knob* add_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                        double max_v, std::function<void()> cmd,
                        const std::string& format_str = "{:.2f}", int width = 40, int height = 40,
                        bool infinite = false);
    Win95Knob* add_knob_grid(QWidget* parent, const std::string& label, Parameter& var,
                             double min_v, double max_v, std::function<void()> cmd, int r, int c,
                             const std::string& format_str = "{:.2f}", int width = 40,
                             int height = 40, bool infinite = false);
    void add_tiny_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                       double max_v, std::function<void()> cmd,
                       const std::string& format_str = "{:.2f}");
    // A frequency knob: the knob turns a hidden position 0..1 that maps logarithmically onto
    // min_v..max_v; the readout (if any) shows the frequency.
    void add_log_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                      double max_v, std::function<void()> cmd,
                      const std::string& format_str = "{:.0f}", int width = 40, int height = 40);
    void add_vertical_slider(QWidget* parent, const std::string& label, Parameter& var,
                             double min_v, double max_v, std::function<void()> cmd,
                             const std::string& format_str = "{:.2f}");
    // A caption (when label is non-empty) and an option menu bound to var; choosing writes the
    // entry, then calls cmd with it.
    void add_dropdown_inline(QWidget* parent, const std::string& label, Parameter& var,
                             const QStringList& values,
                             std::function<void(const std::string&)> cmd);
    void add_categorized_target_selector(QWidget* parent, Parameter& var,
                                         const std::vector<std::string>& allowed_targets,
                                         std::function<void()> cmd);

    // Hides a knob by taking its wrapper out of its row; showing it again puts the wrapper at
    // the end of the row (a shown knob keeps its place).
    static void show_knob_in_row(Win95Knob* knob, bool shown, int side_gap = 0);
    void toggle_lfo1_start();  // "Start" knob of LFO 1 shown while Retrig is on
    void toggle_lfo2_start();
    // Zoom buttons of the LFO scopes: lfo 1 or 2, step +0.25 (more cycles) or −0.25.
    void zoom_lfo(int lfo, double step);
    void on_order_change(const std::string& slope);  // "12dB" … "48dB" → filter_order

    // The "REC" toggle after it flipped `recording`, and the "Dir" button.
    void toggle_recording();
    void choose_rec_folder();

    // Preset bar (the bodies are the preset workflow's, `presets`): "Save" stores every parameter
    // under a generated name or over the selected preset; choosing an entry loads it, sweeping
    // every control there over 0.7 s before the engine takes the new sound.
    void save_preset();
    std::string generate_preset_name();
    void refresh_preset_list();
    void save_preset_auto();
    void load_preset_selected();
    void load_preset(const std::string& name);
    void animate_to_settings(const JsonValue::Object& target, double duration_s = 0.7,
                             int steps = 35);
    void _begin_loading_ui();
    void _end_loading_ui();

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

    // MIDI: the pitch wheel's reach; in the live stream, the messages on their way to the audio
    // callback and the player that plays them there (both null in the queued stream, where MIDI
    // plays on the user-interface thread).
    double bend_range = 2.0;
    std::unique_ptr<MidiEventQueue> midi_events;
    std::unique_ptr<MidiPlayer> midi_player;
    std::unique_ptr<LiveSynthRenderer> live_renderer;

    std::map<std::string, Win95Control*> knobs;  // parameter name → its knob or slider
    std::map<std::string, int> key_map;          // computer key name → note index 0..33

    std::unique_ptr<ParameterModel> model;  // `vars`, the target catalogue, display state
    // The parameter handlers into the engine; they also hold the guard flags `loading` and
    // `block_updates` that a preset load sets.
    std::unique_ptr<ParameterBinding> handlers;
    std::unique_ptr<KeyboardPerformance> keyboard;  // pressed_keys, scale table, octave
    std::unique_ptr<AnimationTick> animation;       // the display tick's state and timer
    // The preset bar's saving and loading (with the sweep); gone before the handlers it uses.
    std::unique_ptr<PresetWorkflow> presets;

    QFrame* outer_frame = nullptr;
    QFrame* title_bar = nullptr;
    QLabel* title_label = nullptr;
    QPushButton* close_btn = nullptr;
    QWidget* main_container = nullptr;

    // Widgets other parts of the program use.
    DualVisualizer* viz_master = nullptr;
    QFrame* header_overlay = nullptr;  // the preset bar on the "Global" panel's border
    ReadOnlyList* preset_combo = nullptr;
    QPushButton* preset_save_btn = nullptr;
    QLabel* loading_label = nullptr;  // hidden until a preset loads
    QProgressBar* loading_bar = nullptr;
    QGraphicsView* gr_canvas = nullptr;  // gain reduction: the bar grows down from the top
    QGraphicsRectItem* gr_bar = nullptr;
    QGraphicsView* rec_led = nullptr;
    QGraphicsEllipseItem* led_id = nullptr;
    QToolButton* rec_btn = nullptr;
    QGraphicsView* meter_canvas = nullptr;
    QGraphicsRectItem* meter_bar_l = nullptr;
    QGraphicsRectItem* meter_bar_r = nullptr;
    WaveVisualizer* viz_osc1 = nullptr;
    WaveVisualizer* viz_osc2 = nullptr;
    WaveVisualizer* viz_osc3 = nullptr;
    QLabel* osc1_hz_lbl = nullptr;
    QLabel* osc2_hz_lbl = nullptr;
    QLabel* osc3_hz_lbl = nullptr;
    Win95Knob* feedback_knob = nullptr;
    ReadOnlyList* algo_combo = nullptr;
    AlgoVisualizer* viz_algo = nullptr;
    QPixmap logo_img;
    QLabel* logo_label = nullptr;  // only when user_logo.png lies beside the program
    OptionMenu* slope_menu = nullptr;
    WaveVisualizer* viz_lfo1 = nullptr;
    WaveVisualizer* viz_lfo2 = nullptr;
    WaveVisualizer* viz_lfo3 = nullptr;
    QLabel* lfo_hz_lbl = nullptr;
    QLabel* lfo2_hz_lbl = nullptr;
    Win95Knob* lfo1_rate_knob = nullptr;
    Win95Knob* lfo2_rate_knob = nullptr;
    Win95Knob* lfo3_rate_knob = nullptr;
    Win95Knob* lfo1_start_knob = nullptr;
    Win95Knob* lfo2_start_knob = nullptr;

    // The folder chooser and the message boxes of the recording workflow; tests replace them.
    std::function<QString(const QString& title, const QString& start_dir)> pick_folder;
    std::function<void(bool error, const QString& title, const QString& text)> show_message;

    int x = 0;  // pointer position within the pressed title widget where a drag began, pixels
    int y = 0;

    // The last step of quit_app; ends the process. Tests replace it.
    std::function<void()> exit_process;

  private:
    void init_variables();
    void bind_events();
    void fill_binding_hooks();

    // The panels, in the order setup_ui builds them.
    void build_top_bar(QWidget* main_frame);
    void build_global_panel(QWidget* top_bar);
    void build_preset_bar(QGroupBox* global_panel, QWidget* content);
    void build_scale_panel(QWidget* top_bar);
    void build_delay_panel(QWidget* top_bar);
    void build_compressor_panel(QWidget* top_bar);
    void build_record_panel(QWidget* top_bar);
    void build_out_panel(QWidget* top_bar);
    QWidget* build_oscillator_panel(QWidget* grid, int osc);
    QWidget* build_sidebar(QWidget* grid);
    void build_fm_panel(QWidget* sidebar);
    void build_mixer_panel(QWidget* sidebar);
    QWidget* build_lfo_panel(QWidget* grid, int lfo);
    QWidget* build_lfo3_panel(QWidget* grid);

    // Finds the name of var in `vars` by identity and registers the control under it.
    void register_control(Parameter& var, Win95Control* control);
    Win95Knob* make_knob(QWidget* parent, const std::string& label, Parameter& var, double min_v,
                         double max_v, std::function<void()> cmd, const std::string& format_str,
                         int width, int height, bool infinite);

    std::unique_ptr<QWidget> owned_root_;       // the window, when none was given
    std::unique_ptr<QObject> key_events_;       // keys anywhere in the window → the key handlers
    std::unique_ptr<QObject> frame_events_;     // close request, focus loss, title-bar drags
    std::unique_ptr<QObject> live_midi_watch_;  // the live stream's follow_live_midi timer
    std::map<quint32, std::string> key_names_by_scan_code_;  // names of the keys that are down
    std::vector<std::unique_ptr<LogKnobLink>> log_knobs_;    // hidden positions of the Freq knobs
};

}  // namespace zarvo

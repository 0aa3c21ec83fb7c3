#include "shell/compact_fm_synth_gui.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>
#include <utility>

#include "audio/audio_recorder.h"
#include "audio/audio_stream.h"
#include "chain/poly_fm_synth.h"
#include "midi/live_synth_renderer.h"
#include "midi/midi_event_queue.h"
#include "midi/midi_player.h"
#include "panels/control_factory.h"
#include "panels/lfo_panels.h"
#include "panels/look.h"
#include "panels/panel_actions.h"
#include "panels/preset_bar.h"
#include "panels/sidebar_panels.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "playing/key_map.h"
#include "playing/keyboard_performance.h"
#include "preset_store/factory_bank_install.h"
#include "preset_store/preset_manager.h"
#include "shell/animation_tick.h"
#include "shell/detectable_auto_repeat.h"
#include "shell/dialogs.h"
#include "shell/preset_workflow.h"
#include "shell/retro_splash.h"
#include "shell/screen_fit.h"
#include "viz/algo_visualizer.h"

namespace zarvo {

namespace {

// Keys anywhere in the window go to the key handlers. Installed on the application, since a key
// event starts at whichever widget has the focus.
class WindowKeys : public QObject {
  public:
    explicit WindowKeys(CompactFMSynthGUI& gui) : gui_(gui) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
            is_first_receiver(watched)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (type == QEvent::KeyPress)
                gui_.on_key_press(key);
            else
                gui_.on_key_release(key);
        }
        return false;  // widgets still see their keys
    }

  private:
    // A key event travels from the focus widget up to the window; take it once, where it starts.
    bool is_first_receiver(QObject* watched) const {
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window() != gui_.root) return false;
        QWidget* focus = QApplication::focusWidget();
        return widget == ((focus && focus->window() == gui_.root) ? focus : gui_.root);
    }

    CompactFMSynthGUI& gui_;
};

// The window's close request and loss of the keyboard, and pointer drags on the title bar and its
// label (not on the close button, which takes its own presses).
class WindowFrameEvents : public QObject {
  public:
    explicit WindowFrameEvents(CompactFMSynthGUI& gui) : gui_(gui) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Close:
                if (watched != gui_.root) return false;
                event->ignore();
                gui_.quit_app();
                return true;
            case QEvent::WindowDeactivate:
                if (watched == gui_.root) gui_.on_focus_lost();
                return false;
            // A press on the label would travel on to the bar beneath it; taking it here keeps
            // one drag per gesture.
            case QEvent::MouseButtonPress:
                if (!is_title(watched) ||
                    static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
                    return false;
                gui_.start_move(static_cast<QMouseEvent*>(event));
                return true;
            case QEvent::MouseMove:
                if (!is_title(watched) ||
                    !(static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton))
                    return false;
                gui_.do_move(static_cast<QMouseEvent*>(event));
                return true;
            default:
                return false;
        }
    }

  private:
    bool is_title(QObject* watched) const {
        return watched == gui_.title_bar || watched == gui_.title_label;
    }

    CompactFMSynthGUI& gui_;
};

void destroy_children(QWidget* window) {
    delete window->layout();
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
}

// Changing a shown window's flags hides it, so they are set only when they change.
void make_borderless(QWidget* window) {
    if (!window->windowFlags().testFlag(Qt::FramelessWindowHint))
        window->setWindowFlag(Qt::FramelessWindowHint, true);
}

}  // namespace

namespace {

constexpr int kSampleRate = 44100;  // Hz

void end_process() {
    std::cout.flush();
    std::fflush(nullptr);
    // The audio thread may still be inside a block if it missed the 0.5 s wait: end without
    // running destructors under its feet.
    std::_Exit(0);
}

}  // namespace

CompactFMSynthGUI::CompactFMSynthGUI(QWidget* root_window, RetroSplash* splash_screen,
                                     const PlaySettings& play)
    : root(root_window),
      splash(splash_screen),
      pick_folder(pick_folder_with_dialog),
      show_message(show_message_box),
      exit_process(end_process) {
    if (root == nullptr) {
        owned_root_ = std::make_unique<QWidget>();
        root = owned_root_.get();
    } else if (splash == nullptr) {
        destroy_children(root);
    }
    root->setWindowTitle("Zarvo FM - Dashboard");
    // Without a splash the window takes its dashboard size at once.
    if (splash == nullptr) {
        make_borderless(root);
        root->resize(1000, 590);
    }
    look::apply_to(*qApp);
    // Before the event loop runs, a window made earlier keeps the toolkit's own font, and every
    // control built in it would measure its width in that larger face.
    root->setFont(look::default_font());
    QPalette face = root->palette();
    face.setColor(QPalette::Window, look::bg_color);
    root->setPalette(face);
    root->setAutoFillBackground(true);
    // The audio device, before the synthesizer exists.
    audio = std::make_unique<AudioStream>(play.live_buffer);
    audio->open_device(play.audio_device);
    bend_range = play.bend_range;
    // The synthesizer, pre-rolled below only while a splash shows the progress.
    synth = std::make_unique<PolyFMSynth>(kSampleRate, 6, false);
    if (audio->live_buffer() > 0) {
        midi_events = std::make_unique<MidiEventQueue>();
        midi_player = std::make_unique<MidiPlayer>(*synth);
        midi_player->bend_range = bend_range;
        live_renderer = std::make_unique<LiveSynthRenderer>(*synth, *midi_player, *midi_events);
    }
    // Pre-roll on the splash, then the same window becomes the dashboard.
    if (splash != nullptr) {
        // Start-up progress from the synthesizer's pre-roll, shown on the splash.
        synth->warm_up_jit([this](const std::string& msg, double pct) {
            splash->update_progress(pct, QString::fromStdString(msg));
        });
        destroy_children(root);
        splash->frame = nullptr;
        splash->canvas = nullptr;
        splash->scene = nullptr;
        splash->loading_text = nullptr;
        splash->progress_bar = nullptr;
        splash = nullptr;
        // The top-left corner stays where the splash had it, unless the window would run off
        // the screen: then it moves left and up just enough to fit.
        const QScreen* screen = root->screen() ? root->screen() : QGuiApplication::primaryScreen();
        root->setGeometry(
            QRect(fit_on_screen(root->pos(), QSize(1000, 590), screen->availableGeometry()),
                  QSize(1000, 590)));
        make_borderless(root);
    }
    preset_manager = std::make_unique<PresetManager>();
    install_factory_presets_if_new(*preset_manager,
                                   QCoreApplication::applicationDirPath().toStdString(), std::cout);
    recorder = std::make_unique<AudioRecorder>(kSampleRate);
    // Parameters, display state and the handlers that carry them into the engine.
    init_variables();
    presets = std::make_unique<PresetWorkflow>(root, *preset_manager, *handlers);
    presets->show_info = [this](const QString& title, const QString& text) {
        if (show_message) show_message(false, title, text);
    };
    presets->show_error = [this](const QString& title, const QString& text) {
        if (show_message) show_message(true, title, text);
    };
    setup_custom_window();
    setup_ui();
    apply_initial_settings();
    start_audio();
    // Keyboard and the close request.
    bind_events();
    if (!root->isVisible()) root->show();
    // Until the events that the build posted have run, the panels ask for more room than they
    // need (stale size hints); the window keeps its size.
    QCoreApplication::sendPostedEvents();
    root->resize(1000, 590);
}

CompactFMSynthGUI::~CompactFMSynthGUI() {
    if (audio) audio->stop();
    // The controls go before the parameters they listen to.
    delete outer_frame;
}

void CompactFMSynthGUI::init_variables() {
    model = std::make_unique<ParameterModel>();
    handlers = std::make_unique<ParameterBinding>(*model, *synth);
    keyboard = std::make_unique<KeyboardPerformance>(*synth, model->vars, handlers->loading,
                                                     handlers->block_updates);
    keyboard->live_midi = midi_player.get();
    handlers->update_music_scale = [this] { keyboard->sync_scale_from_parameters(); };
    controls = std::make_unique<ControlFactory>(*model);
}

void CompactFMSynthGUI::setup_custom_window() {
    auto* window_layout = new QVBoxLayout(root);
    window_layout->setContentsMargins(0, 0, 0, 0);
    window_layout->setSpacing(0);

    outer_frame = new QFrame(root);
    outer_frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    outer_frame->setLineWidth(2);
    window_layout->addWidget(outer_frame);
    auto* outer_layout = new QVBoxLayout(outer_frame);
    outer_layout->setContentsMargins(0, 0, 0, 0);
    outer_layout->setSpacing(0);

    title_bar = new QFrame(outer_frame);
    QPalette title_palette = title_bar->palette();
    title_palette.setColor(QPalette::Window, look::select_bg);
    title_palette.setColor(QPalette::WindowText, look::select_fg);
    title_bar->setPalette(title_palette);
    title_bar->setAutoFillBackground(true);
    auto* title_row = new QHBoxLayout();
    title_row->setContentsMargins(3, 3, 3, 3);
    title_row->addWidget(title_bar);
    outer_layout->addLayout(title_row);

    auto* title_layout = new QHBoxLayout(title_bar);
    title_layout->setContentsMargins(0, 0, 0, 0);
    title_layout->setSpacing(0);
    title_label = new QLabel("Zarvo FM - Compact", title_bar);
    title_label->setFont(look::bold_font());
    title_label->setPalette(title_palette);
    title_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_label->setContentsMargins(2, 0, 2, 0);
    title_layout->addWidget(title_label, 1);

    close_btn = new QPushButton("X", title_bar);
    QFont close_font("Microsoft Sans Serif", 7, QFont::Bold);
    close_btn->setFont(close_font);
    close_btn->setFocusPolicy(Qt::NoFocus);
    close_btn->setStyleSheet(
        "QPushButton { background-color: #c0c0c0; color: #000000; border-style: solid;"
        " border-width: 1px; border-color: #ffffff #808080 #808080 #ffffff; padding: 0px; }"
        "QPushButton:pressed { border-color: #808080 #ffffff #ffffff #808080; }");
    const QFontMetrics metrics(close_font);
    close_btn->setFixedWidth(2 * metrics.horizontalAdvance('0') + 6);  // two characters wide
    close_btn->setFixedHeight(metrics.height() + 2);
    auto* close_box = new QHBoxLayout();
    close_box->setContentsMargins(1, 1, 1, 1);
    close_box->addWidget(close_btn);
    title_layout->addLayout(close_box);
    QObject::connect(close_btn, &QPushButton::clicked, [this] { quit_app(); });

    main_container = new QWidget(outer_frame);
    auto* main_row = new QHBoxLayout();
    main_row->setContentsMargins(2, 2, 2, 8);
    main_row->addWidget(main_container);
    outer_layout->addLayout(main_row, 1);
}

void CompactFMSynthGUI::setup_ui() {
    PanelActions actions;
    actions.kill = [this] { panic(); };
    actions.update_glide = [this] { keyboard->update_legato(); };
    actions.choose_key = [this](const std::string& key) { keyboard->update_key(key); };
    actions.choose_scale = [this] { keyboard->update_scale(); };
    actions.toggle_hold = [this] { keyboard->toggle_hold(); };
    actions.shift_octave = [this](int delta) { keyboard->shift_octave(delta); };
    actions.toggle_recording = [this] { toggle_recording(); };
    actions.choose_recording_folder = [this] { choose_rec_folder(); };
    panels = build_dashboard_panels(main_container, *controls, *handlers, actions);
    presets->build_bar(*panels.global);
    presets->refresh_preset_list();

    FmPanel& fm = *panels.fm;
    handlers->show_feedback_knob = [&fm](bool shown) { fm.show_feedback_knob(shown); };
    handlers->select_algorithm_entry = [&fm](int n) { fm.select_algorithm(n); };
    handlers->draw_algo = [&fm](int algorithm) { fm.diagram->draw_algo(algorithm); };
    LfoPanel& lfo1 = *panels.lfo[0];
    LfoPanel& lfo2 = *panels.lfo[1];
    handlers->set_lfo1_rate_range = [&lfo1](double lo, double hi) { lfo1.set_rate_range(lo, hi); };
    handlers->set_lfo2_rate_range = [&lfo2](double lo, double hi) { lfo2.set_rate_range(lo, hi); };
}

void CompactFMSynthGUI::apply_initial_settings() {
    handlers->apply_initial_settings();
}

void CompactFMSynthGUI::start_audio() {
    if (live_renderer) {
        LiveSynthRenderer& live = *live_renderer;
        audio->start([&live](int frames, float* out) { live.render(frames, out, steady_now_ns()); },
                     recorder.get());
        auto* watch = new QTimer();
        watch->setInterval(20);
        QObject::connect(watch, &QTimer::timeout, [this] { follow_live_midi(); });
        watch->start();
        live_midi_watch_.reset(watch);
    } else {
        audio->set_rest_watch(synth_rest_watch(*synth));
        audio->start(synth_block_source(*synth), recorder.get());
    }
    animate_master_viz();
}

void CompactFMSynthGUI::follow_live_midi() {
    bool hold_changed = false, killed = false, hold = false;
    {
        std::lock_guard lock(synth->mutex);
        std::swap(hold_changed, midi_player->hold_changed);
        std::swap(killed, midi_player->killed);
        hold = midi_player->hold;
    }
    if (killed) {
        // The voices fell silent in the callback, on the message's frame; a second reset here
        // would also silence what was played since.
        std::cout << "Panic: Killing all sound." << std::endl;
        keyboard->pressed_keys.clear();
    }
    if (hold_changed) {
        try {
            // The Hold box follows the pedal; the keyboard, listening, lets go of the computer
            // keys' notes that only Hold kept.
            model->vars.at("hold").set(hold);
        } catch (const std::exception&) {
        }
    }
}

void CompactFMSynthGUI::bind_events() {
    key_events_ = std::make_unique<WindowKeys>(*this);
    qApp->installEventFilter(key_events_.get());
    frame_events_ = std::make_unique<WindowFrameEvents>(*this);
    root->installEventFilter(frame_events_.get());
    title_bar->installEventFilter(frame_events_.get());
    title_label->installEventFilter(frame_events_.get());
    enable_detectable_auto_repeat();
}

void CompactFMSynthGUI::start_move(QMouseEvent* event) {
    drag_origin =
        QPoint(static_cast<int>(event->position().x()), static_cast<int>(event->position().y()));
}

void CompactFMSynthGUI::do_move(QMouseEvent* event) {
    // The grab point stays fixed: the widget moves with the window.
    const int dx = static_cast<int>(event->position().x()) - drag_origin.x();
    const int dy = static_cast<int>(event->position().y()) - drag_origin.y();
    root->move(root->x() + dx, root->y() + dy);
}

void CompactFMSynthGUI::on_key_press(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    const std::string name = key_symbol_name(event->key());
    if (name.empty()) return;
    // Remember which name this physical key pressed, so its release stops the same note even if
    // Shift changed the symbol in between.
    if (event->nativeScanCode() != 0) key_names_by_scan_code_[event->nativeScanCode()] = name;
    keyboard->on_key_press(name);
}

void CompactFMSynthGUI::on_key_release(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    std::string name;
    if (const auto it = key_names_by_scan_code_.find(event->nativeScanCode());
        event->nativeScanCode() != 0 && it != key_names_by_scan_code_.end()) {
        name = it->second;
        key_names_by_scan_code_.erase(it);
    } else {
        name = key_symbol_name(event->key());
    }
    if (!name.empty()) keyboard->on_key_release(name);
}

void CompactFMSynthGUI::on_focus_lost() {
    key_names_by_scan_code_.clear();
    keyboard->release_all_keys();
}

void CompactFMSynthGUI::panic() {
    synth->panic();
    if (midi_player) {
        std::lock_guard lock(synth->mutex);
        midi_player->_kill();  // the live stream's MIDI keys are forgotten too
        midi_player->killed = false;
    }
    keyboard->pressed_keys.clear();
}

void CompactFMSynthGUI::quit_app() {
    // A running take is written before anything stops.
    if (recorder->is_recording.load()) recorder->stop();
    live_midi_watch_.reset();
    audio->stop();  // clears `playing`, waits at most 0.5 s for the thread
    audio->close_device();
    QCoreApplication::exit(0);
    if (exit_process) exit_process();
}

}  // namespace zarvo

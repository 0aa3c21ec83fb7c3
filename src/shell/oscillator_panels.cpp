// The upper row of the panel grid: one panel per oscillator, and the sidebar with "FM / Global"
// and "Mixer / Env".
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <cmath>

#include "controls/option_menu.h"
#include "controls/parameter_listener.h"
#include "controls/read_only_list.h"
#include "controls/win95_knob.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/panel_building.h"
#include "viz/algo_visualizer.h"
#include "viz/wave_visualizer.h"

namespace zarvo {

namespace {

// The position in this list is the algorithm number passed to update_algorithm, so the order must
// not change and the number in each label must match its index.
const QStringList kAlgorithmLabels = {
    "0: Chain (C->B->A)",
    "1: 2 Mod -> 1 Car (B+C->A)",
    "2: 1 Mod -> 2 Car (C->A, C->B)",
    "3: Chain + Spice (C->B->A + C->A)",
    "4: FB Mod (B(fb)->B->A)",
    "5: FB Car (A(fb), B->A)",
    "6: FB Top (C(fb)->C->B->A)",
    "7: Hybrid (C->B FM, B->A FM+AM)",
    "8: Loop Mod (B<->C, B->A)",
    "9: Chain + Mix (C->B->A + C->Out)",
    "10: 1 Mod, 2 Indep (C->A, B, A)",
    "11: Mod Index Mod (C mods B->A)",
    "12: Click+Body (C->A, B->A)",
    "13: Car B + Car A (FM)",
    "14: FM on B, A Clean",
    "15: Mid FB (C->B(fb)->A)",
};

// Index plus one is the value of filter_order: "24dB" at index 1 stands for order 2. Both
// on_order_change and the slope menu's sync depend on this order.
const QStringList kSlopes = {"12dB", "24dB", "36dB", "48dB"};

QFont small_fonts(int points) {
    return QFont("Small Fonts", points);
}

// Keeps a widget's lower-right corner 2 pixels inside its parent's lower-right corner.
class PinToLowerRight : public QObject {
  public:
    // The pinned widget becomes this object's QObject parent and so deletes it. It must already
    // have a parent widget of its own, since the filter is installed there at once.
    explicit PinToLowerRight(QWidget* pinned) : QObject(pinned), pinned_(pinned) {
        pinned->parentWidget()->installEventFilter(this);
        place();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        // By the time a resize event is delivered the parent already has its new size, so place()
        // can read it. Returning false lets the parent handle the event as usual.
        if (event->type() == QEvent::Resize) place();
        return false;
    }

  private:
    // In a 300 by 200 parent, a 40 by 20 widget goes to (258, 178), so its far edges stand at 298
    // and 198. Raising it keeps it above siblings that overlap the corner.
    void place() {
        const QSize parent = pinned_->parentWidget()->size();
        pinned_->move(parent.width() - 2 - pinned_->width(),
                      parent.height() - 2 - pinned_->height());
        pinned_->raise();
    }
    QWidget* pinned_;
};

}  // namespace

// osc must be 1, 2 or 3: it indexes the caption and colour tables as osc - 1 without a check. It
// also forms the parameter keys, so 2 gives "osc2_fold" and so on.
QWidget* CompactFMSynthGUI::build_oscillator_panel(QWidget* grid, int osc) {
    static const char* captions[] = {"Osc 1 (Carrier)", "Osc 2 (Modulator)", "Osc 3 (Sub/Mod)"};
    const std::string prefix = "osc" + std::to_string(osc);
    // Holds the prefix by reference, so it may only be used while this function runs. The
    // callbacks that outlive the function copy the prefix instead.
    const auto name = [&prefix](const char* suffix) { return prefix + suffix; };
    auto& vars = model->vars;
    QGroupBox* panel = make_panel(captions[osc - 1], grid);

    static const char* trace_colors[] = {"#00ff00", "#ff00ff", "#00ffff"};
    auto* scope = new WaveVisualizer(panel, 220, 40, Qt::black, QColor(trace_colors[osc - 1]));
    box_of(panel)->addWidget(scope, 0, Qt::AlignHCenter);
    (osc == 1 ? viz_osc1 : osc == 2 ? viz_osc2 : viz_osc3) = scope;

    const auto update_osc = [this, osc] {
        if (osc == 1) handlers->update_osc1();
        if (osc == 2) handlers->update_osc2();
        if (osc == 3) handlers->update_osc3();
    };
    // Fine and Freq share this handler, as both change the oscillator's pitch.
    const auto tuning = [this] { handlers->update_tuning(); };
    const auto adsr = [this] { handlers->update_adsr(); };

    QWidget* top = make_row(panel);
    pack(panel, top);
    // The morph and bank handlers are told the key prefix, whereas Fold goes through the numbered
    // update_osc handlers.
    add_knob(
        top, "Shape", vars[name("_wave_morph")], 0.0, 3.0,
        [this, prefix] { handlers->update_wave_morph(prefix); }, "");
    add_knob(top, "Fold", vars[name("_fold")], 0.0, 1.0, update_osc);
    add_knob(top, "Fine", vars[name("_fine")], -100.0, 100.0, tuning);
    add_vertical_slider(top, "A", vars[name("_atk")], 0.01, 2.0, adsr, "{:.2f}s");
    add_vertical_slider(top, "D", vars[name("_dec")], 0.01, 2.0, adsr, "{:.2f}s");
    add_vertical_slider(top, "S", vars[name("_sus")], 0.0, 1.0, adsr, "{:.2f}");
    add_vertical_slider(top, "R", vars[name("_rel")], 0.05, 5.0, adsr, "{:.2f}s");
    box_of(top)->addStretch(1);

    QWidget* middle = make_row(panel);
    pack(panel, middle);
    Parameter& freq = vars[name("_freq_hz")];
    add_log_knob(middle, "Freq", freq, 20.0, 20000.0, tuning, "", 60, 60);
    // The fraction is dropped, not rounded: 439.9 shows as "439 Hz".
    QLabel* hz = add_bound_label(middle, freq, [](const Parameter& p) {
        // Whole hertz without an integer cast, which no out-of-range value can break.
        return QString::number(std::trunc(p.get_double()), 'f', 0) + " Hz";
    });
    hz->setFont(QFont("Microsoft Sans Serif", 7, QFont::Bold));
    // Eight characters are enough for "20000 Hz", the top of the knob's range, so the bank menu
    // does not shift as the frequency changes.
    hz->setMinimumWidth(chars_wide(hz->font(), 8));
    pack(middle, hz);
    (osc == 1 ? osc1_hz_lbl : osc == 2 ? osc2_hz_lbl : osc3_hz_lbl) = hz;
    Parameter& bank = vars[name("_wave_bank")];
    // The choice is stored first and the handler called second, so the handler can read the new
    // bank from the parameter.
    auto* bank_menu = new OptionMenu(middle, {"Classic", "Pulse", "Rectify", "Irregular"},
                                     [this, &bank, prefix](const QString& entry) {
                                         bank.set(entry.toStdString());
                                         handlers->update_wave_bank(prefix);
                                     });
    // Keeps the menu's text equal to the parameter. It is run once by hand for the starting value
    // and afterwards by the listener, which is tied to the menu's lifetime.
    const auto sync_bank = [bank_menu, &bank] {
        bank_menu->setText(QString::fromStdString(bank.get_string()));
    };
    sync_bank();
    listen_while_alive(bank, bank_menu, sync_bank);
    pack(middle, bank_menu, 0, 2);
    box_of(middle)->addStretch(1);
    box_of(panel)->addStretch(1);
    return panel;
}

QWidget* CompactFMSynthGUI::build_sidebar(QWidget* grid) {
    QWidget* sidebar = make_column(grid);
    build_fm_panel(sidebar);
    box_of(sidebar)->addSpacing(2);
    build_mixer_panel(sidebar);
    box_of(sidebar)->addSpacing(2);
    box_of(sidebar)->addStretch(1);
    return sidebar;
}

// Adds itself to the sidebar and returns nothing. It leaves the feedback knob, algorithm list,
// algorithm picture and optional logo in members for use elsewhere.
void CompactFMSynthGUI::build_fm_panel(QWidget* sidebar) {
    QGroupBox* panel = make_panel("FM / Global", sidebar);
    pack(sidebar, panel);
    auto& vars = model->vars;

    QWidget* knob_row = make_row(panel);
    pack(panel, knob_row);
    add_knob(knob_row, "Mix", vars["mix"], 0.0, 1.0, [this] { handlers->update_mix(); });
    add_knob(knob_row, "FM Amt", vars["fm"], 0.0, 20.0, [this] { handlers->update_fm(); });
    add_knob(knob_row, "Ratio", vars["ratio"], 0.0, 5.0, [this] { handlers->update_ratio(); });
    feedback_knob = add_knob(knob_row, "Feedback", vars["feedback"], 0.0, 1.0,
                             [this] { handlers->update_feedback(); });
    box_of(knob_row)->addStretch(1);

    QWidget* algo_row = make_row(panel);
    pack(panel, algo_row);
    box_of(algo_row)->addWidget(new QLabel("Algo:", algo_row));
    algo_combo = new ReadOnlyList(algo_row, kAlgorithmLabels, 22);
    algo_combo->set_min_chars(12);
    algo_combo->setCurrentIndex(0);
    // Qt emits activated only when the user picks an entry. Setting the index from code, as the
    // line above does, therefore never reaches update_algorithm through this connection.
    QObject::connect(algo_combo, &QComboBox::activated, algo_combo,
                     [this](int index) { handlers->update_algorithm(index); });
    box_of(algo_row)->addWidget(algo_combo, 1);
    // Hard Sync has no handler of its own; it goes through the same one as the Ratio knob.
    auto* hard_sync =
        add_check(algo_row, "Hard Sync", vars["sync"], [this] { handlers->update_ratio(); });
    box_of(algo_row)->addSpacing(2);
    box_of(algo_row)->addWidget(hard_sync);
    box_of(algo_row)->addSpacing(2);

    viz_algo = new AlgoVisualizer(panel, 120, 70);
    box_of(panel)->addWidget(viz_algo, 0, Qt::AlignHCenter);

    // The logo is optional and looked up beside the executable, not in the working directory. If
    // the file is absent or cannot be decoded, no label is created and logo_label is left as it
    // was.
    const QString logo_path =
        QDir(QCoreApplication::applicationDirPath()).filePath("user_logo.png");
    if (QFile::exists(logo_path) && logo_img.load(logo_path)) {
        logo_label = new QLabel(panel);
        logo_label->setPixmap(logo_img);
        logo_label->setFocusPolicy(Qt::NoFocus);
        // The label is in no layout, so it has to be sized here, before the pin computes a
        // position from its width and height.
        logo_label->adjustSize();
        new PinToLowerRight(logo_label);
    }
}

// The left side is a grid: rows 0 to 2 are the oscillators, with caption, level and pan in columns
// 0 to 2. Columns 3 and 4 hold the filter's caption and knob in rows 0 and 1. The master envelope
// stands to the right of the grid.
void CompactFMSynthGUI::build_mixer_panel(QWidget* sidebar) {
    QGroupBox* panel = make_panel("Mixer / Env", sidebar);
    pack(sidebar, panel);
    auto& vars = model->vars;
    QWidget* body = make_row(panel);
    pack(panel, body, 1);

    auto* mixer = new QWidget(body);
    auto* grid = new QGridLayout(mixer);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    pack(body, mixer, 1);
    // gap is the empty space in pixels left of the text; the filter captions use 4 to stand off
    // from the Pan knobs.
    const auto grid_label = [mixer, grid](const char* text, int r, int c, int gap) {
        QLabel* label = add_label(mixer, text, small_fonts(7), 4);
        label->setContentsMargins(gap, 0, 0, 0);
        grid->addWidget(label, r, c, Qt::AlignLeft | Qt::AlignVCenter);
    };
    for (int osc = 1; osc <= 3; ++osc) {
        const std::string prefix = "osc" + std::to_string(osc);
        // Captures osc by value, so each row's knobs keep their own number after the loop has
        // moved on.
        const auto update_osc = [this, osc] {
            if (osc == 1) handlers->update_osc1();
            if (osc == 2) handlers->update_osc2();
            if (osc == 3) handlers->update_osc3();
        };
        grid_label(("Osc" + std::to_string(osc)).c_str(), osc - 1, 0, 0);
        add_knob_grid(mixer, "Lvl", vars[prefix + "_amp"], 0.0, 1.0, update_osc, osc - 1, 1,
                      "{:.2f}", 32, 32);
        add_knob_grid(mixer, "Pan", vars[prefix + "_pan"], 0.0, 1.0, update_osc, osc - 1, 2,
                      "{:.2f}", 32, 32);
    }
    grid_label("Filt", 0, 3, 4);
    add_knob_grid(
        mixer, "Main", vars["main_filter"], -1.0, 1.0, [this] { handlers->update_filter(); }, 0, 4,
        "{:.2f}", 32, 32);
    grid_label("Res", 1, 3, 4);
    add_knob_grid(
        mixer, "Res", model->add_layout_parameter("filter_res"), 0.5, 25.0,
        [this] { handlers->update_filter_res(); }, 1, 4, "{:.2f}", 32, 32);

    // The slope selector keeps its own text and follows every write of filter_order, so a
    // loaded preset shows its slope.
    QWidget* slope = make_column(mixer);
    box_of(slope)->setContentsMargins(4, 0, 0, 0);
    slope_menu = new OptionMenu(
        slope, kSlopes, [this](const QString& entry) { on_order_change(entry.toStdString()); });
    slope_menu->set_width_chars(4);
    box_of(slope)->addWidget(slope_menu);
    auto* caption = add_label(slope, "Slope", small_fonts(6));
    box_of(slope)->addWidget(caption, 0, Qt::AlignHCenter);
    // The selector fills the third row's last two columns, the cells below the Filt and Res knobs.
    grid->addWidget(slope, 2, 3, 1, 2, Qt::AlignVCenter);
    Parameter& order = vars["filter_order"];
    // Order 3 shows kSlopes[2], "36dB". An unreadable order keeps the default of 1, and one
    // outside 1 to 4, such as 0 or 7, falls back to index 0, so both show "12dB". Only the text
    // falls back; the parameter is not corrected.
    const auto sync_slope = [this, &order] {
        long long n = 1;
        try {
            n = order.get_int();
        } catch (const ParamReadError&) {
        }
        slope_menu->setText(kSlopes[(n >= 1 && n <= 4) ? n - 1 : 0]);
    };
    sync_slope();
    listen_while_alive(order, slope_menu, sync_slope);

    QWidget* env = make_column(body);
    pack(body, env, 0, 2);
    box_of(env)->addWidget(add_label(env, "Master Env", small_fonts(7)));
    QWidget* sliders = make_row(env);
    pack(env, sliders, 1);
    // The master sliders use the same handler as the envelope sliders in the oscillator panels.
    const auto adsr = [this] { handlers->update_adsr(); };
    add_vertical_slider(sliders, "A", vars["mst_atk"], 0.01, 2.0, adsr, "{:.2f}s");
    add_vertical_slider(sliders, "D", vars["mst_dec"], 0.01, 2.0, adsr, "{:.2f}s");
    add_vertical_slider(sliders, "S", vars["mst_sus"], 0.0, 1.0, adsr, "{:.2f}");
    add_vertical_slider(sliders, "R", vars["mst_rel"], 0.05, 5.0, adsr, "{:.2f}s");
}

// Turns the menu's text into an order: "36dB" is at index 2 and stores 3. Text that is not in the
// list is ignored. The order is written before the handler runs, and that write also makes the
// listener refresh the menu's text.
void CompactFMSynthGUI::on_order_change(const std::string& slope) {
    const int index = kSlopes.indexOf(QString::fromStdString(slope));
    if (index < 0) return;
    model->vars["filter_order"].set(index + 1);
    handlers->update_filter_order();
}

}  // namespace zarvo

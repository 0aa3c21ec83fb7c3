/*
 * Builds the two sidebar groups and connects their controls to parameters of the model and to
 * handlers of the ParameterBinding. The constructors give each knob and slider its parameter,
 * range and callback through the ControlFactory. The callbacks hold the binding by reference, so
 * it must outlive the panels. The algorithm list and the slope menu work in both directions: a
 * user's choice goes out to a handler, while select_algorithm and a listener on filter_order bring
 * outside changes back to the display.
 */
#include "panels/sidebar_panels.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "controls/option_menu.h"
#include "controls/parameter_listener.h"
#include "controls/read_only_list.h"
#include "controls/win95_knob.h"
#include "engine/algorithm_table.h"
#include "panels/control_factory.h"
#include "panels/panel_building.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "viz/algo_visualizer.h"

namespace zarvo {

namespace {

// Keeps the order of kAlgorithms, so a row's index in the list is also the algorithm's index in
// the table; update_algorithm receives that index.
QStringList algorithm_labels() {
    QStringList labels;
    for (const AlgorithmWiring& algorithm : kAlgorithms) labels << algorithm.label;
    return labels;
}

// The position decides the stored value: filter_order is the index plus one, so "36dB" at index 2
// stands for 3. Reordering the texts would change what existing values mean.
const QStringList kSlopes = {"12dB", "24dB", "36dB", "48dB"};

QFont small_fonts(int points) {
    return QFont("Small Fonts", points);
}

// Keeps a widget's lower-right corner 2 pixels inside its parent's lower-right corner.
class PinToLowerRight : public QObject {
  public:
    // The filter goes on the parent, whose resizing moves the corner, while ownership lies with
    // the pinned widget, so both disappear together. The first place() is needed because no resize
    // may follow.
    explicit PinToLowerRight(QWidget* pinned) : QObject(pinned), pinned_(pinned) {
        pinned->parentWidget()->installEventFilter(this);
        place();
    }
    // Returning false lets the parent still handle its own resize event.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) place();
        return false;
    }

  private:
    void place() {
        const QSize parent = pinned_->parentWidget()->size();
        // With a parent of 200 x 300 and a pinned widget of 50 x 20, the widget goes to (148,
        // 278).
        pinned_->move(parent.width() - 2 - pinned_->width(),
                      parent.height() - 2 - pinned_->height());
        pinned_->raise();
    }
    QWidget* pinned_;
};

}  // namespace

FmPanel::FmPanel(QWidget* sidebar, ControlFactory& controls, ParameterBinding& handlers)
    : QGroupBox("FM / Global", sidebar) {
    init_panel(this);
    auto& vars = controls.model.vars;

    QWidget* knob_row = make_row(this);
    pack(this, knob_row);
    controls.add_knob(knob_row, "Mix", vars["mix"], 0.0, 1.0,
                      [&handlers] { handlers.update_mix(); });
    controls.add_knob(knob_row, "FM Amt", vars["fm"], 0.0, 20.0,
                      [&handlers] { handlers.update_fm(); });
    controls.add_knob(knob_row, "Ratio", vars["ratio"], 0.0, 5.0,
                      [&handlers] { handlers.update_ratio(); });
    feedback_knob = controls.add_knob(knob_row, "Feedback", vars["feedback"], 0.0, 1.0,
                                      [&handlers] { handlers.update_feedback(); });
    box_of(knob_row)->addStretch(1);

    QWidget* algo_row = make_row(this);
    pack(this, algo_row);
    box_of(algo_row)->addWidget(new QLabel("Algo:", algo_row));
    algorithm_list = new ReadOnlyList(algo_row, algorithm_labels(), 22);
    algorithm_list->set_min_chars(12);
    algorithm_list->setCurrentIndex(0);
    // QComboBox emits activated only when the user picks an entry, so the setCurrentIndex calls
    // here and in select_algorithm do not run update_algorithm.
    QObject::connect(algorithm_list, &QComboBox::activated, algorithm_list,
                     [&handlers](int index) { handlers.update_algorithm(index); });
    box_of(algo_row)->addWidget(algorithm_list, 1);
    // Hard Sync shares its handler with the Ratio knob: either change goes through update_ratio.
    auto* hard_sync =
        add_check(algo_row, "Hard Sync", vars["sync"], [&handlers] { handlers.update_ratio(); });
    box_of(algo_row)->addSpacing(2);
    box_of(algo_row)->addWidget(hard_sync);
    box_of(algo_row)->addSpacing(2);

    diagram = new AlgoVisualizer(this, 120, 70);
    box_of(this)->addWidget(diagram, 0, Qt::AlignHCenter);

    const QString logo_path =
        QDir(QCoreApplication::applicationDirPath()).filePath("user_logo.png");
    QPixmap logo;
    // The logo is optional: if the file is absent or cannot be decoded, the panel is simply built
    // without it.
    if (QFile::exists(logo_path) && logo.load(logo_path)) {
        auto* logo_label = new QLabel(this);
        logo_label->setPixmap(logo);
        logo_label->setFocusPolicy(Qt::NoFocus);
        logo_label->adjustSize();
        // The label is in no layout, so this object alone positions it. The label owns the object,
        // which is why the pointer is not kept.
        new PinToLowerRight(logo_label);
    }
}

void FmPanel::show_feedback_knob(bool shown) {
    show_knob_in_row(feedback_knob, shown, 1);
}

void FmPanel::select_algorithm(int n) {
    if (algorithm_list->currentIndex() != n) algorithm_list->setCurrentIndex(n);
}

MixerPanel::MixerPanel(QWidget* sidebar, ControlFactory& controls, ParameterBinding& handlers)
    : QGroupBox("Mixer / Env", sidebar), controls_(controls), handlers_(handlers) {
    init_panel(this);
    auto& vars = controls.model.vars;
    QWidget* body = make_row(this);
    pack(this, body, 1);

    auto* mixer = new QWidget(body);
    auto* grid = new QGridLayout(mixer);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    pack(body, mixer, 1);
    // The gap is a left margin inside the label; the filter labels use 4 to stand clear of the pan
    // knobs, the oscillator labels use 0.
    const auto grid_label = [mixer, grid](const char* text, int r, int c, int gap) {
        QLabel* label = add_label(mixer, text, small_fonts(7), 4);
        label->setContentsMargins(gap, 0, 0, 0);
        grid->addWidget(label, r, c, Qt::AlignLeft | Qt::AlignVCenter);
    };
    // The oscillator number gives both the parameter names and the grid row: for osc 2 the knobs
    // use "osc2_amp" and "osc2_pan" and stand in row 1.
    for (int osc = 1; osc <= 3; ++osc) {
        const std::string prefix = "osc" + std::to_string(osc);
        // Captures osc by value because the knobs call this long after the loop variable is gone.
        const auto update_osc = [&handlers, osc] {
            if (osc == 1) handlers.update_osc1();
            if (osc == 2) handlers.update_osc2();
            if (osc == 3) handlers.update_osc3();
        };
        grid_label(("Osc" + std::to_string(osc)).c_str(), osc - 1, 0, 0);
        controls.add_knob_grid(mixer, "Lvl", vars[prefix + "_amp"], 0.0, 1.0, update_osc, osc - 1,
                               1, "{:.2f}", 32, 32);
        controls.add_knob_grid(mixer, "Pan", vars[prefix + "_pan"], 0.0, 1.0, update_osc, osc - 1,
                               2, "{:.2f}", 32, 32);
    }
    grid_label("Filt", 0, 3, 4);
    controls.add_knob_grid(
        mixer, "Main", vars["main_filter"], -1.0, 1.0, [&handlers] { handlers.update_filter(); }, 0,
        4, "{:.2f}", 32, 32);
    grid_label("Res", 1, 3, 4);
    controls.add_knob_grid(
        mixer, "Res", controls.model.add_layout_parameter("filter_res"), 0.5, 25.0,
        [&handlers] { handlers.update_filter_res(); }, 1, 4, "{:.2f}", 32, 32);

    // The slope selector keeps its own text and follows every write of filter_order, so a
    // loaded preset shows its slope.
    QWidget* slope = make_column(mixer);
    box_of(slope)->setContentsMargins(4, 0, 0, 0);
    slope_menu = new OptionMenu(
        slope, kSlopes, [this](const QString& entry) { choose_slope(entry.toStdString()); });
    slope_menu->set_width_chars(4);
    box_of(slope)->addWidget(slope_menu);
    auto* caption = add_label(slope, "Slope", small_fonts(6));
    box_of(slope)->addWidget(caption, 0, Qt::AlignHCenter);
    // Spans columns 3 and 4, so the selector sits below both the labels and the knobs of the
    // filter rows.
    grid->addWidget(slope, 2, 3, 1, 2, Qt::AlignVCenter);
    Parameter& order = vars["filter_order"];
    // Turns filter_order into a menu text: 3 shows "36dB". An unreadable value leaves n at 1, and
    // a number outside 1 to 4 also falls back to the first entry, so the index stays within
    // kSlopes.
    const auto sync_slope = [this, &order] {
        long long n = 1;
        try {
            n = order.get_int();
        } catch (const ParamReadError&) {
        }
        slope_menu->setText(kSlopes[(n >= 1 && n <= 4) ? n - 1 : 0]);
    };
    // The listener reports only later writes, so the current value has to be shown once by hand.
    sync_slope();
    // The callback writes to slope_menu, so its registration is tied to that widget's lifetime.
    listen_while_alive(order, slope_menu, sync_slope);

    QWidget* env = make_column(body);
    pack(body, env, 0, 2);
    box_of(env)->addWidget(add_label(env, "Master Env", small_fonts(7)));
    QWidget* sliders = make_row(env);
    pack(env, sliders, 1);
    // The four envelope sliders share one handler, which therefore runs whichever stage moved.
    const auto adsr = [&handlers] { handlers.update_adsr(); };
    controls.add_vertical_slider(sliders, "A", vars["mst_atk"], 0.01, 2.0, adsr, "{:.2f}s");
    controls.add_vertical_slider(sliders, "D", vars["mst_dec"], 0.01, 2.0, adsr, "{:.2f}s");
    controls.add_vertical_slider(sliders, "S", vars["mst_sus"], 0.0, 1.0, adsr, "{:.2f}");
    controls.add_vertical_slider(sliders, "R", vars["mst_rel"], 0.05, 5.0, adsr, "{:.2f}s");
}

void MixerPanel::choose_slope(const std::string& slope) {
    // The lookup needs an exact match; "24dB" is found at index 1 and stored as 2, and an unknown
    // text gives -1 and stops here.
    const int index = kSlopes.indexOf(QString::fromStdString(slope));
    if (index < 0) return;
    // The write comes before the handler so that update_filter_order finds the new value. It also
    // runs sync_slope through the listener, which brings the menu text into line.
    controls_.model.vars["filter_order"].set(index + 1);
    handlers_.update_filter_order();
}

}  // namespace zarvo

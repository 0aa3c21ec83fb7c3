// The top bar: "Global" (volume, panic, master scope, arpeggiator, the preset bar on its
// border), "Scale / Key", "Delay FX", "Compressor", "Record" and "Out".
#include <QBoxLayout>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include "chain/poly_fm_synth.h"
#include "controls/parameter_listener.h"
#include "controls/read_only_list.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "shell/compact_fm_synth_gui.h"
#include "shell/panel_building.h"
#include "viz/dual_visualizer.h"

namespace zarvo {

namespace {

// Keeps `pinned` at a fixed offset from the top-left corner of `anchor`'s position in their
// common parent, wherever the layout moves the anchor.
class PinToTopLeft : public QObject {
  public:
    // The filter is a child of `pinned`, so it is destroyed along with it and its creator needs to
    // keep no pointer. `anchor` must be a descendant of the parent of `pinned`, because place()
    // maps the anchor's position into that parent's coordinates.
    PinToTopLeft(QWidget* anchor, QWidget* pinned, QPoint offset)
        : QObject(pinned), anchor_(anchor), pinned_(pinned), offset_(offset) {
        anchor->installEventFilter(this);
    }
    // When Move or Resize arrives, the anchor already has its new geometry, so place() can read it
    // directly. Returning false lets the anchor handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::Show)
            place();
        return false;
    }
    void place() {
        const QPoint at = anchor_->mapTo(pinned_->parentWidget(), QPoint(0, 0)) + offset_;
        // The lower limit of 0 keeps the widget from being cut off at the parent's top edge. With
        // the offset (48, -22), an anchor at (6, 18) gives (54, -4), which becomes (54, 0).
        pinned_->move(at.x(), std::max(0, at.y()));
        pinned_->raise();
    }

  private:
    QWidget* anchor_;
    QWidget* pinned_;
    QPoint offset_;
};

// A strip of `height` pixels at the bottom of a panel, holding check boxes at pixel offsets: the
// lower-left corner of each `left` pixels from the panel's edge and 2 pixels above the bottom.
QWidget* add_bottom_strip(QWidget* panel, int height) {
    auto* strip = new QWidget(panel);
    // setFixedHeight resizes the strip at once, so place_in_strip can rely on strip->height()
    // before any layout has run.
    strip->setFixedHeight(height);
    pack(panel, strip);
    return strip;
}

// The strip has no layout of its own, so the check box must be given its size before its height is
// used for the position. In a strip of 24 pixels, a box 17 pixels high lands at y = 24 - 2 - 17 =
// 5.
void place_in_strip(QWidget* strip, QCheckBox* check, int left) {
    check->adjustSize();
    check->move(left, strip->height() - 2 - check->height());
}

}  // namespace

// The panels are packed in the order of these calls. The builders read model->vars while they run,
// so `model` must be set beforehand. Their lambdas capture `this` and look up `handlers` and
// `keyboard` when they are called, so this object must outlive the widgets that hold them.
void CompactFMSynthGUI::build_top_bar(QWidget* main_frame) {
    QWidget* top_bar = make_row(main_frame);
    pack(main_frame, top_bar);
    build_global_panel(top_bar);
    build_scale_panel(top_bar);
    build_delay_panel(top_bar);
    build_compressor_panel(top_bar);
    build_record_panel(top_bar);
    build_out_panel(top_bar);
    // The stretch takes up the spare width, so a wider window does not spread the panels apart.
    box_of(top_bar)->addStretch(1);
}

// `content` is packed before the preset bar is made, because the bar is not part of the row: it
// floats over the panel and takes its position from `content`.
void CompactFMSynthGUI::build_global_panel(QWidget* top_bar) {
    QGroupBox* panel = make_panel("Global", top_bar);
    pack(top_bar, panel);
    QWidget* content = make_row(panel);
    pack(panel, content, 1);
    auto& vars = model->vars;

    add_knob(content, "Vol", vars["vol"], 0.0, 1.0, [this] { handlers->update_vol(); });
    pack(content, add_button(content, "KILL", 4, [this] { panic(); }), 0, 1);
    viz_master =
        new DualVisualizer(content, 200, 65, Qt::black, QColor("#00ffff"), QColor("#004040"));
    pack(content, viz_master, 0, 1);
    auto* separator = new QFrame(content);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    pack(content, separator, 0, 2);

    QWidget* arp = make_column(content);
    pack(content, arp);
    QWidget* row1 = make_row(arp);
    pack(arp, row1);
    pack(row1, add_check(row1, "Arp", vars["arp_on"], [this] { handlers->update_arp(); }));
    add_tiny_knob(
        row1, "Rate", vars["arp_rate"], 1.0, 20.0, [this] { handlers->update_arp(); }, "{:.1f}");
    // Glide belongs to the keyboard, so unlike the two controls beside it this knob does not call
    // update_arp.
    add_tiny_knob(row1, "Glide", vars["legato_glide"], 0.0, 1.0,
                  [this] { keyboard->update_legato(); });
    box_of(row1)->addStretch(1);
    QWidget* row2 = make_row(arp);
    pack(arp, row2);
    // The two lists write their parameters; the binding's write listeners call update_arp.
    auto* mode = new ReadOnlyList(row2, {"Up", "Down", "UpDown", "Random"}, 7);
    mode->bind(vars["arp_mode"]);
    pack(row2, mode);
    auto* octaves = new ReadOnlyList(row2, {"1", "2", "3", "4", "5"}, 3);
    octaves->bind(vars["arp_oct"]);
    pack(row2, octaves, 0, 2);
    box_of(row2)->addStretch(1);
    box_of(arp)->addStretch(1);

    build_preset_bar(panel, content);
}

void CompactFMSynthGUI::build_preset_bar(QGroupBox* panel, QWidget* content) {
    // The bar is a direct child of the panel and is not packed into its layout. Its size therefore
    // comes from adjustSize below and its position from PinToTopLeft.
    header_overlay = new QFrame(panel);
    // A filled background hides the stretch of the group box's border that runs behind the bar.
    header_overlay->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(header_overlay);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    preset_combo = new ReadOnlyList(header_overlay, {}, 20);
    // Loading a preset replaces every unsaved edit: only a deliberate choice from the list loads.
    preset_combo->set_wheel_chooses(false);
    // `activated` is emitted when the user picks an entry, even the one already shown, and not
    // when code changes the current index. Refilling or reselecting the list from code therefore
    // loads nothing, while picking the same preset again reloads it.
    QObject::connect(preset_combo, &QComboBox::activated, preset_combo,
                     [this] { load_preset_selected(); });
    row->addWidget(preset_combo);
    row->addSpacing(2);
    preset_save_btn = add_button(header_overlay, "Save", 4, [this] { save_preset_auto(); });
    row->addWidget(preset_save_btn);
    row->addSpacing(2);
    row->addWidget(add_check(header_overlay, "Overwrite", model->vars["preset_overwrite"]));
    loading_label = new QLabel("Loading preset\u2026", header_overlay);
    loading_bar = new QProgressBar(header_overlay);
    loading_bar->setRange(0, 0);  // indeterminate
    loading_bar->setFixedWidth(60);
    loading_bar->setTextVisible(false);
    row->addWidget(loading_label);
    row->addWidget(loading_bar);
    // A layout gives hidden widgets no room, so hiding these two before adjustSize fits the bar to
    // the list, the button and the check box alone.
    loading_label->hide();
    loading_bar->hide();
    header_overlay->adjustSize();
    // The bar sits on the panel's top border, right of the caption.
    new PinToTopLeft(content, header_overlay, QPoint(48, -22));
}

void CompactFMSynthGUI::build_scale_panel(QWidget* top_bar) {
    QGroupBox* panel = make_panel("Scale / Key", top_bar);
    pack(top_bar, panel);
    QWidget* inner = make_row(panel);
    pack(panel, inner, 1);
    auto& vars = model->vars;

    QWidget* left = make_column(inner);
    pack(inner, left, 1);
    box_of(inner)->addSpacing(2);
    // The chosen key is handed to the keyboard as text, whereas the scale callback below ignores
    // its argument.
    add_dropdown_inline(left, "Key", vars["key"],
                        {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
                        [this](const std::string& v) { keyboard->update_key(v); });
    add_dropdown_inline(
        left, "Scl", vars["scale"],
        {"major", "minor", "pentatonic_major", "pentatonic_minor", "blues", "dorian", "mixolydian"},
        [this](const std::string&) { keyboard->update_scale(); });
    box_of(left)->addSpacing(2);
    pack(left, add_check(left, "Hold", vars["hold"], [this] { keyboard->toggle_hold(); }), 0, 2);
    box_of(left)->addStretch(1);

    QWidget* right = make_column(inner);
    pack(inner, right);
    pack(right, add_button(right, "+", 2, [this] { keyboard->shift_octave(+1); }));
    // The label is bound to the parameter rather than changed by the two buttons, so it follows
    // octave_disp whoever writes it.
    QLabel* octave = add_bound_label(right, vars["octave_disp"], [](const Parameter& p) {
        return QString::fromStdString(p.get_string());
    });
    octave->setAlignment(Qt::AlignCenter);
    // Room for two characters keeps the column from changing width when the text goes from one
    // character to two.
    octave->setMinimumWidth(chars_wide(default_font, 2));
    pack(right, octave, 1);
    pack(right, add_button(right, "-", 2, [this] { keyboard->shift_octave(-1); }));
}

// The two time knobs and the Link box share sync_delay_times, and the argument says which of them
// was used: 1 or 2 for a knob, 0 for the box. The other controls go through update_delay.
void CompactFMSynthGUI::build_delay_panel(QWidget* top_bar) {
    QGroupBox* panel = make_panel("Delay FX", top_bar);
    pack(top_bar, panel, 0, 2);
    QWidget* knobs_row = make_row(panel);
    pack(panel, knobs_row, 1);
    auto& vars = model->vars;
    add_knob(
        knobs_row, "Time 1", vars["delay_time1"], 10.0, 2000.0,
        [this] { handlers->sync_delay_times(1); }, "{:.0f}", 32, 32);
    add_knob(
        knobs_row, "Time 2", vars["delay_time2"], 10.0, 2000.0,
        [this] { handlers->sync_delay_times(2); }, "{:.0f}", 32, 32);
    add_knob(
        knobs_row, "Fdbk", vars["delay_feedback"], 0.0, 0.95, [this] { handlers->update_delay(); },
        "{:.2f}", 32, 32);
    add_knob(
        knobs_row, "Mix", vars["delay_mix"], 0.0, 0.5, [this] { handlers->update_delay(); },
        "{:.2f}", 32, 32);
    box_of(knobs_row)->addStretch(1);
    QWidget* strip = add_bottom_strip(panel, 24);
    place_in_strip(
        strip,
        add_check(strip, "Link", vars["delay_link"], [this] { handlers->sync_delay_times(0); }), 4);
    // The strip places its boxes by pixel, so "Link", which starts at 4, has 44 pixels before
    // "Ping" begins at 48. A longer caption or a larger font needs a new offset here.
    place_in_strip(
        strip,
        add_check(strip, "Ping", vars["delay_pingpong"], [this] { handlers->update_delay(); }), 48);
}

void CompactFMSynthGUI::build_compressor_panel(QWidget* top_bar) {
    QGroupBox* panel = make_panel("Compressor", top_bar);
    pack(top_bar, panel, 0, 2);
    QWidget* row = make_row(panel);
    pack(panel, row, 1);
    auto& vars = model->vars;
    // One callback serves the five knobs and the Auto box. It does not say which control moved, so
    // update_compressor has to work from the parameters as a whole.
    const auto cmd = [this] { handlers->update_compressor(); };
    add_knob(row, "Thresh", vars["comp_thresh"], -60.0, 0.0, cmd, "{:.0f}dB", 32, 32);
    add_knob(row, "Ratio", vars["comp_ratio"], 1.0, 20.0, cmd, "1:{:.0f}", 32, 32);
    add_knob(row, "Atk", vars["comp_attack"], 0.001, 0.2, cmd, "{:.3f}s", 32, 32);
    add_knob(row, "Rel", vars["comp_release"], 0.01, 1.0, cmd, "{:.2f}s", 32, 32);
    add_knob(row, "Gain", vars["comp_makeup"], 0.0, 24.0, cmd, "{:.0f}dB", 32, 32);

    QWidget* gr = make_column(row);
    pack(row, gr, 0, 2);
    box_of(gr)->addSpacing(2);
    box_of(gr)->addWidget(add_label(gr, "GR", QFont("Microsoft Sans Serif", 7)));
    // The border is the frame's alone: a plain "QFrame" rule would also reach the canvas inside
    // (a graphics view is a frame too) and draw a second border over its picture.
    auto* border = new QFrame(gr);
    border->setStyleSheet(".QFrame { border: 1px solid #808080; }");
    auto* border_box = new QVBoxLayout(border);
    border_box->setContentsMargins(0, 0, 0, 0);
    // The height of 40 must agree with gr_bar_full in display_tick.cpp, which limits the bar to 40
    // pixels. At 2 pixels per dB the canvas is full at 20 dB of gain reduction.
    gr_canvas = make_canvas(border, 8, 40, QColor(0x20, 0x20, 0x20));
    border_box->addWidget(gr_canvas);
    box_of(gr)->addWidget(border, 0, Qt::AlignLeft);
    box_of(gr)->addStretch(1);
    // The bar starts with height 0 and so shows nothing until its rectangle is changed. The scene
    // owns the item, and gr_bar is a plain pointer to it.
    gr_bar = gr_canvas->scene()->addRect(QRectF(0, 0, 8, 0), Qt::NoPen, QColor(0xff, 0x40, 0x40));
    box_of(row)->addStretch(1);

    QWidget* strip = add_bottom_strip(panel, 24);
    place_in_strip(strip, add_check(strip, "Auto", vars["comp_auto"], cmd), 4);
}

// The REC button and the "recording" parameter are tied both ways: a click writes the parameter,
// and a change of the parameter sets the button. The LED is drawn here in its dark state.
void CompactFMSynthGUI::build_record_panel(QWidget* top_bar) {
    QGroupBox* panel = make_panel("Record", top_bar);
    pack(top_bar, panel);
    QWidget* column = make_column(panel);
    pack(panel, column, 1);

    box_of(column)->addSpacing(2);
    rec_led = make_canvas(column, 16, 12, bg_color);
    // The circle spans x 3 to 13 and y 1 to 11, which centres it in the 16 × 12 canvas.
    led_id = rec_led->scene()->addEllipse(QRectF(3, 1, 10, 10), QPen(QColor(0x40, 0x00, 0x00)),
                                          QColor(0x50, 0x00, 0x00));
    box_of(column)->addWidget(rec_led, 0, Qt::AlignHCenter);
    box_of(column)->addSpacing(2);

    rec_btn = new QToolButton(column);
    rec_btn->setText("REC");
    rec_btn->setCheckable(true);
    // Without focus the button cannot take key presses away from the widget that had them, and the
    // space bar cannot press it.
    rec_btn->setFocusPolicy(Qt::NoFocus);
    rec_btn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Parameter& recording = model->vars["recording"];
    rec_btn->setChecked(recording.get_bool());
    // setChecked emits `toggled` but not `clicked`, so following the parameter does not run the
    // click handler below and cannot start or stop a recording by itself.
    listen_while_alive(recording, rec_btn,
                       [this, &recording] { rec_btn->setChecked(recording.get_bool()); });
    // `recording` refers to the parameter inside the model, not to a local copy, so the capture
    // outlives this function. The parameter is written first and already holds the new state when
    // toggle_recording runs.
    QObject::connect(rec_btn, &QToolButton::clicked, rec_btn, [this, &recording](bool on) {
        recording.set(on);
        toggle_recording();
    });
    pack(column, rec_btn, 0, 2);
    box_of(column)->addSpacing(2);
    box_of(column)->addWidget(add_button(column, "Dir", 3, [this] { choose_rec_folder(); }), 0,
                              Qt::AlignHCenter);
    box_of(column)->addStretch(1);
}

void CompactFMSynthGUI::build_out_panel(QWidget* top_bar) {
    QGroupBox* panel = make_panel("Out", top_bar);
    pack(top_bar, panel);
    QWidget* holder = make_column(panel);
    box_of(holder)->setContentsMargins(2, 2, 2, 2);
    pack(panel, holder, 1);
    meter_canvas = make_canvas(holder, 18, 40, Qt::black, true);
    box_of(holder)->addWidget(meter_canvas, 1);
    QGraphicsScene* scene = meter_canvas->scene();
    const QColor well(0x20, 0x20, 0x20), green(0x00, 0xff, 0x00);
    // The wells are 1000 pixels high, far more than the canvas starts with, so they still reach
    // the bottom when the layout stretches it.
    scene->addRect(QRectF(QPointF(1, 0), QPointF(7, 1000)), Qt::NoPen, well);
    scene->addRect(QRectF(QPointF(9, 0), QPointF(15, 1000)), Qt::NoPen, well);
    // Both corners lie at y = 40, the canvas's initial height, so the bars start empty at the
    // bottom. The x ranges 1 to 7 and 9 to 15 must match those DisplayTick::run gives its meter
    // bars.
    meter_bar_l = scene->addRect(QRectF(QPointF(1, 40), QPointF(7, 40)), Qt::NoPen, green);
    meter_bar_r = scene->addRect(QRectF(QPointF(9, 40), QPointF(15, 40)), Qt::NoPen, green);
}

}  // namespace zarvo

/*
 * Lays out the six groups of the top bar, binding their controls to model parameters and sending
 * changes either to ParameterBinding handlers or to the callbacks in PanelActions. The binding is
 * captured by reference and must outlive the panels, whereas the individual actions are copied
 * into the lambdas, so the PanelActions struct is needed only during construction. The scope,
 * gain-reduction bar, lamp and meter bars start in a resting state and are exposed as public
 * pointers for later updates. The lamp also has its own update path in show_take.
 */
#include "panels/top_bar.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFrame>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPen>
#include <QPushButton>
#include <QToolButton>

#include "controls/parameter_listener.h"
#include "controls/read_only_list.h"
#include "panels/control_factory.h"
#include "panels/look.h"
#include "panels/panel_actions.h"
#include "panels/panel_building.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "viz/dual_visualizer.h"

namespace zarvo {

namespace {

// A strip of `height` pixels at the bottom of a panel, holding check boxes at pixel offsets: the
// lower-left corner of each `left` pixels from the panel's edge and 2 pixels above the bottom.
QWidget* add_bottom_strip(QWidget* panel, int height) {
    auto* strip = new QWidget(panel);
    // A fixed height takes effect at once, so place_in_strip can calculate with it before the
    // layout has run.
    strip->setFixedHeight(height);
    pack(panel, strip);
    return strip;
}

void place_in_strip(QWidget* strip, QCheckBox* check, int left) {
    // No layout manages the check box, so it must take its natural size before its height is used.
    // A box 17 pixels tall in a strip of 24 then goes to y = 24 - 2 - 17 = 5.
    check->adjustSize();
    check->move(left, strip->height() - 2 - check->height());
}

}  // namespace

GlobalPanel::GlobalPanel(QWidget* top_bar, ControlFactory& controls, ParameterBinding& handlers,
                         const PanelActions& actions)
    : QGroupBox("Global", top_bar) {
    init_panel(this);
    content = make_row(this);
    pack(this, content, 1);
    auto& vars = controls.model.vars;

    controls.add_knob(content, "Vol", vars["vol"], 0.0, 1.0,
                      [&handlers] { handlers.update_vol(); });
    // The button keeps its own copy of the kill callback and does not refer back to the actions
    // struct.
    pack(content, add_button(content, "KILL", 4, [kill = actions.kill] { kill(); }), 0, 1);
    master_scope =
        new DualVisualizer(content, 200, 65, Qt::black, QColor("#00ffff"), QColor("#004040"));
    pack(content, master_scope, 0, 1);
    auto* separator = new QFrame(content);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    pack(content, separator, 0, 2);

    QWidget* arp = make_column(content);
    pack(content, arp);
    QWidget* row1 = make_row(arp);
    pack(arp, row1);
    pack(row1, add_check(row1, "Arp", vars["arp_on"], [&handlers] { handlers.update_arp(); }));
    controls.add_tiny_knob(
        row1, "Rate", vars["arp_rate"], 1.0, 20.0, [&handlers] { handlers.update_arp(); },
        "{:.1f}");
    // Glide reports through a panel action, unlike Arp and Rate beside it, which both call
    // update_arp on the binding.
    controls.add_tiny_knob(row1, "Glide", vars["legato_glide"], 0.0, 1.0,
                           [glide = actions.update_glide] { glide(); });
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
}

ScalePanel::ScalePanel(QWidget* top_bar, ControlFactory& controls, const PanelActions& actions)
    : QGroupBox("Scale / Key", top_bar) {
    init_panel(this);
    QWidget* inner = make_row(this);
    pack(this, inner, 1);
    auto& vars = controls.model.vars;

    QWidget* left = make_column(inner);
    pack(inner, left, 1);
    box_of(inner)->addSpacing(2);
    // The chosen key text is passed on to choose_key.
    controls.add_dropdown_inline(
        left, "Key", vars["key"], {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"},
        [choose = actions.choose_key](const std::string& v) { choose(v); });
    // The chosen text is dropped because choose_scale takes no argument; the choice itself is held
    // by the "scale" parameter.
    controls.add_dropdown_inline(
        left, "Scl", vars["scale"],
        {"major", "minor", "pentatonic_major", "pentatonic_minor", "blues", "dorian", "mixolydian"},
        [choose = actions.choose_scale](const std::string&) { choose(); });
    box_of(left)->addSpacing(2);
    pack(left, add_check(left, "Hold", vars["hold"], [toggle = actions.toggle_hold] { toggle(); }),
         0, 2);
    box_of(left)->addStretch(1);

    QWidget* right = make_column(inner);
    pack(inner, right);
    // Both octave buttons share this callback and differ only in the sign of the step. The panel
    // does no octave arithmetic or range check itself.
    const auto shift = actions.shift_octave;
    pack(right, add_button(right, "+", 2, [shift] { shift(+1); }));
    // The label shows octave_disp, a parameter separate from the buttons. Reading it with
    // get_string means a value its kind cannot read appears as written instead of throwing.
    QLabel* octave = add_bound_label(right, vars["octave_disp"], [](const Parameter& p) {
        return QString::fromStdString(p.get_string());
    });
    octave->setAlignment(Qt::AlignCenter);
    octave->setMinimumWidth(chars_wide(look::default_font(), 2));
    pack(right, octave, 1);
    pack(right, add_button(right, "-", 2, [shift] { shift(-1); }));
}

DelayPanel::DelayPanel(QWidget* top_bar, ControlFactory& controls, ParameterBinding& handlers)
    : QGroupBox("Delay FX", top_bar) {
    init_panel(this);
    QWidget* knobs_row = make_row(this);
    pack(this, knobs_row, 1);
    auto& vars = controls.model.vars;
    // The argument of sync_delay_times tells which control changed: 1 for Time 1, 2 for Time 2 and
    // 0 for the Link check box. Keep the numbers matched to the controls when adding or moving
    // one.
    controls.add_knob(
        knobs_row, "Time 1", vars["delay_time1"], 10.0, 2000.0,
        [&handlers] { handlers.sync_delay_times(1); }, "{:.0f}", 32, 32);
    controls.add_knob(
        knobs_row, "Time 2", vars["delay_time2"], 10.0, 2000.0,
        [&handlers] { handlers.sync_delay_times(2); }, "{:.0f}", 32, 32);
    controls.add_knob(
        knobs_row, "Fdbk", vars["delay_feedback"], 0.0, 0.95,
        [&handlers] { handlers.update_delay(); }, "{:.2f}", 32, 32);
    controls.add_knob(
        knobs_row, "Mix", vars["delay_mix"], 0.0, 0.5, [&handlers] { handlers.update_delay(); },
        "{:.2f}", 32, 32);
    box_of(knobs_row)->addStretch(1);
    // The check boxes below are children of this strip at fixed offsets, Link at 4 and Ping at 48,
    // so a longer "Link" caption could run into "Ping".
    QWidget* strip = add_bottom_strip(this, 24);
    place_in_strip(
        strip,
        add_check(strip, "Link", vars["delay_link"], [&handlers] { handlers.sync_delay_times(0); }),
        4);
    place_in_strip(
        strip,
        add_check(strip, "Ping", vars["delay_pingpong"], [&handlers] { handlers.update_delay(); }),
        48);
}

CompressorPanel::CompressorPanel(QWidget* top_bar, ControlFactory& controls,
                                 ParameterBinding& handlers)
    : QGroupBox("Compressor", top_bar) {
    init_panel(this);
    QWidget* row = make_row(this);
    pack(this, row, 1);
    auto& vars = controls.model.vars;
    // One callback serves all five knobs and the Auto check box, so each change goes through the
    // same update_compressor call.
    const auto cmd = [&handlers] { handlers.update_compressor(); };
    controls.add_knob(row, "Thresh", vars["comp_thresh"], -60.0, 0.0, cmd, "{:.0f}dB", 32, 32);
    // The format adds the "1:" only to the readout; the parameter holds the plain number, so 4.0
    // is shown as "1:4".
    controls.add_knob(row, "Ratio", vars["comp_ratio"], 1.0, 20.0, cmd, "1:{:.0f}", 32, 32);
    controls.add_knob(row, "Atk", vars["comp_attack"], 0.001, 0.2, cmd, "{:.3f}s", 32, 32);
    controls.add_knob(row, "Rel", vars["comp_release"], 0.01, 1.0, cmd, "{:.2f}s", 32, 32);
    controls.add_knob(row, "Gain", vars["comp_makeup"], 0.0, 24.0, cmd, "{:.0f}dB", 32, 32);

    QWidget* gr = make_column(row);
    pack(row, gr, 0, 2);
    box_of(gr)->addSpacing(2);
    box_of(gr)->addWidget(add_label(gr, "GR", QFont("Microsoft Sans Serif", 7)));
    // The border is the frame's alone: a plain "QFrame" rule would also reach the canvas inside
    // (a graphics view is a frame too) and draw a second border over its picture.
    auto* border = new QFrame(gr);
    // The leading dot makes the selector match objects whose class is exactly QFrame, leaving out
    // subclasses such as QGraphicsView.
    border->setStyleSheet(".QFrame { border: 1px solid #808080; }");
    auto* border_box = new QVBoxLayout(border);
    border_box->setContentsMargins(0, 0, 0, 0);
    gr_canvas = make_canvas(border, 8, 40, QColor(0x20, 0x20, 0x20));
    border_box->addWidget(gr_canvas);
    box_of(gr)->addWidget(border, 0, Qt::AlignLeft);
    box_of(gr)->addStretch(1);
    // Starts with zero height, which shows no reduction. Scene y grows downward, so increasing the
    // height extends the bar from the top; 10 would fill a quarter of the 40-pixel canvas. The
    // scene owns the item, and gr_bar only refers to it.
    gr_bar = gr_canvas->scene()->addRect(QRectF(0, 0, 8, 0), Qt::NoPen, QColor(0xff, 0x40, 0x40));
    box_of(row)->addStretch(1);

    QWidget* strip = add_bottom_strip(this, 24);
    place_in_strip(strip, add_check(strip, "Auto", vars["comp_auto"], cmd), 4);
}

// The button and the parameter mirror each other: a click writes `recording`, and a write from
// elsewhere reaches the button through the listener. `recording` is captured by reference, so it
// must outlive the panel.
RecordPanel::RecordPanel(QWidget* top_bar, Parameter& recording, const PanelActions& actions)
    : QGroupBox("Record", top_bar) {
    init_panel(this);
    QWidget* column = make_column(this);
    pack(this, column, 1);

    box_of(column)->addSpacing(2);
    lamp_canvas = make_canvas(column, 16, 12, look::bg_color);
    lamp = lamp_canvas->scene()->addEllipse(QRectF(3, 1, 10, 10), QPen(QColor(0x40, 0x00, 0x00)),
                                            QColor(0x50, 0x00, 0x00));
    box_of(column)->addWidget(lamp_canvas, 0, Qt::AlignHCenter);
    box_of(column)->addSpacing(2);

    rec_button = new QToolButton(column);
    rec_button->setText("REC");
    rec_button->setCheckable(true);
    rec_button->setFocusPolicy(Qt::NoFocus);
    rec_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Takes over the present state by hand, since the listener runs only on later writes.
    rec_button->setChecked(recording.get_bool());
    listen_while_alive(recording, rec_button,
                       [this, &recording] { rec_button->setChecked(recording.get_bool()); });
    // Qt emits clicked for user clicks but not for setChecked, so the listener's update cannot
    // start or stop a take. For a checkable button, `on` is the state after the click.
    QObject::connect(rec_button, &QToolButton::clicked, rec_button,
                     [&recording, toggle = actions.toggle_recording](bool on) {
                         // The parameter is written first so that toggle_recording already sees
                         // the new state.
                         recording.set(on);
                         toggle();
                     });
    pack(column, rec_button, 0, 2);
    box_of(column)->addSpacing(2);
    box_of(column)->addWidget(
        add_button(column, "Dir", 3, [choose = actions.choose_recording_folder] { choose(); }), 0,
        Qt::AlignHCenter);
    box_of(column)->addStretch(1);
}

// Changes only the caption and the lamp. The button's pressed state follows `recording`, so the
// two have to be updated separately.
void RecordPanel::show_take(bool running) {
    rec_button->setText(running ? "STOP" : "REC");
    const QColor colour = running ? QColor(0xff, 0x00, 0x00) : QColor(0x50, 0x00, 0x00);
    lamp->setBrush(colour);
    lamp->setPen(QPen(colour));
}

OutPanel::OutPanel(QWidget* top_bar) : QGroupBox("Out", top_bar) {
    init_panel(this);
    QWidget* holder = make_column(this);
    box_of(holder)->setContentsMargins(2, 2, 2, 2);
    pack(this, holder, 1);
    meter_canvas = make_canvas(holder, 18, 40, Qt::black, true);
    box_of(holder)->addWidget(meter_canvas, 1);
    QGraphicsScene* scene = meter_canvas->scene();
    const QColor well(0x20, 0x20, 0x20), green(0x00, 0xff, 0x00);
    // The dark wells are 1000 units tall, far more than the canvas's 40, so they still fill it
    // when the layout stretches it.
    scene->addRect(QRectF(QPointF(1, 0), QPointF(7, 1000)), Qt::NoPen, well);
    scene->addRect(QRectF(QPointF(9, 0), QPointF(15, 1000)), Qt::NoPen, well);
    // Both bars begin with top and bottom at y = 40, hence with no height, at the lower edge of a
    // 40-pixel canvas. A level is shown by raising the top: from 10 to 40 the bar is 30 tall.
    meter_bar_l = scene->addRect(QRectF(QPointF(1, 40), QPointF(7, 40)), Qt::NoPen, green);
    meter_bar_r = scene->addRect(QRectF(QPointF(9, 40), QPointF(15, 40)), Qt::NoPen, green);
}

}  // namespace zarvo

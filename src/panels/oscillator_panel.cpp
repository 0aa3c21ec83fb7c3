/*
 * Builds one oscillator's group box: the scope, a row of tone and envelope controls, then a row
 * for frequency and wave bank. The same constructor serves all three oscillators, and the number
 * picks the caption, the trace colour and the prefix of the parameter names. Controls change their
 * parameter and then call a handler, while listeners keep the hertz label and the bank menu in
 * step with writes from elsewhere.
 */
#include "panels/oscillator_panel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "controls/option_menu.h"
#include "controls/parameter_listener.h"
#include "panels/control_factory.h"
#include "panels/panel_building.h"
#include "params/parameter_binding.h"
#include "params/parameter_model.h"
#include "viz/wave_visualizer.h"

namespace zarvo {

namespace {
const char* const kCaptions[] = {"Osc 1 (Carrier)", "Osc 2 (Modulator)", "Osc 3 (Sub/Mod)"};
const char* const kTraceColors[] = {"#00ff00", "#ff00ff", "#00ffff"};
}  // namespace

// `osc` must be 1 to 3, because it indexes both tables without a check: 2 gives "Osc 2
// (Modulator)" and the trace colour "#ff00ff".
OscillatorPanel::OscillatorPanel(QWidget* grid, int osc, ControlFactory& controls,
                                 ParameterBinding& handlers)
    : QGroupBox(kCaptions[osc - 1], grid) {
    init_panel(this);
    const std::string prefix = "osc" + std::to_string(osc);
    // With `osc` 1, name("_fold") gives "osc1_fold". It holds `prefix` by reference and so is good
    // only inside the constructor; the handlers that run later capture their own copy of the
    // string.
    const auto name = [&prefix](const char* suffix) { return prefix + suffix; };
    auto& vars = controls.model.vars;

    scope = new WaveVisualizer(this, 220, 40, Qt::black, QColor(kTraceColors[osc - 1]));
    box_of(this)->addWidget(scope, 0, Qt::AlignHCenter);

    const auto update_osc = [&handlers, osc] {
        if (osc == 1) handlers.update_osc1();
        if (osc == 2) handlers.update_osc2();
        if (osc == 3) handlers.update_osc3();
    };
    // Tuning and envelope changes go to one handler each for all the oscillators, so no number is
    // passed on.
    const auto tuning = [&handlers] { handlers.update_tuning(); };
    const auto adsr = [&handlers] { handlers.update_adsr(); };

    QWidget* top = make_row(this);
    pack(this, top);
    controls.add_knob(
        top, "Shape", vars[name("_wave_morph")], 0.0, 3.0,
        [&handlers, prefix] { handlers.update_wave_morph(prefix); }, "");
    controls.add_knob(top, "Fold", vars[name("_fold")], 0.0, 1.0, update_osc);
    controls.add_knob(top, "Fine", vars[name("_fine")], -100.0, 100.0, tuning);
    controls.add_vertical_slider(top, "A", vars[name("_atk")], 0.01, 2.0, adsr, "{:.2f}s");
    controls.add_vertical_slider(top, "D", vars[name("_dec")], 0.01, 2.0, adsr, "{:.2f}s");
    controls.add_vertical_slider(top, "S", vars[name("_sus")], 0.0, 1.0, adsr, "{:.2f}");
    controls.add_vertical_slider(top, "R", vars[name("_rel")], 0.05, 5.0, adsr, "{:.2f}s");
    box_of(top)->addStretch(1);

    QWidget* middle = make_row(this);
    pack(this, middle);
    Parameter& freq = vars[name("_freq_hz")];
    // On a logarithmic scale each tenfold step takes a third of the travel, which puts 200 Hz at
    // one third and 2000 Hz at two thirds.
    controls.add_log_knob(middle, "Freq", freq, 20.0, 20000.0, tuning, "", 60, 60);
    // Cuts the fraction off instead of rounding, so 440.9 reads "440 Hz".
    hz_label = add_bound_label(middle, freq, [](const Parameter& p) {
        // Whole hertz without an integer cast, which no out-of-range value can break.
        return QString::number(std::trunc(p.get_double()), 'f', 0) + " Hz";
    });
    hz_label->setFont(QFont("Microsoft Sans Serif", 7, QFont::Bold));
    // "20000 Hz" has eight characters; reserving that width keeps the bank menu from moving as the
    // digits change.
    hz_label->setMinimumWidth(chars_wide(hz_label->font(), 8));
    pack(middle, hz_label);
    Parameter& bank = vars[name("_wave_bank")];
    // The bank is stored as the entry's text, and before the handler runs, so the handler finds
    // the new value. `prefix` tells it which oscillator changed.
    auto* bank_menu = new OptionMenu(middle, {"Classic", "Pulse", "Rectify", "Irregular"},
                                     [&handlers, &bank, prefix](const QString& entry) {
                                         bank.set(entry.toStdString());
                                         handlers.update_wave_bank(prefix);
                                     });
    const auto sync_bank = [bank_menu, &bank] {
        bank_menu->setText(QString::fromStdString(bank.get_string()));
    };
    // Needed once for the starting text; from then on the listener repeats it after each write of
    // the bank.
    sync_bank();
    listen_while_alive(bank, bank_menu, sync_bank);
    pack(middle, bank_menu, 0, 2);
    box_of(middle)->addStretch(1);
    box_of(this)->addStretch(1);
}

}  // namespace zarvo

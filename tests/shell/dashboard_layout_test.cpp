// The dashboard as a musician meets it: what every control shows at start, that nothing is cut
// at the default size, and the panels that change shape (Feedback, Start, menus, zoom).
#include <QAbstractItemView>
#include <QCheckBox>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLayout>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <filesystem>
#include <map>

#include "controls/categorized_target_selector.h"
#include "controls/option_menu.h"
#include "controls/read_only_list.h"
#include "controls/win95_knob.h"
#include "controls/win95_vertical_slider.h"
#include "dashboard_fixture.h"
#include "params/param_ranges.h"
#include "params/parameter_binding.h"

namespace zarvo {
namespace {

using Dashboard = testing::DashboardFixture;

// Tries the knob type first, then casts by reference, so a control that is neither a knob nor a
// fader throws std::bad_cast instead of giving a misleading blank. The widget must not be null. An
// empty optional means the control shows no number.
std::optional<std::string> readout(QWidget* c) {
    if (auto* knob = dynamic_cast<Win95Knob*>(c)) return knob->readout_text();
    return dynamic_cast<Win95VerticalSlider&>(*c).readout_text();
}

// Index of a widget's wrapper (or the widget) in its row; -1 when it is not in the row.
int place_in_row(QWidget* wrapper) {
    // The wrapper must still have a parent with a layout when this runs, even while it is hidden,
    // because both are dereferenced. A wrapper taken out of the layout but left under the same
    // parent gives -1.
    return wrapper->parentWidget()->layout()->indexOf(wrapper);
}
// Index of the last widget in a row (a closing stretch does not count).
int last_in_row(QWidget* row) {
    QLayout* box = row->layout();
    // Layout items that hold no widget, such as a stretch, return null from widget(). With three
    // widgets and a closing stretch, count is 4, last starts at 3 and steps back to 2. A row
    // without widgets ends at -1.
    int last = box->count() - 1;
    while (last >= 0 && box->itemAt(last)->widget() == nullptr) --last;
    return last;
}

// Walks the visible widgets at the default size and measures them with the live fonts, so a longer
// caption or a wider control anywhere in the dashboard can fail it.
TEST_F(Dashboard, FitsTheDefaultWindowWithoutCuttingAnyControl) {
    EXPECT_EQ(gui->root->size(), QSize(1000, 590));
    const QRect window = gui->root->rect();
    int checked = 0;
    for (QWidget* w : gui->main_container->findChildren<QWidget*>()) {
        // Hidden widgets, such as the Feedback and Start knobs at start, take no room in the
        // layout, so their geometry says nothing about the fit.
        if (!w->isVisible()) continue;
        // Positions are relative to the parent, so they are mapped to window coordinates before
        // being compared with the window's rectangle.
        const QRect on_window(w->mapTo(gui->root, QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.contains(on_window)) << w->metaObject()->className();
        // Knobs and faders get their room; labels and buttons show their whole text.
        const char* kind = w->metaObject()->className();
        // The order of these branches matters. A QCheckBox is also a QAbstractButton, so it has to
        // be caught before the button branch. It is held to its size hint because the tick box
        // needs room beside the text.
        if (dynamic_cast<Win95Control*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << kind;
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << kind;
            ++checked;
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                      label->contentsRect().width())
                << label->text().toStdString();
            ++checked;
        } else if (auto* check = qobject_cast<QCheckBox*>(w)) {
            EXPECT_GE(check->width(), check->sizeHint().width()) << check->text().toStdString();
            ++checked;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // The extra 4 pixels keep the text from touching the button's edges: a 30 pixel
            // caption needs a button at least 34 wide.
            EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 4, button->width())
                << button->text().toStdString();
            ++checked;
        }
    }
    // Without a lower bound the loop would pass if the widgets were hidden or the casts stopped
    // matching, because nothing would then be measured.
    EXPECT_GT(checked, 100);
    for (const char* caption :
         {"Global", "Scale / Key", "Delay FX", "Compressor", "Record", "Out", "Osc 1 (Carrier)",
          "Osc 2 (Modulator)", "Osc 3 (Sub/Mod)", "FM / Global", "Mixer / Env", "LFO 1 (Low)",
          "LFO 2 (High)", "LFO 3 (S&&H)"}) {
        // title() returns the text as it was set, with the doubled ampersand that Qt draws as a
        // single one, which is why the list above spells "S&&H".
        bool found = false;
        for (QGroupBox* panel : gui->main_container->findChildren<QGroupBox*>())
            found |= panel->title() == caption && panel->isVisible();
        EXPECT_TRUE(found) << caption;
    }

    // The whole window as a build artifact, to look at.
    std::filesystem::create_directories(ZARVO_ARTIFACT_DIR);
    // The macro has to be a string literal, since the file name is joined to it by literal
    // concatenation. save() returns false when the picture can't be written, so an unwritable
    // folder fails the test.
    EXPECT_TRUE(gui->root->grab().save(ZARVO_ARTIFACT_DIR "/dashboard.png"));
}

TEST_F(Dashboard, EveryControlShowsItsDefaultAtStart) {
    struct Case {
        const char* param;
        // Left empty for controls that draw no number. The comparison is between optionals, so a
        // control that starts showing a readout fails here as surely as one with the wrong text.
        std::optional<std::string> text;
    };
    for (const auto& c : std::vector<Case>{{"vol", "1.00"},           {"arp_rate", "5.0"},
                                           {"legato_glide", "0.00"},  {"delay_time1", "400"},
                                           {"delay_time2", "500"},    {"delay_feedback", "0.30"},
                                           {"delay_mix", "0.00"},     {"comp_thresh", "-20dB"},
                                           {"comp_ratio", "1:4"},     {"comp_attack", "0.010s"},
                                           {"comp_release", "0.20s"}, {"comp_makeup", "0dB"},
                                           {"osc2_wave_morph", {}},   {"osc2_fold", "0.00"},
                                           {"osc3_fine", "0.00"},     {"osc1_atk", "0.05s"},
                                           {"osc1_dec", "0.20s"},     {"osc1_sus", "0.70"},
                                           {"osc1_rel", "0.50s"},     {"osc1_freq_hz", {}},
                                           {"mix", "0.50"},           {"fm", "5.00"},
                                           {"ratio", "2.00"},         {"feedback", "0.50"},
                                           {"osc3_amp", "0.50"},      {"osc2_pan", "0.50"},
                                           {"main_filter", "0.00"},   {"filter_res", "0.71"},
                                           {"mst_sus", "0.70"},       {"mst_rel", "0.50s"},
                                           {"lfo_freq", {}},          {"lfo2_depth", "0.00"},
                                           {"lfo_shape", {}},         {"lfo2_start_phase", "0.00"},
                                           {"lfo_quantize", {}},      {"lfo3_freq", "5.00 Hz"},
                                           {"lfo3_tension", "0.00"},  {"lfo3_loop_len", "1.0s"}}) {
        // Stops with the parameter's name on a missing control; otherwise at() in the next line
        // would throw without saying which one.
        ASSERT_TRUE(gui->controls->knobs.contains(c.param)) << c.param;
        EXPECT_EQ(readout(gui->controls->knobs.at(c.param)), c.text) << c.param;
    }
    // Every knob and fader is registered, one per parameter.
    EXPECT_EQ(gui->controls->knobs.size(), 66u);

    EXPECT_EQ(gui->panels.osc[0]->hz_label->text(), "440 Hz");
    EXPECT_EQ(gui->panels.osc[1]->hz_label->text(), "220 Hz");
    EXPECT_EQ(gui->panels.osc[2]->hz_label->text(), "110 Hz");
    EXPECT_EQ(gui->panels.lfo[0]->rate_label->text(), "1.00 Hz");
    EXPECT_EQ(gui->panels.lfo[1]->rate_label->text(), "5.00 Hz");
    EXPECT_EQ(gui->panels.fm->algorithm_list->currentText(), "0: Chain (C->B->A)");
    EXPECT_EQ(gui->panels.fm->algorithm_list->count(), 16);
    EXPECT_EQ(gui->panels.mixer->slope_menu->text(), "12dB");
    // find() matches the text a menu shows now, so this relies on the key still being at its
    // default "C". The twelve entries are the twelve semitones of an octave.
    EXPECT_EQ(find<OptionMenu>("C")->entries().size(), 12);
    EXPECT_NE(find<OptionMenu>("minor"), nullptr);
    // Counts the option menus of the whole dashboard, eight together, so adding or removing one in
    // any panel means changing this sum.
    EXPECT_EQ(all<OptionMenu>().size(), 3u + 2 + 2 + 1);
    EXPECT_NE(find<QLabel>("0"), nullptr);  // octave offset
    EXPECT_TRUE(find<QCheckBox>("Hard Sync")->isChecked());
    EXPECT_EQ(gui->panels.record->rec_button->text(), "REC");
    EXPECT_FALSE(gui->presets->bar->loading_label->isVisible());
    EXPECT_FALSE(gui->presets->bar->loading_bar->isVisible());
    // The text can be read while the label is hidden, so the caption is checked without starting a
    // load.
    EXPECT_EQ(gui->presets->bar->loading_label->text(), "Loading preset\u2026");
    // These three agree with the other defaults: algorithm 0 has no feedback, and Retrig starts
    // off for both LFOs.
    EXPECT_FALSE(gui->panels.fm->feedback_knob->isVisible());
    EXPECT_FALSE(gui->panels.lfo[0]->start_knob->isVisible());
    EXPECT_FALSE(gui->panels.lfo[1]->start_knob->isVisible());
}

TEST_F(Dashboard, ScaleMenuShowsTheWholeNameOfEveryScale) {
    // The pointer is fetched once, before the loop. find() goes by the current text, so a search
    // for "minor" would come back empty as soon as another scale was written.
    OptionMenu* scale = find<OptionMenu>("minor");
    ASSERT_NE(scale, nullptr);
    for (const QString& entry : scale->entries()) {
        var("scale").set(entry.toStdString());
        QApplication::processEvents();
        // shown_text() is what the menu really draws, which may be shortened, so comparing it with
        // the full entry catches a name that doesn't fit.
        EXPECT_EQ(scale->shown_text().toStdString(), entry.toStdString());
    }
}

TEST_F(Dashboard, AlgorithmListEndsALongRoutingWithAnEllipsisAndShowsItWholeAsATooltip) {
    ReadOnlyList* list = gui->panels.fm->algorithm_list;
    const QString ellipsis(QChar(0x2026));
    const QPoint middle(list->width() / 2, list->height() / 2);
    // Sends the tooltip event straight to the list, so the answer comes at once and doesn't depend
    // on the hover delay or on where the real pointer is.
    const auto hover = [&] {
        QHelpEvent event(QEvent::ToolTip, middle, list->mapToGlobal(middle));
        QApplication::sendEvent(list, &event);
    };
    // Entries that fit show whole and ask for no tooltip (looked at before any tooltip shows).
    std::vector<int> cut;
    for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        if (list->shown_text() != list->itemText(i)) {
            cut.push_back(i);
            // Cut entries are put off to the second loop. Hovering one here would open a tooltip
            // that could still be visible when a later, fitting entry is checked for having none.
            continue;
        }
        hover();
        EXPECT_FALSE(QToolTip::isVisible()) << i;
    }
    // Entry 4 is known to be too long, which also makes sure that the loop below has at least one
    // entry to work on.
    EXPECT_NE(std::find(cut.begin(), cut.end(), 4), cut.end());
    for (const int i : cut) {
        list->setCurrentIndex(i);
        const QString whole = list->itemText(i), shown = list->shown_text();
        // The front of the routing, then the ellipsis; never a letter cut in half.
        EXPECT_TRUE(shown.endsWith(ellipsis)) << i;
        // The ellipsis is one character, so chopping one leaves just the kept front: "abc…"
        // becomes "abc", which must start the whole text.
        EXPECT_TRUE(whole.startsWith(shown.chopped(1))) << i;
        hover();
        EXPECT_TRUE(QToolTip::isVisible()) << i;
        EXPECT_EQ(QToolTip::text().toStdString(), whole.toStdString()) << i;
    }
    // Qt shows one tooltip for the whole application, so one left open would still be there for
    // the checks that follow.
    QToolTip::hideText();
    // The open list shows every routing whole.
    list->showPopup();
    // Measured while the popup is open, because the view gets its real width then.
    // sizeHintForColumn gives the width that the column's entries ask for.
    EXPECT_GE(list->view()->viewport()->width(), list->view()->sizeHintForColumn(0));
    list->hidePopup();
}

TEST_F(Dashboard, GainReductionMeterIsAnEightByFortyCanvasInsideOneGreyLine) {
    EXPECT_EQ(gui->panels.compressor->gr_canvas->viewport()->size(), QSize(8, 40));
    QWidget* border = gui->panels.compressor->gr_canvas->parentWidget();
    // An 8 by 40 canvas with one pixel of line on each side makes 10 by 42. The pixel positions
    // below depend on this size, so a mismatch stops the test here.
    ASSERT_EQ(border->size(), QSize(10, 42));
    // Across the middle row: the grey line, eight pixels of the dark well, the grey line.
    const QImage picture = border->grab().toImage();
    const QColor grey(0x80, 0x80, 0x80), well(0x20, 0x20, 0x20);
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(picture.pixelColor(x, 21), x == 0 || x == 9 ? grey : well) << x;
    // The same line along the top and bottom, sampled at column 4: rows 0 and 41 are the outermost
    // of the 42.
    for (const int y : {0, 41}) EXPECT_EQ(picture.pixelColor(4, y), grey) << y;
}

TEST_F(Dashboard, LabelsAndSelectorsFollowWritesFromAnywhere) {
    // The fraction is dropped, not rounded: 1234.9 reads 1234. The LFO rate below is rounded to
    // two decimals instead, so 12.345678 reads 12.35.
    var("osc1_freq_hz").set(1234.9);
    EXPECT_EQ(gui->panels.osc[0]->hz_label->text(), "1234 Hz");
    var("lfo_freq").set(12.345678);
    EXPECT_EQ(gui->panels.lfo[0]->rate_label->text(), "12.35 Hz");
    // The label shows an offset, not the stored octave: 5 reads "1", one above the "0" shown at
    // start.
    var("octave").set(5);
    EXPECT_NE(find<QLabel>("1"), nullptr);
    var("hold").set(true);
    EXPECT_TRUE(find<QCheckBox>("Hold")->isChecked());
    var("scale").set("dorian");
    EXPECT_NE(find<OptionMenu>("dorian"), nullptr);
    var("arp_mode").set("Random");
    bool mode_shown = false;
    for (ReadOnlyList* list : all<ReadOnlyList>()) mode_shown |= list->currentText() == "Random";
    EXPECT_TRUE(mode_shown);
    var("osc2_wave_bank").set("Rectify");
    EXPECT_NE(find<OptionMenu>("Rectify"), nullptr);

    // The slope selector shows every write of filter_order; out of range reads as 12dB.
    struct Slope {
        long long order;
        const char* text;
    };
    // Each order adds 12 dB, so 2 reads 24dB and 4 reads 48dB. Orders 7 and 0 have no entry of
    // their own and exercise the fallback.
    for (const auto& s : {Slope{2, "24dB"}, Slope{4, "48dB"}, Slope{7, "12dB"}, Slope{0, "12dB"}}) {
        var("filter_order").set(s.order);
        EXPECT_EQ(gui->panels.mixer->slope_menu->text(), s.text) << s.order;
    }
}

TEST_F(Dashboard, ChoosingASlopeWritesTheOrderAndReachesTheFilter) {
    // Goes in through the menu action, not the parameter, so the path from the selector to the
    // model and on to the synth is covered.
    for (QAction* action : gui->panels.mixer->slope_menu->menu()->actions()) {
        if (action->text() == "36dB") action->trigger();
    }
    EXPECT_EQ(var("filter_order").get_int(), 3);
    EXPECT_EQ(gui->panels.mixer->slope_menu->text(), "36dB");
    // The synth's state is read under its mutex, as in the other tests that look into it, because
    // the audio side may be using it at the same time.
    std::lock_guard lock(gui->synth->mutex);
    EXPECT_EQ(gui->synth->filter.order, 3);
}

// Entries of a target menu: "None", then "Category:Label" for each submenu entry.
std::vector<std::string> menu_entries(CategorizedTargetSelector* selector) {
    std::vector<std::string> entries;
    for (QAction* action : selector->menu()->actions()) {
        // Separators are recorded as "---" so that their position is compared too. Submenus are
        // opened one level deep: "Fold" holding "Osc1" gives "Fold:Osc1".
        if (action->isSeparator()) {
            entries.push_back("---");
        } else if (QMenu* sub = action->menu()) {
            for (QAction* item : sub->actions())
                entries.push_back(action->text().toStdString() + ":" + item->text().toStdString());
        } else {
            entries.push_back(action->text().toStdString());
        }
    }
    return entries;
}

TEST_F(Dashboard, EachLfoMenuOffersEveryTargetButItsOwn) {
    // Listed in menu order, because the vectors are compared element by element and a reordered
    // menu fails as well as a missing entry.
    const std::vector<std::string> shared = {
        "None",          "---",           "Freq:Osc1",      "Freq:Osc2",      "Freq:Osc3",
        "Shape:Osc1",    "Shape:Osc2",    "Shape:Osc3",     "Shape:LFO1",     "Shape:LFO2",
        "Fold:Osc1",     "Fold:Osc2",     "Fold:Osc3",      "Filter:Cutoff",  "Filter:Res",
        "FM:Amount",     "FM:Feedback",   "FM:Mix",         "Level:Osc1",     "Level:Osc2",
        "Level:Osc3",    "Level:Master",  "Pan:Osc1",       "Pan:Osc2",       "Pan:Osc3",
        "Env:Atk",       "Env:Dec",       "Env:Sus",        "Env:Rel",        "LFO Rate:LFO1",
        "LFO Rate:LFO2", "LFO Rate:LFO3", "LFO Depth:LFO1", "LFO Depth:LFO2", "LFO Depth:LFO3",
        "Delay:Time 1",  "Delay:Time 2"};
    // Removes entries by exact text and keeps the order. Of the 37 shared entries, LFO 1 and LFO 2
    // each lose three and keep 34; LFO 3 loses two and keeps 35, since the list has no shape entry
    // for it.
    const auto without = [&shared](std::initializer_list<std::string> own) {
        std::vector<std::string> kept;
        for (const auto& e : shared)
            if (std::find(own.begin(), own.end(), e) == own.end()) kept.push_back(e);
        return kept;
    };
    // Taken to be in the order LFO 1, 2, 3, which follows the order of the widgets under the
    // dashboard. Moving the panels in the widget tree would change which index belongs to which
    // LFO.
    const auto selectors = all<CategorizedTargetSelector>();
    ASSERT_EQ(selectors.size(), 3u);
    EXPECT_EQ(menu_entries(selectors[0]),
              without({"Shape:LFO1", "LFO Rate:LFO1", "LFO Depth:LFO1"}));
    EXPECT_EQ(menu_entries(selectors[1]),
              without({"Shape:LFO2", "LFO Rate:LFO2", "LFO Depth:LFO2"}));
    EXPECT_EQ(menu_entries(selectors[2]), without({"LFO Rate:LFO3", "LFO Depth:LFO3"}));

    // Choosing writes the target, shows "Category > Label" and reaches the voices.
    CategorizedTargetSelector* lfo2 = selectors[1];
    for (QAction* category : lfo2->menu()->actions())
        if (category->text() == "Fold")
            for (QAction* item : category->menu()->actions())
                if (item->text() == "Osc2") item->trigger();
    // The stored name and the shown text differ in word order: "Osc2 Fold" is what the parameter
    // holds, "Fold > Osc2" is what the selector displays.
    EXPECT_EQ(var("lfo2_target").get_string(), "Osc2 Fold");
    EXPECT_EQ(lfo2->text(), "Fold > Osc2");
    {
        // The extra block releases the mutex before the next menu action is triggered, so the test
        // doesn't hold the synth while the interface writes to it.
        std::lock_guard lock(gui->synth->mutex);
        EXPECT_EQ(gui->synth->voices[0].lfo2_target, OSC2_FOLD);
    }
    lfo2->menu()->actions().front()->trigger();
    EXPECT_EQ(var("lfo2_target").get_string(), "None");
    EXPECT_EQ(lfo2->text(), "None");
    // Writes from elsewhere show too, an unknown name as it is.
    var("lfo_target").set("Delay Time 2");
    EXPECT_EQ(selectors[0]->text(), "Delay > Time 2");
    var("lfo3_target").set("Cutoff Old");
    EXPECT_EQ(selectors[2]->text(), "Cutoff Old");
}

TEST_F(Dashboard, FeedbackKnobOnlyForFeedbackAlgorithmsAtTheEndOfItsRow) {
    QWidget* wrapper = gui->panels.fm->feedback_knob->parentWidget();
    QWidget* row = wrapper->parentWidget();
    // The order mixes changes from hidden to shown and back with a step between two feedback
    // algorithms (5 to 6), where the knob has to stay in place and not be added twice.
    for (const int algorithm : {4, 0, 5, 6, 7, 15, 3}) {
        gui->panels.fm->algorithm_list->showPopup();
        QAbstractItemView* view = gui->panels.fm->algorithm_list->view();
        // The click needs the entry inside the visible part of the list, so it is scrolled into
        // view before its rectangle is read.
        view->scrollTo(view->model()->index(algorithm, 0));
        const QRect item = view->visualRect(view->model()->index(algorithm, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        EXPECT_EQ(var("algorithm").get_int(), algorithm);
        const bool shown = algorithm == 4 || algorithm == 5 || algorithm == 6 || algorithm == 15;
        EXPECT_EQ(wrapper->isVisible(), shown) << algorithm;
        // Being invisible is not enough: a hidden knob must also have left the layout, and a shown
        // one must be back in it.
        EXPECT_EQ(place_in_row(wrapper) >= 0, shown) << algorithm;
        if (shown) {
            EXPECT_EQ(place_in_row(wrapper), last_in_row(row)) << algorithm;
        }
        // The lock ends with the iteration, so it is free again before the next click changes the
        // algorithm.
        std::lock_guard lock(gui->synth->mutex);
        EXPECT_EQ(gui->synth->voices[5].algorithm, algorithm);
    }
}

TEST_F(Dashboard, StartKnobFollowsRetrigAndComesBackAtTheEndOfTheRow) {
    struct Lfo {
        const char* retrig;
        Win95Knob* start;
        // The control that Start has to follow directly in the row, whatever else stands after it.
        const char* bit;
    };
    QCheckBox* retrig_boxes[2];
    int n = 0;
    for (QCheckBox* box : gui->main_container->findChildren<QCheckBox*>())
        if (box->text() == "Retrig") retrig_boxes[n++] = box;
    ASSERT_EQ(n, 2);
    const Lfo lfos[] = {{"lfo_retrig", gui->panels.lfo[0]->start_knob, "lfo_quantize"},
                        {"lfo2_retrig", gui->panels.lfo[1]->start_knob, "lfo2_quantize"}};
    for (int i = 0; i < 2; ++i) {
        QWidget* wrapper = lfos[i].start->parentWidget();
        QWidget* bit = gui->controls->knobs.at(lfos[i].bit)->parentWidget();
        // Each click toggles the box, so the values hold only if Retrig is off at the start. The
        // second "true" checks that the knob returns to the same place after having been removed.
        for (const bool on : {true, false, true}) {
            // Clicks near the left edge, on the tick box. The default is the widget's centre,
            // which in a stretched check box can lie beyond the text and do nothing.
            QTest::mouseClick(retrig_boxes[i], Qt::LeftButton, {},
                              QPoint(5, retrig_boxes[i]->height() / 2));
            EXPECT_EQ(var(lfos[i].retrig).get_bool(), on);
            EXPECT_EQ(wrapper->isVisible(), on);
            if (on) {
                EXPECT_EQ(place_in_row(wrapper), place_in_row(bit) + 1);
            }
        }
        // A preset writing Retrig off hides it.
        var(lfos[i].retrig).set(false);
        EXPECT_FALSE(wrapper->isVisible());
    }
}

TEST_F(Dashboard, ShowingOrHidingAControlMovesNothingOutsideItsRow) {
    // The rows that take a knob in or out: both LFO knob rows ("Start") and the FM knob row
    // ("Feedback").
    const std::vector<QWidget*> rows = {
        gui->panels.lfo[0]->start_knob->parentWidget()->parentWidget(),
        gui->panels.lfo[1]->start_knob->parentWidget()->parentWidget(),
        gui->panels.fm->feedback_knob->parentWidget()->parentWidget()};
    const auto places = [&] {
        QApplication::processEvents();  // the layouts settle
        std::map<QWidget*, QRect> at;
        for (QWidget* w : gui->root->findChildren<QWidget*>()) {
            // Widgets inside the changing rows may move, so they are left out. The row itself
            // stays in, so a row that grows or shifts is still noticed.
            const bool in_a_row = std::any_of(rows.begin(), rows.end(), [w](QWidget* row) {
                return row != w && row->isAncestorOf(w);
            });
            if (w->isVisible() && !in_a_row)
                at[w] = QRect(w->mapTo(gui->root, QPoint()), w->size());
        }
        return at;
    };
    const auto text_of = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
               std::to_string(r.width()) + "x" + std::to_string(r.height());
    };
    const auto before = places();
    const auto expect_unmoved = [&](const char* when) {
        const auto now = places();
        std::string moved;
        int count = 0;
        for (const auto& [w, rect] : before) {
            // A widget that has disappeared or been hidden gets an empty rectangle, which differs
            // from its old one and so counts as moved.
            const QRect there = now.contains(w) ? now.at(w) : QRect();
            // Counts every moved widget but describes just the first five: with eight moved, the
            // message has five lines and count is 8. An unmoved widget leaves count alone, because
            // the first condition already holds.
            if (there == rect || ++count > 5) continue;
            moved += std::string("\n  ") + w->metaObject()->className() + " \"" +
                     w->property("text").toString().toStdString() +
                     w->property("title").toString().toStdString() + "\" " + text_of(rect) +
                     " -> " + text_of(there);
        }
        EXPECT_EQ(count, 0) << when << ", for example:" << moved;
    };
    var("lfo_retrig").set(true);
    var("lfo2_retrig").set(true);
    // The Retrig writes above show their knobs by themselves; here the algorithm handler is called
    // after the write, and again when the algorithm is set back below.
    var("algorithm").set(4);
    gui->handlers->update_algorithm();
    expect_unmoved("shown");
    // Each shown knob stands whole inside its panel.
    for (Win95Knob* knob : {gui->panels.lfo[0]->start_knob, gui->panels.lfo[1]->start_knob,
                            gui->panels.fm->feedback_knob}) {
        // Three steps up: from the knob to its wrapper, to the row, to the panel. Another
        // container in between would make this measure against the wrong widget.
        QWidget* panel = knob->parentWidget()->parentWidget()->parentWidget();
        const QRect inside = panel->contentsRect();
        EXPECT_TRUE(inside.contains(QRect(knob->mapTo(panel, QPoint()), knob->size())))
            << knob->text;
    }
    // The bank menu beside "Start" gave way; its whole name shows as a tooltip.
    const auto banks = rows[0]->findChildren<OptionMenu*>();
    ASSERT_EQ(banks.size(), 1);
    // Whether the name is cut depends on the font's width, so the tooltip is asked for only when
    // the menu really shortened it.
    if (banks[0]->shown_text() != banks[0]->text()) {
        const QPoint middle(banks[0]->width() / 2, banks[0]->height() / 2);
        QHelpEvent hover(QEvent::ToolTip, middle, banks[0]->mapToGlobal(middle));
        QApplication::sendEvent(banks[0], &hover);
        EXPECT_EQ(QToolTip::text().toStdString(), "Classic");
        QToolTip::hideText();
    }
    var("lfo_retrig").set(false);
    var("lfo2_retrig").set(false);
    var("algorithm").set(0);
    gui->handlers->update_algorithm();
    expect_unmoved("hidden again");
}

TEST_F(Dashboard, ZoomButtonsStepAQuarterCycleWithinLimits) {
    struct Case {
        const char* button;
        int presses;
        double zoom;
    };
    std::vector<QPushButton*> minus, plus;
    for (QPushButton* b : gui->main_container->findChildren<QPushButton*>()) {
        // The caption alone could match other buttons, so the font size of 7 points is part of the
        // test for a zoom button.
        if (b->text() == "-" && b->font().pointSize() == 7) minus.push_back(b);
        if (b->text() == "+" && b->font().pointSize() == 7) plus.push_back(b);
    }
    ASSERT_EQ(minus.size(), 2u);
    ASSERT_EQ(plus.size(), 2u);
    for (int lfo = 0; lfo < 2; ++lfo) {
        // A reference into the model, so each comparison below reads the value as the clicks have
        // left it.
        double& zoom = lfo == 0 ? gui->model->display.lfo1_zoom : gui->model->display.lfo2_zoom;
        // The cases build on each other and must stay in this order. Minus raises the value to its
        // limit of 4.0; twelve plus steps of 0.25 bring it to 1.0, three more to 0.25, and one
        // more changes nothing.
        for (const auto& c : {Case{"-", 12, 4.0}, Case{"-", 1, 4.0}, Case{"+", 12, 1.0},
                              Case{"+", 3, 0.25}, Case{"+", 1, 0.25}}) {
            QPushButton* button = c.button[0] == '-' ? minus[lfo] : plus[lfo];
            for (int i = 0; i < c.presses; ++i) QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_DOUBLE_EQ(zoom, c.zoom) << lfo << c.button << c.presses;
        }
    }
}

// A preset's numbers are clamped to the ranges of the controls themselves: every knob and fader
// (a switchable Rate knob within the widest of its ranges), the algorithm list and the octave
// buttons.
TEST_F(Dashboard, PresetRangesAreTheControlsOwn) {
    for (const auto& [name, control] : gui->controls->knobs) {
        const auto range = param_range(name);
        ASSERT_TRUE(range.has_value()) << name;
        std::pair<double, double> shown{control->min_val, control->max_val};
        // A knob with logarithmic limits keeps its real range there, so those replace min_val and
        // max_val.
        if (auto* knob = dynamic_cast<Win95Knob*>(control); knob && knob->log_params)
            shown = *knob->log_params;
        if (name == "lfo_freq" || name == "lfo2_freq") {
            // The switches change the limits of these two knobs, so the preset range has to
            // contain the present limits and needn't equal them.
            EXPECT_LE(range->min, shown.first) << name;
            EXPECT_GE(range->max, shown.second) << name;
        } else {
            EXPECT_EQ(range->min, shown.first) << name;
            EXPECT_EQ(range->max, shown.second) << name;
        }
    }
    EXPECT_EQ(param_range("algorithm")->min, 0.0);
    // The list counts from 0, so sixteen algorithms give a highest value of 15.
    EXPECT_EQ(param_range("algorithm")->max, gui->panels.fm->algorithm_list->count() - 1);
    // Ten steps are more than enough to run into the upper stop, and the octave then holds the
    // highest value the buttons can reach. The ten steps down must likewise cross the whole range
    // from there.
    for (int i = 0; i < 10; ++i) gui->keyboard->shift_octave(+1);
    EXPECT_EQ(param_range("octave")->max, var("octave").get_double());
    for (int i = 0; i < 10; ++i) gui->keyboard->shift_octave(-1);
    EXPECT_EQ(param_range("octave")->min, var("octave").get_double());
}

TEST_F(Dashboard, RateSwitchesNarrowTheRateKnobs) {
    QCheckBox* ultra = find<QCheckBox>("Ultra Low");
    var("lfo_freq").set(5.0);
    QTest::mouseClick(ultra, Qt::LeftButton, {}, QPoint(5, ultra->height() / 2));
    // Narrowing the knob also pulls the parameter in: 5.0 lies above the new maximum and becomes
    // 1.0.
    EXPECT_DOUBLE_EQ(gui->panels.lfo[0]->rate_knob->max_val, 1.0);
    EXPECT_DOUBLE_EQ(var("lfo_freq").get_double(), 1.0);
    QTest::mouseClick(ultra, Qt::LeftButton, {}, QPoint(5, ultra->height() / 2));
    EXPECT_DOUBLE_EQ(gui->panels.lfo[0]->rate_knob->min_val, 0.1);
    EXPECT_DOUBLE_EQ(gui->panels.lfo[0]->rate_knob->max_val, 20.0);
    // find() compares the whole text, so "Low" doesn't pick up "Ultra Low". This switch belongs to
    // LFO 2 and lowers its minimum to 0.01 while the maximum is 20.
    QCheckBox* low = find<QCheckBox>("Low");
    QTest::mouseClick(low, Qt::LeftButton, {}, QPoint(5, low->height() / 2));
    EXPECT_DOUBLE_EQ(gui->panels.lfo[1]->rate_knob->max_val, 20.0);
    EXPECT_DOUBLE_EQ(gui->panels.lfo[1]->rate_knob->min_val, 0.01);
}

}  // namespace
}  // namespace zarvo

// The table of sound controls (what a front door without the dashboard, the plugin, describes
// its controls from) held against the dashboard itself: every knob, fader, check box, list and
// menu in its panel with its caption, range and entries, each entry writing what the table says,
// and no sound control of the dashboard missing from the table.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <map>
#include <set>

#include "controls/categorized_target_selector.h"
#include "controls/option_menu.h"
#include "controls/read_only_list.h"
#include "controls/win95_knob.h"
#include "controls/win95_vertical_slider.h"
#include "dashboard_fixture.h"
#include "params/sound_controls.h"

namespace zarvo {
namespace {

using Dashboard = testing::DashboardFixture;

// Caption of the panel that holds w ("&&" is how a caption writes one ampersand).
std::string panel_of(QWidget* w) {
    // The walk starts at the parent, so a group box is never its own panel. It stops at the
    // nearest box when boxes are nested, and a widget outside any box falls through to an empty
    // caption.
    for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
        if (auto* box = dynamic_cast<QGroupBox*>(p)) {
            return box->title().replace("&&", "&").toStdString();
        }
    }
    return {};
}

// Keeps the table's order. Asking for either knob kind returns both linear and logarithmic knobs,
// while other kinds must match exactly. The pointers refer to the table's own entries and copy
// nothing, so they are good only while the table is.
std::vector<const SoundControl*> table_entries(std::string_view panel, ControlKind kind) {
    std::vector<const SoundControl*> found;
    for (const SoundControl& c : sound_controls()) {
        const bool knob_like = kind == ControlKind::knob || kind == ControlKind::log_knob;
        const bool kind_matches =
            knob_like ? (c.kind == ControlKind::knob || c.kind == ControlKind::log_knob)
                      : c.kind == kind;
        if (c.panel == panel && kind_matches) found.push_back(&c);
    }
    return found;
}

// Values are compared as text: the live parameter and the table's number both pass through
// value_to_text, so a value written with the wrong type or format can fail as well as one with the
// wrong number.
class DashboardSoundControls : public Dashboard {
  protected:
    std::string value_of(std::string_view param) {
        return value_to_text(var(std::string(param)).raw());
    }
    std::string expected_text(const SoundControl& c, double number) {
        return value_to_text(control_value(c, number));
    }
    // Checks each entry writes its value; leaves the parameter at its fresh default.
    void expect_entries_write(const SoundControl& c,
                              const std::function<void(std::size_t)>& choose) {
        // The index is a position in the table's choices, so the callback must pick the widget's
        // entry at the same position. That is why callers first match the entire list of labels.
        for (std::size_t i = 0; i < c.choices.size(); ++i) {
            choose(i);
            EXPECT_EQ(value_of(c.param), expected_text(c, c.choices[i].number))
                << c.param << " entry " << c.choices[i].label;
        }
        // The first loop ends on the last entry, so this one picks the default again. With numbers
        // 0, 1, 2 and a default of 1, the parameter goes from 2 back to 1. The comparison is
        // exact, so a default that is not among the choices would leave the last entry selected.
        for (std::size_t i = 0; i < c.choices.size(); ++i) {
            if (c.choices[i].number == c.default_number) choose(i);
        }
    }
    // The label only has to begin the text: a label "Rate" also accepts a caption such as "Rate:
    // 5".
    bool shows_caption(std::string_view panel, const std::string& label) {
        for (QLabel* l : all<QLabel>()) {
            if (panel_of(l) == panel && l->text().toStdString().rfind(label, 0) == 0) return true;
        }
        return false;
    }

    // Parameters already claimed by a widget. The test framework makes a new fixture object for
    // each test, so the set starts empty and claims never carry over.
    std::set<std::string> matched;
};

TEST_F(DashboardSoundControls, KnobsAndFadersHaveTheTablesCaptionRangeAndPanel) {
    // From dashboard to table: each knob's parameter must have an entry. The second loop below
    // goes the other way.
    for (const auto& [param, control] : gui->controls->knobs) {
        const SoundControl* c = find_sound_control(param);
        ASSERT_NE(c, nullptr) << param << " has a knob but no table entry";
        SCOPED_TRACE(param);
        EXPECT_EQ(panel_of(control), c->panel);
        if (auto* knob = dynamic_cast<Win95Knob*>(control)) {
            EXPECT_EQ(knob->text, c->label);
            // A logarithmic knob carries its range in log_params. A linear one must have
            // log_params unset and use min_val and max_val instead.
            if (c->kind == ControlKind::log_knob) {
                EXPECT_EQ(knob->log_params, std::make_pair(c->min, c->max));
            } else {
                EXPECT_FALSE(knob->log_params);
                EXPECT_EQ(std::make_pair(knob->min_val, knob->max_val),
                          std::make_pair(c->min, c->max));
            }
        } else {
            // A control that is not a Win95Knob has to be a fader; a third widget class would stop
            // the test here.
            auto* fader = dynamic_cast<Win95VerticalSlider*>(control);
            ASSERT_NE(fader, nullptr);
            EXPECT_EQ(fader->label, c->label);
            EXPECT_EQ(std::make_pair(fader->min_val, fader->max_val),
                      std::make_pair(c->min, c->max));
        }
        // Some controls change range with a check box. The table names that box by parameter, so
        // its label is looked up first and then searched for in the control's own panel.
        if (c->switched_range) {
            QCheckBox* toggle = nullptr;
            for (QCheckBox* box : all<QCheckBox>()) {
                if (panel_of(box) == c->panel &&
                    box->text().toStdString() ==
                        find_sound_control(c->switched_range->toggle)->label)
                    toggle = box;
            }
            ASSERT_NE(toggle, nullptr);
            // The box must start unchecked for this order to hold: the first click brings the
            // switched range, the second restores the plain one and leaves the box as the next
            // controls expect it.
            toggle->click();
            EXPECT_EQ(std::make_pair(control->min_val, control->max_val),
                      std::make_pair(c->switched_range->min, c->switched_range->max));
            toggle->click();
            EXPECT_EQ(std::make_pair(control->min_val, control->max_val),
                      std::make_pair(c->min, c->max));
        }
    }
    std::size_t knob_entries = 0;
    for (const SoundControl& c : sound_controls()) {
        if (c.kind != ControlKind::knob && c.kind != ControlKind::log_knob) continue;
        ++knob_entries;
        EXPECT_TRUE(gui->controls->knobs.count(std::string(c.param))) << c.param << " has no knob";
    }
    // With every knob entry found among the keys, equal counts also rule out two table entries
    // sharing one parameter.
    EXPECT_EQ(knob_entries, gui->controls->knobs.size());
}

TEST_F(DashboardSoundControls, CheckBoxesSwitchTheTablesParameters) {
    const std::set<std::string> not_sound = {"Hold", "Overwrite"};
    for (QCheckBox* box : all<QCheckBox>()) {
        const std::string text = box->text().toStdString();
        if (not_sound.count(text)) continue;
        const std::string panel = panel_of(box);
        const SoundControl* entry = nullptr;
        for (const SoundControl* c : table_entries(panel, ControlKind::toggle)) {
            if (c->label == text) entry = c;
        }
        ASSERT_NE(entry, nullptr) << "check box \"" << text << "\" in " << panel;
        SCOPED_TRACE(std::string(entry->param));
        // The insert fails if a second check box leads to an entry that is already claimed.
        EXPECT_TRUE(matched.insert(std::string(entry->param)).second);
        const std::string before = value_of(entry->param);
        box->click();
        // One click flips a box from its default: 1.0 - 0 gives 1, and 1.0 - 1 gives 0. This
        // relies on toggle defaults being 0 or 1 and on the box starting at its default.
        EXPECT_EQ(value_of(entry->param), expected_text(*entry, 1.0 - entry->default_number));
        box->click();
        EXPECT_EQ(value_of(entry->param), before);
    }
    // The claimed parameters are distinct toggle entries, so equal counts mean that no toggle in
    // the table lacks a check box.
    EXPECT_EQ(matched.size(),
              std::count_if(sound_controls().begin(), sound_controls().end(),
                            [](const SoundControl& c) { return c.kind == ControlKind::toggle; }));
}

TEST_F(DashboardSoundControls, ListsAndMenusOfferTheTablesEntries) {
    // Finds the entry by panel and by the full list of labels in order, and claims it at once. Two
    // menus in one panel may offer the same labels; the first then takes the first unclaimed
    // entry, so widgets and table must keep the same order.
    const auto match = [&](QWidget* w, const QStringList& labels) -> const SoundControl* {
        for (const SoundControl* c : table_entries(panel_of(w), ControlKind::choice)) {
            QStringList expected;
            for (const ControlChoice& e : c->choices) expected << QString::fromStdString(e.label);
            if (expected == labels && !matched.count(std::string(c->param))) {
                matched.insert(std::string(c->param));
                return c;
            }
        }
        return nullptr;
    };
    for (OptionMenu* menu : all<OptionMenu>()) {
        if (panel_of(menu) == "Scale / Key") continue;  // the keyboard's key and scale
        const SoundControl* c = match(menu, menu->entries());
        ASSERT_NE(c, nullptr) << "menu " << menu->entries().join(",").toStdString();
        expect_entries_write(
            *c, [&](std::size_t i) { menu->choose(QString::fromStdString(c->choices[i].label)); });
    }
    for (ReadOnlyList* list : all<ReadOnlyList>()) {
        if (list == gui->presets->bar->list) continue;
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        const SoundControl* c = match(list, items);
        ASSERT_NE(c, nullptr) << "list " << items.join(",").toStdString();
        expect_entries_write(*c, [&](std::size_t i) {
            // Setting the index of a Qt combo box from code does not emit activated, which is the
            // signal for a user's pick, so the test emits it itself.
            list->setCurrentIndex(static_cast<int>(i));
            emit list->activated(static_cast<int>(i));
        });
    }
    for (auto* selector : all<CategorizedTargetSelector>()) {
        QStringList shown;
        std::vector<std::string> names;
        for (const TargetCategory& category : selector->categories()) {
            for (const TargetChoice& entry : category.entries) {
                // The table is compared with the shown text, but choose() takes the plain display
                // name. Both lists grow together, so index i means the same target in each.
                shown << selector->shown_text(entry.display_name);
                names.push_back(entry.display_name);
            }
        }
        const SoundControl* c = match(selector, shown);
        ASSERT_NE(c, nullptr) << "target menu in " << panel_of(selector);
        expect_entries_write(*c, [&](std::size_t i) { selector->choose(names[i]); });
    }
    for (const SoundControl& c : sound_controls()) {
        if (c.kind != ControlKind::choice) continue;
        EXPECT_TRUE(matched.count(std::string(c.param))) << c.param << " has no list or menu";
        if (c.captioned) {
            EXPECT_TRUE(shows_caption(c.panel, c.label)) << c.label;
        }
    }
}

}  // namespace
}  // namespace zarvo

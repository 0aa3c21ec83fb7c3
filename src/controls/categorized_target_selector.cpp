/*
 * Filters the target catalogue down to the allowed names once, at construction, and builds both
 * the menu and the table of button texts from what is left. A menu pick runs through choose(),
 * which writes the parameter; writes from elsewhere come back through the listener to
 * sync_from_var(), which only updates the text. The parameter is held by reference, so it must
 * outlive the button.
 */
#include "controls/categorized_target_selector.h"

#include <QMenu>
#include <algorithm>

#include "controls/parameter_listener.h"

namespace zarvo {

CategorizedTargetSelector::CategorizedTargetSelector(QWidget* parent, Parameter& var,
                                                     const TargetCategoryMap& catalogue,
                                                     const std::vector<std::string>& allowed,
                                                     std::function<void()> cmd)
    : QPushButton(parent), var_(var), cmd_(std::move(cmd)) {
    setFocusPolicy(Qt::NoFocus);
    for (const TargetCategory& category : catalogue) {
        TargetCategory kept{category.name, {}};
        for (const TargetChoice& entry : category.entries) {
            // Matched on display_name, the string that is written to the parameter; label only
            // appears in the menu and the button text.
            if (std::find(allowed.begin(), allowed.end(), entry.display_name) == allowed.end())
                continue;
            kept.entries.push_back(entry);
            shown_[entry.display_name] =
                entry.display_name == "None"
                    ? QString("None")
                    : QString::fromStdString(category.name + " > " + entry.label);
        }
        // A category left without entries is dropped, so no empty submenu appears.
        if (!kept.entries.empty()) kept_.push_back(std::move(kept));
    }

    auto* menu = new QMenu(this);
    for (const TargetCategory& category : kept_) {
        if (category.name == "None") {
            for (const TargetChoice& entry : category.entries)
                menu->addAction(QString::fromStdString(entry.label), this,
                                [this, name = entry.display_name] { choose(name); });
            menu->addSeparator();
            continue;
        }
        QMenu* sub = menu->addMenu(QString::fromStdString(category.name));
        for (const TargetChoice& entry : category.entries)
            sub->addAction(QString::fromStdString(entry.label), this,
                           [this, name = entry.display_name] { choose(name); });
    }
    setMenu(menu);
    // Needs shown_ filled already, or the button would start with the bare target name.
    sync_from_var();
    listen_while_alive(var_, this, [this] { sync_from_var(); });
}

QString CategorizedTargetSelector::shown_text(const std::string& target_name) const {
    const auto it = shown_.find(target_name);
    return it != shown_.end() ? it->second : QString::fromStdString(target_name);
}

void CategorizedTargetSelector::choose(const std::string& target_name) {
    var_.set(target_name);
    setText(shown_text(target_name));
    // Called last, so the handler finds the parameter and the button text already updated;
    // sync_from_var() never calls it.
    if (cmd_) cmd_();
}

void CategorizedTargetSelector::sync_from_var() {
    setText(shown_text(var_.get_string()));
}

}  // namespace zarvo

// The LFO target menu: "None" and a separator, then one submenu per modulation category holding
// the targets this LFO may choose. The button shows the chosen target as "Category > Label" and
// follows every write of its parameter; a name it does not know is shown as it is.
#pragma once

#include <QPushButton>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "params/parameter.h"
#include "params/target_catalogue.h"

namespace zarvo {

class CategorizedTargetSelector : public QPushButton {
  public:
    CategorizedTargetSelector(QWidget* parent, Parameter& var, const TargetCategoryMap& catalogue,
                              const std::vector<std::string>& allowed_targets,
                              std::function<void()> cmd);

    // The categories kept for this LFO, in menu order, with their kept entries.
    const TargetCategoryMap& categories() const { return kept_; }
    // The button text for a target name: "None", "Freq > Osc1" … or the name itself.
    QString shown_text(const std::string& target_name) const;
    // Chooses a target as the menu does: writes it, shows it, calls the handler.
    void choose(const std::string& target_name);
    void sync_from_var();

  private:
    Parameter& var_;
    std::function<void()> cmd_;
    TargetCategoryMap kept_;
    std::map<std::string, QString> shown_;
};

}  // namespace zarvo

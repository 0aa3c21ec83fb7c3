// The preset bar on the "Global" panel's top border, right of its caption: the preset list,
// "Save", "Overwrite", and the loading indicator (hidden until a preset loads). What its list and
// button do is the preset workflow's.
#pragma once

#include <QFrame>
#include <functional>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace zarvo {

class Parameter;
class ReadOnlyList;

class PresetBar : public QFrame {
  public:
    // Sits on `panel`'s border, kept beside `anchor` (the panel's content) wherever the layout
    // moves it. `choose`: an entry was chosen from the list; `save`: "Save" was pressed.
    PresetBar(QGroupBox* panel, QWidget* anchor, Parameter& overwrite, std::function<void()> choose,
              std::function<void()> save);

    ReadOnlyList* list = nullptr;
    QPushButton* save_button = nullptr;
    QLabel* loading_label = nullptr;
    QProgressBar* loading_bar = nullptr;
};

}  // namespace zarvo

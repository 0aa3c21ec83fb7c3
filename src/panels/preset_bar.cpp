#include "panels/preset_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "controls/read_only_list.h"
#include "panels/panel_building.h"

namespace zarvo {

namespace {

// Keeps `pinned` at a fixed offset from the top-left corner of `anchor`'s position in their
// common parent, wherever the layout moves the anchor.
class PinToTopLeft : public QObject {
  public:
    PinToTopLeft(QWidget* anchor, QWidget* pinned, QPoint offset)
        : QObject(pinned), anchor_(anchor), pinned_(pinned), offset_(offset) {
        anchor->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
            event->type() == QEvent::Show)
            place();
        return false;
    }
    void place() {
        const QPoint at = anchor_->mapTo(pinned_->parentWidget(), QPoint(0, 0)) + offset_;
        pinned_->move(at.x(), std::max(0, at.y()));
        pinned_->raise();
    }

  private:
    QWidget* anchor_;
    QWidget* pinned_;
    QPoint offset_;
};

}  // namespace

PresetBar::PresetBar(QGroupBox* panel, QWidget* anchor, Parameter& overwrite,
                     std::function<void()> choose, std::function<void()> save)
    : QFrame(panel) {
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    list = new ReadOnlyList(this, {}, 20);
    // Loading a preset replaces every unsaved edit: only a deliberate choice from the list loads.
    list->set_wheel_chooses(false);
    QObject::connect(list, &QComboBox::activated, list, [choose = std::move(choose)] { choose(); });
    row->addWidget(list);
    row->addSpacing(2);
    save_button = add_button(this, "Save", 4, std::move(save));
    row->addWidget(save_button);
    row->addSpacing(2);
    row->addWidget(add_check(this, "Overwrite", overwrite));
    loading_label = new QLabel("Loading preset\u2026", this);
    loading_bar = new QProgressBar(this);
    loading_bar->setRange(0, 0);  // indeterminate
    loading_bar->setFixedWidth(60);
    loading_bar->setTextVisible(false);
    row->addWidget(loading_label);
    row->addWidget(loading_bar);
    loading_label->hide();
    loading_bar->hide();
    adjustSize();
    // The bar sits on the panel's top border, right of the caption.
    new PinToTopLeft(anchor, this, QPoint(48, -22));
}

}  // namespace zarvo

/*
 * Supplies the layout and widget helpers that the panels are assembled from. init_panel, make_row
 * and make_column give a widget a box layout, which box_of fetches and pack fills. The bound
 * widgets show their parameter once at creation and then listen for writes; the parameter is held
 * by reference and must outlive the widget. Widgets are created with a parent that owns them, so
 * callers needn't delete the pointers they get back.
 */
#include "panels/panel_building.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include "controls/parameter_listener.h"
#include "panels/look.h"
#include "params/parameter.h"

namespace zarvo {

namespace {

// Keeps a canvas's scene as large as the canvas, so items can be placed against its edges.
class SceneFollowsView : public QObject {
  public:
    using QObject::QObject;
    // The cast is unchecked, so this filter may be installed only on a QGraphicsView, as
    // make_canvas does. It returns false to let the view handle the resize itself as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            auto* view = static_cast<QGraphicsView*>(watched);
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            view->setSceneRect(0, 0, size.width(), size.height());
        }
        return false;
    }
};

}  // namespace

// Meant to be called once per group box, before anything is packed: a widget that already has a
// layout doesn't accept a second one.
void init_panel(QGroupBox* panel) {
    panel->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
}

QWidget* make_row(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return row;
}

QWidget* make_column(QWidget* parent) {
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return column;
}

// Gives null for a widget with no layout or with a grid layout. Callers use the result unchecked,
// so pass only widgets that have a row or column layout.
QBoxLayout* box_of(QWidget* w) {
    return qobject_cast<QBoxLayout*>(w->layout());
}

// Packing B into a row that holds A and a stretch finds two items, steps back to index 1 and
// yields A, B, stretch. Panels can therefore be added after the row was closed.
void pack(QWidget* parent, QWidget* child, int stretch, int side_gap) {
    QBoxLayout* box = box_of(parent);
    int at = box->count();
    // A closing stretch keeps packed widgets together at the start of the row.
    if (at > 0) {
        const QSpacerItem* last = box->itemAt(at - 1)->spacerItem();
        // Only an expanding spacer counts as a closing stretch. A fixed gap from addSpacing
        // expands in no direction, so the next widget goes after it and the gap stays between the
        // two.
        if (last != nullptr && last->expandingDirections() != Qt::Orientations()) --at;
    }
    // Wraps the child in a holder whose margins lie along the layout's direction: a gap of 2 means
    // 2 pixels left and right in a row, or above and below in a column. The child's parent is then
    // the holder, and the stretch applies to the holder.
    if (side_gap > 0) {
        auto* holder = new QWidget(parent);
        auto* holder_box = new QBoxLayout(box->direction(), holder);
        const bool row = box->direction() == QBoxLayout::LeftToRight;
        holder_box->setContentsMargins(row ? side_gap : 0, row ? 0 : side_gap, row ? side_gap : 0,
                                       row ? 0 : side_gap);
        child->setParent(holder);
        holder_box->addWidget(child);
        child = holder;
    }
    box->insertWidget(at, child, stretch);
}

QCheckBox* add_check(QWidget* parent, const QString& text, Parameter& var,
                     std::function<void()> cmd) {
    auto* check = new QCheckBox(text, parent);
    check->setFocusPolicy(Qt::NoFocus);
    // A value that can't be read as a boolean leaves the tick as it was.
    const auto sync = [check, &var] {
        try {
            check->setChecked(var.get_bool());
        } catch (const ParamReadError&) {
        }
    };
    sync();
    listen_while_alive(var, check, sync);
    // `clicked` fires for the user's click but not for setChecked, so a write shown by `sync`
    // neither writes the parameter back nor calls `cmd`.
    QObject::connect(check, &QCheckBox::clicked, check, [&var, cmd](bool on) {
        var.set(on);
        if (cmd) cmd();
    });
    return check;
}

// `text_of` is copied into the listener and may throw ParamReadError, in which case the label
// keeps its last text. On the very first call that leaves it empty.
QLabel* add_bound_label(QWidget* parent, Parameter& var,
                        std::function<QString(const Parameter&)> text_of) {
    auto* label = new QLabel(parent);
    const auto sync = [label, &var, text_of] {
        try {
            label->setText(text_of(var));
        } catch (const ParamReadError&) {
        }
    };
    sync();
    listen_while_alive(var, label, sync);
    return label;
}

// Measures the digit "0", so if that is 6 pixels wide, 8 characters come to 48. Text with wider
// letters can need more, which is why callers also measure the actual string.
int chars_wide(const QFont& font, int n) {
    return n * QFontMetrics(font).horizontalAdvance('0');
}

// `on_press` must hold a callable, as it's called without the check that add_check makes. The
// width fits the larger of the requested count and the caption, measured in the font the button
// has at this point.
QPushButton* add_button(QWidget* parent, const QString& text, int width_chars,
                        std::function<void()> on_press) {
    auto* button = new QPushButton(text, parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    const QFontMetrics metrics(button->font());
    button->setFixedWidth(
        std::max(chars_wide(button->font(), width_chars), metrics.horizontalAdvance(text)) + 10);
    QObject::connect(button, &QPushButton::clicked, button, [on_press] { on_press(); });
    return button;
}

QPushButton* add_tiny_button(QWidget* parent, const QString& text, int width_chars,
                             std::function<void()> on_press) {
    auto* button = add_button(parent, text, width_chars, std::move(on_press));
    button->setFont(look::tiny_font());
    button->setStyleSheet(
        "QPushButton { background-color: #c0c0c0; color: #000000; border-style: solid;"
        " border-width: 1px; border-color: #ffffff #808080 #808080 #ffffff; padding: 0px 2px; }"
        "QPushButton:pressed { border-color: #808080 #ffffff #ffffff #808080; }");
    // Replaces the width set by add_button, which was measured before the font changed. It goes by
    // the character count alone, with at least one character, so `width_chars` must cover the
    // caption.
    button->setFixedWidth(chars_wide(look::tiny_font(), std::max(width_chars, 1)) + 8);
    button->setFixedHeight(QFontMetrics(look::tiny_font()).height() + 4);
    return button;
}

// With `width_chars` at 0 the label keeps its natural size. Otherwise the width is only a minimum,
// and never less than the starting text needs.
QLabel* add_label(QWidget* parent, const QString& text, const QFont& font, int width_chars) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    if (width_chars > 0)
        label->setMinimumWidth(
            std::max(chars_wide(font, width_chars), QFontMetrics(font).horizontalAdvance(text)));
    return label;
}

// A view doesn't own its scene, so the scene is given `parent` as its owner and lives until that
// widget goes.
QGraphicsView* make_canvas(QWidget* parent, int w, int h, const QColor& background,
                           bool follow_size) {
    auto* scene = new QGraphicsScene(0, 0, w, h, parent);
    scene->setBackgroundBrush(background);
    auto* view = new QGraphicsView(scene, parent);
    view->setFrameStyle(QFrame::NoFrame);
    view->setFocusPolicy(Qt::NoFocus);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A view centres a smaller scene by default; this pins the scene's origin to the top left
    // corner.
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->setSceneRect(0, 0, w, h);
    view->setInteractive(false);
    if (follow_size) {
        view->setMinimumSize(w, h);
        // The minimum size lets the canvas grow, and the filter then stretches the scene rectangle
        // to match. The filter is a child of the view and is deleted with it.
        view->installEventFilter(new SceneFollowsView(view));
    } else {
        view->setFixedSize(w, h);
    }
    return view;
}

}  // namespace zarvo

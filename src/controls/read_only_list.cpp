#include "controls/read_only_list.h"

#include <QWheelEvent>

#include "controls/parameter_listener.h"

namespace zarvo {

namespace {
constexpr int kArrowAndFrame = 20;  // pixels beside the text: the arrow button and the frame
}

ReadOnlyList::ReadOnlyList(QWidget* parent, const QStringList& entries, int width_chars)
    : QComboBox(parent), width_chars_(width_chars) {
    setFocusPolicy(Qt::NoFocus);
    setEditable(false);
    addItems(entries);
}

void ReadOnlyList::bind(Parameter& param) {
    show_value(QString::fromStdString(param.get_string()));
    listen_while_alive(param, this,
                       [this, &param] { show_value(QString::fromStdString(param.get_string())); });
    connect(this, &QComboBox::activated, this,
            [this, &param](int index) { param.set(itemText(index).toStdString()); });
}

void ReadOnlyList::show_value(const QString& value) {
    const int index = findText(value);
    setPlaceholderText(index < 0 ? value : QString());
    setCurrentIndex(index);
}

void ReadOnlyList::wheelEvent(QWheelEvent* event) {
    if (wheel_chooses_)
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

QSize ReadOnlyList::sizeHint() const {
    QSize hint = QComboBox::sizeHint();
    if (width_chars_ > 0) {
        // Characters of text plus the frame and the arrow button.
        hint.setWidth(width_chars_ * fontMetrics().horizontalAdvance('0') + kArrowAndFrame);
    }
    return hint;
}

}  // namespace zarvo

namespace zarvo {

QSize ReadOnlyList::minimumSizeHint() const {
    QSize hint = sizeHint();
    if (min_chars_ > 0)
        hint.setWidth(std::min(hint.width(),
                               min_chars_ * fontMetrics().horizontalAdvance('0') + kArrowAndFrame));
    return hint;
}

}  // namespace zarvo

#include "controls/read_only_list.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>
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

QString ReadOnlyList::whole_text() const {
    return currentIndex() < 0 ? placeholderText() : currentText();
}

QString ReadOnlyList::shown_text() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The style draws the label one pixel in from either side of the field.
    return fontMetrics().elidedText(whole_text(), Qt::ElideRight, field.width() - 2);
}

// As the combo box paints itself, but a text too long for the field ends in an ellipsis instead
// of being cut off mid-letter ("4: FB Mod (B(fb)->B->/").
void ReadOnlyList::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0)
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
    option.currentText = shown_text();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ReadOnlyList::showPopup() {
    QAbstractItemView* entries = view();
    entries->setMinimumWidth(entries->sizeHintForColumn(0) + 2 * entries->frameWidth() +
                             entries->verticalScrollBar()->sizeHint().width());
    QComboBox::showPopup();
}

bool ReadOnlyList::event(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QComboBox::event(event);
    if (shown_text() != whole_text())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), whole_text(), this);
    else
        QToolTip::hideText();
    return true;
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

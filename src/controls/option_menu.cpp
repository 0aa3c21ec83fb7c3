/*
 * A push button that draws its own face and keeps its value simply as the button text. Menu picks
 * go through choose(), which sets the text and then calls the handler, while a plain setText()
 * changes the value shown without calling it. Drawing, eliding and the tooltip all measure against
 * text_box(), so they agree on when the text is cut.
 */
#include "controls/option_menu.h"

#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>
#include <algorithm>

namespace zarvo {

namespace {
constexpr int kIndicatorWidth = 12;  // the small raised bar at the right
}

OptionMenu::OptionMenu(QWidget* parent, const QStringList& entries,
                       std::function<void(const QString&)> on_choice)
    : QPushButton(parent), entries_(entries), on_choice_(std::move(on_choice)) {
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* menu = new QMenu(this);
    for (const QString& entry : entries_)
        menu->addAction(entry, this, [this, entry] { choose(entry); });
    setMenu(menu);
    // Shows the first entry without calling the handler; with no entries the text stays empty.
    if (!entries_.isEmpty()) setText(entries_.front());
}

void OptionMenu::choose(const QString& entry) {
    setText(entry);
    if (on_choice_) on_choice_(entry);
}

void OptionMenu::set_width_chars(int chars) {
    width_chars_ = chars;
    // Makes the layout ask for minimumSizeHint() again, which depends on width_chars_.
    updateGeometry();
}

QSize OptionMenu::sizeHint() const {
    const QFontMetrics metrics(font());
    // Starts from the current text, which may be wider than every entry.
    int text_w = metrics.horizontalAdvance(text());
    for (const QString& entry : entries_)
        text_w = std::max(text_w, metrics.horizontalAdvance(entry));
    // text_box() takes 20 pixels off the width and this adds 24, so a 50-pixel text gets a
    // 54-pixel box and is not elided.
    return {text_w + kIndicatorWidth + 12, metrics.height() + 6};
}

QSize OptionMenu::minimumSizeHint() const {
    // Until a positive width is set, the button may not shrink below its full size.
    if (width_chars_ <= 0) return sizeHint();
    const QFontMetrics metrics(font());
    return {width_chars_ * metrics.horizontalAdvance('0') + kIndicatorWidth + 12,
            metrics.height() + 6};
}

QRect OptionMenu::text_box() const {
    return rect().adjusted(4, 0, -(kIndicatorWidth + 4), 0);
}

QString OptionMenu::shown_text() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, text_box().width());
}

bool OptionMenu::event(QEvent* event) {
    // Tooltip events stop here, so a text set with setToolTip() is not shown by the base class.
    if (event->type() != QEvent::ToolTip) return QPushButton::event(event);
    if (shown_text() != text())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else
        QToolTip::hideText();
    return true;
}

void OptionMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.features &= ~QStyleOptionButton::HasMenu;  // our own indicator instead of the arrow
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &p, this);
    // Text left-aligned, cut with an ellipsis only if the button is narrower than the text.
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(text_box(), Qt::AlignLeft | Qt::AlignVCenter, shown_text());
    // The indicator: a small raised bar, as classic option menus draw it.
    const QRect bar(width() - kIndicatorWidth - 3, height() / 2 - 3, kIndicatorWidth - 2, 6);
    // On a button 80 wide the bar covers x = 65 to 74, just right of the text box, which ends at
    // 63.
    p.fillRect(bar, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(bar.topLeft(), bar.topRight());
    p.drawLine(bar.topLeft(), bar.bottomLeft());
    // Drawn after the light edges, so the two shared corners come out dark.
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(bar.bottomLeft(), bar.bottomRight());
    p.drawLine(bar.topRight(), bar.bottomRight());
}

}  // namespace zarvo

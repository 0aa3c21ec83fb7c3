#include "controls/control_look.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zarvo::control_look {

QFont caption_font() {
    return QFont("Microsoft Sans Serif", 7);
}

QFont readout_font() {
    return QFont("Microsoft Sans Serif", 7, QFont::Bold);
}

QFont slider_readout_font() {
    return QFont("Microsoft Sans Serif", 6);
}

void draw_centred_text(QPainter& p, const QString& text, double x, double y) {
    if (text.isEmpty()) return;
    const QFontMetricsF metrics(p.font());
    const double w = metrics.horizontalAdvance(text);
    const QRectF box(x - w / 2.0, y - metrics.height() / 2.0, w, metrics.height());
    p.drawText(box.adjusted(-1, 0, 1, 0), Qt::AlignCenter | Qt::TextDontClip, text);
}

}  // namespace zarvo::control_look

#include "controls/control_look.h"

#include <QPainter>

namespace zarvo::control_look {

// Made once: every knob paints with them on every redraw.
QFont caption_font() {
    static const QFont font("Microsoft Sans Serif", 7);
    return font;
}

QFont readout_font() {
    static const QFont font("Microsoft Sans Serif", 7, QFont::Bold);
    return font;
}

QFont slider_readout_font() {
    static const QFont font("Microsoft Sans Serif", 6);
    return font;
}

void draw_centred_text(QPainter& p, const QString& text, double x, double y) {
    if (text.isEmpty()) return;
    // A box wider and taller than any caption, centred on the point: the text centres in it.
    p.drawText(QRectF(x - 60.0, y - 20.0, 120.0, 40.0), Qt::AlignCenter | Qt::TextDontClip, text);
}

}  // namespace zarvo::control_look

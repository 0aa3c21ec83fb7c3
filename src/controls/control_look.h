// Colours and type of the custom-painted controls, and text centred on a point as the drawing
// canvas places it.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QPainter;

namespace zarvo::control_look {

inline const QColor face{0xc0, 0xc0, 0xc0};
inline const QColor light{0xff, 0xff, 0xff};
inline const QColor shadow{0x80, 0x80, 0x80};
inline const QColor readout_navy{0x00, 0x00, 0x80};

QFont caption_font();         // "Microsoft Sans Serif" 7 pt
QFont readout_font();         // the same, bold: knob readouts
QFont slider_readout_font();  // "Microsoft Sans Serif" 6 pt

// Draws text with the centre of its box at (x, y).
void draw_centred_text(QPainter& p, const QString& text, double x, double y);

}  // namespace zarvo::control_look

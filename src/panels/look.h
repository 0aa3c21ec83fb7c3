// The dashboard's mid-1990s desktop look: grey bevelled faces, navy title bar, small sans-serif
// type. Fonts are asked for by their classic names and mapped onto installed faces.
#pragma once

#include <QColor>
#include <QFont>

class QApplication;

namespace zarvo::look {

inline const QColor bg_color{0xc0, 0xc0, 0xc0};      // face of every panel
inline const QColor fg_color{0x00, 0x00, 0x00};      // text
inline const QColor light_color{0xff, 0xff, 0xff};   // bevel highlight
inline const QColor shadow_color{0x80, 0x80, 0x80};  // bevel shadow
inline const QColor dark_shadow{0x00, 0x00, 0x00};   // outer bevel shadow
inline const QColor select_bg{0x00, 0x00, 0x80};     // title bar and selection background
inline const QColor select_fg{0xff, 0xff, 0xff};     // title bar and selection text

// Maps the classic face names onto the closest installed ones (Liberation, DejaVu).
void install_font_substitutions();

QFont default_font();  // "Microsoft Sans Serif", 8 pt
QFont bold_font();     // the same, bold
QFont tiny_font();     // "Microsoft Sans Serif", 7 pt: tiny buttons and knob captions

// The "Windows" style under the face palette and the default font for every widget. The style
// draws the bevels from the palette: raised buttons that sink while pressed and keep their face
// colour under the pointer, white entry fields and scale troughs, grooved group boxes.
void apply_to(QApplication& app);

}  // namespace zarvo::look

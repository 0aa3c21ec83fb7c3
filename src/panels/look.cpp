/*
 * Gives the whole application its look through apply_to, which registers font fallbacks and then
 * installs style, palette and default font. The font functions build a new QFont on each call, and
 * other code uses them to measure text as well as to draw it. The palette is made from the shared
 * colour constants, so a change there reaches the widgets the style draws.
 */
#include "panels/look.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace zarvo::look {

void install_font_substitutions() {
    // Liberation Sans is metric-compatible with Arial and close to the old UI sans; Impact's
    // narrow heavy letters are best matched by Liberation Sans Narrow.
    QFont::insertSubstitutions("Microsoft Sans Serif", {"Liberation Sans", "DejaVu Sans"});
    // Qt consults a list only when the requested family isn't installed, and tries it in order:
    // Liberation Sans first, DejaVu Sans after it.
    QFont::insertSubstitutions("Arial", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Small Fonts", {"Liberation Sans", "DejaVu Sans"});
    QFont::insertSubstitutions("Courier New", {"Liberation Mono", "DejaVu Sans Mono"});
    QFont::insertSubstitutions("Impact", {"Liberation Sans Narrow", "DejaVu Sans Condensed"});
}

QFont default_font() {
    return QFont("Microsoft Sans Serif", 8);
}

QFont bold_font() {
    return QFont("Microsoft Sans Serif", 8, QFont::Bold);
}

QFont tiny_font() {
    return QFont("Microsoft Sans Serif", 7);
}

// Active and Inactive get the same colours, so the panels don't change when the window loses
// focus. Disabled roles that aren't set below keep what a default-constructed palette holds.
static QPalette face_palette() {
    QPalette p;
    const QColor white(0xff, 0xff, 0xff);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, bg_color);
        p.setColor(group, QPalette::WindowText, fg_color);
        p.setColor(group, QPalette::Button, bg_color);
        p.setColor(group, QPalette::ButtonText, fg_color);
        p.setColor(group, QPalette::Base, white);  // entry fields and scale troughs
        p.setColor(group, QPalette::AlternateBase, bg_color);
        p.setColor(group, QPalette::Text, fg_color);
        p.setColor(group, QPalette::Light, light_color);
        // Equal to the face colour, so whatever is drawn in Midlight blends into the panel.
        p.setColor(group, QPalette::Midlight, bg_color);
        p.setColor(group, QPalette::Mid, shadow_color);
        p.setColor(group, QPalette::Dark, shadow_color);
        p.setColor(group, QPalette::Shadow, dark_shadow);
        p.setColor(group, QPalette::Highlight, select_bg);
        p.setColor(group, QPalette::HighlightedText, select_fg);
        p.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
        p.setColor(group, QPalette::ToolTipText, fg_color);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, bg_color);
    p.setColor(QPalette::Disabled, QPalette::Button, bg_color);
    p.setColor(QPalette::Disabled, QPalette::WindowText, shadow_color);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, shadow_color);
    p.setColor(QPalette::Disabled, QPalette::Text, shadow_color);
    p.setColor(QPalette::Disabled, QPalette::Light, light_color);
    return p;
}

// Substitutions come first so that the default font can resolve through them. The palette follows
// the style because installing a style can bring in that style's own standard palette.
void apply_to(QApplication& app) {
    install_font_substitutions();
    // create() returns null when the style isn't available; the application then keeps its current
    // style but still gets the palette and font. A style that is set belongs to the application.
    if (QStyle* style = QStyleFactory::create("Windows")) app.setStyle(style);
    app.setPalette(face_palette());
    app.setFont(default_font());
}

}  // namespace zarvo::look

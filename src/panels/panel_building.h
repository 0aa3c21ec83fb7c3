// Small building blocks of the dashboard's panels: captioned group frames, rows, check boxes and
// labels bound to parameters, buttons that never take the keyboard focus, drawing canvases.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QBoxLayout;
class QColor;
class QCheckBox;
class QFont;
class QGraphicsView;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace zarvo {

class Parameter;

// Makes a captioned group frame a panel: no keyboard focus, and a column layout for its content.
void init_panel(QGroupBox* panel);
// A plain widget with a row (horizontal) or column (vertical) layout, no margins or spacing.
QWidget* make_row(QWidget* parent);
QWidget* make_column(QWidget* parent);
QBoxLayout* box_of(QWidget* w);
// Adds child at the end of parent's row or column, before a closing stretch if there is one.
void pack(QWidget* parent, QWidget* child, int stretch = 0, int side_gap = 0);

// A check box showing a boolean parameter and following every write of it; a click writes the
// parameter, then calls cmd.
QCheckBox* add_check(QWidget* parent, const QString& text, Parameter& var,
                     std::function<void()> cmd = {});
// A label that shows text_of(var) now and after every write of var.
QLabel* add_bound_label(QWidget* parent, Parameter& var,
                        std::function<QString(const Parameter&)> text_of);
// A push button that never takes the keyboard focus, so Space or Enter cannot press it.
QPushButton* add_button(QWidget* parent, const QString& text, int width_chars,
                        std::function<void()> on_press);
// The same in the tiny style: 1-pixel raised border, 7 pt.
QPushButton* add_tiny_button(QWidget* parent, const QString& text, int width_chars,
                             std::function<void()> on_press);
// A label `chars` characters wide in the given font.
QLabel* add_label(QWidget* parent, const QString& text, const QFont& font, int width_chars = 0);
// Width in pixels of n characters ("0") of a font, as the classic toolkit measures widths.
int chars_wide(const QFont& font, int n);

// A drawing canvas of a fixed scene size (or following its own size when follow_size is set).
QGraphicsView* make_canvas(QWidget* parent, int w, int h, const QColor& background,
                           bool follow_size = false);
}  // namespace zarvo

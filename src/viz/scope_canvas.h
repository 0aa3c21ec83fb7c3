// A small drawing canvas in the scopes' style: a plain face, by default a 1-pixel grey border, and
// a list of items (lines with optional arrowheads, rectangles, texts) that a display replaces
// whole on every update. The item list is the picture; tests read it to check what a display
// shows.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <span>
#include <vector>

#include "viz/scope_traces.h"

namespace zarvo {

struct CanvasItem {
    enum class Kind { line, rectangle, text };
    Kind kind = Kind::line;
    // line: every point of the (poly)line; rectangle: two opposite corners; text: its centre
    std::vector<QPointF> points;
    QColor outline;      // line or rectangle outline colour; invalid = no outline
    QColor fill;         // rectangle fill; invalid = unfilled
    bool arrow = false;  // line ends in an arrowhead at its last point
    QString text;
    QFont font;
};

inline const QColor scope_border_color{0x80, 0x80, 0x80};

class ScopeCanvas : public QWidget {
  public:
    // A canvas of fixed size width × height; `border` draws the 1-pixel grey frame over its edge.
    ScopeCanvas(QWidget* parent, int width, int height, const QColor& background,
                bool border = true);

    const std::vector<CanvasItem>& items() const { return items_; }
    // Counts the changes to the item list; a display that leaves its picture alone keeps it.
    std::uint64_t revision() const { return revision_; }
    void clear_items();

    // Each add returns the new item's index, valid until the next clear_items.
    std::size_t add_line(std::vector<QPointF> points, const QColor& color, bool arrow = false);
    std::size_t add_rectangle(QPointF a, QPointF b, const QColor& outline, const QColor& fill);
    std::size_t add_text(QPointF centre, const QString& text, const QFont& font,
                         const QColor& color);
    // Replaces the picture with one line of these points (no arrowhead), as clear_items and
    // add_line do, reusing the line's storage when the picture already is a single line: a
    // scope that moves every tick then allocates nothing.
    void show_single_line(std::span<const TracePoint> points, const QColor& color);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QColor background_;
    bool border_;
    std::vector<CanvasItem> items_;
    std::uint64_t revision_ = 0;
};

}  // namespace zarvo

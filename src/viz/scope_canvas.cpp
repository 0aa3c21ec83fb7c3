/*
 * Keeps a retained list of lines, rectangles and texts and repaints all of it whenever Qt asks.
 * Each method that changes the list also bumps the revision counter and calls update(), which only
 * schedules a paint, so many additions in one tick normally end in a single repaint. Painting
 * fills the background, draws the items in insertion order so later ones cover earlier ones, and
 * puts the border on last.
 */
#include "viz/scope_canvas.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

namespace zarvo {

namespace {

// The classic canvas arrowhead: tip on the last point, 8 px to the neck along the line, the
// barbs 10 px back and 3 px to each side.
constexpr double arrow_neck = 8.0, arrow_back = 10.0, arrow_half_width = 3.0;

// Needs at least two points, which paintEvent checks before calling. The points come by value
// because the last one is moved, and the stored item must stay intact for the next repaint.
void draw_arrow_line(QPainter& p, std::vector<QPointF> pts, const QColor& color) {
    const QPointF tip = pts.back();
    const QPointF from = pts[pts.size() - 2];
    const double dx = tip.x() - from.x(), dy = tip.y() - from.y();
    const double len = std::hypot(dx, dy);
    // Two coinciding end points give no direction, and dividing by len would yield NaN
    // coordinates, so the line goes without a head.
    if (len <= 0.0) {
        p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
        return;
    }
    const QPointF u(dx / len, dy / len), n(-u.y(), u.x());
    // The shaft stops at the neck so the head keeps its point.
    pts.back() = tip - u * std::min(arrow_neck, len);
    p.drawPolyline(pts.data(), static_cast<int>(pts.size()));
    // For a line from (0, 0) to (20, 0), u is (1, 0) and n is (0, 1): the shaft ends at (12, 0),
    // the barbs sit at (10, 3) and (10, -3), and the neck at (12, 0) notches the back of the head.
    const QPointF head[4] = {tip, tip - u * arrow_back + n * arrow_half_width, tip - u * arrow_neck,
                             tip - u * arrow_back - n * arrow_half_width};
    // Keeps the head's missing pen and solid brush from leaking into later drawing.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(head, 4);
    p.restore();
}

}  // namespace

ScopeCanvas::ScopeCanvas(QWidget* parent, int width, int height, const QColor& background,
                         bool border)
    : QWidget(parent), background_(background), border_(border) {
    setFixedSize(width, height);
    // Tells Qt not to erase the widget before painting, so paintEvent has to cover every pixel
    // itself; its opening background fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void ScopeCanvas::clear_items() {
    items_.clear();
    ++revision_;
    update();
}

// The returned index is the item's place in the list and holds only until the list is cleared or
// replaced.
std::size_t ScopeCanvas::add_line(std::vector<QPointF> points, const QColor& color, bool arrow) {
    CanvasItem item;
    item.kind = CanvasItem::Kind::line;
    item.points = std::move(points);
    item.outline = color;
    item.arrow = arrow;
    items_.push_back(std::move(item));
    ++revision_;
    update();
    return items_.size() - 1;
}

// Rewrites a lone plain line in place so its point storage is reused from tick to tick. Whatever
// else the canvas holds, including an arrow line, is dropped first, which is why the arrow flag
// needs no reset below.
void ScopeCanvas::show_single_line(std::span<const TracePoint> points, const QColor& color) {
    if (items_.size() != 1 || items_.front().kind != CanvasItem::Kind::line ||
        items_.front().arrow) {
        items_.clear();
        items_.emplace_back();
    }
    CanvasItem& line = items_.front();
    line.kind = CanvasItem::Kind::line;
    line.outline = color;
    line.points.resize(points.size());
    for (std::size_t i = 0; i < points.size(); ++i)
        line.points[i] = QPointF(points[i].x, points[i].y);
    ++revision_;
    update();
}

std::size_t ScopeCanvas::add_rectangle(QPointF a, QPointF b, const QColor& outline,
                                       const QColor& fill) {
    CanvasItem item;
    item.kind = CanvasItem::Kind::rectangle;
    item.points = {a, b};
    item.outline = outline;
    item.fill = fill;
    items_.push_back(std::move(item));
    ++revision_;
    update();
    return items_.size() - 1;
}

std::size_t ScopeCanvas::add_text(QPointF centre, const QString& text, const QFont& font,
                                  const QColor& color) {
    CanvasItem item;
    item.kind = CanvasItem::Kind::text;
    item.points = {centre};
    item.outline = color;
    item.text = text;
    item.font = font;
    items_.push_back(std::move(item));
    ++revision_;
    update();
    return items_.size() - 1;
}

void ScopeCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), background_);
    for (const CanvasItem& item : items_) {
        switch (item.kind) {
            case CanvasItem::Kind::line:
                // Fewer than two points make no segment; the item stays listed but paints nothing.
                if (item.points.size() < 2) break;
                p.setPen(QPen(item.outline, 1));
                if (item.arrow) {
                    draw_arrow_line(p, item.points, item.outline);
                } else {
                    p.drawPolyline(item.points.data(), static_cast<int>(item.points.size()));
                }
                break;
            case CanvasItem::Kind::rectangle: {
                // Corners may come in either order, as when a bar is given bottom first;
                // normalising avoids a negative height.
                const QRectF r = QRectF(item.points[0], item.points[1]).normalized();
                if (item.fill.isValid()) p.fillRect(r, item.fill);
                // A default-constructed QColor is invalid and means no outline here, which is how
                // the spectrum bars are drawn as plain fills.
                if (item.outline.isValid()) {
                    p.setPen(QPen(item.outline, 1));
                    p.setBrush(Qt::NoBrush);
                    p.drawRect(r);
                }
                break;
            }
            case CanvasItem::Kind::text: {
                p.setPen(item.outline);
                p.setFont(item.font);
                const QPointF c = item.points[0];
                // Centres the text on its point through a 100 by 40 box: a centre of (100, 32)
                // gives a box from (50, 12) to (150, 52).
                p.drawText(QRectF(c.x() - 50, c.y() - 20, 100, 40), Qt::AlignCenter, item.text);
                break;
            }
        }
    }
    if (border_) {
        // The 1-pixel frame over the edge, as four fills: the same pixels as an outline drawn
        // with a 1-pixel pen, at a fraction of a stroke's cost on a scope repainted every tick.
        const int w = width(), h = height();
        p.fillRect(0, 0, w, 1, scope_border_color);
        p.fillRect(0, h - 1, w, 1, scope_border_color);
        p.fillRect(0, 0, 1, h, scope_border_color);
        p.fillRect(w - 1, 0, 1, h, scope_border_color);
    }
}

}  // namespace zarvo

/*
 * Draws the diagram of one FM algorithm as boxes, arrows and feedback loops on a ScopeCanvas.
 * draw_algo clears the canvas, derives three rows and a few columns from the configured size, and
 * picks the operators and arrows for the given number. Algorithms built on the C, B, A chain share
 * draw_stack and add their extra paths around it. Positions are box centres in pixels with y
 * growing downward, and arrows begin and end at offsets that match the box size.
 */
#include "viz/algo_visualizer.h"

#include <QFont>

namespace zarvo {

namespace {
// Several arrows in this file use the plain numbers 8 and 12 for these half sizes, so a change
// here has to be made there as well.
constexpr double box_half_height = 8.0;  // s
constexpr double box_half_width = 12.0;  // 1.5 s

QFont label_font() {
    QFont font("Arial", 7);
    font.setBold(true);
    return font;
}
}  // namespace

AlgoVisualizer::AlgoVisualizer(QWidget* parent, int width, int height, const QColor& background)
    : ScopeCanvas(parent, width, height, background), canvas_width(width), canvas_height(height) {
    // The canvas size members are set by now, and draw_algo depends on them for its positions.
    draw_algo(0);
}

void AlgoVisualizer::arrow(std::vector<QPointF> points, const QColor& color) {
    add_line(std::move(points), color, true);
}

// With `fb` the box is filled with its colour and the label turns black to stay readable on it.
// The loop reaches 16 pixels above the centre and 20 to its right: in the top row of an 80-pixel
// canvas the centre is at y = 16, so the loop just touches the upper edge.
void AlgoVisualizer::draw_op(double x, double y, const QString& label, const QColor& color,
                             bool fb) {
    add_rectangle({x - box_half_width, y - box_half_height},
                  {x + box_half_width, y + box_half_height}, color, fb ? color : QColor());
    add_text({x, y}, label, label_font(), fb ? QColor(Qt::black) : color);
    if (fb) {
        // The loop leaves the right side, climbs above the box and comes back in at the top.
        arrow({{x + 12, y - 4}, {x + 20, y - 4}}, color);
        add_line({{x + 20, y - 4}, {x + 20, y - 16}}, color);
        add_line({{x + 20, y - 16}, {x, y - 16}}, color);
        arrow({{x, y - 16}, {x, y - 8}}, color);
    }
}

void AlgoVisualizer::draw_link(double x1, double y1, double x2, double y2, const QColor& color) {
    arrow({{x1, y1}, {x2, y2}}, color);
}

// The arrow runs from the lower edge of the box to the bottom of the canvas. On an 80-pixel
// canvas, a box centred at y = 64 gets an arrow from 72 to 80.
void AlgoVisualizer::draw_out(double x, double y, const QColor& color) {
    arrow({{x, y + box_half_height}, {x, static_cast<double>(canvas_height)}}, color);
}

// Takes two box centres and joins the lower edge of `from` to the upper edge of `to`, so `from`
// must be the higher box. Centres at y = 16 and 40 give an arrow from 24 to 32.
void AlgoVisualizer::link_c(QPointF from, QPointF to, const QColor& color) {
    draw_link(from.x(), from.y() + box_half_height, to.x(), to.y() - box_half_height, color);
}

// The old items are removed before the number is looked at, which is why an unknown number ends in
// an empty canvas. At the default 120 × 80 the rows lie at y = 64, 40 and 16, and the columns L
// and R at x = 30 and 90.
void AlgoVisualizer::draw_algo(int algo_id) {
    clear_items();
    const double w = canvas_width, h = canvas_height;
    const double cx = w / 2.0;
    const double y1 = 0.8 * h, y2 = 0.5 * h, y3 = 0.2 * h;  // bottom, middle, top rows
    const QPointF A(cx, y1), B(cx, y2), C(cx, y3);
    const QPointF L(0.25 * w, y2), R(0.75 * w, y2);

    auto op = [&](QPointF at, const char* label, const QColor& color, bool fb = false) {
        draw_op(at.x(), at.y(), label, color, fb);
    };
    auto out = [&](QPointF from, const QColor& color) { draw_out(from.x(), from.y(), color); };
    auto parallel_into_a = [&] {  // B on the left and C on the right, both into A
        op(A, "A", op_a_color);
        op(L, "B", op_b_color);
        op(R, "C", op_c_color);
        // The arrows aim at the upper corners of A, 8 pixels either side of its centre, so they do
        // not meet in one point. At the default size B's runs from (30, 48) to (52, 56).
        arrow({{L.x(), L.y() + 8}, {A.x() - 8, A.y() - 8}}, op_b_color);
        arrow({{R.x(), R.y() + 8}, {A.x() + 8, A.y() - 8}}, op_c_color);
        out(A, op_a_color);
    };
    auto unused_c = [&] { op({0.8 * w, y3}, "C", op_unused_color); };

    switch (algo_id) {
        case 0:  // C -> B -> A -> out
        case 11:
            draw_stack(false, false, false);
            out(A, op_a_color);
            break;
        case 1:  // (B + C) -> A -> out
        case 12:
            parallel_into_a();
            break;
        case 2: {  // C -> A, C -> B, A + B out
            const QPointF a(0.25 * w, y1), b(0.75 * w, y1);
            op(C, "C", op_c_color);
            op(a, "A", op_a_color);
            op(b, "B", op_b_color);
            arrow({{C.x(), C.y() + 8}, {a.x(), y1 - 8}}, op_c_color);
            arrow({{C.x(), C.y() + 8}, {b.x(), y1 - 8}}, op_c_color);
            out(a, op_a_color);
            out(b, op_b_color);
            break;
        }
        case 3:  // the stack, C also straight into A
            draw_stack(false, false, false);
            // The path goes round the right side of B. At the default size it runs (75, 16), (115,
            // 16), (115, 64), (75, 64), staying 3 pixels clear of the boxes, whose right edge is
            // at 72.
            arrow({{C.x() + 15, y3}, {w - 5, y3}, {w - 5, y1}, {A.x() + 15, y1}}, op_c_color);
            out(A, op_a_color);
            break;
        case 4:  // B with feedback -> A, C unused
            op(A, "A", op_a_color);
            op(B, "B", op_b_color, true);
            link_c(B, A, op_b_color);
            out(A, op_a_color);
            unused_c();
            break;
        case 5:  // B -> A with feedback, C unused
            op(A, "A", op_a_color, true);
            op(B, "B", op_b_color);
            link_c(B, A, op_b_color);
            out(A, op_a_color);
            unused_c();
            break;
        case 6:  // the stack with feedback on C
            draw_stack(false, false, true);
            out(A, op_a_color);
            break;
        case 7:  // the stack, C into A, B amplitude-modulating A
            draw_stack(false, false, false);
            // The two paths pass on opposite sides of B, C's on the right and B's own on the left,
            // and stop 4 pixels above A's box.
            arrow({{C.x() + 12, C.y() + 6}, {A.x() + 12, A.y() - 12}}, op_c_color);
            arrow({{B.x() - 12, B.y() - 6}, {A.x() - 12, A.y() - 12}}, am_path_color);
            out(A, op_a_color);
            break;
        case 8:  // B and C modulate each other, B -> A
            op(A, "A", op_a_color);
            op(B, "B", op_b_color);
            op(C, "C", op_c_color);
            // The two directions are drawn 5 pixels either side of the centre line, so both arrows
            // stay visible.
            arrow({{B.x() - 5, B.y() - 8}, {C.x() - 5, C.y() + 8}}, op_b_color);
            arrow({{C.x() + 5, C.y() + 8}, {B.x() + 5, B.y() - 8}}, op_c_color);
            link_c(B, A, op_b_color);
            out(A, op_a_color);
            break;
        case 9:  // the stack, C also heard directly
            draw_stack(false, false, false);
            out(A, op_a_color);
            // The output leaves C on the left and runs down at x = 10, clear of B and A, whose
            // boxes begin at x = 48 at the default width.
            arrow({{C.x() - 15, y3}, {10, y3}, {10, h}}, op_c_color);
            break;
        case 10: {  // C -> A out, B out
            const QPointF a(0.25 * w, y1), b(0.75 * w, y2), c(0.25 * w, y2);
            op(a, "A", op_a_color);
            op(b, "B", op_b_color);
            op(c, "C", op_c_color);
            arrow({{0.25 * w, y2 + 8}, {0.25 * w, y1 - 8}}, op_c_color);
            out(a, op_a_color);
            out(b, op_b_color);
            break;
        }
        case 13:  // as 1, B also heard directly
            parallel_into_a();
            // B sits in the left column, so its output passes beside A's box on the way down.
            out(L, op_b_color);
            break;
        case 14: {  // C -> B out, A out
            const QPointF a(0.75 * w, y1), b(0.25 * w, y2), c(0.25 * w, y3);
            op(a, "A", op_a_color);
            op(b, "B", op_b_color);
            op(c, "C", op_c_color);
            arrow({{0.25 * w, y3 + 8}, {0.25 * w, y2 - 8}}, op_c_color);
            out(b, op_b_color);
            out(a, op_a_color);
            break;
        }
        case 15:  // the stack with feedback on B
            draw_stack(false, true, false);
            out(A, op_a_color);
            break;
        default:
            break;
    }
}

// The centres must equal A, B and C in draw_algo, which adds its extra arrows and outputs by those
// positions. Each flag puts a feedback loop on the operator it is named for.
void AlgoVisualizer::draw_stack(bool fb_a, bool fb_b, bool fb_c) {
    const double w = canvas_width, h = canvas_height;
    const QPointF A(w / 2.0, 0.8 * h), B(w / 2.0, 0.5 * h), C(w / 2.0, 0.2 * h);
    draw_op(A.x(), A.y(), "A", op_a_color, fb_a);
    draw_op(B.x(), B.y(), "B", op_b_color, fb_b);
    draw_op(C.x(), C.y(), "C", op_c_color, fb_c);
    link_c(C, B, op_c_color);
    link_c(B, A, op_b_color);
}

}  // namespace zarvo

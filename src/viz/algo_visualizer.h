// The "FM / Global" panel's picture of the selected FM algorithm: operators A, B and C as
// labelled boxes in their oscillator colours, modulation as arrows between them, feedback as a
// loop on a box, and outputs as arrows down to the bottom edge.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>

#include "viz/scope_canvas.h"

namespace zarvo {

inline const QColor op_a_color{0x00, 0xff, 0x00};
inline const QColor op_b_color{0xff, 0x00, 0xff};
inline const QColor op_c_color{0x00, 0xff, 0xff};
inline const QColor op_unused_color{0x55, 0x55, 0x55};
inline const QColor am_path_color{0xff, 0xa5, 0x00};  // amplitude modulation

class AlgoVisualizer : public ScopeCanvas {
  public:
    // Draws algorithm 0 at once.
    explicit AlgoVisualizer(QWidget* parent, int width = 120, int height = 80,
                            const QColor& background = Qt::black);

    void draw_op(double x, double y, const QString& label, const QColor& color = op_a_color,
                 bool fb = false);
    void draw_link(double x1, double y1, double x2, double y2, const QColor& color = op_a_color);
    void draw_out(double x, double y, const QColor& color = op_a_color);
    // Replaces the picture with algorithm algo_id (0..15); any other number leaves it blank.
    void draw_algo(int algo_id);

    const int canvas_width, canvas_height;  // configured size

  private:
    void link_c(QPointF from, QPointF to, const QColor& color);
    void draw_stack(bool fb_a, bool fb_b, bool fb_c);
    void arrow(std::vector<QPointF> points, const QColor& color);
};

}  // namespace zarvo

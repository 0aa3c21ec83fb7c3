// The start-up splash: a borderless 400 × 250 panel with the title, the version and a progress
// bar, shown on the same top-level window that later becomes the dashboard.
#pragma once

#include <QString>

class QFrame;
class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;
class QGraphicsView;
class QWidget;

namespace zarvo {

class RetroSplash {
  public:
    explicit RetroSplash(QWidget* root);

    // Shows `message` and a bar filled to `percent` (fraction 0..1), then repaints at once: the
    // caller keeps the user-interface thread busy between reports.
    void update_progress(double percent, const QString& message);

    QWidget* root;                                    // the top-level window the splash occupies
    int width = 400;                                  // pixels
    int height = 250;                                 // pixels
    QFrame* frame = nullptr;                          // raised panel filling the window
    QGraphicsView* canvas = nullptr;                  // 380 × 230 drawing area
    QGraphicsScene* scene = nullptr;                  // the canvas items
    QGraphicsSimpleTextItem* loading_text = nullptr;  // status line
    QGraphicsRectItem* progress_bar = nullptr;        // the filled part of the bar
};

// Places a text item so that its bounding box is centred on (x, y), as canvas texts are anchored.
void center_text_item(QGraphicsSimpleTextItem* item, double x, double y);

}  // namespace zarvo

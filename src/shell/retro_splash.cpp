/*
 * Draws the start-up splash as a graphics scene inside a raised frame that fills the given window.
 * The constructor lays out the fixed texts and an empty bar; update_progress then changes only the
 * status line and the bar's width. Painting is forced there, because no event loop runs between
 * the start-up steps.
 */
#include "shell/retro_splash.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "panels/look.h"
#include "shell/program_options.h"

namespace zarvo {

namespace {

// The bar lies 2 px inside the white box drawn from (50, 180) to (350, 200), which leaves 300 - 4
// = 296 px of length.
constexpr double kBarLeft = 52.0;  // canvas x where the bar starts
constexpr double kBarTop = 182.0;  // canvas y of the bar's top edge
constexpr double kBarBottom = 198.0;
constexpr double kBarLength = 296.0;  // pixels at percent 1.0, so the bar ends at x = 348

QGraphicsSimpleTextItem* add_text(QGraphicsScene* scene, const QString& text, const QFont& font,
                                  const QColor& colour, double x, double y) {
    auto* item = scene->addSimpleText(text, font);
    item->setBrush(colour);
    center_text_item(item, x, y);
    return item;
}

}  // namespace

void center_text_item(QGraphicsSimpleTextItem* item, double x, double y) {
    // setPos places the item's origin at the top left, so half the box is subtracted: a 100 x 20
    // text centred on (190, 160) goes to (140, 150).
    const QRectF box = item->boundingRect();
    item->setPos(x - box.width() / 2.0, y - box.height() / 2.0);
}

RetroSplash::RetroSplash(QWidget* root_window) : root(root_window) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    root->setWindowFlag(Qt::FramelessWindowHint, true);
    root->setGeometry((screen.width() - width) / 2, (screen.height() - height) / 2, width, height);
    QPalette face = root->palette();
    face.setColor(QPalette::Window, look::bg_color);
    root->setPalette(face);
    root->setAutoFillBackground(true);

    // The frame is a child of the window and the parent of the scene and the view. Deleting it
    // takes them and their items along, and the pointers kept in this class must not be used
    // afterwards.
    frame = new QFrame(root);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(3);
    frame->setPalette(face);
    frame->setAutoFillBackground(true);
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->addWidget(frame);

    scene = new QGraphicsScene(0, 0, 380, 230, frame);
    scene->setBackgroundBrush(look::bg_color);
    canvas = new QGraphicsView(scene, frame);
    canvas->setFrameStyle(QFrame::NoFrame);
    canvas->setFocusPolicy(Qt::NoFocus);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // It fits the frame: 400 x 250 less the 3 px border and the 5 px margin on each side leaves
    // 384 x 234.
    canvas->setFixedSize(380, 230);
    canvas->setSceneRect(0, 0, 380, 230);
    canvas->setRenderHint(QPainter::TextAntialiasing);
    auto* frame_layout = new QVBoxLayout(frame);
    frame_layout->setContentsMargins(5, 5, 5, 5);
    frame_layout->addWidget(canvas, 0, Qt::AlignCenter);

    // The shadow first, then the navy title 2 px up and left of it.
    QFont title_font("Impact", 32);
    title_font.setBold(true);  // the substitute face needs the weight that Impact has by itself
    add_text(scene, "Zarvo FM", title_font, look::shadow_color, 190, 60);
    add_text(scene, "Zarvo FM", title_font, look::select_bg, 188, 58);
    add_text(scene, "Synthesizer Workstation", QFont("Arial", 12, QFont::Bold), look::fg_color, 190,
             100);
    add_text(scene, QString("Version ") + PROGRAM_VERSION, QFont("Arial", 10), look::fg_color, 190,
             120);
    loading_text = add_text(scene, "Initializing Memory...", QFont("Courier New", 10),
                            look::fg_color, 190, 160);

    scene->addRect(QRectF(QPointF(50, 180), QPointF(350, 200)), QPen(look::shadow_color),
                   QBrush(Qt::white));
    // Starts with no width, its left and right edges both at x = 52.
    progress_bar = scene->addRect(QRectF(QPointF(kBarLeft, kBarTop), QPointF(kBarLeft, kBarBottom)),
                                  QPen(Qt::NoPen), QBrush(look::select_bg));
}

void RetroSplash::update_progress(double percent, const QString& message) {
    loading_text->setText(message);
    // The position was worked out for the previous text's width, so a new message has to be
    // centred again.
    center_text_item(loading_text, 190, 160);
    // A percent of 0.5 ends the bar at 52 + 148 = 200. The value is not clamped, so callers keep
    // it within 0 to 1.
    progress_bar->setRect(
        QRectF(QPointF(kBarLeft, kBarTop), QPointF(kBarLeft + kBarLength * percent, kBarBottom)));
    // repaint draws at once, where update would only queue a paint event.
    if (canvas->isVisible()) canvas->viewport()->repaint();
    QCoreApplication::processEvents();
}

}  // namespace zarvo

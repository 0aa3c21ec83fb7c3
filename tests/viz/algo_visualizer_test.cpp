#include "viz/algo_visualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shell/qt_test_app.h"

namespace zarvo {
namespace {

using Kind = CanvasItem::Kind;

struct Box {
    QString label;
    QRectF rect;
    QColor color;
    bool filled;
};

std::vector<Box> boxes(const AlgoVisualizer& viz) {
    std::vector<Box> out;
    const auto& items = viz.items();
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (items[i].kind != Kind::rectangle || items[i + 1].kind != Kind::text) continue;
        out.push_back({items[i + 1].text, QRectF(items[i].points[0], items[i].points[1]),
                       items[i].outline, items[i].fill.isValid()});
    }
    return out;
}

std::vector<const CanvasItem*> arrows(const AlgoVisualizer& viz) {
    std::vector<const CanvasItem*> out;
    for (const CanvasItem& item : viz.items())
        if (item.kind == Kind::line && item.arrow) out.push_back(&item);
    return out;
}

// Items as comparable text, so two pictures can be compared whole.
std::vector<QString> describe(const AlgoVisualizer& viz) {
    std::vector<QString> out;
    for (const CanvasItem& item : viz.items()) {
        QString s = QString::number(int(item.kind)) + item.outline.name() + item.fill.name() +
                    item.text + (item.arrow ? ">" : "");
        for (const QPointF& p : item.points) s += QString(" %1,%2").arg(p.x()).arg(p.y());
        out.push_back(s);
    }
    return out;
}

TEST(AlgoVisualizer, BoxesAndArrowsOfSeveralAlgorithms) {
    testing::qt_app();
    AlgoVisualizer viz(nullptr, 120, 70);
    struct Case {
        int algo;
        std::vector<Box> boxes;  // in drawing order
        int arrow_count;         // links, outputs and the two arrows of each feedback loop
    };
    const QColor a("#00ff00"), b("#ff00ff"), c("#00ffff"), grey("#555555");
    const std::vector<Case> cases{
        {0,
         {{"A", {48, 48, 24, 16}, a, false},
          {"B", {48, 27, 24, 16}, b, false},
          {"C", {48, 6, 24, 16}, c, false}},
         3},
        {1,
         {{"A", {48, 48, 24, 16}, a, false},
          {"B", {18, 27, 24, 16}, b, false},
          {"C", {78, 27, 24, 16}, c, false}},
         3},
        {4,
         {{"A", {48, 48, 24, 16}, a, false},
          {"B", {48, 27, 24, 16}, b, true},
          {"C", {84, 6, 24, 16}, grey, false}},
         4},
        {14,
         {{"A", {78, 48, 24, 16}, a, false},
          {"B", {18, 27, 24, 16}, b, false},
          {"C", {18, 6, 24, 16}, c, false}},
         3},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.algo);
        viz.draw_algo(tc.algo);
        const auto got = boxes(viz);
        ASSERT_EQ(got.size(), tc.boxes.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].label, tc.boxes[i].label);
            EXPECT_EQ(got[i].rect, tc.boxes[i].rect);
            EXPECT_EQ(got[i].color, tc.boxes[i].color);
            EXPECT_EQ(got[i].filled, tc.boxes[i].filled);
        }
        EXPECT_EQ(int(arrows(viz).size()), tc.arrow_count);
    }
}

TEST(AlgoVisualizer, PathsOfTheSpecialAlgorithms) {
    testing::qt_app();
    AlgoVisualizer viz(nullptr, 120, 70);
    struct Case {
        int algo;
        std::vector<QPointF> path;  // one arrow expected among the picture's arrows
        QColor color;
    };
    const std::vector<Case> cases{
        {1, {{30, 43}, {52, 48}}, QColor("#ff00ff")},
        {2, {{60, 22}, {90, 48}}, QColor("#00ffff")},
        {3, {{75, 14}, {115, 14}, {115, 56}, {75, 56}}, QColor("#00ffff")},
        {7, {{48, 29}, {48, 44}}, QColor("#ffa500")},
        {8, {{55, 27}, {55, 22}}, QColor("#ff00ff")},
        {9, {{45, 14}, {10, 14}, {10, 70}}, QColor("#00ffff")},
        {10, {{90, 43}, {90, 70}}, QColor("#ff00ff")},
        {13, {{30, 43}, {30, 70}}, QColor("#ff00ff")},
        {14, {{90, 64}, {90, 70}}, QColor("#00ff00")},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.algo);
        viz.draw_algo(tc.algo);
        const auto all = arrows(viz);
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const CanvasItem* item) {
            return item->points == tc.path && item->outline == tc.color;
        }));
    }
}

TEST(AlgoVisualizer, FeedbackLoopsAliasesAndUnknownNumbers) {
    testing::qt_app();
    AlgoVisualizer viz(nullptr, 120, 70);
    viz.draw_algo(6);  // C's loop climbs to y = -2, just above the canvas
    double top = 1e9;
    for (const CanvasItem& item : viz.items())
        for (const QPointF& p : item.points) top = std::min(top, p.y());
    EXPECT_DOUBLE_EQ(top, -2.0);

    viz.draw_algo(15);  // B's loop runs at y = 19, through C's box
    const auto b = boxes(viz)[1];
    EXPECT_TRUE(b.filled);
    EXPECT_EQ(b.label, "B");
    bool loop_at_19 = false;
    for (const CanvasItem& item : viz.items())
        if (item.points.size() == 2 && item.points[0] == QPointF(80, 19) &&
            item.points[1] == QPointF(60, 19))
            loop_at_19 = true;
    EXPECT_TRUE(loop_at_19);

    viz.draw_algo(0);
    const auto zero = describe(viz);
    viz.draw_algo(11);
    EXPECT_EQ(describe(viz), zero);
    viz.draw_algo(1);
    const auto one = describe(viz);
    viz.draw_algo(12);
    EXPECT_EQ(describe(viz), one);

    for (int bad : {16, -1}) {
        viz.draw_algo(bad);
        EXPECT_TRUE(viz.items().empty());
    }
}

TEST(AlgoVisualizer, NewDiagramShowsAlgorithmZeroWithBlackLabelOnFilledBox) {
    testing::qt_app();
    AlgoVisualizer viz(nullptr);  // default 120 × 80
    EXPECT_EQ(boxes(viz).size(), 3u);
    EXPECT_EQ(boxes(viz)[0].rect, QRectF(48, 56, 24, 16));
    viz.draw_algo(5);
    EXPECT_EQ(viz.items()[1].outline, QColor(Qt::black));  // A's label on its filled box
}

}  // namespace
}  // namespace zarvo

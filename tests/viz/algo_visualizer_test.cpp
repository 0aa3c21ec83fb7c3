#include "viz/algo_visualizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "engine/algorithm_table.h"
#include "support/qt_app.h"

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

// The links a picture draws, as "CB" (C moves B), "BB" (B feeds back), "A>" (A is heard). An
// arrow's source is its colour (the amplitude path is B's); its target is the first box its last
// segment, carried on, runs into, or the output when it reaches the bottom edge. An arrow that
// runs into nothing is the first half of a feedback loop, whose second half enters the box.
std::set<std::string> drawn_links(const AlgoVisualizer& viz) {
    const auto operator_of = [](const QColor& color) -> char {
        if (color == op_a_color) return 'A';
        if (color == op_b_color || color == am_path_color) return 'B';
        if (color == op_c_color) return 'C';
        return '?';
    };
    const std::vector<Box> all_boxes = boxes(viz);
    std::set<std::string> links;
    for (const CanvasItem* item : arrows(viz)) {
        const char from = operator_of(item->outline);
        const QPointF end = item->points.back();
        if (end.y() >= viz.canvas_height) {
            links.insert({from, '>'});
            continue;
        }
        const QPointF step = end - item->points[item->points.size() - 2];
        const QPointF unit = step / std::hypot(step.x(), step.y());
        for (double t = 0.0; t <= 20.0; t += 0.5) {
            const QPointF at = end + t * unit;
            const auto hit = std::find_if(all_boxes.begin(), all_boxes.end(), [&](const Box& b) {
                return at.x() >= b.rect.left() && at.x() <= b.rect.right() &&
                       at.y() >= b.rect.top() && at.y() <= b.rect.bottom();
            });
            if (hit == all_boxes.end()) continue;
            links.insert({from, hit->label.toStdString()[0]});
            break;
        }
    }
    return links;
}

// The same from the table: modulators, feedback and cross terms, the boosted carrier's extra
// C -> A, and the heard operators.
std::set<std::string> table_links(const AlgorithmWiring& w) {
    std::set<std::string> links;
    const auto name = [](int op) { return static_cast<char>('A' + op); };
    for (int n = 0; n < kNumOperators; ++n) {
        const OperatorWiring& op = w.op[n];
        for (int m = 0; m < kNumOperators; ++m)
            if (op.modulators & (1 << m)) links.insert({name(m), name(n)});
        if (op.feedback_from >= 0) links.insert({name(op.feedback_from), name(n)});
        if (op.cross_from >= 0) links.insert({name(op.cross_from), name(n)});
        if (w.weight[n] > 0.0) links.insert({name(n), '>'});
    }
    if (w.special == Special::kBoostedCarrier) links.insert("CA");
    return links;
}

TEST(AlgoVisualizer, EveryDiagramDrawsTheLinksOfItsAlgorithm) {
    testing::qt_app();
    AlgoVisualizer viz(nullptr, 120, 70);
    for (int n = 0; n < NUM_ALGORITHMS; ++n) {
        // Algorithm 11 deliberately shows algorithm 0's stack: C scaling the index with which
        // B moves A has no arrow of its own, so the picture draws C -> B instead.
        if (n == 11) continue;
        SCOPED_TRACE(kAlgorithms[n].label);
        viz.draw_algo(n);
        EXPECT_EQ(drawn_links(viz), table_links(kAlgorithms[n]));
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

/*
 * Exercises the two scope widgets and the bar layout behind the spectrum display. The widget tests
 * feed sample blocks through update_plot and then read back the canvas items, their coordinates
 * and the revision counter, while the bar tests call spectrum_bars directly without a widget. One
 * last test compares real pixels with a hand-painted image. The widget tests get the Qt
 * application first, since no QWidget can be built without one.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <cmath>
#include <numbers>
#include <vector>

#include "support/qt_app.h"
#include "viz/dual_visualizer.h"
#include "viz/scope_traces.h"
#include "viz/wave_visualizer.h"

namespace zarvo {
namespace {

// Gives n samples of a sine with amplitude 0.5 that completes bin cycles over the block. A whole
// number of cycles puts the energy in a single spectrum bin, which the one-bar expectation depends
// on. For n = 512 and bin = 10, sample 2 is 0.5 * sin(2π * 20 / 512), about 0.1215.
std::vector<double> sine_block(int n, double bin) {
    std::vector<double> out(n);
    for (int i = 0; i < n; ++i) out[i] = 0.5 * std::sin(2.0 * std::numbers::pi * bin * i / n);
    return out;
}

// Scans the items in drawing order and returns the first of the given kind. The pointer refers
// into the canvas, so it has to be used before the next update_plot replaces the items.
const CanvasItem* first_of(const ScopeCanvas& canvas, CanvasItem::Kind kind) {
    for (const CanvasItem& item : canvas.items())
        if (item.kind == kind) return &item;
    return nullptr;
}

// The vertical scale is height / 2.2 pixels per unit around center_y: 40 / 2.2 = 18.1818, so +1
// lands at 1.8182 and -1 at 38.1818. The value 1.55 comes out near -8.18, because points are not
// clamped to the canvas.
TEST(WaveVisualizer, OscillatorScopeSpreadsValuesEdgeToEdge) {
    testing::qt_app();
    WaveVisualizer viz(nullptr, 220, 40, Qt::black, QColor("#ff00ff"));
    EXPECT_EQ(viz.center_y, 20);
    const std::vector<double> values{1.0, -1.0, 0.0, 1.55};
    viz.update_plot(std::span<const double>(values));
    ASSERT_EQ(viz.items().size(), 1u);
    const CanvasItem& line = viz.items()[0];
    EXPECT_EQ(line.outline, QColor("#ff00ff"));
    ASSERT_EQ(line.points.size(), 4u);
    EXPECT_NEAR(line.points[0].y(), 20.0 - 18.1818, 1e-3);
    EXPECT_NEAR(line.points[1].y(), 38.1818, 1e-3);
    EXPECT_DOUBLE_EQ(line.points[2].y(), 20.0);
    EXPECT_LT(line.points[3].y(), 0.0);  // irregular shapes may leave the visible area
    EXPECT_DOUBLE_EQ(line.points[0].x(), 0.0);
    EXPECT_DOUBLE_EQ(line.points[3].x(), viz.width());
}

TEST(WaveVisualizer, HundredLfoValuesEndAtTheCurrentWidthAndShortDataDrawsNothing) {
    testing::qt_app();
    WaveVisualizer viz(nullptr, 220, 30);
    std::vector<double> values(100, 0.25);
    viz.update_plot(std::span<const double>(values));
    ASSERT_EQ(viz.items().size(), 1u);
    EXPECT_DOUBLE_EQ(viz.items()[0].points.back().x(), 220.0);
    // 100 points leave 99 gaps, so the step is width / (n - 1) and the last point falls exactly on
    // the right edge.
    EXPECT_DOUBLE_EQ(viz.items()[0].points[1].x(), 220.0 / 99.0);

    // A single value has no gap to spread over the width. The line drawn before must also
    // disappear, not linger as a stale trace.
    const std::vector<float> one{0.5f};
    viz.update_plot(std::span<const float>(one));
    EXPECT_TRUE(viz.items().empty());
    viz.update_plot(std::span<const double>());
    EXPECT_TRUE(viz.items().empty());
}

TEST(SpectrumBars, SineBlockGivesOneBarAtEightyPercent) {
    MagnitudeSpectrum spectrum;
    const auto bars = spectrum_bars(spectrum.compute(sine_block(512, 10)), 200, 65);
    ASSERT_EQ(bars.size(), 1u);
    // Bin 10 sits at index 9 once the constant bin is gone; 256 bins > 200 px: 1-pixel bars.
    EXPECT_DOUBLE_EQ(bars[0].x0, 9.0);
    EXPECT_DOUBLE_EQ(bars[0].x1, 10.0);
    // The tallest bar takes 80 % of the height, whatever the amplitude of the input: 65 - 52 puts
    // its top at y = 13.
    EXPECT_NEAR(bars[0].top, 65 - 0.8 * 65, 1e-9);
    EXPECT_DOUBLE_EQ(bars[0].bottom, 65.0);
}

TEST(SpectrumBars, ThinningWideBarsAndTheFivePercentFloor) {
    struct Case {
        std::vector<double> mags;  // constant bin first
        int width;
        std::vector<double> x0;  // left edges of the drawn bars
        double bar_width;
    };
    // The constant bin is dropped before the peak is taken, so the first case scales against 2.0,
    // not 9.0. Its bins then measure 0.5, 0.02, 0.25 and 1 of the peak, and the second falls under
    // the 5 % floor. Skipped bins keep their slot, which is why the edges jump from 0 to 50.
    const std::vector<Case> cases{
        // 4 bins on 100 px: 25-pixel bars; 0.04 of the peak stays undrawn
        {{9.0, 1.0, 0.04, 0.5, 2.0}, 100, {0.0, 50.0, 75.0}, 25.0},
        // 9 bins on 4 px: every 2nd bin kept (0, 2, 4, 6, 8), 1-pixel bars at 0..4
        {{0.0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 4, {0, 1, 2, 3, 4}, 1.0},
        // all zero: peak counts as 1, nothing reaches 5 %
        {{0.0, 0.0, 0.0}, 200, {}, 0.0},
        // the constant part alone leaves no bin
        {{3.0}, 200, {}, 0.0},
    };
    for (const Case& c : cases) {
        const auto bars = spectrum_bars(c.mags, c.width, 65);
        // Stops the test on a count mismatch, as the loop below indexes x0 by the bar number.
        ASSERT_EQ(bars.size(), c.x0.size());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_DOUBLE_EQ(bars[i].x0, c.x0[i]);
            EXPECT_DOUBLE_EQ(bars[i].x1 - bars[i].x0, c.bar_width);
        }
    }
}

TEST(DualVisualizer, MasterBlockDrawsBarsThenEverySecondSample) {
    testing::qt_app();
    DualVisualizer viz(nullptr, 200, 65, Qt::black, QColor("#00ffff"), QColor("#004040"));
    const auto block = sine_block(512, 10);
    viz.update_plot(std::span<const double>(block));
    ASSERT_EQ(viz.items().size(), 2u);
    EXPECT_EQ(viz.items()[0].kind, CanvasItem::Kind::rectangle);
    EXPECT_EQ(viz.items()[0].fill, QColor("#004040"));
    EXPECT_FALSE(viz.items()[0].outline.isValid());
    const CanvasItem& wave = viz.items()[1];
    EXPECT_EQ(wave.outline, QColor("#00ffff"));
    // 512 samples on 200 pixels give a step of 512 / 200 = 2 in whole numbers, hence 256 points.
    ASSERT_EQ(wave.points.size(), 256u);
    // A point's x comes from its original sample index over the block length, so point 1 is sample
    // 2 at 0.78125. Its y starts from 32, the whole-number half of 65, and ends near 28.41.
    EXPECT_DOUBLE_EQ(wave.points[1].x(), 2.0 / 512.0 * 200.0);
    EXPECT_DOUBLE_EQ(wave.points[1].y(), 32 - block[2] * 65 / 2.2);
}

TEST(DualVisualizer, SilenceIsAFlatLineAndOneSampleDrawsNothing) {
    testing::qt_app();
    DualVisualizer viz(nullptr);
    const std::vector<float> zeros(100, 0.0f);
    viz.update_plot(std::span<const float>(zeros));
    // Silence has no bar above the floor, so the trace is the only item.
    ASSERT_EQ(viz.items().size(), 1u);
    const CanvasItem* wave = first_of(viz, CanvasItem::Kind::line);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->points.size(), 100u);
    for (const QPointF& p : wave->points) EXPECT_DOUBLE_EQ(p.y(), 32.0);

    const std::vector<double> one{0.7};
    viz.update_plot(std::span<const double>(one));
    EXPECT_TRUE(viz.items().empty());
}

// An idle dashboard sends the scopes the same pictures tick after tick; redrawing them would
// repaint for nothing.
TEST(ScopeWidgets, TheSamePictureAgainIsLeftAloneAndAnyChangeRedraws) {
    testing::qt_app();
    WaveVisualizer wave(nullptr, 100, 50);
    DualVisualizer master(nullptr);
    const std::vector<double> a = sine_block(512, 3), b = sine_block(512, 4);
    const std::vector<float> silence(512, 0.0f);

    wave.update_plot(std::span<const double>(a));
    const auto drawn = wave.revision();
    wave.update_plot(std::span<const double>(a));
    EXPECT_EQ(wave.revision(), drawn);
    wave.update_plot(std::span<const double>(b));
    EXPECT_NE(wave.revision(), drawn);
    wave.setFixedSize(120, 50);  // the same values across another width are another picture
    // Read after the resize, so that a redraw caused by the resize itself could not satisfy the
    // check below.
    const auto before_resize = wave.revision();
    wave.update_plot(std::span<const double>(b));
    EXPECT_NE(wave.revision(), before_resize);
    EXPECT_DOUBLE_EQ(wave.items()[0].points.back().x(), 120.0);

    master.update_plot(std::span<const float>(silence));
    const auto silent = master.revision();
    master.update_plot(std::span<const float>(silence));
    EXPECT_EQ(master.revision(), silent);
    ASSERT_EQ(master.items().size(), 1u);  // still the flat line
    master.update_plot(std::span<const double>(a));
    EXPECT_NE(master.revision(), silent);
    EXPECT_EQ(master.items().size(), 2u);
    master.update_plot(std::span<const double>());
    EXPECT_TRUE(master.items().empty());
}

TEST(ScopeWidgets, APaintedScopeIsItsFaceTraceAndOnePixelFrame) {
    testing::qt_app();
    WaveVisualizer wave(nullptr, 60, 20, Qt::black, QColor(0x00, 0xff, 0x00));
    const std::vector<double> values{0.0, 0.5, -0.5, 0.0};
    wave.update_plot(std::span<const double>(values));
    const QImage shown = wave.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The same picture drawn the plain way: face, the trace with a 1-pixel pen, the outline.
    QImage expected(60, 20, QImage::Format_RGB32);
    expected.fill(Qt::black);
    {
        // The inner block ends the painter before the image is compared.
        QPainter p(&expected);
        p.setPen(QPen(QColor(0x00, 0xff, 0x00), 1));
        const std::vector<QPointF>& points = wave.items().front().points;
        p.drawPolyline(points.data(), static_cast<int>(points.size()));
        // The frame goes on after the trace and covers it where the two meet at the edges. With a
        // 1-pixel pen, a 59 by 19 rectangle reaches pixel column 59 and row 19, the last ones of
        // the 60 by 20 image.
        p.setPen(QPen(scope_border_color, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(0, 0, 59, 19);
    }
    EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace zarvo

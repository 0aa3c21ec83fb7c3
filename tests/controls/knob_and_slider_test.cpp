/*
 * Drives the knob and slider with synthetic mouse and wheel events and checks the parameter value,
 * readout text, pointer position and handler calls that result. Tests own their Parameter objects
 * on the stack and hand the controls a pointer, so a parameter is declared before the control that
 * uses it and outlives it. Gestures go through the fixture's drag and wheel helpers or QTest
 * clicks, and a counter shared by the handlers records how often a control reports a change. The
 * readout formatter is tested directly, without a widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "controls/readout_format.h"
#include "controls/win95_knob.h"
#include "controls/win95_vertical_slider.h"
#include "support/qt_app.h"

namespace zarvo {
namespace {

// GoogleTest builds a fresh fixture for each test, so the command counter starts at zero, while
// the Qt application is requested once for the suite because widgets cannot be constructed before
// it exists.
class ControlTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::qt_app(); }

    // A knob on `param` whose handler counts its calls.
    std::unique_ptr<Win95Knob> knob(Parameter& param, double lo, double hi, int size = 40,
                                    std::string format = "{:.2f}") {
        // The handler captures the fixture and the knob receives the parameter's address, so the
        // returned knob must be destroyed before either of them.
        return std::make_unique<Win95Knob>(
            nullptr, size, size, lo, hi, &param, [this] { ++commands; }, "Cap", nullptr, format);
    }
    // Presses at y, then moves the pointer through each y with the button held.
    static void drag(QWidget& w, int from_y, std::initializer_list<int> to_ys) {
        QTest::mousePress(&w, Qt::LeftButton, {}, QPoint(w.width() / 2, from_y));
        for (const int y : to_ys) {
            // For a move, Qt expects no button as the cause of the event and the held buttons in
            // the separate set, so the left button appears only there.
            QMouseEvent move(QEvent::MouseMove, QPointF(w.width() / 2, y),
                             w.mapToGlobal(QPointF(w.width() / 2, y)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(&w, &move);
        }
        // The release lands on the last y of the list, so the list must hold at least one
        // position.
        QTest::mouseRelease(&w, Qt::LeftButton, {}, QPoint(w.width() / 2, *(to_ys.end() - 1)));
    }
    static void wheel(QWidget& w, int delta) {
        // The pixel delta stays null and the angle delta carries the motion. Qt counts 120 units
        // as one notch, positive when the wheel turns away from the user.
        QWheelEvent event(QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&w, &event);
    }

    int commands = 0;
};

TEST(ReadoutFormat, PatternsWithLiteralTextAndUnusablePatterns) {
    struct Case {
        const char* pattern;
        double value;
        std::optional<std::string> text;
    };
    // The double nearest 0.005 lies slightly above it and rounds up to 0.01, while 2.5 is an exact
    // tie and goes to the even 2. A usable pattern has exactly one fixed-point field; none, two,
    // or another field type yields no text.
    for (const auto& c :
         {Case{"{:.2f}", 0.005, "0.01"}, Case{"{:.0f}dB", -20.0, "-20dB"},
          Case{"1:{:.0f}", 4.0, "1:4"}, Case{"{:.3f}s", 0.01, "0.010s"},
          Case{"{:.1f}s", 1.0, "1.0s"}, Case{"{:.2f} Hz", 12.345678, "12.35 Hz"},
          Case{"{:.0f}", 2.5, "2"}, Case{"{}", 1.0, std::nullopt}, Case{"{:d}", 1.0, std::nullopt},
          Case{"{:.2f}{:.2f}", 1.0, std::nullopt}, Case{"plain", 1.0, std::nullopt}}) {
        EXPECT_EQ(format_readout(c.pattern, c.value), c.text) << c.pattern;
    }
}

TEST_F(ControlTest, KnobGeometryFollowsItsSize) {
    struct Case {
        int size, centre, radius;
    };
    Parameter p("p", ParamKind::real, 0.5);
    // The radius is half the size less 5, so size 40 gives 20 − 5 = 15, and the widget is 28
    // pixels taller than the dial.
    for (const auto& c : {Case{40, 20, 15}, Case{32, 16, 11}, Case{30, 15, 10}, Case{60, 30, 25}}) {
        auto k = knob(p, 0.0, 1.0, c.size);
        EXPECT_EQ(k->center_x, c.centre);
        EXPECT_EQ(k->center_y, c.centre);
        EXPECT_EQ(k->radius, c.radius);
        EXPECT_EQ(k->QWidget::height(), c.size + 28);
        EXPECT_GE(k->QWidget::width(), c.size);
        // Pointer length is radius − 5: straight up at the middle of the range.
        EXPECT_NEAR(k->pointer_end().y(), c.centre - (c.radius - 5), 1e-9);
    }
}

TEST_F(ControlTest, KnobPointerSweepsClockwiseThroughTheTopAndStopsAtTheEnds) {
    struct Case {
        double value, x, y;
    };
    Parameter p("p", ParamKind::real, 0.0);
    // The sweep runs from 225° at the minimum through 90° to −45° at the maximum. At size 40 the
    // pointer is 10 long, so the minimum lies at x = 20 + 10 cos 225° = 12.929 and y = 20 − 10 sin
    // 225° = 27.071, with y growing downward.
    auto k = knob(p, 0.0, 1.0);
    // The readout shows the unclamped value while the pointer sits at its end stop.
    for (const auto& c :
         {Case{0.0, 12.929, 27.071}, Case{0.5, 20.0, 10.0}, Case{1.0, 27.071, 27.071},
          Case{3.0, 27.071, 27.071}, Case{-1.0, 12.929, 27.071}}) {
        p.set(c.value);
        EXPECT_NEAR(k->pointer_end().x(), c.x, 1e-3) << c.value;
        EXPECT_NEAR(k->pointer_end().y(), c.y, 1e-3) << c.value;
    }
    EXPECT_EQ(k->readout_text(), "-1.00");

    // Wrap mode turns once round from 12 o'clock; a zero-width range points at the start.
    Win95Knob wrap(nullptr, 40, 40, 0.0, 1.0, &p, {}, "", nullptr, "{:.2f}", true);
    // The angle is 90° − 360° × value after the value is folded into the range: 0.25 gives 0°,
    // 1.25 folds to 0.25, and −0.25 folds to 0.75, giving −180°.
    EXPECT_DOUBLE_EQ(wrap.value_to_angle(0.25), 0.0);
    EXPECT_DOUBLE_EQ(wrap.value_to_angle(1.25), 0.0);
    EXPECT_DOUBLE_EQ(wrap.value_to_angle(-0.25), -180.0);
    Win95Knob flat(nullptr, 40, 40, 2.0, 2.0, &p);
    EXPECT_DOUBLE_EQ(flat.value_to_angle(5.0), 225.0);
}

TEST_F(ControlTest, DraggingCoversTheRangeIn150PixelsAndClampsAtTheEnds) {
    Parameter p("p", ParamKind::real, 0.0);
    auto k = knob(p, 0.0, 1.0);
    // Three motions of 50 pixels add a third of the range each. The count of 3 shows that neither
    // the press nor the release calls the handler.
    drag(*k, 200, {150, 100, 50});
    EXPECT_NEAR(p.get_double(), 1.0, 1e-12);
    EXPECT_EQ(commands, 3);
    drag(*k, 50, {40, 30});  // beyond the end: still writes and calls at every motion
    EXPECT_DOUBLE_EQ(p.get_double(), 1.0);
    EXPECT_EQ(commands, 5);
    // Moving down lowers the value: 75 of 150 pixels take half the range off 1.0.
    drag(*k, 0, {75});
    EXPECT_NEAR(p.get_double(), 0.5, 1e-12);
    // Horizontal motion alone changes nothing.
    drag(*k, 75, {75});
    EXPECT_NEAR(p.get_double(), 0.5, 1e-12);

    // Wrap mode carries over the ends instead of stopping.
    Parameter w("w", ParamKind::real, 0.9);
    Win95Knob wrap(nullptr, 40, 40, 0.0, 1.0, &w, {}, "", nullptr, "{:.2f}", true);
    // 30 pixels up add 30/150 = 0.2, and 0.9 + 0.2 = 1.1 folds back to 0.1.
    drag(wrap, 100, {70});
    EXPECT_NEAR(w.get_double(), 0.1, 1e-12);
}

TEST_F(ControlTest, IntegerKnobMovesInWholeStepsTruncatedTowardZero) {
    struct Case {
        long long start;
        int dy;  // pixels upward
        long long expected;
    };
    // ±100 range: 4/3 per pixel.
    for (const auto& c :
         {Case{5, 1, 6}, Case{5, -1, 3}, Case{0, -1, -1}, Case{-5, 1, -3}, Case{99, 2, 100}}) {
        // One pixel up from −5 gives −3.67, stored as −3 where rounding down would give −4. From
        // 99, two pixels give 101.67, which is held at 100.
        Parameter fine("osc1_fine", ParamKind::integer, c.start);
        auto k = knob(fine, -100.0, 100.0);
        drag(*k, 50, {50 - c.dy});
        EXPECT_EQ(fine.get_int(), c.expected) << c.start << " " << c.dy;
    }
}

TEST_F(ControlTest, OverrideRedrawsOnlyOnChangeAndNeverWrites) {
    Parameter p("p", ParamKind::real, 0.2);
    auto k = knob(p, 0.0, 1.0);
    const int before = k->draw_count();
    // Clearing an override that was not set counts as no change, so nothing is redrawn.
    k->set_visual_override(std::nullopt);
    EXPECT_EQ(k->draw_count(), before);
    k->set_visual_override(0.5);
    k->set_visual_override(0.5);
    EXPECT_EQ(k->draw_count(), before + 1);
    EXPECT_EQ(k->readout_text(), "0.50");
    EXPECT_DOUBLE_EQ(p.get_double(), 0.2);
    // A drag starts from the parameter, not from the override.
    drag(*k, 100, {85});
    // 15 pixels up add 0.1 to the parameter's 0.2; starting from the override would have given
    // 0.6. The readout keeps showing the override until it is cleared.
    EXPECT_NEAR(p.get_double(), 0.3, 1e-12);
    EXPECT_EQ(k->readout_text(), "0.50");
    k->set_visual_override(std::nullopt);
    EXPECT_EQ(k->readout_text(), "0.30");
}

TEST_F(ControlTest, KnobsWithoutParameterOrReadout) {
    // Without a parameter the knob has nothing to write to, so a drag must neither crash nor move
    // the readout off the minimum.
    Win95Knob bare(nullptr, 40, 40, 0.25, 1.0);
    EXPECT_EQ(bare.readout_text(), "0.25");  // shows min_val
    drag(bare, 100, {50});
    EXPECT_EQ(bare.readout_text(), "0.25");
    Parameter p("p", ParamKind::real, 0.5);
    EXPECT_EQ(knob(p, 0, 1, 40, "")->readout_text(), std::nullopt);
    EXPECT_EQ(knob(p, 0, 1, 40, "{:x}")->readout_text(), std::nullopt);
    // A display parameter takes over the readout.
    Parameter shown("freq", ParamKind::real, 440.0);
    Win95Knob log(nullptr, 60, 60, 0.0, 1.0, &p, {}, "Freq", &shown, "{:.0f}");
    EXPECT_EQ(log.readout_text(), "440");
}

TEST_F(ControlTest, SliderClickIsAbsolute) {
    struct Case {
        int y;
        double expected;
    };
    Parameter p("p", ParamKind::real, 0.5);
    Win95VerticalSlider s(
        nullptr, 24, 100, 0.01, 2.0, &p, [this] { ++commands; }, "A", "{:.2f}s");
    // The track spans y = 6 to 94, top being the maximum. A click at 50 is (94 − 50)/88 = 0.5 of
    // the way up, so 0.01 + 0.5 × 1.99 = 1.005; clicks beyond either end are held at that end.
    EXPECT_EQ(s.track_y_end, 94);
    EXPECT_EQ(s.track_h, 88);
    for (const auto& c :
         {Case{50, 1.005}, Case{2, 2.0}, Case{6, 2.0}, Case{94, 0.01}, Case{120, 0.01}}) {
        QTest::mouseClick(&s, Qt::LeftButton, {}, QPoint(s.QWidget::width() / 2, c.y));
        EXPECT_NEAR(p.get_double(), c.expected, 1e-12) << c.y;
    }
    EXPECT_EQ(commands, 5);
    drag(s, 94, {50, 6});
    EXPECT_NEAR(p.get_double(), 2.0, 1e-12);
    EXPECT_EQ(s.readout_text(), "2.00s");
    EXPECT_DOUBLE_EQ(s.val_to_y(1.005), 50.0);
    EXPECT_DOUBLE_EQ(s.val_to_y(5.0), 6.0);
    // A zero-width range would divide by zero in the value-to-position mapping; the handle goes to
    // the bottom of the track instead.
    Win95VerticalSlider flat(nullptr, 24, 100, 1.0, 1.0, &p);
    EXPECT_DOUBLE_EQ(flat.val_to_y(1.0), 94.0);
    Win95VerticalSlider bare(nullptr);
    QTest::mouseClick(&bare, Qt::LeftButton, {}, QPoint(12, 10));
    EXPECT_EQ(bare.readout_text(), "0.00");
}

TEST_F(ControlTest, WheelStepsAHundredthOrOneWholeStepAndDoubleClickRestoresTheDefault) {
    Parameter p("p", ParamKind::real, 0.5);
    auto k = knob(p, 0.0, 2.0);
    k->default_value = 1.0;
    // A hundredth of the range 0 to 2 is 0.02 per notch, so one notch up gives 0.52 and two down
    // give 0.48.
    wheel(*k, 120);
    EXPECT_NEAR(p.get_double(), 0.52, 1e-12);
    wheel(*k, -240);
    EXPECT_NEAR(p.get_double(), 0.48, 1e-12);
    wheel(*k, 60);  // half a notch waits for the other half
    EXPECT_NEAR(p.get_double(), 0.48, 1e-12);
    wheel(*k, 60);
    EXPECT_NEAR(p.get_double(), 0.50, 1e-12);
    // Two whole turns and the completed pair of halves make three calls; the first half notch
    // alone makes none.
    EXPECT_EQ(commands, 3);
    QTest::mouseDClick(k.get(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_DOUBLE_EQ(p.get_double(), 1.0);
    EXPECT_EQ(commands, 4);

    // A knob on whole cents turns one cent per notch, not a hundredth of its range (two).
    Parameter fine("fine", ParamKind::integer, 98LL);
    auto f = knob(fine, -100.0, 100.0);
    wheel(*f, 120);
    EXPECT_EQ(fine.get_int(), 99);
    wheel(*f, -240);
    EXPECT_EQ(fine.get_int(), 97);
    // Four notches from 97 would reach 101, so the value stops at 100.
    wheel(*f, 480);  // stops at the end of the range
    EXPECT_EQ(fine.get_int(), 100);

    Parameter level("level", ParamKind::real, 0.9);
    Win95VerticalSlider s(nullptr, 24, 100, 0.0, 1.0, &level, [this] { ++commands; });
    s.default_value = 0.7;
    wheel(s, -120);
    EXPECT_NEAR(level.get_double(), 0.89, 1e-12);
    // The default must win over the absolute click position, since y = 20 alone would set (94 −
    // 20)/88 ≈ 0.84.
    QTest::mouseDClick(&s, Qt::LeftButton, {}, QPoint(12, 20));
    EXPECT_DOUBLE_EQ(level.get_double(), 0.7);
}

}  // namespace
}  // namespace zarvo

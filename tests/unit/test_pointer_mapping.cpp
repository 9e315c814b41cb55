// Pointer presses onto the surface: the client mapping through the page's
// canvas record, the browser's order of steps with a fake record, and the
// native rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "pointer_mapping.hpp"

namespace {

using shared::Point;
using shared::Size;
using tellavo::CanvasMetrics;
using tellavo::PointerEvent;

constexpr Size SCREEN{1440, 900};

// The canvas shown at half size, 100 from the left and 50 from the top.
CanvasMetrics canvas_only() { return {.left = 100, .top = 50, .width = 720, .height = 450}; }

PointerEvent mouse(int x, int y) { return {.pixel = Point{x, y}}; }
PointerEvent finger(double x, double y) { return {.finger_x = x, .finger_y = y}; }

TEST(ClientMapping, PinsToTheCanvasAndScalesToTheSurface) {
  struct Case {
    double client_x, client_y;
    Point expected;
  };
  const std::vector<Case> cases{
      {460, 275, {720, 450}},
      {280, 140, {360, 180}},
      {50, 20, {0, 0}},          // left of and above the canvas
      {900, 600, {1440, 900}},   // right of and below: the far edges map to W and H
      {100.9, 50.4, {1, 0}},     // 1.8 and 0.8: fractions are truncated
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tellavo::map_client_to_screen(canvas_only(), SCREEN, c.client_x, c.client_y), c.expected)
        << c.client_x << ", " << c.client_y;
    // A finger in the browser build is placed where the page last saw the pointer.
    CanvasMetrics with_pointer = canvas_only();
    with_pointer.clientX = c.client_x;
    with_pointer.clientY = c.client_y;
    EXPECT_EQ(tellavo::touch_pos_with_metrics(finger(0.9, 0.1), SCREEN, true, with_pointer), c.expected)
        << c.client_x << ", " << c.client_y;
  }
}

// Whatever numbers the page records or the browser hands over (NaN, either
// infinity, huge, negative, a canvas of no or negative size), a press placed
// through the record lands on the surface or nowhere: never at a coordinate
// that a later step could turn into an index outside it.
TEST(ClientMapping, OddNumbersStillLandOnTheSurface) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> odd{nan, inf, -inf, 1e300, -1e300, -460, 0, 1e-300, 2147483648.0};
  auto on_surface = [](const std::optional<Point>& point) {
    return !point || (point->x >= 0 && point->x <= SCREEN.w && point->y >= 0 && point->y <= SCREEN.h);
  };
  for (double value : odd) {
    EXPECT_TRUE(on_surface(tellavo::map_client_to_screen(canvas_only(), SCREEN, value, value))) << value;
    EXPECT_TRUE(on_surface(tellavo::map_client_to_screen(canvas_only(), SCREEN, value, 275))) << value;
    for (auto field : {&CanvasMetrics::left, &CanvasMetrics::top, &CanvasMetrics::width, &CanvasMetrics::height}) {
      CanvasMetrics m = canvas_only();
      m.*field = value;
      EXPECT_TRUE(on_surface(tellavo::map_client_to_screen(m, SCREEN, 460, 275))) << value;
      m.clientX = value;
      m.clientY = value;
      m.viewportWidth = value;
      m.viewportHeight = value;
      EXPECT_TRUE(on_surface(tellavo::touch_pos_with_metrics(finger(value, value), SCREEN, true, m))) << value;
    }
    EXPECT_TRUE(on_surface(tellavo::touch_pos_with_metrics(finger(value, 0.5), SCREEN, false, std::nullopt))) << value;
  }
}

TEST(ClientMapping, YieldsNothingWithoutAUsableCanvas) {
  struct Case {
    const char* name;
    std::optional<CanvasMetrics> metrics;
  };
  auto without = [](auto field) {
    CanvasMetrics m = canvas_only();
    m.*field = std::nullopt;
    return m;
  };
  auto zero = [](auto field) {
    CanvasMetrics m = canvas_only();
    m.*field = 0.0;
    return m;
  };
  const std::vector<Case> cases{
      {"no record", std::nullopt},
      {"width missing", without(&CanvasMetrics::width)},
      {"height missing", without(&CanvasMetrics::height)},
      {"left missing", without(&CanvasMetrics::left)},
      {"top missing", without(&CanvasMetrics::top)},
      {"width zero", zero(&CanvasMetrics::width)},
      {"height zero", zero(&CanvasMetrics::height)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tellavo::map_client_to_screen(c.metrics, SCREEN, 460, 275), std::nullopt) << c.name;
  }
  // left and top of zero are a canvas at the page's corner, not missing values.
  EXPECT_EQ(tellavo::map_client_to_screen(CanvasMetrics{.left = 0, .top = 0, .width = 720, .height = 450}, SCREEN,
                                          360, 225),
            (Point{720, 450}));
}

TEST(TouchPos, MousePositionIsTakenUnchangedInBothBuilds) {
  CanvasMetrics busy = canvas_only();
  busy.clientX = 460;
  busy.clientY = 275;
  busy.viewportWidth = 960;
  busy.viewportHeight = 600;
  for (bool web : {false, true}) {
    for (const auto& metrics : {std::optional<CanvasMetrics>{}, std::optional<CanvasMetrics>{busy}}) {
      EXPECT_EQ(tellavo::touch_pos_with_metrics(mouse(300, 200), SCREEN, web, metrics), (Point{300, 200}));
      // Not clamped either: a position off the surface stays so.
      EXPECT_EQ(tellavo::touch_pos_with_metrics(mouse(-5, 2000), SCREEN, web, metrics), (Point{-5, 2000}));
    }
  }
}

TEST(TouchPos, NativeFingerFractionsAreClampedAndScaled) {
  struct Case {
    double x, y;
    Point expected;
  };
  const std::vector<Case> cases{
      {0.25, 0.5, {360, 450}},
      {1.3, 0.5, {1440, 450}},
      {-0.1, 0.5, {0, 450}},
      {0.5, -2.0, {720, 0}},
      {0.9999, 0.0011, {1439, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tellavo::touch_pos_with_metrics(finger(c.x, c.y), SCREEN, false, std::nullopt), c.expected);
    // A record makes no difference natively.
    CanvasMetrics busy = canvas_only();
    busy.clientX = 460;
    busy.clientY = 275;
    EXPECT_EQ(tellavo::touch_pos_with_metrics(finger(c.x, c.y), SCREEN, false, busy), c.expected);
    EXPECT_EQ(tellavo::get_touch_pos(finger(c.x, c.y), SCREEN), c.expected);
  }
}

TEST(TouchPos, BrowserStepsFallThroughInOrder) {
  auto record = [](auto edit) {
    CanvasMetrics m = canvas_only();
    edit(m);
    return std::optional<CanvasMetrics>(m);
  };
  struct Case {
    const char* name;
    std::optional<CanvasMetrics> metrics;
    PointerEvent event;
    std::optional<Point> expected;
  };
  const std::vector<Case> cases{
      {"recorded pointer wins over the finger's fractions",
       record([](CanvasMetrics& m) { m.clientX = 280; m.clientY = 140; }), finger(0.9, 0.9), Point{360, 180}},
      {"zero counts as a recorded position",
       record([](CanvasMetrics& m) { m.clientX = 0; m.clientY = 0; }), finger(0.9, 0.9), Point{0, 0}},
      {"viewport fractions when no pointer was recorded",
       record([](CanvasMetrics& m) { m.viewportWidth = 960; m.viewportHeight = 600; }), finger(0.5, 0.5),
       Point{760, 500}},
      {"only clientX recorded: on to the viewport",
       record([](CanvasMetrics& m) { m.clientX = 280; m.viewportWidth = 960; m.viewportHeight = 600; }),
       finger(0.5, 0.5), Point{760, 500}},
      {"canvas width 0: both sub-steps fail, the fractions are scaled",
       record([](CanvasMetrics& m) {
         m.width = 0; m.clientX = 280; m.clientY = 140; m.viewportWidth = 960; m.viewportHeight = 600;
       }),
       finger(0.25, 0.5), Point{360, 450}},
      {"viewport width 0 skips the viewport step",
       record([](CanvasMetrics& m) { m.viewportWidth = 0; m.viewportHeight = 600; }), finger(0.25, 0.5),
       Point{360, 450}},
      {"viewport height missing skips the viewport step",
       record([](CanvasMetrics& m) { m.viewportWidth = 960; }), finger(0.25, 0.5), Point{360, 450}},
      {"no record: the fractions are scaled", std::nullopt, finger(0.25, 0.5), Point{360, 450}},
      {"neither a position nor fractions", record([](CanvasMetrics& m) { m.clientX = 280; m.clientY = 140; }),
       PointerEvent{}, Point{360, 180}},
      {"no position, no fractions, no pointer", canvas_only(), PointerEvent{}, std::nullopt},
      {"a finger with one coordinate only", std::nullopt, PointerEvent{.finger_x = 0.5}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tellavo::touch_pos_with_metrics(c.event, SCREEN, true, c.metrics), c.expected) << c.name;
  }
}

TEST(TouchPos, AnEventWithoutPositionOrFractionsYieldsNothingNatively) {
  EXPECT_EQ(tellavo::touch_pos_with_metrics(PointerEvent{}, SCREEN, false, std::nullopt), std::nullopt);
  EXPECT_EQ(tellavo::get_touch_pos(PointerEvent{}, SCREEN), std::nullopt);
  EXPECT_EQ(tellavo::get_touch_pos(mouse(300, 200), SCREEN), (Point{300, 200}));
}

TEST(CanvasMetricsRecord, IsAbsentNativelyAndNaNFieldsCountAsMissing) {
  EXPECT_EQ(tellavo::_get_web_canvas_metrics(), std::nullopt);
  EXPECT_EQ(tellavo::_map_web_client_to_screen(SCREEN, 460, 275), std::nullopt);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const CanvasMetrics m = tellavo::metrics_from_fields({100, nan, 720, 0, nan, 275, 960, nan});
  EXPECT_EQ(m.left, 100);
  EXPECT_EQ(m.top, std::nullopt);
  EXPECT_EQ(m.width, 720);
  EXPECT_EQ(m.height, 0);  // zero is a value; the mapping rejects it, not the reader
  EXPECT_EQ(m.clientX, std::nullopt);
  EXPECT_EQ(m.clientY, 275);
  EXPECT_EQ(m.viewportWidth, 960);
  EXPECT_EQ(m.viewportHeight, std::nullopt);
}

TEST(Clamp, BoundsBothWays) {
  EXPECT_EQ(tellavo::_clamp(0.5, 0.0, 1.0), 0.5);
  EXPECT_EQ(tellavo::_clamp(-3.0, 0.0, 1.0), 0.0);
  EXPECT_EQ(tellavo::_clamp(7.0, 0.0, 1.0), 1.0);
}

}  // namespace

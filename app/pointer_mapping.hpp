// Where a pointer press lands on the logical screen: mouse positions as they
// come, finger fractions scaled to the screen, and in the browser build through
// the page's record of where its canvas lies. Plain arithmetic, no SDL; only
// _get_web_canvas_metrics reads the page, and only the input edge calls it.
#pragma once

#include <array>
#include <optional>

#include "geometry.hpp"

namespace tellavo {

// The page's record of where its canvas lies; any field may be missing.
struct CanvasMetrics {
  std::optional<double> left, top, width, height;
  std::optional<double> clientX, clientY;
  std::optional<double> viewportWidth, viewportHeight;
};

// A press: a mouse press carries a pixel position, a finger fractions of the window.
struct PointerEvent {
  std::optional<shared::Point> pixel;
  std::optional<double> finger_x, finger_y;
};

double _clamp(double value, double minimum, double maximum);

std::optional<shared::Point> map_client_to_screen(const std::optional<CanvasMetrics>& metrics,
                                                  shared::Size screen, double client_x, double client_y);

// Reads the metrics record afresh and maps through it.
std::optional<shared::Point> _map_web_client_to_screen(shared::Size screen, double client_x, double client_y);

// The whole rule, with the metrics record given; `web` selects the browser steps.
std::optional<shared::Point> touch_pos_with_metrics(const PointerEvent& event, shared::Size screen, bool web,
                                                    const std::optional<CanvasMetrics>& metrics);

// The record from its eight fields in the order above, NaN meaning missing
// (the form in which the browser build reads them from the page).
CanvasMetrics metrics_from_fields(const std::array<double, 8>& fields);

// Browser build: the page's __mirelCanvasMetrics, read afresh; absent natively.
std::optional<CanvasMetrics> _get_web_canvas_metrics();

std::optional<shared::Point> get_touch_pos(const PointerEvent& event, shared::Size screen);

}  // namespace tellavo

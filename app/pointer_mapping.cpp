// Pointer presses onto the logical screen, and the browser build's read of the
// page's canvas metrics.
#include "pointer_mapping.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform_utils.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

namespace tellavo {

using shared::Point;
using shared::Size;

namespace {

Point scale_fractions(double fx, double fy, Size screen) {
  return {static_cast<int>(_clamp(fx, 0.0, 1.0) * screen.w), static_cast<int>(_clamp(fy, 0.0, 1.0) * screen.h)};
}

bool present_and_nonzero(const std::optional<double>& v) { return v && *v != 0.0; }

// The rule of get_touch_pos. `map_client` maps a client position onto the
// surface; the live version reads the page's record afresh for it.
template <typename MapClient>
std::optional<Point> touch_pos_rule(const PointerEvent& event, Size screen, bool web,
                                    const std::optional<CanvasMetrics>& metrics, MapClient map_client) {
  if (event.pixel) return event.pixel;
  const bool has_fractions = event.finger_x && event.finger_y;
  if (web && metrics) {
    if (metrics->clientX && metrics->clientY) {
      if (auto mapped = map_client(*metrics->clientX, *metrics->clientY)) return mapped;
    }
    if (has_fractions && present_and_nonzero(metrics->viewportWidth) && present_and_nonzero(metrics->viewportHeight)) {
      if (auto mapped = map_client(*event.finger_x * *metrics->viewportWidth, *event.finger_y * *metrics->viewportHeight))
        return mapped;
    }
  }
  if (has_fractions) return scale_fractions(*event.finger_x, *event.finger_y, screen);
  return std::nullopt;
}

#ifdef __EMSCRIPTEN__
// Writes the record's eight fields into out[0..7] in CanvasMetrics' order,
// NaN for each that is missing or not a number. Returns 0 when the window or
// the record can't be reached; nothing the page does escapes as an exception.
EM_JS(int, tellavo_read_canvas_metrics, (double* out), {
  var names = ["left", "top", "width", "height", "clientX", "clientY", "viewportWidth", "viewportHeight"];
  var record;
  try {
    if (typeof window === "undefined" || window === null) return 0;
    record = window["__mirelCanvasMetrics"];
  } catch (e) {
    return 0;
  }
  if (record === undefined || record === null) return 0;
  for (var i = 0; i < names.length; i++) {
    var value = NaN;
    try {
      var raw = record[names[i]];
      if (typeof raw === "number") value = raw;
    } catch (e) {
    }
    HEAPF64[(out >> 3) + i] = value;
  }
  return 1;
});
#endif

}  // namespace

CanvasMetrics metrics_from_fields(const std::array<double, 8>& fields) {
  auto field = [&](int i) -> std::optional<double> {
    if (std::isnan(fields[i])) return std::nullopt;
    return fields[i];
  };
  return {
      .left = field(0),
      .top = field(1),
      .width = field(2),
      .height = field(3),
      .clientX = field(4),
      .clientY = field(5),
      .viewportWidth = field(6),
      .viewportHeight = field(7),
  };
}

double _clamp(double value, double minimum, double maximum) { return std::max(minimum, std::min(maximum, value)); }

std::optional<Point> map_client_to_screen(const std::optional<CanvasMetrics>& metrics, Size screen, double client_x,
                                          double client_y) {
  if (!metrics) return std::nullopt;
  const CanvasMetrics& m = *metrics;
  if (!present_and_nonzero(m.width) || !present_and_nonzero(m.height) || !m.left || !m.top) return std::nullopt;
  const double rel_x = _clamp((client_x - *m.left) / *m.width, 0.0, 1.0);
  const double rel_y = _clamp((client_y - *m.top) / *m.height, 0.0, 1.0);
  return Point{static_cast<int>(rel_x * screen.w), static_cast<int>(rel_y * screen.h)};
}

std::optional<Point> _map_web_client_to_screen(Size screen, double client_x, double client_y) {
  return map_client_to_screen(_get_web_canvas_metrics(), screen, client_x, client_y);
}

std::optional<Point> touch_pos_with_metrics(const PointerEvent& event, Size screen, bool web,
                                            const std::optional<CanvasMetrics>& metrics) {
  return touch_pos_rule(event, screen, web, metrics, [&](double cx, double cy) {
    return map_client_to_screen(metrics, screen, cx, cy);
  });
}

std::optional<CanvasMetrics> _get_web_canvas_metrics() {
#ifdef __EMSCRIPTEN__
  std::array<double, 8> fields{};
  if (!tellavo_read_canvas_metrics(fields.data())) return std::nullopt;
  return metrics_from_fields(fields);
#else
  return std::nullopt;
#endif
}

std::optional<Point> get_touch_pos(const PointerEvent& event, Size screen) {
  if (event.pixel) return event.pixel;  // the record is not even read for a mouse press
  return touch_pos_rule(event, screen, IS_WEB_PLATFORM, _get_web_canvas_metrics(),
                        [&](double cx, double cy) { return _map_web_client_to_screen(screen, cx, cy); });
}

}  // namespace tellavo

// Focus moves among rectangles by their centres, and where the focus ring goes.
#include "keyboard_nav.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace shared {

namespace {

constexpr int MIN_RING_RADIUS = 8;

// Lower is better, compared part by part. The squared distance orders like
// the distance itself and keeps the comparison in integers.
using Score = std::tuple<int, int, long long, int>;

std::optional<Score> candidate_score(ArrowKey key, Point from, Point to, int index) {
  const int dx = to.x - from.x;
  const int dy = to.y - from.y;
  const long long distance2 = 1LL * dx * dx + 1LL * dy * dy;
  switch (key) {
    case ArrowKey::Left: return dx < 0 ? std::optional<Score>({-dx, std::abs(dy), distance2, index}) : std::nullopt;
    case ArrowKey::Right: return dx > 0 ? std::optional<Score>({dx, std::abs(dy), distance2, index}) : std::nullopt;
    case ArrowKey::Up: return dy < 0 ? std::optional<Score>({-dy, std::abs(dx), distance2, index}) : std::nullopt;
    case ArrowKey::Down: return dy > 0 ? std::optional<Score>({dy, std::abs(dx), distance2, index}) : std::nullopt;
  }
  return std::nullopt;
}

// Nothing lies that way: the rectangle on the extreme column (or row) in the
// key's direction that is nearest across it, the current one included.
int extreme_index(const std::vector<Rect>& rects, Point from, ArrowKey key) {
  const bool horizontal = key == ArrowKey::Left || key == ArrowKey::Right;
  const bool towards_min = key == ArrowKey::Left || key == ArrowKey::Up;
  auto along = [&](const Rect& r) { return horizontal ? r.centerx() : r.centery(); };
  auto across = [&](const Rect& r) { return std::abs(horizontal ? r.centery() - from.y : r.centerx() - from.x); };

  int extreme = along(rects[0]);
  for (const Rect& r : rects) extreme = towards_min ? std::min(extreme, along(r)) : std::max(extreme, along(r));

  int best = -1;
  for (int i = 0; i < static_cast<int>(rects.size()); ++i) {
    if (along(rects[i]) != extreme) continue;
    if (best < 0 || across(rects[i]) < across(rects[best])) best = i;
  }
  return best;
}

}  // namespace

int move_rect_focus(const std::vector<Rect>& rects, std::optional<int> current_index, ArrowKey key) {
  if (rects.empty()) return 0;
  const int count = static_cast<int>(rects.size());
  const int current = (current_index && *current_index >= 0 && *current_index < count) ? *current_index : 0;
  const Point from = rects[current].center();

  std::optional<Score> best;
  for (int i = 0; i < count; ++i) {
    if (i == current) continue;
    const std::optional<Score> score = candidate_score(key, from, rects[i].center(), i);
    if (score && (!best || *score < *best)) best = score;
  }
  if (best) return std::get<3>(*best);
  return extreme_index(rects, from, key);
}

FocusRing focus_ring_for(Rect rect, int padding, int radius) {
  const Rect ring = rect.inflate(2 * padding, 2 * padding);
  const int r = std::max(MIN_RING_RADIUS, std::min({radius, ring.w / 2, ring.h / 2}));
  return {.rect = ring, .radius = r};
}

}  // namespace shared

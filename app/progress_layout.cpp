// The progress view's layout arithmetic.
#include "progress_layout.hpp"

#include <algorithm>

namespace tellavo {

namespace {

constexpr int MARGIN_X = 40;
constexpr int TOP = 20;
constexpr int GAP = 16;
constexpr int CARD_PADDING = 12;
constexpr int BOTTOM_MARGIN = 12;

}  // namespace

ProgressLayout progress_layout(shared::Size screen, int large, int medium, int small, int slots) {
  const int W = screen.w, H = screen.h, S = small;
  ProgressLayout p;
  p.margin_x = MARGIN_X;
  p.card_padding = CARD_PADDING;
  p.line_step = S;

  const int button_h = medium + 16;
  const int header_h = std::max(large, button_h);
  const int back_w = 4 * medium;
  p.back_button = {W - MARGIN_X - back_w, TOP + (header_h - button_h) / 2, back_w, button_h};
  p.title_center_y = TOP + header_h / 2;

  // From the bottom: the note's two lines, the error card's three, the two
  // session cards' two each.
  const int inner_w = W - 2 * MARGIN_X;
  p.note_top = H - BOTTOM_MARGIN - 2 * S;
  const int errors_h = 3 * S + 2 * CARD_PADDING;
  p.errors = {MARGIN_X, p.note_top - GAP - errors_h, inner_w, errors_h};
  const int cards_h = 2 * S + 2 * CARD_PADDING;
  const int half = (inner_w - GAP) / 2;
  p.today = {MARGIN_X, p.errors.y - GAP - cards_h, half, cards_h};
  p.best = {MARGIN_X + half + GAP, p.today.y, inner_w - half - GAP, cards_h};

  const int chart_top = TOP + header_h + GAP;
  const int chart_h = p.today.y - GAP - chart_top;
  const int chosen_w = inner_w / 3;
  p.chart_panel = {MARGIN_X, chart_top, inner_w - GAP - chosen_w, chart_h};
  p.chosen = {p.chart_panel.right() + GAP, chart_top, chosen_w, chart_h};

  // The axis labels take a column each side; the top tick's label is centred
  // on the plot's top edge, so the plot starts half a line below the legend.
  p.legend_top = chart_top + CARD_PADDING;
  const int axis_w = 2 * S;
  p.slot_width = std::max(1, (p.chart_panel.w - 2 * axis_w) / std::max(1, slots));
  p.date_top = p.chart_panel.bottom() - CARD_PADDING - S;
  const int plot_top = p.legend_top + S + S / 2;
  p.plot = {p.chart_panel.x + axis_w, plot_top, p.slot_width * slots, std::max(1, p.date_top - 4 - plot_top)};

  const int start_w = std::max(6 * medium, 400);
  p.empty_message_y = H * 2 / 5;
  p.start_button = {W / 2 - start_w / 2, H * 11 / 20, start_w, medium + 24};
  p.start_hint_y = p.start_button.bottom() + GAP + S / 2;
  return p;
}

std::optional<int> progress_slot_at(const ProgressLayout& layout, shared::Point point, int slots) {
  const shared::Rect column{layout.plot.x, layout.plot.y, layout.slot_width * slots,
                            layout.date_top + layout.line_step - layout.plot.y};
  if (!column.collidepoint(point)) return std::nullopt;
  return (point.x - layout.plot.x) / layout.slot_width;
}

}  // namespace tellavo

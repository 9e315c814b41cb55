// Where the canvas's progress view puts its parts: pure arithmetic from the
// screen size and the renderer's three line sizes, laid from the bottom up so
// the chart takes whatever height the texts leave it.
#pragma once

#include <optional>

#include "geometry.hpp"

namespace tellavo {

struct ProgressLayout {
  shared::Rect back_button;
  int title_center_y = 0;
  int margin_x = 0;
  shared::Rect chart_panel;
  int legend_top = 0;
  shared::Rect plot;       // the bars' area: score 0 at its bottom, the top score at its top
  int date_top = 0;        // the date labels' tops
  int slot_width = 0;      // the plot holds `slots` of these, from its left edge
  shared::Rect chosen;     // the chosen session's card, beside the chart
  shared::Rect today;
  shared::Rect best;
  shared::Rect errors;
  int note_top = 0;        // the span note, up to two lines
  int card_padding = 0;
  int line_step = 0;       // between lines inside a card (the small line size)
  // With no record yet: the message's centre and the start button.
  int empty_message_y = 0;
  shared::Rect start_button;
  int start_hint_y = 0;
};

// `large`, `medium` and `small` are the renderer's line sizes.
ProgressLayout progress_layout(shared::Size screen, int large, int medium, int small, int slots);

// The chart slot under `point`, if any: the whole column above a date counts.
std::optional<int> progress_slot_at(const ProgressLayout& layout, shared::Point point, int slots);

}  // namespace tellavo

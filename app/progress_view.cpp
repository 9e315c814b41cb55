// Drawing the progress view and answering its input.
#include "progress_view.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "constants.hpp"
#include "senior_helpers.hpp"

namespace tellavo {

namespace {

using shared::Anchor;
using shared::Rect;

constexpr int PANEL_RADIUS = 20;
constexpr int PANEL_BORDER = 2;
constexpr int TICK_GAP = 12;
constexpr int BAR_RADIUS = 3;
constexpr std::string_view SEPARATOR = " · ";  // U+00B7, as in the menu's research line

// A text whose vertical centre is `center_y`.
Rect text_at(shared::Canvas& screen, shared::Font& font, const std::string& text, shared::Color color, int x,
             int center_y, Anchor anchor = Anchor::TopLeft) {
  return screen.draw_text(font, text, color, {x, center_y - font.height() / 2}, anchor);
}

void panel(shared::Canvas& screen, Rect rect, shared::Color fill) {
  shared::draw_panel(screen, rect, fill, COLORS.PANEL_BORDER, PANEL_RADIUS, PANEL_BORDER);
}

void dot(shared::Canvas& screen, shared::Point center, int size) {
  const Rect outer{center.x - size / 2 - 2, center.y - size / 2 - 2, size + 4, size + 4};
  screen.fill_rounded_rect(outer, COLORS.WHITE, outer.w / 2);
  screen.fill_rounded_rect(outer.inflate(-4, -4), COLORS.BLACK, size / 2);
}

}  // namespace

ProgressView::ProgressView(progress::Summary summary, bool read_failed, ProgressLayout layout)
    : _summary(std::move(summary)), _read_failed(read_failed), _layout(layout) {
  if (!_summary.recent.empty()) _chosen = static_cast<int>(_summary.recent.size()) - 1;
}

void ProgressView::choose(int index) {
  if (_summary.recent.empty()) return;
  _chosen = std::clamp(index, 0, static_cast<int>(_summary.recent.size()) - 1);
}

ProgressView::Outcome ProgressView::key(Key key) {
  switch (key) {
    case Key::Escape: return Outcome::Back;
    case Key::Left:
      if (_chosen) choose(*_chosen - 1);
      return Outcome::Stay;
    case Key::Right:
      if (_chosen) choose(*_chosen + 1);
      return Outcome::Stay;
    case Key::Space:
    case Key::Return: return _summary.empty() ? Outcome::StartGame : Outcome::Stay;
    default: return Outcome::Stay;
  }
}

ProgressView::Outcome ProgressView::press(shared::Point point) {
  if (_layout.back_button.collidepoint(point)) return Outcome::Back;
  if (_summary.empty()) return _layout.start_button.collidepoint(point) ? Outcome::StartGame : Outcome::Stay;
  if (const auto slot = progress_slot_at(_layout, point, progress::CHART_SESSIONS);
      slot && *slot < static_cast<int>(_summary.recent.size()))
    choose(*slot);
  return Outcome::Stay;
}

void ProgressView::draw(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const {
  const ProgressLayout& p = _layout;
  text_at(screen, fonts.large, texts.get_text("progress_title"), COLORS.HEADER, p.margin_x, p.title_center_y);
  shared::draw_button(screen, p.back_button, texts.get_text("progress_back"), fonts.medium, COLORS.HEADER,
                      COLORS.HEADER, COLORS.WHITE);
  // Right-aligned before the back button, in the title's row: one line in
  // its middle, or two stacked there.
  std::vector<const std::string*> notes;
  for (const std::string* line : {&_centre_line, &_record_source}) {
    if (!line->empty()) notes.push_back(line);
  }
  const int step = fonts.small.line_size();
  int center_y = p.title_center_y - (static_cast<int>(notes.size()) - 1) * step / 2;
  for (const std::string* line : notes) {
    const int width = fonts.small.measure(*line).w;
    text_at(screen, fonts.small, *line, COLORS.DARK_GRAY, p.back_button.x - p.margin_x / 2 - width, center_y);
    center_y += step;
  }
  if (_summary.empty()) {
    draw_empty(screen, fonts, texts);
    return;
  }
  draw_chart(screen, fonts, texts);
  draw_chosen(screen, fonts, texts);
  draw_day_card(screen, fonts, texts, p.today, "progress_today", _summary.today);
  draw_day_card(screen, fonts, texts, p.best, "progress_best", _summary.best);
  draw_errors(screen, fonts, texts);
  const int note_w = screen.size().w - 2 * p.margin_x;
  shared::draw_wrapped_text(screen, texts.get_text("progress_span_note"), fonts.small, COLORS.DARK_GRAY,
                            {p.margin_x, p.note_top, note_w, 2 * p.line_step}, 0, shared::Align::Left);
}

void ProgressView::draw_empty(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const {
  const ProgressLayout& p = _layout;
  const int W = screen.size().w;
  const int M = fonts.medium.line_size();
  shared::draw_wrapped_text(screen, texts.get_text(_read_failed ? "progress_unreadable" : "progress_empty"),
                            fonts.medium, COLORS.BLACK, {p.margin_x, p.empty_message_y - M, W - 2 * p.margin_x, 2 * M},
                            0);
  shared::draw_button(screen, p.start_button, texts.get_text("progress_start"), fonts.medium, COLORS.HEADER,
                      COLORS.HEADER, COLORS.WHITE);
  text_at(screen, fonts.small, texts.get_text("progress_start_hint"), COLORS.DARK_GRAY, W / 2, p.start_hint_y,
          Anchor::MidTop);
}

void ProgressView::draw_chart(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const {
  const ProgressLayout& p = _layout;
  const Rect& plot = p.plot;
  panel(screen, p.chart_panel, COLORS.WHITE);

  // The legend: a bar's swatch, then a dot.
  const int S = p.line_step;
  const int legend_y = p.legend_top + S / 2;
  const int swatch = S / 2;
  screen.fill_rounded_rect({plot.x, legend_y - swatch / 2, swatch, swatch}, COLORS.HEADER, 0);
  const Rect score_label =
      text_at(screen, fonts.small, texts.get_text("score"), COLORS.BLACK, plot.x + swatch + TICK_GAP, legend_y);
  const int dot_x = score_label.right() + 3 * TICK_GAP + swatch / 2;
  dot(screen, {dot_x, legend_y}, swatch - 4);
  text_at(screen, fonts.small, texts.get_text("progress_levels"), COLORS.BLACK, dot_x + swatch / 2 + TICK_GAP,
          legend_y);

  // Lines at none, half and the top, read as score on the left and levels on the right.
  const progress::ChartAxes axes = progress::chart_axes(_summary.recent);
  for (int step = 0; step <= 2; ++step) {
    const int y = plot.bottom() - step * plot.h / 2;
    screen.fill_rounded_rect({plot.x, y - 1, plot.w, 2}, COLORS.LIGHT_GRAY, 0);
    text_at(screen, fonts.small, std::to_string(step * axes.score_max / 2), COLORS.DARK_GRAY, plot.x - TICK_GAP, y,
            Anchor::TopRight);
    text_at(screen, fonts.small, std::to_string(step * axes.levels_max / 2), COLORS.DARK_GRAY, plot.right() + TICK_GAP,
            y);
  }

  const std::vector<std::string> dates = progress::date_labels(_summary.recent);
  const int slot = p.slot_width;
  const int bar_w = std::max(2, slot * 2 / 3);
  // Smaller than a bar is wide, so a short bar still shows beside its dot.
  const int dot_size = std::clamp(slot / 3, 5, 12);
  for (std::size_t i = 0; i < _summary.recent.size(); ++i) {
    const progress::SessionFigures& session = _summary.recent[i];
    const int left = plot.x + static_cast<int>(i) * slot;
    const int bar_h = std::min(session.score, axes.score_max) * plot.h / axes.score_max;
    const bool is_chosen = _chosen == static_cast<int>(i);
    if (bar_h > 0) {
      screen.fill_rounded_rect({left + (slot - bar_w) / 2, plot.bottom() - bar_h, bar_w, bar_h},
                               is_chosen ? COLORS.ACCENT : COLORS.HEADER, BAR_RADIUS);
    }
    if (is_chosen) {
      // Marked below the axis too, so a session with no score is still seen chosen.
      screen.fill_rounded_rect({left + (slot - bar_w) / 2, plot.bottom() + 2, bar_w, 4}, COLORS.ACCENT, 0);
    }
    const int levels_y = plot.bottom() - std::min(session.levels_cleared, axes.levels_max) * plot.h / axes.levels_max;
    dot(screen, {left + slot / 2, levels_y}, dot_size);
    if (!dates[i].empty()) {
      // Kept within the plot's columns, clear of the axis labels beside it.
      const int half = fonts.small.measure(dates[i]).w / 2;
      const int x = std::clamp(left + slot / 2, plot.x + half, plot.right() - half);
      screen.draw_text(fonts.small, dates[i], COLORS.BLACK, {x, p.date_top}, Anchor::MidTop);
    }
  }
}

void ProgressView::draw_chosen(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const {
  const ProgressLayout& p = _layout;
  const Rect& card = p.chosen;
  panel(screen, card, COLORS.SOFT_BLUE);
  if (!_chosen) return;
  const progress::SessionFigures& session = _summary.recent[static_cast<std::size_t>(*_chosen)];
  int top = card.y + p.card_padding;
  const int left = card.x + p.card_padding + TICK_GAP;
  const int right = card.right() - p.card_padding - TICK_GAP;
  screen.draw_text(fonts.small, progress::session_title(session, texts), COLORS.HEADER, {left, top});
  for (const progress::Figure& figure : progress::session_figures(session, texts)) {
    top += p.line_step;
    screen.draw_text(fonts.small, figure.label, COLORS.DARK_GRAY, {left, top});
    screen.draw_text(fonts.small, figure.value, COLORS.BLACK, {right, top}, Anchor::TopRight);
  }
}

void ProgressView::draw_day_card(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts,
                                 Rect card, const char* heading_key,
                                 const std::optional<progress::SessionFigures>& session) const {
  const ProgressLayout& p = _layout;
  panel(screen, card, COLORS.WHITE);
  const int top = card.y + p.card_padding;
  const int left = card.x + p.card_padding + TICK_GAP;
  const int right = card.right() - p.card_padding - TICK_GAP;
  screen.draw_text(fonts.small, texts.get_text(heading_key), COLORS.HEADER, {left, top});
  if (!session) {
    screen.draw_text(fonts.small, texts.get_text("progress_no_today"), COLORS.BLACK, {left, top + p.line_step});
    return;
  }
  screen.draw_text(fonts.small, progress::session_title(*session, texts), COLORS.DARK_GRAY, {right, top},
                   Anchor::TopRight);
  const std::vector<progress::Figure> figures = progress::session_figures(*session, texts);
  const std::string line = figures[0].label + " " + figures[0].value + std::string(SEPARATOR) + figures[2].label +
                           " " + figures[2].value;
  screen.draw_text(fonts.small, line, COLORS.BLACK, {left, top + p.line_step});
}

void ProgressView::draw_errors(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const {
  const ProgressLayout& p = _layout;
  const Rect& card = p.errors;
  panel(screen, card, COLORS.WHITE);
  const int left = card.x + p.card_padding + TICK_GAP;
  int top = card.y + p.card_padding;
  screen.draw_text(fonts.small, texts.get_text("progress_errors_title"), COLORS.HEADER, {left, top});
  const progress::ErrorPattern& e = _summary.errors;
  std::string counts;
  for (const progress::Figure& figure : progress::error_figures(e, texts)) {
    if (!counts.empty()) counts += SEPARATOR;
    counts += figure.label + " " + figure.value;
  }
  top += p.line_step;
  screen.draw_text(fonts.small, counts, COLORS.BLACK, {left, top});
  top += p.line_step;
  screen.draw_text(fonts.small, progress::error_sentence(e, texts), COLORS.BLACK, {left, top});
}

}  // namespace tellavo

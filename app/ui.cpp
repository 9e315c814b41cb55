// UIRenderer: the menu, status bar, feedback toast, summaries and guide.
// The layout functions hold all the arithmetic; the drawing only follows them.
#include "ui.hpp"

#include <algorithm>

#include "platform_utils.hpp"
#include "ui_font.hpp"
#include "senior_helpers.hpp"

namespace tellavo {

using shared::Anchor;
using shared::Canvas;
using shared::Color;
using shared::Font;
using shared::Rect;
using shared::Point;
using shared::Size;

namespace {

// Shared by the menu's two plates and the record notice, so that they look alike.
constexpr int PAPER_PLATE_RADIUS = 16;
constexpr int PAPER_PLATE_BORDER = 2;

constexpr int BAR_RADIUS = 18;
constexpr int BAR_BORDER = 2;

constexpr int TOAST_RADIUS = 14;
constexpr int TOAST_BORDER = 3;


constexpr char GUIDE_INDENT[] = "  ";

// The same six characters as in wrap_long_guide_line's search, which relies on that. Plain
// comparisons also take the bytes of Korean text, which may be negative as char and which
// std::isspace must not be given.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// An empty line counts as blank too, since all_of holds for an empty range.
bool blank(std::string_view line) { return std::all_of(line.begin(), line.end(), is_space); }

// The text's lines; a final line break adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // "a\n\nb" gives "a", "" and "b": the search starts at 0, 2 and 3, and the last line runs to
    // the end of the text. The views point into `text`, which must outlive them.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

void wrap_long_guide_line(std::string_view line, const Font& font, int max_width, std::vector<std::string>& out) {
  // The line must hold something other than white space, or there is no first character to look
  // at; wrap_guide_text sorts out blank lines before it calls this.
  const std::size_t first = line.find_first_not_of(" \t\n\r\v\f");
  const std::string_view indent = line[first] == '-' ? GUIDE_INDENT : "";
  // Cut at single spaces; the empty words of space runs and of the indent are skipped.
  std::vector<std::string_view> words;
  // `start` may equal the size, as after a trailing space; that pass finds an empty word and ends
  // the loop.
  for (std::size_t start = 0; start <= line.size();) {
    std::size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) words.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  for (std::string& display_line : shared::fill_lines(words, font, max_width, indent)) out.push_back(std::move(display_line));
}

// The size a text renders at, through the font's cache, so that placing a
// plate under it and then drawing it renders the line only once.
Size rendered_size(Font& font, const std::string& text, Color color) {
  const SDL_Surface* surface = font.render(text, color);
  // Without a surface the width is 0, but the font's height stays, so a plate around the text
  // doesn't collapse.
  return surface ? Size{surface->w, surface->h} : Size{0, font.height()};
}

}  // namespace

std::vector<std::string> wrap_guide_text(std::string_view text, const Font& font, int max_width) {
  std::vector<std::string> out;
  for (std::string_view line : split_lines(text)) {
    // A blank line becomes an empty entry, which keeps the gap between paragraphs. It has to be
    // tested before the width: a run of spaces wider than `max_width` would otherwise reach the
    // wrapping, which needs a visible character.
    if (blank(line)) {
      out.emplace_back();
    } else if (font.measure(line).w <= max_width) {
      out.emplace_back(line);
    } else {
      wrap_long_guide_line(line, font, max_width, out);
    }
  }
  return out;
}

UIRenderer::UIRenderer(Canvas& screen, const LanguageManager& language_manager, const DisplayConfig& display)
    : screen(screen), lang(language_manager) {
  // Fonts and line sizes must be there before any slot draws or any layout is asked for.
  set_display(display);
  // The browser's page draws these six screens: apply_web_dom_overlay fills
  // the slots before the first frame, so its build leaves the canvas's out.
  if constexpr (IS_WEB_PLATFORM) return;

  // The slots capture `this`, which is why the renderer can't be copied: a copy's slots would
  // still draw through the first one.
  draw_menu = [this] { _builtin_draw_menu(); };
  draw_top_bar = [this](const Lines& left, const std::optional<std::string>& center, const std::optional<Lines>& right) {
    _builtin_draw_top_bar(left, center, right);
  };
  draw_feedback = [this](const std::string& text, Color color) { _builtin_draw_feedback(text, color); };
  draw_level_complete = [this](const Lines& lines, bool is_last_level) {
    _builtin_draw_level_complete(lines, is_last_level);
  };
  draw_game_complete = [this](const Lines& lines) { _builtin_draw_game_complete(lines); };
  draw_license = [this](int scroll_offset) { _builtin_draw_license(scroll_offset); };
}

// Replaces the three fonts, so references to the old ones end here; those given out by font_at
// stay valid, as their fonts are kept by pixel size. The constructor runs this too, and a font
// that can't be loaded ends it with StartupError.
void UIRenderer::set_display(const DisplayConfig& display) {
  _display = display;
  font_large = load_ui_font(display.FONT_SIZE_LARGE);
  font_medium = load_ui_font(display.FONT_SIZE_MEDIUM);
  font_small = load_ui_font(display.FONT_SIZE_SMALL);
  large_line = font_large->line_size();
  medium_line = font_medium->line_size();
  small_line = font_small->line_size();
  // The old value was measured with the former fonts and size; it stays empty until the built-in
  // top bar is drawn again.
  header_bottom.reset();
}

// Centres the line on the screen's width and returns the rectangle draw_text reports, from which
// the guide takes the bottom of its title.
Rect UIRenderer::_center_text(Font& font, const std::string& text, int center_y, Color color) {
  return screen.draw_text(font, text, color, {_display.SCREEN_WIDTH / 2, center_y}, Anchor::Center);
}

Font& UIRenderer::font_at(int size) {
  // A new size first gets an empty slot. If loading throws, the slot stays empty and the next call
  // for that size tries again.
  std::unique_ptr<Font>& slot = _fonts_by_size[size];
  if (!slot) slot = load_ui_font(size);
  return *slot;
}

// Wrapped afresh at each call, so the lines follow a font changed by set_display. The built-in
// guide counts and draws these same lines.
std::vector<std::string> UIRenderer::license_display_lines(int max_width) const {
  return wrap_guide_text(lang.get_license_text(), *font_small, max_width);
}

Rect UIRenderer::progress_key_target() const {
  // The namespace is spelled out because this method hides the layout function of the same name.
  // The menu draws its plate from this very rectangle, so what is seen and what can be pressed
  // stay one.
  return tellavo::progress_key_target(line_sizes(), screen_size(), font_small->measure(lang.get_text("press_p")).w);
}

void UIRenderer::_builtin_draw_menu() {
  const MenuLayout m = menu_layout(line_sizes(), screen_size());
  _center_text(*font_large, lang.get_title(), m.title_y, COLORS.BLACK);
  _center_text(*font_medium, lang.get_subtitle(), m.subtitle_y, COLORS.DARK_GRAY);
  _center_text(*font_small, lang.get_text("press_i"), m.press_i_y, COLORS.DARK_GRAY);
  _center_text(*font_small, lang.get_text("controls"), m.controls_y, COLORS.DARK_GRAY);
  _center_text(*font_medium, lang.get_text("press_space"), m.press_space_y, COLORS.BLACK);
  // A plate, so that a press on it reads as a control of its own.
  const Rect target = progress_key_target();
  // Fill, outline, then text: each covers what was drawn before, so the text has to come last.
  screen.fill_rounded_rect(target, COLORS.WHITE, PAPER_PLATE_RADIUS);
  screen.outline_rounded_rect(target, COLORS.PANEL_BORDER, PAPER_PLATE_RADIUS, PAPER_PLATE_BORDER);
  _center_text(*font_small, lang.get_text("press_p"), m.press_p_y, COLORS.DARK_GRAY);

  const std::string paper_basis = lang.get_text("paper_basis");
  // The basis line is the menu's last item, so leaving here skips nothing else.
  if (!shows_paper_basis(paper_basis)) return;
  // Measured in the font and colour it is drawn with below, so that the plate fits and the cached
  // rendering serves both.
  const Size text_size = rendered_size(*font_small, paper_basis, COLORS.HEADER);
  const Rect plate = shared::place_by_center(text_size, {_display.SCREEN_WIDTH / 2, m.paper_basis_y})
                         .inflate(PAPER_PLATE_GROW_W, PAPER_PLATE_GROW_H);
  screen.fill_rounded_rect(plate, COLORS.WHITE, PAPER_PLATE_RADIUS);
  screen.outline_rounded_rect(plate, COLORS.PANEL_BORDER, PAPER_PLATE_RADIUS, PAPER_PLATE_BORDER);
  _center_text(*font_small, paper_basis, m.paper_basis_y, COLORS.HEADER);
}

void UIRenderer::_builtin_draw_top_bar(const Lines& left_lines, const std::optional<std::string>& center_line,
                                      const std::optional<Lines>& right_lines) {
  // No right-hand block counts as zero lines, just like an empty one.
  const int right_count = right_lines ? static_cast<int>(right_lines->size()) : 0;
  const TopBarLayout t =
      top_bar_layout(line_sizes(), screen_size(), static_cast<int>(left_lines.size()), right_count);
  // The bar goes first, as the lines are drawn on top of it.
  screen.fill_rounded_rect(t.bar, COLORS.WHITE, BAR_RADIUS);
  screen.outline_rounded_rect(t.bar, COLORS.PANEL_BORDER, BAR_RADIUS, BAR_BORDER);

  int top = t.first_line_top;
  for (const std::string& line : left_lines) {
    screen.draw_text(*font_small, line, COLORS.BLACK, {t.left_x, top});
    top += t.line_step;
  }
  if (right_lines) {
    // Back to the first row, so that both blocks share their rows: with a top of 10 and a step of
    // 20, each has lines at 10, 30 and 50. `right_x` is the lines' right edge.
    top = t.first_line_top;
    for (const std::string& line : *right_lines) {
      screen.draw_text(*font_small, line, COLORS.BLACK, {t.right_x, top}, Anchor::TopRight);
      top += t.line_step;
    }
  }
  if (center_line && !center_line->empty()) {
    // Never wrapped or cut: a line too wide for the medium font takes the small one, however wide.
    Font* font = font_medium.get();
    // A line exactly as wide as the space keeps the medium font.
    if (rendered_size(*font, *center_line, COLORS.HEADER).w > t.center_max_width) font = font_small.get();
    screen.draw_text(*font, *center_line, COLORS.HEADER, {_display.SCREEN_WIDTH / 2, t.center_y}, Anchor::Center);
  }
  // Kept after the call for whatever is placed below the bar.
  header_bottom = t.header_bottom;
}

void UIRenderer::_builtin_draw_feedback(const std::string& text, Color color) {
  const int center_y = feedback_center_y(line_sizes(), screen_size());
  const Size text_size = rendered_size(*font_medium, text, color);
  // The toast is sized from its text and shares its centre, so the text sits in the middle at any
  // length. The outline takes the text's colour.
  const Rect toast = shared::place_by_center(text_size, {_display.SCREEN_WIDTH / 2, center_y})
                         .inflate(TOAST_GROW_W, TOAST_GROW_H);
  screen.fill_rounded_rect(toast, COLORS.WHITE, TOAST_RADIUS);
  screen.outline_rounded_rect(toast, color, TOAST_RADIUS, TOAST_BORDER);
  _center_text(*font_medium, text, center_y, color);
}

// Not one of the replaceable slots: it draws on the canvas in every build, over what is there
// already, so it has to come after the screen it covers.
void UIRenderer::draw_record_notice(const std::string& text, int center_y) {
  const Size text_size = rendered_size(*font_small, text, COLORS.DARK_GRAY);
  const Rect plate = shared::place_by_center(text_size, {_display.SCREEN_WIDTH / 2, center_y})
                         .inflate(PAPER_PLATE_GROW_W, PAPER_PLATE_GROW_H);
  screen.fill_rounded_rect(plate, COLORS.WHITE, PAPER_PLATE_RADIUS);
  screen.outline_rounded_rect(plate, COLORS.PANEL_BORDER, PAPER_PLATE_RADIUS, PAPER_PLATE_BORDER);
  _center_text(*font_small, text, center_y, COLORS.DARK_GRAY);
}

void UIRenderer::_draw_overlay_summary(const std::string& title, Color title_color, const Lines& summary_lines,
                                       const std::string& footer_key) {
  // The veil pales what has been drawn so far, so the screen below must be finished first and the
  // summary's own texts must follow.
  screen.blend_veil(COLORS.WHITE, shared::VEIL_ALPHA);
  const SummaryLayout s = summary_layout(line_sizes(), screen_size(), static_cast<int>(summary_lines.size()));
  _center_text(*font_large, title, s.title_y, title_color);
  // The step moves the lines' centres: from 200 with a step of 40, three lines sit at 200, 240 and
  // 280. With no lines, only title and footer appear.
  int y = s.first_line_y;
  for (const std::string& line : summary_lines) {
    _center_text(*font_medium, line, y, COLORS.BLACK);
    y += s.step;
  }
  _center_text(*font_small, lang.get_text(footer_key), s.footer_y, COLORS.DARK_GRAY);
}

void UIRenderer::_builtin_draw_level_complete(const Lines& summary_lines, bool is_last_level) {
  // The last argument is a text key, not the text: after the last level the footer no longer
  // offers a next one.
  _draw_overlay_summary(lang.get_text("complete"), COLORS.SUCCESS, summary_lines,
                        is_last_level ? "press_space" : "next_level");
}

void UIRenderer::_builtin_draw_game_complete(const Lines& summary_lines) {
  _draw_overlay_summary(lang.get_text("all_complete"), COLORS.SUCCESS, summary_lines, "menu");
}

void UIRenderer::_builtin_draw_license(int scroll_offset) {
  // Drawn before the layout is made, because the guide's area is worked out from the bottom of the
  // title as drawn.
  const Rect title =
      _center_text(*font_large, lang.get_text("license_title"), guide_title_center_y(line_sizes()), COLORS.BLACK);
  const GuideLayout g = guide_layout(line_sizes(), screen_size(), title.bottom());
  // The layout needs the number of lines after wrapping, not of those in the source text, so
  // wrapping comes first.
  const std::vector<std::string> lines = license_display_lines(g.max_width);
  for (const PlacedLine& placed : guide_visible_lines(g, static_cast<int>(lines.size()), scroll_offset)) {
    const std::string& line = lines[placed.index];
    // An empty line draws nothing but has its own place, so the lines after it stay where the
    // layout put them.
    if (!line.empty()) screen.draw_text(*font_small, line, COLORS.BLACK, {g.left, placed.top});
  }
  _center_text(*font_small, lang.get_text("press_esc"), g.footer_y, COLORS.DARK_GRAY);
}

}  // namespace tellavo

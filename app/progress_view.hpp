// The progress view on the canvas: the chart of the last sessions, the chosen,
// today's and the best session, the error pattern and a note on the span, in
// the renderer's three type sizes. It draws a summary it is given and answers
// keys and presses with what the engine should do next.
#pragma once

#include <optional>
#include <string>

#include "canvas.hpp"
#include "font.hpp"
#include "input.hpp"
#include "language.hpp"
#include "progress.hpp"
#include "progress_layout.hpp"

namespace tellavo {

struct ProgressFonts {
  shared::Font& large;
  shared::Font& medium;
  shared::Font& small;
};

class ProgressView {
 public:
  enum class Outcome { Stay, Back, StartGame };

  // `read_failed`: a file was there but couldn't be read.
  ProgressView(progress::Summary summary, bool read_failed, ProgressLayout layout);

  // Escape goes back; the arrows choose another session on the chart; with no
  // record yet Space and Return start a game.
  Outcome key(Key key);
  // The back button, a chart column, or (with no record yet) the start button.
  Outcome press(shared::Point point);

  void draw(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const;
  // A joined device's one line on sending, beside the title.
  void set_centre_line(std::string line) { _centre_line = std::move(line); }
  // Which record it shows, the centre's or this device's, under that line.
  void set_record_source(std::string line) { _record_source = std::move(line); }
  const std::string& record_source() const { return _record_source; }

  // Index into the summary's recent sessions; absent with no record.
  std::optional<int> chosen() const { return _chosen; }
  const progress::Summary& summary() const { return _summary; }
  const ProgressLayout& layout() const { return _layout; }

 private:
  void choose(int index);
  void draw_empty(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const;
  void draw_chart(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const;
  void draw_chosen(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const;
  void draw_day_card(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts,
                     shared::Rect card, const char* heading_key,
                     const std::optional<progress::SessionFigures>& session) const;
  void draw_errors(shared::Canvas& screen, const ProgressFonts& fonts, const LanguageManager& texts) const;

  progress::Summary _summary;
  bool _read_failed;
  ProgressLayout _layout;
  std::optional<int> _chosen;
  std::string _centre_line;
  std::string _record_source;
};

}  // namespace tellavo

// The progress summary for our page: the page calls this when it opens its
// progress view and draws the JSON it gets, so the figures are worked out in
// one place for both builds. It is the summary of whoever plays now, as the
// game last told the page (window.__tellavoPlayer, set by players.js), or of
// the centre's record of them, which the page writes as a session log into a
// folder of the in-memory file system. Browser build only.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "game.hpp"
#include "log_folder.hpp"
#include "player_list.hpp"
#include "progress.hpp"
#include "record_schema.hpp"

namespace {

// A text the page keeps on `window` under `name`, "" when there is none.
// String() is the empty text: the preprocessor reads this body, and takes '' for a character.
EM_JS(char*, tellavo_page_global, (const char* name), {
  var text = String();
  try {
    var value = window[UTF8ToString(name)];
    if (value) text = String(value);
  } catch (e) {
  }
  return allocateUTF8(text);
});

std::string page_text(const char* name) {
  char* text = tellavo_page_global(name);
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

// The guest's folder, or the player's: only an id of the list's own form names a folder.
std::string summary_folder() {
  const std::string guest = tellavo::session_log_folder().path;
  const std::string id = page_text("__tellavoPlayer");
  if (!shared::is_player_id(id)) return guest;
  return shared::PlayerRoster(guest).folder_of(id);
}

// Where progress.js puts the centre's record just before it asks for its
// summary, and removes it after: /tmp is memory only and never saved.
constexpr const char* CENTRE_RECORD_FOLDER = "/tmp/centre_record";

}  // namespace

// The text stays valid until the next call; the page copies it at once.
// `of_centre` 1 asks for the summary of the centre's record, 0 for this device's.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tellavo_progress_summary(int of_centre) {
  static std::string text;
  using namespace tellavo;
  const std::string folder = of_centre != 0 ? CENTRE_RECORD_FOLDER : summary_folder();
  const progress::Loaded loaded = progress::load_summary(folder, Game::SESSION_NAME, shared::local_now());
  if (loaded.error) std::fprintf(stderr, "Tellavo: the progress view %s\n", loaded.error->c_str());
  text = json::to_text(progress::summary_json(loaded.summary, LanguageManager{}, loaded.error.has_value()));
  return text.c_str();
}

// The session log's header, for the page to write the centre's sessions under.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tellavo_session_header() {
  static const std::string header = shared::session_header_record();
  return header.c_str();
}

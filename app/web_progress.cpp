// The progress summary for our page: the page calls this when it opens its
// progress view and draws the JSON it gets, so the figures are worked out in
// one place for both builds. Browser build only.
#include <emscripten.h>

#include <cstdio>
#include <string>

#include "game.hpp"
#include "log_folder.hpp"
#include "progress.hpp"

// The text stays valid until the next call; the page copies it at once.
extern "C" EMSCRIPTEN_KEEPALIVE const char* tellavo_progress_summary() {
  static std::string text;
  using namespace tellavo;
  const progress::Loaded loaded =
      progress::load_summary(session_log_folder().path, Game::SESSION_NAME, shared::local_now());
  if (loaded.error) std::fprintf(stderr, "Tellavo: the progress view %s\n", loaded.error->c_str());
  text = json::to_text(progress::summary_json(loaded.summary, LanguageManager{}, loaded.error.has_value()));
  return text.c_str();
}

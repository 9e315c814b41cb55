// Random play with invariant checks; see play_harness.hpp.
#include "play_harness.hpp"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "game.hpp"
#include "levels.hpp"

namespace fuzz {

using tellavo::ChoiceGame;
using tellavo::GameState;

// Plays one engine instance after another with random input until the frame or event limit is
// reached, and returns the first broken invariant as text, or an empty string. Each turn queues
// SDL events and page words, runs a frame that pulls the events one by one, then checks the game's
// counters and the page's payloads. Sessions seen to end are noted with their answers and score,
// and when an instance is over these notes are held against the CSV logs. All random choices come
// from one generator seeded by the settings, so an added or moved draw changes the whole run.
std::optional<std::string> FakePage::consume_action() {
  if (words.empty()) return std::nullopt;
  std::string word = words.front();
  words.pop_front();
  return word;
}

namespace {

// The last key and the last words add and choose players: M opens their
// management natively, where Backspace edits a name. Two programs sharing one
// log leave them out, so that every row goes to the guest's log they share.
constexpr SDL_Keycode KEYS[] = {SDLK_i,     SDLK_p,    SDLK_ESCAPE,   SDLK_LEFT, SDLK_RIGHT, SDLK_UP,        SDLK_DOWN,
                                SDLK_SPACE, SDLK_RETURN, SDLK_a,      SDLK_KP_ENTER, SDLK_TAB, SDLK_BACKSPACE, SDLK_F1,
                                SDLK_m};
// How many entries at the end of KEYS a shared log leaves out. An ordinary key must therefore be
// added before SDLK_m.
constexpr int PLAYER_KEYS = 1;
const char* const WORDS[] = {"start", "next", "menu", "restart", "unknown", "", "START", "next ",
                             // the page's shape: a phone upright, a tablet lying, a tall strip, nonsense
                             "screen 390x844", "screen 1024x768", "screen 360x3000", "screen 0x5", "screen 12x",
                             "guest", "player 0000000000000000", "player-add 똠", "player-add ", "player-rename x y",
                             "player-remove 0000000000000000"};
// Counts the tail of WORDS from "guest" on; it must change with any player word added or removed
// there.
constexpr int PLAYER_WORDS = 6;
// What an IME sends while a name is typed: jamo being composed, whole
// syllables, plain letters, a control character and text cut mid-character.
const char* const TEXTS[] = {"ㄸ", "똠", "영희", "a", " ", "\t", "가나다라마바사아자차", "\xea\xb0", ""};

// Keeps references to the caller's settings and totals, so both must outlive it. expected_ lasts
// across instances because they all append to the same log folder.
class Player {
 public:
  Player(const Settings& settings, Totals& totals) : settings_(settings), totals_(totals), rng_(settings.seed) {}

  std::string run() {
    while (!done()) {
      if (auto broken = play_one_instance(); !broken.empty()) return broken;
    }
    return "";
  }

 private:
  bool done() const {
    // A frame limit other than 0 replaces the event limit altogether.
    return settings_.frames ? totals_.frames >= settings_.frames : totals_.events >= settings_.events;
  }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

  std::string play_one_instance() {
    const bool web = pick(2) == 0;
    const shared::Size screen = pick(3) == 0 ? shared::Size{1100, 740} : tellavo::DEFAULT_SCREEN;
    ChoiceGame game(tellavo::Game::game_identity(), std::make_unique<tellavo::LevelManager>(tellavo::RandomEngine(rng_())),
                    tellavo::EngineOptions{.display = tellavo::DisplayConfig::for_screen(screen),
                                           .web_mode = web,
                                           .log_dir = settings_.log_dir,
                                           .copy_dir = settings_.log_dir + "/copies"});
    // Natively the page is never attached to the game and gets no words, so its payload checks
    // have nothing to look at.
    auto page = std::make_shared<FakePage>();
    if (web) tellavo::apply_web_dom_overlay(game, "selvaro_37", page);
    totals_.instances += 1;
    // SDL's queue outlives an instance; events left in it would otherwise be played into the next
    // one.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    bool running = true;
    while (running && !done()) {
      // 0 to 7 events, so some frames run without new input. A burst is not cut short at the
      // limit: a run may end up to 6 events past it.
      const int burst = pick(8);
      for (int i = 0; i < burst; ++i) push_random_event(*page, web);
      // The frame asks for each event once the last one is handled, so that
      // a session ended and another begun within one frame are both seen.
      bool was_active = game.session_open();
      bool handled_one = false;
      const ChoiceGame::EventSource events = [&]() -> std::optional<tellavo::InputEvent> {
        // Judges the event handed out by the previous call, before was_active is read afresh for
        // the next one. On the first call nothing has been handled yet.
        if (handled_one) note_session(game, was_active, game.total_trials());
        was_active = game.session_open();
        SDL_Event event;
        handled_one = SDL_PollEvent(&event) != 0;
        if (!handled_one) return std::nullopt;
        return tellavo::translate_event(event);
      };
      // A late frame now and then: its steps only count the timers down.
      running = game.frame_from(events, pick(10) == 0 ? 1 + pick(15) : 1);
      // What the update and the owed steps did, or the event that quit.
      note_session(game, was_active, game.total_trials());
      totals_.frames += 1;
      if (settings_.sample && settings_.sample_every && totals_.frames % settings_.sample_every == 0) {
        settings_.sample(totals_.frames);
      }
      totals_.payloads += page->payloads.size();
      if (settings_.check_every_step) {
        if (auto broken = check(game, *page); !broken.empty()) return broken;
      }
      // Cleared after the check, so each payload is counted and checked in one frame only.
      page->payloads.clear();
      if (pick(200) == 0) page->installed = !page->installed;
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const bool was_active = game.session_open();
    game.finish_session("stopped");  // as the entry does after its loop
    note_session(game, was_active, game.total_trials());
    // The log is read only after finish_session, when no session is left open whose row would
    // still be due.
    return check_log();
  }

  // Compares the state before and after one step, so an end and a new start between two calls
  // would look like no change. The score is read after the close and must still be the ended
  // session's.
  void note_session(const ChoiceGame& game, bool was_active, int answers) {
    if (!was_active && game.session_open()) totals_.games_started += 1;
    if (was_active && !game.session_open()) {
      totals_.sessions_ended += 1;
      // Each player's rows go to their own folder: the guest's is the log folder.
      Expected& folder = expected_[game.players().log_dir()];
      folder.answers.push_back(answers);
      folder.scores.push_back(game.total_score());
    }
  }

  void push_random_event(FakePage& page, bool web) {
    totals_.events += 1;
    SDL_Event e{};
    switch (pick(web ? 9 : 8)) {
      case 0: case 1: case 2:
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = KEYS[pick(static_cast<int>(std::size(KEYS)) - (settings_.shared_log ? PLAYER_KEYS : 0))];
        e.key.repeat = pick(4) == 0;  // a held key
        break;
      case 3:
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = static_cast<Uint8>(1 + pick(5));
        // -180 to 1619 across and -150 to 1049 down, so that some clicks miss the 1100x740 screen
        // on every side. The finger positions below do the same around SDL's 0 to 1 range.
        e.button.x = pick(1800) - 180;
        e.button.y = pick(1200) - 150;
        break;
      case 4:
        e.type = SDL_FINGERDOWN;
        e.tfinger.x = static_cast<float>(real(-0.5, 1.5));
        e.tfinger.y = static_cast<float>(real(-0.5, 1.5));
        break;
      case 5:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = pick(9) - 4;
        break;
      case 6:
        if (!settings_.allow_quit || pick(60) != 0) {  // quitting ends the instance: keep it rare
          e.type = SDL_KEYDOWN;
          e.key.keysym.sym = pick(2) ? SDLK_SPACE : SDLK_RETURN;
        } else {
          e.type = SDL_QUIT;
        }
        break;
      case 7: {
        e.type = pick(2) ? SDL_TEXTINPUT : SDL_TEXTEDITING;
        const char* text = TEXTS[pick(static_cast<int>(std::size(TEXTS)))];
        char* into = e.type == SDL_TEXTINPUT ? e.text.text : e.edit.text;
        // The event was zeroed and the copy stops one byte before the array's end, so a closing
        // NUL always remains. The longest text, ten syllables of 3 bytes, takes 30 of the 31
        // bytes.
        std::strncpy(into, text, SDL_TEXTINPUTEVENT_TEXT_SIZE - 1);
        break;
      }
      default:
        page.words.push_back(WORDS[pick(static_cast<int>(std::size(WORDS)) - (settings_.shared_log ? PLAYER_WORDS : 0))]);
        // Words wait in the page's own queue, so there is no SDL event to push.
        return;
    }
    SDL_PushEvent(&e);
  }

  std::string check(const ChoiceGame& game, const FakePage& page) const {
    std::ostringstream why;
    const int options = static_cast<int>(game.layout().option_rects.size());
    if (options > 0 && (game.focus_index() < 0 || game.focus_index() >= options)) {
      why << "focus index " << game.focus_index() << " outside " << options << " options";
    } else if (game.feedback_frames_left() < 0) {
      why << "negative feedback timer " << game.feedback_frames_left();
    } else if (game.total_score() > game.total_trials()) {
      why << "score " << game.total_score() << " above answers " << game.total_trials();
    } else if (game.guide_scroll() < 0) {
      why << "negative guide offset";
    }
    for (const std::string& payload : page.payloads) {
      if (auto broken = check_payload(payload); !broken.empty()) return broken;
    }
    return why.str();
  }

  static std::string check_payload(const std::string& text) {
    static const char* const MEMBERS[] = {"menuVisible",   "hudVisible",    "modalVisible", "blockPointer",
                                          "leftLines",     "rightLines",    "centerLine",   "contentBlocks",
                                          "toastText",     "modalKicker",   "modalTitle",   "modalBody",
                                          "modalLines",    "primaryAction", "primaryLabel", "secondaryAction",
                                          "secondaryLabel"};
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // the comparison.
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80 || c == '\n'; })) {
      return "payload not one line of ASCII: " + text.substr(0, 200);
    }
    if (text.empty() || text.front() != '{' || text.back() != '}') return "payload not an object: " + text.substr(0, 200);
    std::size_t at = 0;
    for (const char* member : MEMBERS) {
      const std::string key = std::string("\"") + member + "\": ";
      const std::size_t found = text.find(key, at);
      if (found == std::string::npos) return std::string("payload lacks ") + member + " in order: " + text.substr(0, 300);
      // Searching on from behind the last key is what enforces the order; a member that stands too
      // early counts as lacking.
      at = found + key.size();
    }
    return "";
  }

  // Every ended session left exactly one whole row, after one header, in the
  // folder of whoever played it; a removed player's folder is gone whole.
  std::string check_log() {
    // Another program writes to the same file, so the number of rows can't be foretold.
    if (settings_.shared_log) {
      expected_.clear();
      return "";
    }
    for (auto& [folder, expected] : expected_) {
      if (folder != settings_.log_dir && !std::filesystem::exists(folder)) {
        // Resets rows_written too: should the folder come back, its log is expected to begin again
        // with a header.
        expected = Expected{};
        continue;
      }
      if (auto broken = check_log_in(folder, expected); !broken.empty()) return broken;
    }
    return "";
  }

  struct Expected {
    std::vector<int> answers;  // of the sessions ended since the last check
    std::vector<int> scores;
    std::size_t rows_written = 0;
  };

  static std::string check_log_in(const std::string& folder, Expected& expected) {
    std::ifstream in(folder + "/selvaro_37_digit_span_backward_sessions.csv", std::ios::binary);
    std::vector<std::string> records;
    for (std::string line; std::getline(in, line);) records.push_back(line);
    // rows_written is the total over all checks, since the file keeps growing: 3 sessions, then 2
    // more, must give 5 rows and a header, 6 records. A missing file reads as 0 records, which is
    // right while no session has ended.
    expected.rows_written += expected.answers.size();
    const std::size_t expected_records = expected.rows_written == 0 ? 0 : expected.rows_written + 1;
    if (records.size() != expected_records) {
      return folder + ": log has " + std::to_string(records.size()) + " records, expected " + std::to_string(expected_records);
    }
    if (!records.empty() && records[0].rfind("game,status,started_at", 0) != 0) return "log lacks its header";
    for (std::size_t i = 0; i < expected.answers.size(); ++i) {
      // The new rows are the last ones: with 6 records and 2 new sessions, indices 4 and 5. Older
      // rows were compared in earlier checks.
      const std::string& row = records[records.size() - expected.answers.size() + i];
      std::vector<std::string> fields;
      std::stringstream split(row);
      for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
      // getline removes only the LF, and the file is read as binary, so the CR is still on the
      // last field. stoi stops at it when the score is read below.
      if (fields.size() != 12 || fields[11].empty() || fields[11].back() != '\r') return "row not 12 fields ending CR LF: " + row;
      const int correct = std::stoi(fields[7]);
      const int wrong = std::stoi(fields[8]);
      if (correct + wrong != expected.answers[i] || std::stoi(fields[11]) != expected.scores[i]) {
        return "row " + row + " does not match " + std::to_string(expected.answers[i]) + " answers";
      }
    }
    expected.answers.clear();
    expected.scores.clear();
    return "";
  }

  const Settings& settings_;
  Totals& totals_;
  std::mt19937_64 rng_;
  std::map<std::string, Expected> expected_;  // by log folder
};

}  // namespace

std::string play(const Settings& settings, Totals& totals) { return Player(settings, totals).run(); }

}  // namespace fuzz

// Who is playing on this device, as the engine sees it: the roster, the
// player whose records are in use (the guest's, the log folder itself, until
// someone is chosen), and the page's words that choose and manage players.
// Plain C++: the engine rebuilds its session log for log_dir() whenever the
// player changes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json_text.hpp"
#include "language.hpp"
#include "player_list.hpp"

namespace tellavo {

// The text key that tells a family member what is wrong with a typed name.
std::string name_problem_key(shared::NameProblem problem);

class Players {
 public:
  // `log_dir` is the guest's folder. Touches no file.
  // `list_file` as for PlayerRoster: the device's own list, or a joined centre's.
  explicit Players(std::string log_dir, shared::PlayerRoster::Random random = {},
                   std::string_view list_file = "players.csv");

  // Reads the list (see PlayerRoster::load); returns what to tell.
  std::vector<std::string> load();

  bool any() const { return !_roster.players().empty(); }
  // Empty for the guest.
  const std::string& current_id() const { return _current; }
  const shared::Player* current() const { return _roster.find(_current); }
  // The current player's folder: the guest's folder itself, or the player's own.
  std::string log_dir() const;
  // The guest's folder and every player's: where sessions left open may wait.
  std::vector<std::string> all_log_dirs() const;

  // Plays on as `id` ("" for the guest); false, changing nothing, for an id
  // not in the list.
  bool choose(const std::string& id);
  // After the roster changed elsewhere: a current player removed from it
  // leaves the guest playing. True when the current player changed.
  bool settle();

  shared::PlayerRoster& roster() { return _roster; }
  const shared::PlayerRoster& roster() const { return _roster; }

  // The page's words, each on the start screen only:
  //   "player <id>", "guest"              choose who plays
  //   "player-add <name>"                 the rest of the word is the name, spaces and all
  //   "player-rename <id> <name>"
  //   "player-remove <id>"                deletes the player's records for good
  // nullopt for a word that is none of these; otherwise whether the current
  // player changed. Each management word is answered in page_json().
  std::optional<bool> handle_word(std::string_view word, const LanguageManager& texts);

  // What the page shows: the players, who plays, and the answer to the last
  // management word:
  //   {"players": [{"id", "name", "color", "addedAt"}...], "current": id,
  //    "answered": n, "ok": bool, "told": text, "changedId": id}
  // `answered` counts the management words handled, so the page knows which
  // of its words an answer is for.
  json::Value page_json() const;

 private:
  void answer(bool ok, const std::string& told, const std::string& changed_id = {});

  std::string _log_dir;
  shared::PlayerRoster _roster;
  std::string _current;
  int _answered = 0;
  bool _last_ok = true;
  std::string _last_told;
  std::string _last_changed_id;
};

}  // namespace tellavo

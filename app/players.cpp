// The current player, and the page's words for choosing and managing players.
#include "players.hpp"

#include <cstdio>

namespace tellavo {

namespace {

// The word's rest after `head` and one space, when the word begins so.
std::optional<std::string_view> after(std::string_view word, std::string_view head) {
  // A bare head, or one followed by anything but a space, does not match. So "player-add Mina"
  // fails against "player", since the character at index 6 is '-', and the order of the branches
  // in handle_word() does not matter. "player " does match, with an empty rest. The result is a
  // view into `word` and lives no longer than its text.
  if (word.size() <= head.size() || word.substr(0, head.size()) != head || word[head.size()] != ' ') {
    return std::nullopt;
  }
  return word.substr(head.size() + 1);
}

}  // namespace

std::string name_problem_key(shared::NameProblem problem) {
  switch (problem) {
    case shared::NameProblem::Empty: return "players_name_empty";
    case shared::NameProblem::TooLong: return "players_name_too_long";
    case shared::NameProblem::Taken: return "players_name_taken";
    case shared::NameProblem::Control:
    case shared::NameProblem::NotText: break;
  }
  // Control and NotText share this text; a value outside the enum would land here too.
  return "players_name_control";
}

// `_log_dir` is declared before `_roster`, so it takes its copy before `log_dir` is moved away.
// Swapping the two members would leave it reading a moved-from string.
Players::Players(std::string log_dir, shared::PlayerRoster::Random random, std::string_view list_file)
    : _log_dir(log_dir), _roster(std::move(log_dir), shared::local_now, std::move(random), list_file) {}

std::vector<std::string> Players::load() {
  std::vector<std::string> told = _roster.load();
  // The list just read may lack the player chosen before, so the choice is checked again.
  settle();
  return told;
}

std::string Players::log_dir() const { return _current.empty() ? _log_dir : _roster.folder_of(_current); }

std::vector<std::string> Players::all_log_dirs() const {
  std::vector<std::string> dirs{_log_dir};
  for (const shared::Player& p : _roster.players()) dirs.push_back(_roster.folder_of(p.id));
  return dirs;
}

bool Players::choose(const std::string& id) {
  // The guest has no roster entry, so the empty id skips the lookup.
  if (!id.empty() && !_roster.find(id)) return false;
  _current = id;
  return true;
}

bool Players::settle() {
  if (_current.empty() || _roster.find(_current)) return false;
  _current.clear();
  return true;
}

void Players::answer(bool ok, const std::string& told, const std::string& changed_id) {
  ++_answered;
  _last_ok = ok;
  _last_told = told;
  _last_changed_id = changed_id;
}

std::optional<bool> Players::handle_word(std::string_view word, const LanguageManager& texts) {
  // A copy, not a reference, because the branches below change `_current`.
  const std::string before = _current;
  if (word == "guest") {
    choose("");
  } else if (const auto id = after(word, "player")) {
    choose(std::string(*id));
  } else if (const auto name = after(word, "player-add")) {
    const auto change = _roster.add(*name);
    if (change.error) std::fprintf(stderr, "Tellavo: %s\n", change.error->message.c_str());
    // A problem with the name is told ahead of an error. An error while the roster holds
    // PLAYER_LIMIT players or more is told as a full list.
    answer(change.ok(), change.problem ? texts.get_text(name_problem_key(*change.problem))
                        : change.error ? texts.get_text(_roster.players().size() >= shared::PLAYER_LIMIT
                                                            ? "players_full" : "players_not_saved")
                                       : std::string(),
           change.id);
  } else if (const auto rest = after(word, "player-rename")) {
    // "p3 Mina Lee" splits at 2 into id "p3" and name "Mina Lee". Without a space the whole rest
    // is the id and the name is empty.
    const std::size_t space = rest->find(' ');
    const std::string id(rest->substr(0, space));
    const auto change = _roster.rename(id, space == std::string_view::npos ? std::string_view() : rest->substr(space + 1));
    if (change.error) std::fprintf(stderr, "Tellavo: %s\n", change.error->message.c_str());
    answer(change.ok(), change.problem ? texts.get_text(name_problem_key(*change.problem))
                        : change.error ? texts.get_text("players_not_saved")
                                       : std::string(),
           id);
  } else if (const auto id = after(word, "player-remove")) {
    // The name is copied first, since the told text needs it after the entry is gone.
    const std::string name = _roster.find(*id) ? _roster.find(*id)->name : std::string();
    const auto error = _roster.remove(*id);
    if (error) std::fprintf(stderr, "Tellavo: %s\n", error->message.c_str());
    answer(!error, texts.get_text_with(error ? "players_not_removed" : "players_removed", {name}), std::string(*id));
    // Removing the current player hands play to the guest, which makes the result below true.
    settle();
  } else {
    return std::nullopt;
  }
  // Choosing the player already in use gives false.
  return _current != before;
}

json::Value Players::page_json() const {
  json::Array players;
  for (const shared::Player& p : _roster.players()) {
    players.push_back(json::Object{{"id", p.id}, {"name", p.name}, {"color", p.color}, {"addedAt", p.added_at}});
  }
  return json::Object{{"players", std::move(players)}, {"current", _current}, {"answered", _answered},
                      {"ok", _last_ok},           {"told", _last_told}, {"changedId", _last_changed_id}};
}

}  // namespace tellavo

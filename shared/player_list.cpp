// Reading, changing and writing the player list, and deleting a player's records.
#include "player_list.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "csv.hpp"
#include "file_text.hpp"
#include "local_time.hpp"
#include "unicode_text.hpp"
#include "utf8_path.hpp"

namespace shared {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PLAYERS_FOLDER = "players";
constexpr int COPIES_A_DAY = 100;

// Besides the plain space these are the no-break space and the wide ideographic space. A tab is
// not among them, so it is not trimmed off.
bool is_edge_space(char32_t c) { return c == U' ' || c == 0x00A0 || c == 0x3000; }

bool is_color(std::string_view text) {
  return std::find(PLAYER_COLORS.begin(), PLAYER_COLORS.end(), text) != PLAYER_COLORS.end();
}

std::uint64_t device_random() {
  // One source serves all calls. Each draw gives 32 bits, so two are joined to fill the 64 of an
  // id.
  static std::random_device source;
  return (static_cast<std::uint64_t>(source()) << 32) ^ source();
}

// Where a damaged list goes: the first of "<list>.damaged", ".damaged.1", ... that is free.
fs::path set_aside_name(const fs::path& list) {
  // An existing ".damaged" is passed over for ".damaged.1", so an earlier damaged list is never
  // the target. When the check itself fails, exists gives false and the loop ends; the rename in
  // load then reports what is wrong.
  for (int n = 0;; ++n) {
    fs::path target = list;
    target += ".damaged" + (n ? "." + std::to_string(n) : std::string());
    std::error_code error;
    if (!fs::exists(target, error)) return target;
  }
}

// `name` as part of a folder name on every desktop: the characters some
// system refuses in one become "_", and so do dots at its end.
std::string folder_safe(std::string name) {
  // Going byte by byte is right for UTF-8, since these ASCII characters never occur inside a
  // longer sequence. "a/b.." becomes "a_b__".
  for (char& c : name) {
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  while (!name.empty() && name.back() == '.') name.back() = '_';
  return name;
}

}  // namespace

// Both lengths pass whichever list is in use. Capitals are refused, so one id has one spelling and
// one folder.
bool is_player_id(std::string_view text) {
  return (text.size() == PLAYER_ID_LENGTH || text.size() == CENTRE_PLAYER_ID_LENGTH) &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The order matters: NFC comes before trimming, counting and comparing, so a Hangul syllable typed
// as separate jamo counts as one code point and equals the same name typed composed. The name is
// returned even with a problem, so callers must look at `problem` before keeping it.
CheckedName check_player_name(std::string_view typed, const std::vector<Player>& players, std::string_view own_id) {
  const auto decoded = decode_utf8(typed);
  if (!decoded) return {"", NameProblem::NotText};
  std::vector<char32_t> name = to_nfc(*decoded);
  const auto first = std::find_if_not(name.begin(), name.end(), is_edge_space);
  // The backward search stops at `first`. For a name of spaces alone `first` is the end, both
  // iterators meet there, and the name comes out empty.
  const auto last = std::find_if_not(name.rbegin(), std::make_reverse_iterator(first), is_edge_space).base();
  name = std::vector<char32_t>(first, last);
  CheckedName checked{encode_utf8(name), std::nullopt};
  if (name.empty()) {
    checked.problem = NameProblem::Empty;
  } else if (std::any_of(name.begin(), name.end(), is_control)) {
    checked.problem = NameProblem::Control;
  } else if (name.size() > static_cast<std::size_t>(PLAYER_NAME_MAX)) {
    // The size is in code points, not bytes: 20 Hangul syllables fit although they take 60 bytes.
    checked.problem = NameProblem::TooLong;
  } else if (std::any_of(players.begin(), players.end(),
                         [&](const Player& p) { return p.name == checked.name && p.id != own_id; })) {
    checked.problem = NameProblem::Taken;
  }
  return checked;
}

PlayerRoster::PlayerRoster(std::string log_dir, SessionLogger::Clock clock, Random random, std::string_view list_file)
    : _players_dir(utf8_of(path_from_utf8(log_dir) / PLAYERS_FOLDER)),
      _list_file(list_file),
      _clock(std::move(clock)),
      _random(random ? std::move(random) : Random(device_random)) {}

std::string PlayerRoster::list_path() const { return utf8_of(path_from_utf8(_players_dir) / path_from_utf8(_list_file)); }

// Callers get an empty text for anything but an id and must not take it for a folder.
std::string PlayerRoster::folder_of(std::string_view id) const {
  // Only an id of the list's own form names a folder: a damaged or altered
  // list can't point a removal anywhere else.
  if (!is_player_id(id)) return "";
  return utf8_of(path_from_utf8(_players_dir) / path_from_utf8(id));
}

// The pointer leads into `_players`, so it doesn't outlive a load or a successful change, which
// replace the vector's contents.
const Player* PlayerRoster::find(std::string_view id) const {
  const auto found = std::find_if(_players.begin(), _players.end(), [&](const Player& p) { return p.id == id; });
  return found == _players.end() ? nullptr : &*found;
}

std::vector<std::string> PlayerRoster::load() {
  // Cleared first, so a failed read leaves an empty list and not the previous one.
  _players.clear();
  const std::string path = list_path();
  std::string text;
  if (auto error = read_whole_file(path, text)) return {"players: " + *error};

  std::vector<CsvRecord> records;
  for_each_csv_record(bytes_of_text(text), [&records](const CsvRecord& record) { records.push_back(record); });
  // Rows under another header can't be read for what they mean.
  const bool known_form = !records.empty() && records.front().fields == PLAYER_LIST_COLUMNS;
  // An empty text is just an empty list. Text under another header is damage, and no player is
  // read from it.
  bool damaged = !text.empty() && !known_form;
  for (std::size_t i = 1; known_form && i < records.size(); ++i) {
    const auto& fields = records[i].fields;
    // The field count is tested before any field is indexed. A repeated id, or a row beyond
    // PLAYER_LIMIT, also counts as damage, and the first row with that id stays.
    const bool whole = !records[i].broken && records[i].ended && fields.size() == PLAYER_LIST_COLUMNS.size() &&
                       is_player_id(fields[0]) && is_color(fields[2]) && parse_timestamp(fields[3]) &&
                       !find(fields[0]) && _players.size() < static_cast<std::size_t>(PLAYER_LIMIT);
    // The name must already be in its kept form: " Ann" is checked as "Ann", differs from the
    // field, and the row is dropped. It is compared with the players read so far, so of two equal
    // names the first stays.
    const CheckedName name = whole ? check_player_name(fields[1], _players) : CheckedName{};
    if (!whole || name.problem || name.name != fields[1]) {
      damaged = true;
      continue;
    }
    _players.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  if (!damaged) return {};

  const fs::path list = path_from_utf8(path);
  const fs::path aside = set_aside_name(list);
  std::error_code error;
  // The damaged file is moved away before save writes the readable rows under the usual name; the
  // other way round, the rows left out would be lost.
  fs::rename(list, aside, error);
  if (error) {
    // Left where it is, and nothing is written over it.
    return {"players: \"" + path + "\" can't be read whole and can't be set aside: " + error.message() +
            "; playing as guest"};
  }
  std::vector<std::string> reports{"players: \"" + path + "\" could not be read whole; it is kept as \"" +
                                   utf8_of(aside) + "\", and " + std::to_string(_players.size()) +
                                   " players were read from it"};
  // When no player could be read, no new list is written, only the damaged one kept aside.
  if (!_players.empty()) {
    if (auto failed = save(_players)) reports.push_back("players: " + failed->message);
  }
  return reports;
}

// Writes the whole list from `players` and leaves `_players` alone. Callers assign `_players` only
// after this succeeds, which keeps memory and file in step when a write fails.
std::optional<LogError> PlayerRoster::save(const std::vector<Player>& players) {
  std::error_code error;
  fs::create_directories(path_from_utf8(_players_dir), error);
  if (error) return LogError{"players: cannot create \"" + _players_dir + "\": " + error.message()};
  std::string text = csv_record(PLAYER_LIST_COLUMNS);
  for (const Player& p : players) text += csv_record({p.id, p.name, p.color, p.added_at});
  return replace_file(list_path(), text);
}

std::string PlayerRoster::new_id() const {
  for (;;) {
    char id[PLAYER_ID_LENGTH + 1];
    // Padded to 16 lower-case digits, the form is_player_id asks for: a draw of 255 gives
    // "00000000000000ff". An id already in the list is drawn again.
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(_random()));
    if (!find(id)) return id;
  }
}

std::string PlayerRoster::free_color() const {
  // The colour fewest players have, the earliest of those in the palette.
  std::string_view best = PLAYER_COLORS.front();
  // -1 means no colour has been counted yet. The strict comparison keeps the earlier colour on a
  // tie: with one player in the first colour the second is chosen, and once all eight have one
  // each it is the first again.
  long best_count = -1;
  for (const std::string_view color : PLAYER_COLORS) {
    const long count = std::count_if(_players.begin(), _players.end(), [&](const Player& p) { return p.color == color; });
    if (best_count < 0 || count < best_count) best = color, best_count = count;
  }
  return std::string(best);
}

PlayerRoster::Change PlayerRoster::add(std::string_view typed_name) {
  CheckedName checked = check_player_name(typed_name, _players);
  if (checked.problem) return {.problem = checked.problem};
  // Tested after the name, so a bad name is reported as such even when the list is full.
  if (_players.size() >= static_cast<std::size_t>(PLAYER_LIMIT)) {
    return {.error = LogError{"players: the list holds " + std::to_string(PLAYER_LIMIT) + " players already"}};
  }
  // The change is made on a copy, which takes the place of `_players` only once it is saved.
  std::vector<Player> changed = _players;
  changed.push_back({new_id(), std::move(checked.name), free_color(), format_timestamp(_clock())});
  if (auto error = save(changed)) return {.error = error};
  _players = std::move(changed);
  return {.id = _players.back().id};
}

PlayerRoster::Change PlayerRoster::rename(std::string_view id, std::string_view typed_name) {
  if (!find(id)) return {.error = LogError{"players: no player " + std::string(id)}};
  // Passing `id` lets a player keep the present name, which would otherwise count as taken.
  CheckedName checked = check_player_name(typed_name, _players, id);
  if (checked.problem) return {.id = std::string(id), .problem = checked.problem};
  std::vector<Player> changed = _players;
  for (Player& p : changed) {
    if (p.id == id) p.name = checked.name;
  }
  if (auto error = save(changed)) return {.id = std::string(id), .error = error};
  _players = std::move(changed);
  return {.id = std::string(id)};
}

std::optional<LogError> PlayerRoster::remove(std::string_view id) {
  if (!find(id)) return LogError{"players: no player " + std::string(id)};
  const std::string folder = folder_of(id);
  std::error_code error;
  // The records go before the entry. If save then fails, the player is still listed without a
  // folder, and a second try works because remove_all takes a missing folder as no error.
  fs::remove_all(path_from_utf8(folder), error);
  if (error) return LogError{"players: cannot delete \"" + folder + "\": " + error.message()};
  std::vector<Player> changed;
  std::copy_if(_players.begin(), _players.end(), std::back_inserter(changed), [&](const Player& p) { return p.id != id; });
  if (auto failed = save(changed)) return failed;
  _players = std::move(changed);
  return std::nullopt;
}

// `players` must already meet what load asks of a row, as nothing is checked here: load would drop
// a row that fails and set the list aside.
std::optional<LogError> PlayerRoster::replace(std::vector<Player> players) {
  if (auto failed = save(players)) return failed;
  _players = std::move(players);
  return std::nullopt;
}

std::vector<std::string> PlayerRoster::record_files(std::string_view id) const {
  std::vector<std::string> files;
  const std::string folder = folder_of(id);
  if (folder.empty()) return files;
  std::error_code error;
  // A folder that is missing or can't be opened gives no entries, so a player without records
  // yields an empty list. Subfolders are not searched.
  for (const auto& entry : fs::directory_iterator(path_from_utf8(folder), error)) {
    if (entry.path().extension() == ".csv" && entry.is_regular_file(error)) files.push_back(utf8_of(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

PlayerRoster::Copy PlayerRoster::copy_records(std::string_view id, const std::string& into) const {
  const Player* player = find(id);
  if (!player) return {.error = LogError{"players: no player " + std::string(id)}};
  const std::vector<std::string> files = record_files(id);
  if (files.empty()) return {.error = LogError{"players: no record files for " + std::string(id)}};
  // The first ten characters of the stamp are the date.
  const std::string stamp = format_timestamp(_clock()).substr(0, 10);
  const fs::path base = path_from_utf8(into) / path_from_utf8("Tellavo 기록 " + stamp + " " + folder_safe(player->name));
  std::error_code error;
  fs::create_directories(path_from_utf8(into), error);
  if (error) return {.error = LogError{"players: cannot create \"" + into + "\": " + error.message()}};
  // The first free name, claimed by making it, so that no earlier copy is written over.
  fs::path folder;
  for (int n = 1;; ++n) {
    folder = base;
    if (n > 1) folder += " (" + std::to_string(n) + ")";
    // False without an error means that a folder of this name is there already, so the next number
    // is tried, up to " (100)".
    if (fs::create_directory(folder, error)) break;
    if (error || n == COPIES_A_DAY) {
      return {.error = LogError{"players: cannot create \"" + utf8_of(folder) + "\": " +
                                (error ? error.message() : "every name is taken")}};
    }
  }
  for (const std::string& file : files) {
    const fs::path from = path_from_utf8(file);
    // Without an overwrite option copy_file fails on an existing target. On failure the files
    // copied so far stay, and the folder is returned with the error so that the caller can name
    // it.
    fs::copy_file(from, folder / from.filename(), error);
    if (error) {
      return {.folder = utf8_of(folder),
              .error = LogError{"players: cannot copy \"" + file + "\" to \"" + utf8_of(folder) + "\": " + error.message()}};
    }
  }
  return {.folder = utf8_of(folder)};
}

}  // namespace shared

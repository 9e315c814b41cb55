// The device's side of sending records to the hub: ids, marks, batches and one round.
#include "hub_sync.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "csv.hpp"
#include "file_text.hpp"
#include "local_time.hpp"
#include "record_schema.hpp"
#include "sha256.hpp"
#include "unicode_text.hpp"
#include "utf8_path.hpp"

namespace shared {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

constexpr std::string_view LINK_FILE = "tellavo_centre.json";
constexpr std::string_view SESSIONS_KIND = "sessions";
constexpr std::string_view TRIALS_KIND = "trials";
// Heading row of each player's marks file. When it is read back, "answer" is not one of the three
// words read_row_marks knows, so the heading never turns into a mark.
const std::vector<std::string> SENT_COLUMNS{"row_id", "answer"};

// Empty text passes, so the callers that need a digest or an id also test its exact length.
bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can be.
bool is_join_code(std::string_view code) {
  return !code.empty() && code.size() <= 64 &&
         std::all_of(code.begin(), code.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

// Needs a non-empty argument because it calls front(); is_hub_base tests for that first.
bool is_loopback_host(std::string_view host_and_port) {
  // An IPv6 address has colons of its own, so in brackets it is cut after the "]" and not at the
  // first colon: "[::1]:8080" gives "[::1]". With no closing bracket, npos + 1 wraps to 0 and the
  // host is empty, which matches nothing below.
  const std::string_view host = host_and_port.front() == '['
                                    ? host_and_port.substr(0, host_and_port.find(']') + 1)
                                    : host_and_port.substr(0, host_and_port.find(':'));
  // The digits-and-dots test keeps out a DNS name that merely begins with "127.", which could
  // resolve to another machine.
  const bool numeric = std::all_of(host.begin(), host.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == '.'; });
  return host == "localhost" || host == "[::1]" || (numeric && host.substr(0, 4) == "127.");
}

// "scheme://host[:port]" and nothing after it. Plain HTTP only to this
// machine: the token and the records never cross a network in the clear, and
// beyond the loopback address the hub serves only over TLS anyway.
bool is_hub_base(std::string_view base) {
  // Neither scheme is a prefix of the other, so at most one matches, and the first match settles
  // the answer.
  for (std::string_view scheme : {"https://", "http://"}) {
    if (base.substr(0, scheme.size()) != scheme) continue;
    const std::string_view host = base.substr(scheme.size());
    return !host.empty() &&
           std::all_of(host.begin(), host.end(), [](char c) {
             // No slash, "@", "?" or "#" is in this set, so a path, user name, query or fragment
             // makes the base invalid.
             return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
           }) &&
           (scheme == "https://" || is_loopback_host(host));
  }
  return false;
}

// Row ids are hashed over the text left here, so a row keeps its id whether its line ends in LF or
// CRLF.
std::string_view without_line_end(std::string_view row) {
  while (!row.empty() && (row.back() == '\n' || row.back() == '\r')) row.remove_suffix(1);
  return row;
}

// The hub refuses a whole batch over one field that is too long or holds a
// NUL, and JSON can't carry bytes that aren't UTF-8. Such a row is damage in
// the file, not a record, so it stays here and keeps no other row waiting.
bool hub_can_store(const std::vector<std::string>& fields) {
  return std::all_of(fields.begin(), fields.end(), [](const std::string& field) {
    // The limit counts bytes, not characters, so accented text reaches it sooner.
    return field.size() <= MAX_FIELD_BYTES && field.find('\0') == std::string::npos && decode_utf8(field);
  });
}

template <std::size_t N>
bool is_header(const std::vector<std::string>& fields, const std::array<std::string_view, N>& columns) {
  // The four-iterator form of std::equal also compares lengths, so a row of another width is
  // unequal and nothing is read past its end.
  return std::equal(fields.begin(), fields.end(), columns.begin(), columns.end());
}

// Fields are matched to column names by position, so a row must not have more fields than its kind
// has columns. identified_rows ensures this by dropping rows of any other width.
json row_json(const OutgoingRow& row) {
  const bool trial = row.kind == TRIALS_KIND;
  json item = {{"id", row.id}, {"player", row.player}};
  for (std::size_t i = 0; i < row.fields.size(); ++i) {
    const std::string name(trial ? TRIAL_COLUMNS[i] : SESSION_COLUMNS[i]);
    const std::string& value = row.fields[i];
    long long number = 0;
    std::size_t used = 0;
    bool whole = false;
    if (is_integer_column(name) && !value.empty()) {
      try {
        number = std::stoll(value, &used);
        // std::stoll stops at the first character it can't use: "12abc" gives 12 with used at 2,
        // which is not the size 5, so the value goes as text. A number too big for long long
        // throws and also goes as text.
        whole = used == value.size();
      } catch (const std::exception&) {
      }
    }
    // A count that is no number goes as its text, which the hub refuses as invalid.
    if (whole) {
      item[name] = number;
    } else {
      item[name] = value;
    }
  }
  return item;
}

// Years of daily play, far beyond a journal's size; the rows' own bytes name them.
constexpr std::size_t RECORD_FILE_READ_LIMIT = std::size_t{1} << 30;

// A failed read becomes a note instead of ending the work, so the remaining files and players are
// still handled.
std::string read_or_note(const std::string& path, std::vector<std::string>& notes) {
  std::string text;
  if (auto error = read_whole_file(path, text, RECORD_FILE_READ_LIMIT)) notes.push_back("sending: " + *error);
  return text;
}

// What one pass over the record files found. Rows the hub has taken appear in neither member;
// kept_back counts rows that can't be stored and rows marked as a conflict or invalid.
struct Waiting {
  std::vector<OutgoingRow> rows;
  long long kept_back = 0;
};

// Builds the list afresh from the record files and the marks, with no queue kept anywhere: a row
// waits as long as its id has no mark. A row is therefore sent again until its answer has been
// written to the marks file.
Waiting waiting_rows(const PlayerRoster& centre, const std::string& device_id, std::string_view game_key,
                     std::vector<std::string>& notes) {
  Waiting waiting;
  for (const Player& player : centre.players()) {
    const std::string folder = centre.folder_of(player.id);
    const RowMarks marks = read_row_marks(folder);
    for (const auto& [kind, file] : {std::pair{SESSIONS_KIND, sessions_file_name(game_key)},
                                     std::pair{TRIALS_KIND, trials_file_name(game_key)}}) {
      const std::string text = read_or_note(utf8_of(path_from_utf8(folder) / path_from_utf8(file)), notes);
      for (OutgoingRow& row : identified_rows(text, device_id, player.id, kind)) {
        const auto mark = marks.find(row.id);
        // Tested before the mark, so a row the hub can't store is counted once and never put in a
        // batch.
        if (!hub_can_store(row.fields)) {
          ++waiting.kept_back;
        } else if (mark == marks.end()) {
          waiting.rows.push_back(std::move(row));
        } else if (mark->second != RowMark::Taken) {
          ++waiting.kept_back;
        }
      }
    }
  }
  return waiting;
}

// Called for replies that gave no usable answer, so a status of 200 can arrive here too, when the
// batch answer could not be read; it falls through to HubFailed.
SyncResult failure_of(const HubResponse& response) {
  if (response.failure == HubResponse::Failure::Certificate) return SyncResult::Certificate;
  if (response.failure == HubResponse::Failure::Unreachable) return SyncResult::Unreachable;
  if (response.status == 401) return SyncResult::TokenRefused;
  return SyncResult::HubFailed;
}

// The centre left last: the link without its token, beside the link file.
constexpr std::string_view LEFT_FILE = "tellavo_centre_left.json";

std::string beside_log_folder(const std::string& log_dir, std::string_view name) {
  const fs::path folder = path_from_utf8(log_dir);
  // A path with a trailing slash has no filename, and its parent_path only drops the slash. Taking
  // the parent twice makes "data/logs" and "data/logs/" both give "data".
  const fs::path parent = folder.has_filename() ? folder.parent_path() : folder.parent_path().parent_path();
  return utf8_of(parent / path_from_utf8(name));
}

// A left centre's file has no token; a link without one is no link.
std::optional<HubLink> read_link_file(const std::string& path, bool with_token, std::string* error) {
  std::string text;
  if (auto failed = read_whole_file(path, text)) {
    if (error) *error = *failed;
    return std::nullopt;
  }
  // Empty text means there is no link, which is a normal state, so the error string is left
  // untouched.
  if (text.empty()) return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value that is not an object. Each field then
  // reads as empty, and is_hub_base refuses the empty base below.
  const json value = json::parse(text, nullptr, false);
  auto field = [&value](const char* name) {
    return value.is_object() && value.contains(name) && value[name].is_string() ? value[name].get<std::string>()
                                                                                : std::string();
  };
  HubLink link{field("hub"), field("pin"), field("device_id"), field("token"), field("centre_id"), field("centre_name")};
  // The token comparison works both ways: a link in use must have a token, and a left centre's
  // file must not. The pin may be missing, but one that is present must be 64 lower-case hex
  // digits.
  if (!is_hub_base(link.base) || link.token.empty() == with_token || link.device_id.empty() ||
      !(link.pin.empty() || (link.pin.size() == 64 && is_lower_hex(link.pin)))) {
    if (error) *error = "\"" + path + "\" is not a centre link this program wrote";
    return std::nullopt;
  }
  return link;
}

std::optional<LogError> write_link_file(const std::string& path, const HubLink& link) {
  json value = {{"hub", link.base},           {"pin", link.pin},
                {"device_id", link.device_id}, {"token", link.token},
                {"centre_id", link.centre_id}, {"centre_name", link.centre_name}};
  if (link.token.empty()) value.erase("token");
  // Mode 0600 lets only the file's owner read and write it, because it may hold the token.
  return replace_file(path, value.dump(2) + "\n", 0600);
}

// std::filesystem::remove reports no error for a file that doesn't exist, so removing twice
// succeeds.
std::optional<LogError> remove_file(const std::string& path) {
  std::error_code error;
  fs::remove(path_from_utf8(path), error);
  if (error) return LogError{"cannot remove \"" + path + "\": " + error.message()};
  return std::nullopt;
}

// The device id is left out on purpose: joining the same centre again can bring a new one, and
// keep_joined_hub looks for exactly that case.
bool same_centre(const HubLink& a, const HubLink& b) { return a.base == b.base && a.centre_id == b.centre_id; }

}  // namespace

std::string hub_link_path(const std::string& log_dir) { return beside_log_folder(log_dir, LINK_FILE); }

std::optional<HubLink> read_hub_link(const std::string& path, std::string* error) {
  return read_link_file(path, true, error);
}

std::optional<LogError> write_hub_link(const std::string& path, const HubLink& link) {
  return write_link_file(path, link);
}

// Unlike leave_hub, this writes no left-centre file, so the device id in the link is not kept for
// a later join.
std::optional<LogError> forget_hub_link(const std::string& path) { return remove_file(path); }

// Stores a new link, first moving the marks over if this is the same centre under another device
// id. The order matters: the old device id is needed to recognise the old marks, and writing the
// new link overwrites it.
std::optional<LogError> keep_joined_hub(const std::string& log_dir, std::string_view game_key, const HubLink& joined) {
  const std::string link_path = hub_link_path(log_dir);
  const std::string left_path = beside_log_folder(log_dir, LEFT_FILE);
  std::optional<HubLink> before = read_link_file(link_path, true, nullptr);
  // The link in use comes first; the left centre's file is consulted only when there is no
  // readable link.
  if (!before) before = read_link_file(left_path, false, nullptr);
  // The device id is hashed into each row id, so a new one changes them all. Without carrying the
  // marks, rows already taken would look unsent and go out again.
  if (before && same_centre(*before, joined) && before->device_id != joined.device_id) {
    if (auto failed = carry_row_marks(log_dir, game_key, before->device_id, joined.device_id)) return failed;
  }
  std::error_code ignored;
  // The error can be ignored here, since a folder that is still missing makes the write below fail
  // and report it.
  fs::create_directories(path_from_utf8(link_path).parent_path(), ignored);
  if (auto failed = write_link_file(link_path, joined)) return failed;
  // Its marks are the new device id's now: carried once more, they would be lost.
  return remove_file(left_path);
}

// The left-centre file is written before the link is removed. If that write fails, the link stays,
// and with it the device id that a later join needs to carry the marks.
std::optional<LogError> leave_hub(const std::string& log_dir) {
  const std::string link_path = hub_link_path(log_dir);
  if (std::optional<HubLink> left = read_link_file(link_path, true, nullptr)) {
    left->token.clear();
    if (auto failed = write_link_file(beside_log_folder(log_dir, LEFT_FILE), *left)) return failed;
  }
  return remove_file(link_path);
}

// Splits a link of the form base, "/join/", code and an optional "#sha256=" fingerprint. Without a
// fragment the pin stays empty; a fragment that is not a full fingerprint refuses the whole link
// instead of dropping the pin.
std::optional<JoinLink> parse_join_link(std::string_view link) {
  while (!link.empty() && std::isspace(static_cast<unsigned char>(link.back()))) link.remove_suffix(1);
  while (!link.empty() && std::isspace(static_cast<unsigned char>(link.front()))) link.remove_prefix(1);
  JoinLink join;
  if (const std::size_t hash = link.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = link.substr(hash + 1);
    link = link.substr(0, hash);
    constexpr std::string_view PIN = "sha256=";
    if (fragment.substr(0, PIN.size()) != PIN) return std::nullopt;
    // A fingerprint may be written as 32 upper-case pairs joined by colons: those 95 characters
    // become the 64 lower-case digits that read_link_file also demands.
    for (char c : fragment.substr(PIN.size())) {
      if (c != ':') join.pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (join.pin.size() != 64 || !is_lower_hex(join.pin)) return std::nullopt;
  }
  constexpr std::string_view JOIN = "/join/";
  // The search runs after the fragment is cut off, so the code can't include it. If more path
  // stood before "/join/", it would land in the base, where is_hub_base refuses the slash.
  const std::size_t at = link.rfind(JOIN);
  if (at == std::string_view::npos) return std::nullopt;
  join.base = std::string(link.substr(0, at));
  join.code = std::string(link.substr(at + JOIN.size()));
  if (!is_hub_base(join.base) || !is_join_code(join.code)) return std::nullopt;
  return join;
}

// The id depends on nothing but these arguments, so the same row gets the same id on each read.
// Changing the text hashed here would orphan the marks already written, and their rows would be
// sent again.
std::string row_id(std::string_view device_id, std::string_view player_id, std::string_view kind,
                   std::string_view row, std::size_t occurrence) {
  std::string text = "tellavo-row-1\n";
  for (std::string_view part : {device_id, player_id, kind, row}) {
    // The newline after each part keeps neighbours apart: "ab" then "c" hashes differently from
    // "a" then "bc".
    text += part;
    text += '\n';
  }
  text += std::to_string(occurrence);
  return hex_of(sha256(text), 16);
}

std::vector<OutgoingRow> identified_rows(std::string_view file_text, std::string_view device_id,
                                         std::string_view player_id, std::string_view kind) {
  // Records are gathered first because a row's end is known only from the next one's offset. With
  // offsets 0, 20 and 35 in a text of 50 bytes, the rows span 0 to 20, 20 to 35 and 35 to 50.
  std::vector<CsvRecord> records;
  for_each_csv_record(bytes_of_text(file_text), [&records](const CsvRecord& record) { records.push_back(record); });
  const bool trials = kind == TRIALS_KIND;
  const std::size_t columns = trials ? TRIAL_COLUMNS.size() : SESSION_COLUMNS.size();
  std::map<std::string_view, std::size_t> seen;
  std::vector<OutgoingRow> rows;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const CsvRecord& record = records[i];
    const long long end = i + 1 < records.size() ? records[i + 1].offset : static_cast<long long>(file_text.size());
    const std::string_view bytes =
        without_line_end(file_text.substr(record.offset, static_cast<std::size_t>(end - record.offset)));
    // Identical rows are numbered 0, 1, 2 in file order, so each gets its own id, and rows
    // appended later don't change the earlier numbers. The map's keys are views into file_text,
    // which outlives it.
    const std::size_t occurrence = seen[bytes]++;
    if (record.broken || !record.ended || record.fields.size() != columns) continue;
    // Headings are skipped wherever they stand, not just at the top.
    if (trials ? is_header(record.fields, TRIAL_COLUMNS) : is_header(record.fields, SESSION_COLUMNS)) continue;
    rows.push_back({row_id(device_id, player_id, kind, bytes, occurrence), std::string(player_id), std::string(kind),
                    record.fields});
  }
  return rows;
}

// Gives an empty map when the file can't be read. If an id occurs twice, the later line wins;
// lines with other answers or another width are ignored.
RowMarks read_row_marks(const std::string& player_folder) {
  RowMarks marks;
  std::string text;
  if (read_whole_file(utf8_of(path_from_utf8(player_folder) / path_from_utf8(SENT_FILE)), text, RECORD_FILE_READ_LIMIT)) {
    return marks;
  }
  for_each_csv_record(bytes_of_text(text), [&marks](const CsvRecord& record) {
    if (record.broken || record.fields.size() != 2) return;
    const std::string& answer = record.fields[1];
    if (answer == "taken") marks[record.fields[0]] = RowMark::Taken;
    if (answer == "conflict") marks[record.fields[0]] = RowMark::Conflict;
    if (answer == "invalid") marks[record.fields[0]] = RowMark::Invalid;
  });
  return marks;
}

// Replaces the whole file, so the map passed in must already hold the earlier marks as well as the
// new ones.
std::optional<LogError> write_row_marks(const std::string& player_folder, const RowMarks& marks) {
  std::string text = csv_record(SENT_COLUMNS);
  for (const auto& [id, mark] : marks) {
    text += csv_record({id, mark == RowMark::Taken ? "taken" : mark == RowMark::Conflict ? "conflict" : "invalid"});
  }
  return replace_file(utf8_of(path_from_utf8(player_folder) / path_from_utf8(SENT_FILE)), text);
}

// Gives each marked row its id under the new device id. Both lists come from the same text, and
// which rows are skipped doesn't depend on the device, so before[i] and after[i] are the same row.
std::optional<LogError> carry_row_marks(const std::string& log_dir, std::string_view game_key,
                                        std::string_view old_device_id, std::string_view new_device_id) {
  std::error_code error;
  const fs::path players = path_from_utf8(log_dir) / "players";
  std::vector<std::string> notes;
  // If the folder can't be opened, the error_code form yields an end iterator, so the loop runs
  // zero times.
  for (const auto& entry : fs::directory_iterator(players, error)) {
    const std::string player = utf8_of(entry.path().filename());
    if (!is_player_id(player) || !entry.is_directory(error)) continue;
    const std::string folder = utf8_of(entry.path());
    const RowMarks old_marks = read_row_marks(folder);
    if (old_marks.empty()) continue;
    RowMarks carried;
    for (const auto& [kind, file] : {std::pair{SESSIONS_KIND, sessions_file_name(game_key)},
                                     std::pair{TRIALS_KIND, trials_file_name(game_key)}}) {
      const std::string text = read_or_note(utf8_of(entry.path() / path_from_utf8(file)), notes);
      const auto before = identified_rows(text, old_device_id, player, kind);
      const auto after = identified_rows(text, new_device_id, player, kind);
      for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (const auto mark = old_marks.find(before[i].id); mark != old_marks.end()) carried[after[i].id] = mark->second;
      }
    }
    if (auto failed = write_row_marks(folder, carried)) return failed;
  }
  if (!notes.empty()) return LogError{notes.front()};
  return std::nullopt;
}

// Both arrays are present even when empty. The row's kind is the key it is filed under, so it must
// be "sessions" or "trials"; the waiting number is what remains after this batch.
std::string batch_body(const std::vector<OutgoingRow>& rows, long long waiting) {
  json body = {{"sessions", json::array()}, {"trials", json::array()}, {"waiting", waiting}};
  for (const OutgoingRow& row : rows) body[row.kind].push_back(row_json(row));
  return body.dump();
}

// All or nothing: one malformed entry voids the answer, so no mark is made from it and the rows go
// out again under the same ids. The contains tests must come first, because operator[] on a const
// json is undefined for a missing key.
std::optional<BatchAnswer> read_batch_answer(std::string_view body) {
  const json value = json::parse(body, nullptr, false);
  if (!value.is_object() || !value.contains("taken") || !value["taken"].is_array() || !value.contains("refused") ||
      !value["refused"].is_array()) {
    return std::nullopt;
  }
  BatchAnswer answer;
  for (const json& id : value["taken"]) {
    if (!id.is_string()) return std::nullopt;
    answer.taken.push_back(id.get<std::string>());
  }
  for (const json& item : value["refused"]) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_string() || !item.contains("reason") ||
        !item["reason"].is_string()) {
      return std::nullopt;
    }
    answer.refused.emplace_back(item["id"].get<std::string>(), item["reason"].get<std::string>());
  }
  return answer;
}

// Turns the hub's JSON back into the CSV text of a sessions file, heading included, so it can be
// read like a local one. An answer about another player is refused.
std::optional<std::string> session_log_of_answer(std::string_view body, std::string_view player_id) {
  const json value = json::parse(body, nullptr, false);
  if (!value.is_object() || value.value("player", "") != player_id || !value.contains("sessions") ||
      !value["sessions"].is_array()) {
    return std::nullopt;
  }
  std::string log = session_header_record();
  for (const json& session : value["sessions"]) {
    if (!session.is_object()) return std::nullopt;
    std::vector<std::string> fields;
    // The column list sets the order, so the order of keys in the JSON doesn't matter and each row
    // has the full width.
    for (const std::string_view name : SESSION_COLUMNS) {
      const auto found = session.find(std::string(name));
      // A missing or odd value leaves the field empty: the reader then skips the row as damaged.
      if (found == session.end()) fields.emplace_back();
      else if (found->is_string()) fields.push_back(found->get<std::string>());
      else if (found->is_number_integer()) fields.push_back(found->dump());
      else fields.emplace_back();
    }
    log += csv_record(fields);
  }
  return log;
}

std::optional<std::string> centre_session_log(HubTransport& hub, const HubLink& link, std::string_view player_id) {
  // Only the hub's own form of id goes into the path.
  if (player_id.size() != 32 || !is_lower_hex(player_id)) return std::nullopt;
  const HubResponse response = hub.get("/api/v1/players/" + std::string(player_id) + "/sessions", link.token);
  if (response.failure != HubResponse::Failure::None || response.status != 200) return std::nullopt;
  return session_log_of_answer(response.body, player_id);
}

// Doubles from one second up to five minutes, then scales by a factor from 0.5 to 1 so that
// devices that failed together don't all return together. Three failures give a base of 8000 ms,
// so a delay of 4000 to 8000. The ninth doubling reaches 512000, which is cut to 300000; stopping
// there also keeps a large count from overflowing.
std::chrono::milliseconds backoff_delay(int failures, double unit_random) {
  constexpr long long CAP_MS = 300'000;
  long long base_ms = 1000;
  for (int i = 0; i < failures && base_ms < CAP_MS; ++i) base_ms *= 2;
  base_ms = std::min(base_ms, CAP_MS);
  const double factor = 0.5 + 0.5 * std::clamp(unit_random, 0.0, 1.0);
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(base_ms) * factor));
}

// Trades the join code for a device id and token. The post carries an empty token because the
// device has none yet; the link is filled in only on full success.
Enrolment enrol(HubTransport& hub, const JoinLink& join, const std::string& device_name) {
  const HubResponse response =
      hub.post("/api/v1/enrol", "", json{{"code", join.code}, {"device_name", device_name}}.dump());
  Enrolment enrolment{.failure = response.failure};
  if (response.failure != HubResponse::Failure::None) return enrolment;
  if (response.status == 403) {
    enrolment.code_refused = true;
    return enrolment;
  }
  const json value = json::parse(response.body, nullptr, false);
  if (response.status != 200 || !value.is_object() || !value.contains("device_id") || !value["device_id"].is_string() ||
      !value.contains("token") || !value["token"].is_string() || !value.contains("centre") ||
      !value["centre"].is_object()) {
    // Another 4xx, such as 404, counts as a refused code. A 503, or a 200 without a token, is set
    // to Unreachable, so the caller never sees a missing link with neither reason given.
    enrolment.code_refused = response.status >= 400 && response.status < 500;
    if (!enrolment.code_refused) enrolment.failure = HubResponse::Failure::Unreachable;
    return enrolment;
  }
  const json& centre = value["centre"];
  auto text = [](const json& object, const char* name) {
    return object.contains(name) && object[name].is_string() ? object[name].get<std::string>() : std::string();
  };
  // Base and pin come from the join link, not from the answer, so the hub's reply can't redirect
  // later requests. A missing centre id or name just becomes empty.
  enrolment.link = HubLink{join.base,          join.pin, value["device_id"].get<std::string>(),
                           value["token"].get<std::string>(), text(centre, "id"), text(centre, "name")};
  return enrolment;
}

std::vector<Player> centre_players(std::string_view players_body, std::string_view added_at) {
  std::vector<Player> players;
  const json value = json::parse(players_body, nullptr, false);
  if (!value.is_object() || !value.contains("players") || !value["players"].is_array()) return players;
  for (const json& item : value["players"]) {
    // The limit counts accepted players, so skipped entries don't use up places.
    if (players.size() >= static_cast<std::size_t>(PLAYER_LIMIT)) break;
    auto text = [&item](const char* name) {
      return item.is_object() && item.contains(name) && item[name].is_string() ? item[name].get<std::string>()
                                                                               : std::string();
    };
    const std::string id = text("id");
    if (id.size() != CENTRE_PLAYER_ID_LENGTH || !is_player_id(id)) continue;
    // Two residents may share a name; the code tells them apart.
    CheckedName name = check_player_name(text("display_name"), players);
    if (name.problem) name = check_player_name(text("code"), players);
    if (name.problem) continue;
    // Colours go by place in the accepted list and start over when the palette runs out.
    players.push_back({id, name.name, std::string(PLAYER_COLORS[players.size() % PLAYER_COLORS.size()]),
                       std::string(added_at)});
  }
  return players;
}

// One round: fetch the centre's players, then send what waits batch by batch, writing marks after
// each answer. The result stays Done until a step fails. The outer loop can end because each batch
// that keeps it Done marks a row or removes a player.
SyncReport sync_with_hub(HubTransport& hub, const HubLink& link, const std::string& log_dir,
                         std::string_view game_key) {
  SyncReport report;
  PlayerRoster centre(log_dir, local_now, {}, CENTRE_LIST_FILE);
  for (std::string& note : centre.load()) report.notes.push_back(std::move(note));

  const HubResponse listed = hub.get("/api/v1/players", link.token);
  if (listed.failure == HubResponse::Failure::None && listed.status == 200) {
    // The list must be replaced before waiting_rows runs, since that walks the centre's players to
    // find record files.
    if (auto failed = centre.replace(centre_players(listed.body, format_timestamp(local_now())))) {
      report.notes.push_back(failed->message);
    }
  } else {
    // The round doesn't stop here: the pass below still counts what waits for the report, then
    // returns before sending.
    report.result = failure_of(listed);
  }

  // The files are read once for all the batches of what waits, then again
  // for the rows written meanwhile, until none waits.
  for (;;) {
    Waiting waiting = waiting_rows(centre, link.device_id, game_key, report.notes);
    report.waiting = static_cast<long long>(waiting.rows.size());
    report.kept_back = waiting.kept_back;
    // The only way out. A failed batch leaves the inner loop and comes back here after a fresh
    // count, so the report shows what still waits after the marks already written.
    if (report.result != SyncResult::Done || waiting.rows.empty()) return report;

    std::map<std::string, RowMarks> marked;  // by player, read once
    std::vector<std::string> deleted;
    // If BATCH_ROWS were 100, 250 rows would go as 100, 100 and 50, with 150, 50 and 0 reported as
    // still waiting.
    for (std::size_t from = 0; from < waiting.rows.size(); from += BATCH_ROWS) {
      const auto first = waiting.rows.begin() + static_cast<long>(from);
      std::vector<OutgoingRow> batch(first, first + static_cast<long>(std::min(BATCH_ROWS, waiting.rows.size() - from)));
      // The list was built before the hub reported these players as deleted, so their rows are
      // still in it and have to be filtered out here.
      std::erase_if(batch, [&deleted](const OutgoingRow& row) {
        return std::find(deleted.begin(), deleted.end(), row.player) != deleted.end();
      });
      if (batch.empty()) continue;
      const long long after = report.waiting - static_cast<long long>(from + batch.size());
      const HubResponse sent = hub.post("/api/v1/batch", link.token, batch_body(batch, std::max(0LL, after)));
      const std::optional<BatchAnswer> answer =
          sent.failure == HubResponse::Failure::None && sent.status == 200 ? read_batch_answer(sent.body) : std::nullopt;
      if (!answer) {
        report.result = failure_of(sent);
        break;
      }

      // The hub answers by row id alone; this map leads back to the player whose marks file must
      // change. Ids that were not in this batch are ignored.
      std::map<std::string, std::string> player_of;
      for (const OutgoingRow& row : batch) player_of[row.id] = row.player;
      std::vector<std::string> changed;
      std::size_t answered = 0;
      auto mark = [&](const std::string& id, RowMark what) {
        const auto player = player_of.find(id);
        if (player == player_of.end()) return;
        auto [marks, fresh] = marked.try_emplace(player->second);
        // The earlier marks are loaded the first time a player turns up, because write_row_marks
        // replaces the file and would otherwise drop them.
        if (fresh) marks->second = read_row_marks(centre.folder_of(player->second));
        marks->second[id] = what;
        if (std::find(changed.begin(), changed.end(), player->second) == changed.end()) changed.push_back(player->second);
        ++answered;
      };
      for (const std::string& id : answer->taken) mark(id, RowMark::Taken);
      std::vector<std::string> newly_deleted;
      // A reason other than these three leaves the row unmarked, so it still waits.
      for (const auto& [id, reason] : answer->refused) {
        if (reason == "conflict") mark(id, RowMark::Conflict);
        if (reason == "invalid") mark(id, RowMark::Invalid);
        const auto player = player_of.find(id);
        if (reason == "deleted" && player != player_of.end() &&
            std::find(newly_deleted.begin(), newly_deleted.end(), player->second) == newly_deleted.end()) {
          newly_deleted.push_back(player->second);
        }
      }
      for (const std::string& player : changed) {
        // A player about to be removed needs no new marks.
        if (std::find(newly_deleted.begin(), newly_deleted.end(), player) != newly_deleted.end()) continue;
        if (auto failed = write_row_marks(centre.folder_of(player), marked[player])) {
          report.notes.push_back(failed->message);
          // Going on would be endless: with no mark on disk, the next pass would find the same
          // rows waiting and send them again. A failed removal below ends the round for the same
          // reason.
          report.result = SyncResult::HubFailed;
        }
      }
      for (const std::string& player : newly_deleted) {
        if (auto failed = centre.remove(player)) {
          report.notes.push_back(failed->message);
          report.result = SyncResult::HubFailed;
        }
        deleted.push_back(player);
      }
      report.taken += static_cast<long long>(answer->taken.size());
      // A batch that moved nothing forward (players unknown to the hub) waits for the next round.
      if (answered == 0 && newly_deleted.empty()) report.result = SyncResult::HubFailed;
      if (report.result != SyncResult::Done) break;
    }
  }
}

}  // namespace shared

// Sending a device's records to its centre's hub, local first: every row of
// a player the hub knows gets an id that stays the same across restarts and
// resends, rows go in batches, and what the hub took is marked beside the
// player's records only after its answer, so a stop at any moment means at
// most a resend, which the hub drops. Plain C++: the HTTP client is behind
// HubTransport.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player_list.hpp"
#include "shared_session_logger.hpp"

namespace shared {

// What a joined device keeps of its centre, in one file readable by its user alone.
struct HubLink {
  std::string base;    // "https://host:port", no trailing slash
  std::string pin;     // 64 lower-case hex of the certificate's SHA-256, or empty for the usual CA check
  std::string device_id;
  std::string token;
  std::string centre_id;
  std::string centre_name;
  friend bool operator==(const HubLink&, const HubLink&) = default;
};

// The link file, beside the log folder `log_dir`.
std::string hub_link_path(const std::string& log_dir);
// nullopt for a device that has not joined; `error` says why a file there can't be read.
std::optional<HubLink> read_hub_link(const std::string& path, std::string* error = nullptr);
[[nodiscard]] std::optional<LogError> write_hub_link(const std::string& path, const HubLink& link);
[[nodiscard]] std::optional<LogError> forget_hub_link(const std::string& path);

// Keeps the link of a centre just joined beside `log_dir`. Joining the
// centre this device was joined to, or the one it left last, gives a new
// device id: what the hub took under the old one is carried over first, so
// that nothing is sent twice. Another centre starts afresh.
[[nodiscard]] std::optional<LogError> keep_joined_hub(const std::string& log_dir, std::string_view game_key,
                                                      const HubLink& joined);
// Leaving: the link and its token are forgotten, but the centre's address,
// its id and this device's id there stay, for keep_joined_hub.
[[nodiscard]] std::optional<LogError> leave_hub(const std::string& log_dir);

// A staff member's join link: <base>/join/<code>, with "#sha256=<pin>" for a
// self-signed certificate (colons and capitals are taken as well).
struct JoinLink {
  std::string base;
  std::string code;
  std::string pin;
};
std::optional<JoinLink> parse_join_link(std::string_view link);

// The row's id: 32 lower-case hex, the first half of SHA-256 over
// "tellavo-row-1", the device, the player, the kind ("sessions" or "trials"),
// the row's bytes without its line end and how many identical rows came
// before it in its file, each on a line of its own.
std::string row_id(std::string_view device_id, std::string_view player_id, std::string_view kind,
                   std::string_view row, std::size_t occurrence);

struct OutgoingRow {
  std::string id;
  std::string player;
  std::string kind;  // "sessions" or "trials"
  std::vector<std::string> fields;
};

// The whole rows of one record file's text, after its header, in order. A
// last row without its line end is still being written and waits.
std::vector<OutgoingRow> identified_rows(std::string_view file_text, std::string_view device_id,
                                         std::string_view player_id, std::string_view kind);

// What became of a row that was sent: taken, or refused and not sent again.
enum class RowMark { Taken, Conflict, Invalid };
using RowMarks = std::map<std::string, RowMark>;
inline constexpr std::string_view SENT_FILE = "sent.csv";
RowMarks read_row_marks(const std::string& player_folder);
[[nodiscard]] std::optional<LogError> write_row_marks(const std::string& player_folder, const RowMarks& marks);

// After joining again (a new device id, so new row ids), what the hub took
// or refused under the old id stays marked, so nothing is sent twice.
[[nodiscard]] std::optional<LogError> carry_row_marks(const std::string& log_dir, std::string_view game_key,
                                                      std::string_view old_device_id, std::string_view new_device_id);

// The body of POST /api/v1/batch; `waiting` is how many rows wait beyond these.
inline constexpr std::size_t BATCH_ROWS = 500;
std::string batch_body(const std::vector<OutgoingRow>& rows, long long waiting);

struct BatchAnswer {
  std::vector<std::string> taken;
  std::vector<std::pair<std::string, std::string>> refused;  // id, reason
};
std::optional<BatchAnswer> read_batch_answer(std::string_view body);

// How long to wait after `failures` failures in a row: min(300 s, 1 s x
// 2^failures), times a factor in [0.5, 1.0] from `unit_random` in [0, 1].
std::chrono::milliseconds backoff_delay(int failures, double unit_random);

struct HubResponse {
  enum class Failure { None, Unreachable, Certificate };
  Failure failure = Failure::None;
  int status = 0;
  std::string body;
};

// The hub's HTTP, by path ("/api/v1/..."), with the device's token when it has one.
class HubTransport {
 public:
  virtual ~HubTransport() = default;
  virtual HubResponse get(const std::string& path, const std::string& token) = 0;
  virtual HubResponse post(const std::string& path, const std::string& token, const std::string& json_body) = 0;
};

// Enrols with `code`; the link to keep, or the failure.
struct Enrolment {
  std::optional<HubLink> link;
  HubResponse::Failure failure = HubResponse::Failure::None;
  bool code_refused = false;
};
Enrolment enrol(HubTransport& hub, const JoinLink& join, const std::string& device_name);

// The centre's players as the device lists them: the name the staff gave,
// or the code where they gave none.
std::vector<Player> centre_players(std::string_view players_body, std::string_view added_at);

// The centre's record of one of its players (GET /api/v1/players/<id>/sessions,
// every device's sessions) as the text of a session log, so the progress view
// reads it as it reads its own. nullopt when the hub can't be reached,
// refuses, or answers something that doesn't read.
std::optional<std::string> centre_session_log(HubTransport& hub, const HubLink& link, std::string_view player_id);
// The same from the answer's body; nullopt unless it is this player's.
std::optional<std::string> session_log_of_answer(std::string_view body, std::string_view player_id);

enum class SyncResult { Done, Unreachable, Certificate, TokenRefused, HubFailed };

struct SyncReport {
  SyncResult result = SyncResult::Done;
  long long taken = 0;      // rows the hub took in this round
  long long waiting = 0;    // rows still to send
  long long kept_back = 0;  // rows the hub refused as conflicting or invalid, kept here
  std::vector<std::string> notes;  // for the log: files that could not be read or written
};

// One round: the centre's list fetched and kept (the kept one used when the
// hub can't be reached), then every player's rows that wait sent in batches
// until none waits or the hub fails. A player the hub reports deleted has
// their records on this device deleted for good.
SyncReport sync_with_hub(HubTransport& hub, const HubLink& link, const std::string& log_dir,
                         std::string_view game_key);

}  // namespace shared

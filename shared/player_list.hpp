// The players who share one device, each with a record of their own. The
// list is one small CSV file, "players/players.csv" under the log folder,
// beside each player's folder "players/<id>/", which holds that player's
// session log, trial file and journals under the usual names. The log folder
// itself stays the guest's record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared_session_logger.hpp"

namespace shared {

struct Player {
  std::string id;        // PLAYER_ID_LENGTH lower-case hex digits, random; never changes
  std::string name;      // as check_player_name keeps it
  std::string color;     // "#rrggbb", one of PLAYER_COLORS
  std::string added_at;  // local time stamp, YYYY-MM-DDTHH:MM:SS
  friend bool operator==(const Player&, const Player&) = default;
};

inline constexpr std::size_t PLAYER_ID_LENGTH = 16;
// A player the centre's hub keeps has a longer id, given by the hub.
inline constexpr std::size_t CENTRE_PLAYER_ID_LENGTH = 32;
// The list of a device joined to a centre: the hub's players, kept for offline use.
inline constexpr std::string_view CENTRE_LIST_FILE = "centre_players.csv";
inline constexpr int PLAYER_NAME_MAX = 20;  // code points, after NFC
// Enough for a day-care centre's residents, and few enough that every tile
// of the player screen stays a comfortable target.
inline constexpr int PLAYER_LIMIT = 20;
// Told apart easily, and dark enough for white text on them.
inline constexpr std::array<std::string_view, 8> PLAYER_COLORS{
    "#d9480f", "#1971c2", "#2f9e44", "#ae3ec9", "#c2255c", "#0c8599", "#e67700", "#5f3dc4"};
inline const std::vector<std::string> PLAYER_LIST_COLUMNS{"id", "name", "color", "added_at"};

// PLAYER_ID_LENGTH or CENTRE_PLAYER_ID_LENGTH lower-case hex digits: safe as a folder name.
bool is_player_id(std::string_view text);

enum class NameProblem { Empty, TooLong, Control, Taken, NotText };

// A typed name as it is kept: NFC, without spaces at either end, 1 to
// PLAYER_NAME_MAX code points, no control character, and no other player's
// name (`own_id`'s own name is allowed, for a rename).
struct CheckedName {
  std::string name;
  std::optional<NameProblem> problem;
};
CheckedName check_player_name(std::string_view typed, const std::vector<Player>& players,
                              std::string_view own_id = {});

class PlayerRoster {
 public:
  using Random = std::function<std::uint64_t()>;

  // `log_dir` is the guest's folder. Touches no file. `list_file` names the
  // list in the players' folder: the device's own, or CENTRE_LIST_FILE.
  explicit PlayerRoster(std::string log_dir, SessionLogger::Clock clock = local_now, Random random = {},
                        std::string_view list_file = "players.csv");

  // Reads the list; a missing one is an empty list. A list that can't be read
  // whole is set aside beside itself ("players.csv.damaged"), never removed,
  // and the players it still names whole are kept. Returns what to tell.
  std::vector<std::string> load();

  const std::vector<Player>& players() const { return _players; }
  const Player* find(std::string_view id) const;
  std::string list_path() const;
  // The folder of `id`'s records; empty for a text that is no player id.
  std::string folder_of(std::string_view id) const;
  // The CSV files in `id`'s folder, sorted: what is offered before a removal.
  std::vector<std::string> record_files(std::string_view id) const;

  struct Copy {
    std::string folder;  // where the files went
    std::optional<LogError> error;
  };
  // Copies `id`'s CSV files into a new folder under `into`, named for the
  // day and the player ("Tellavo 기록 2026-03-01 김영희"), so that a family
  // finds them before a removal. A second copy on one day gets " (2)", ...
  Copy copy_records(std::string_view id, const std::string& into) const;

  struct Change {
    std::string id;  // of the player added or renamed
    std::optional<NameProblem> problem;
    std::optional<LogError> error;
    bool ok() const { return !problem && !error; }
  };
  // Each change is written at once; on failure the list stays as it was.
  Change add(std::string_view typed_name);
  Change rename(std::string_view id, std::string_view typed_name);
  // Deletes `id`'s folder with every record in it for good, then the entry.
  // A folder that can't be deleted whole keeps the entry, so the removal can
  // be tried again.
  [[nodiscard]] std::optional<LogError> remove(std::string_view id);
  // Writes `players` as the whole list, as a centre's hub names them.
  [[nodiscard]] std::optional<LogError> replace(std::vector<Player> players);

 private:
  std::optional<LogError> save(const std::vector<Player>& players);
  std::string new_id() const;
  std::string free_color() const;

  std::string _players_dir;
  std::string _list_file;
  SessionLogger::Clock _clock;
  Random _random;
  std::vector<Player> _players;
};

}  // namespace shared

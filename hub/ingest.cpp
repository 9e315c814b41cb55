// A device's batch into the database, exactly once: one transaction a batch,
// each row keyed by its device and its own id, so a resend changes nothing
// and other content under a taken id is kept aside, never written over it.
#include <map>
#include <set>

#include "batch.hpp"
#include "hub.hpp"

namespace tellavo::hub {

using nlohmann::json;

namespace {

// Stores a batch's sessions and then its trials, and answers which ids were taken and which were
// refused, with the reason. Hub::batch identifies the device, parses the body and opens the
// transaction; a BatchWriter then sorts the rows, inserts the new ones up to 100 a statement and
// compares the others with the stored digest. Its two result lists grow across both write calls,
// so answer comes after the last of them.
constexpr std::size_t ROWS_A_STATEMENT = 100;

enum class PlayerState { Ours, Deleted, Unknown };

// One multi-row INSERT for `count` rows of `kind`, answering the ids it took.
std::string insert_statement(const RecordKind& kind, std::size_t count) {
  std::string sql = "INSERT INTO " + kind.table + " (device_id, id, player_id, centre_id, digest, received_at";
  for (const RecordColumn& column : kind.columns) sql += ", " + column.name;
  sql += ") VALUES ";
  // Six fixed columns come before the record's own. With four of those the width is 10, so the
  // first row takes $1 to $10 and the second $11 to $20.
  const std::size_t width = 6 + kind.columns.size();
  std::size_t parameter = 1;
  for (std::size_t row = 0; row < count; ++row) {
    sql += row ? ", (" : "(";
    for (std::size_t c = 0; c < width; ++c) sql += (c ? ", $" : "$") + std::to_string(parameter++);
    sql += ")";
  }
  // Rows that meet a conflict are skipped and missing from the returned ids, which is how write
  // tells new rows from ids already stored.
  return sql + " ON CONFLICT DO NOTHING RETURNING id";
}

json row_content(const RecordKind& kind, const IncomingRow& row) {
  json content{{"player", row.player}};
  for (std::size_t c = 0; c < kind.columns.size(); ++c) content[kind.columns[c].name] = row.values[c];
  return content;
}

// Serves one device within one transaction: the connection, the time and the remembered player
// states are valid only that long.
class BatchWriter {
 public:
  BatchWriter(Connection& connection, std::string device_id, std::string centre_id, std::int64_t now)
      : _connection(connection), _device_id(std::move(device_id)), _centre_id(std::move(centre_id)), _now(now) {}

  void write(const RecordKind& kind, const std::vector<IncomingRow>& rows) {
    std::vector<const IncomingRow*> to_insert;
    std::vector<const IncomingRow*> to_compare;  // a second row under one id in this batch
    // Only rows that pass the validity and player checks enter here, so a refused row doesn't keep
    // a later good one with the same id from being inserted.
    std::set<std::string> seen;
    for (const IncomingRow& row : rows) {
      if (!row.valid) {
        refuse(row.id, "invalid");
      } else if (const PlayerState state = player_state(row.player); state != PlayerState::Ours) {
        refuse(row.id, state == PlayerState::Deleted ? "deleted" : "unknown_player");
      } else if (seen.insert(row.id).second) {
        to_insert.push_back(&row);
      } else {
        to_compare.push_back(&row);
      }
    }
    // 250 rows go out as statements of 100, 100 and 50, which bounds the number of parameters in
    // each.
    for (std::size_t start = 0; start < to_insert.size(); start += ROWS_A_STATEMENT) {
      const std::size_t count = std::min(ROWS_A_STATEMENT, to_insert.size() - start);
      Params params;
      for (std::size_t i = start; i < start + count; ++i) {
        const IncomingRow& row = *to_insert[i];
        // The order must match the column list in insert_statement: the six fixed values, then the
        // record's own columns.
        params.insert(params.end(), {_device_id, row.id, row.player, _centre_id, row_digest(row), std::to_string(_now)});
        params.insert(params.end(), row.values.begin(), row.values.end());
      }
      std::set<std::string> inserted;
      for (const Row& row : _connection.query(insert_statement(kind, count), params)) inserted.insert(*row[0]);
      for (std::size_t i = start; i < start + count; ++i) {
        if (inserted.count(to_insert[i]->id)) {
          _taken.push_back(to_insert[i]->id);
        } else {
          // The id was already stored, by an earlier send for instance, so its content decides
          // between taken and conflict.
          to_compare.push_back(to_insert[i]);
        }
      }
    }
    // Comparing waits until the inserts are done, because a repeated id in this batch is compared
    // with the row that its first copy has just stored.
    for (const IncomingRow* row : to_compare) compare_with_stored(kind, *row);
  }

  json answer() const {
    json refused = json::array();
    for (const auto& [id, reason] : _refused) refused.push_back(json{{"id", id}, {"reason", reason}});
    return json{{"taken", _taken}, {"refused", refused}};
  }

 private:
  // A player of another centre is as unknown to this device as one that never existed.
  PlayerState player_state(const std::string& player_id) {
    // Remembered for the whole batch, so many rows of one player cost one look-up, or two for a
    // deleted or unknown one.
    const auto known = _players.find(player_id);
    if (known != _players.end()) return known->second;
    PlayerState state = PlayerState::Unknown;
    if (!_connection.query("SELECT 1 FROM players WHERE id = $1 AND centre_id = $2", {player_id, _centre_id}).empty()) {
      state = PlayerState::Ours;
    } else if (!_connection.query("SELECT 1 FROM tombstones WHERE player_id = $1 AND centre_id = $2",
                                  {player_id, _centre_id})
                    .empty()) {
      state = PlayerState::Deleted;
    }
    _players.emplace(player_id, state);
    return state;
  }

  void compare_with_stored(const RecordKind& kind, const IncomingRow& row) {
    const std::string digest = row_digest(row);
    const Value stored = first_value(_connection.query(
        "SELECT digest FROM " + kind.table + " WHERE device_id = $1 AND id = $2", {_device_id, row.id}));
    // Equal content counts as taken, so a device that missed the first answer gets its
    // confirmation on a resend. Two equal copies in one batch list the id twice.
    if (stored == digest) {
      _taken.push_back(row.id);
      return;
    }
    // The stored row stays as it is and the differing content is kept as JSON. If that was already
    // set aside, nothing is added, but the row is refused again all the same.
    _connection.query(
        "INSERT INTO conflicts (device_id, record, id, digest, player_id, content, received_at)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
        {_device_id, kind.table, row.id, digest, row.player, row_content(kind, row).dump(), std::to_string(_now)});
    refuse(row.id, "conflict");
  }

  void refuse(const std::string& id, const char* reason) { _refused.emplace_back(id, reason); }

  Connection& _connection;
  std::string _device_id;
  std::string _centre_id;
  std::int64_t _now;
  std::map<std::string, PlayerState> _players;
  std::vector<std::string> _taken;
  std::vector<std::pair<std::string, std::string>> _refused;
};

}  // namespace

// Refused rows don't fail the request: the status is still 200 and the reasons are in the body. An
// error status comes only from a missing device or a body that doesn't parse.
Reply Hub::batch(std::string_view authorization, std::string_view body) {
  const auto device = device_for(authorization);
  if (!device) return refusal_reply(NOT_JOINED);
  auto parsed = parse_batch(body);
  if (auto* error = std::get_if<ApiError>(&parsed)) return refusal_reply(*error);
  const Batch& batch = std::get<Batch>(parsed);
  return in_transaction(_database, [&](Connection& connection) {
    const std::int64_t now = _clock();
    // Without a waiting count the parameter is null and COALESCE keeps the old number; a count of
    // 0 is a value and replaces it.
    connection.query("UPDATE devices SET last_seen_at = $2, waiting = COALESCE($3, waiting) WHERE id = $1",
                     {device->id, std::to_string(now),
                      batch.waiting ? Value(std::to_string(*batch.waiting)) : Value()});
    BatchWriter writer(connection, device->id, device->centre_id, now);
    writer.write(session_record(), batch.sessions);
    writer.write(trial_record(), batch.trials);
    return Reply{200, writer.answer()};
  });
}

}  // namespace tellavo::hub

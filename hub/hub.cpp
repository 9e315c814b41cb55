// Centres, join codes, devices and players: the commands, enrolment and the
// players' list, each in one transaction with its audit entry.
#include "hub.hpp"

#include <cctype>
#include <chrono>
#include <ctime>

#include "batch.hpp"
#include "record_columns.hpp"
#include "local_time.hpp"
#include "secrets.hpp"

namespace tellavo::hub {

using nlohmann::json;

// Carries out the hub's commands and the devices' requests as transactions on one database, with
// times taken from the injected clock. A device trades a join code for a token in enrol; players
// and player_sessions then pass that token to device_for, and the centre it yields bounds what
// their queries return. Join codes and device tokens are stored only as SHA-256 hashes, so the
// reply that first hands one out is the one place it can be read. Commands refuse by throwing
// CommandError, requests by returning a Reply with an error status.
std::int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

namespace {

// A player code is a pseudonym the staff choose: short, and never a name's worth of text.
bool is_player_code(const std::string& code) {
  if (code.empty() || code.size() > 32) return false;
  // Read as unsigned char because std::isalnum is undefined for negative values, which a plain
  // char can hold for bytes above 127.
  for (unsigned char c : code) {
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  }
  return true;
}

// A bare date is checked by adding midnight: "2024-05-01" is tried as "2024-05-01T00:00:00". The
// length test keeps other short forms from passing that way. The text itself isn't changed, so a
// date stays a date when it is stored.
bool is_date_or_time(const std::string& text) {
  return shared::parse_timestamp(text) || (text.size() == 10 && shared::parse_timestamp(text + "T00:00:00"));
}

std::string number(std::int64_t value) { return std::to_string(value); }

}  // namespace

std::string local_time_at(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  // localtime_r fills this local struct, not the static one that localtime shares, so concurrent
  // requests can't overwrite each other's result.
  std::tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0: March 2024 arrives as 124 and 2, and leaves as
  // 2024 and 3.
  return shared::format_timestamp({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                   local.tm_sec});
}

// The database is held by reference and must outlive the hub. The clock is a parameter so that a
// caller can set the time.
Hub::Hub(Database& database, Clock clock) : _database(database), _clock(std::move(clock)) {}

// Writes on the caller's connection, so the entry belongs to the same transaction as the change it
// records. Call it inside in_transaction, after the work has succeeded.
void Hub::audit(Connection& connection, const std::string& actor, const std::string& action,
                const std::optional<std::string>& centre_id, const std::string& subject) {
  connection.query("INSERT INTO audit_log (id, at, actor, action, centre_id, subject) VALUES ($1, $2, $3, $4, $5, $6)",
                   {random_id(), number(_clock()), actor, action, centre_id, subject});
}

// Throws rather than returning an empty centre, so callers use the result unchecked. They call it
// inside their transaction, before their own insert.
Centre Hub::find_centre(Connection& connection, const std::string& id_or_name) {
  const Rows rows = connection.query("SELECT id, name FROM centres WHERE id = $1 OR name = $1", {id_or_name});
  if (rows.empty()) throw CommandError("no centre is called or numbered \"" + id_or_name + "\"");
  return Centre{*rows[0][0], *rows[0][1]};
}

Centre Hub::add_centre(const std::string& name, const std::string& actor) {
  // The limit counts bytes, not characters: an accented letter in UTF-8 takes two or more.
  if (name.empty() || name.size() > MAX_TEXT_BYTES) throw CommandError("a centre's name is 1 to 256 bytes long");
  return in_transaction(_database, [&](Connection& connection) {
    Centre centre{random_id(), name};
    // An insert that meets a conflict returns no row, so the empty result reveals the duplicate. A
    // separate look-up beforehand would leave a gap in which another writer could add the same
    // name.
    const Rows made = connection.query(
        "INSERT INTO centres (id, name, created_at) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING RETURNING id",
        {centre.id, name, number(_clock())});
    if (made.empty()) throw CommandError("a centre called \"" + name + "\" already exists");
    audit(connection, actor, "centre.add", centre.id, centre.id);
    return centre;
  });
}

JoinCode Hub::make_join_code(const std::string& centre_name, const std::string& actor) {
  return in_transaction(_database, [&](Connection& connection) {
    // The lifetime is 7 * 24 * 3600 = 604800 seconds, so a code made at 1000000 expires at
    // 1604800.
    JoinCode join{new_join_code(), find_centre(connection, centre_name), _clock() + JOIN_CODE_LIFETIME};
    connection.query("INSERT INTO join_codes (code_hash, centre_id, created_at, expires_at) VALUES ($1, $2, $3, $4)",
                     {sha256_hex(join.code), join.centre.id, number(_clock()), number(join.expires_at)});
    audit(connection, actor, "join_code.make", join.centre.id, join.centre.id);
    return join;
  });
}

// The plain checks run before a transaction is opened. The player and the consent are then written
// in the same one, so neither is stored without the other.
std::string Hub::add_player(const std::string& centre_name, const std::string& code, const std::string& display_name,
                            const std::string& consent_by, const std::string& consent_at, const std::string& actor) {
  if (!is_player_code(code)) throw CommandError("a player's code is 1 to 32 letters, digits, - or _");
  if (display_name.size() > MAX_TEXT_BYTES) throw CommandError("a display name is at most 256 bytes long");
  if (consent_by != "resident" && consent_by != "guardian") {
    throw CommandError("the consent is given by the resident or a guardian (--consent-by resident|guardian)");
  }
  // Without a given time the consent dates from now, in the hub's local time; the default passes
  // through the same format check as a typed one.
  const std::string given_at = consent_at.empty() ? local_time_at(_clock()) : consent_at;
  if (!is_date_or_time(given_at)) throw CommandError("--consent-at takes YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS");
  return in_transaction(_database, [&](Connection& connection) {
    const Centre centre = find_centre(connection, centre_name);
    const std::string id = random_id();
    const Rows made = connection.query(
        "INSERT INTO players (id, centre_id, code, display_name, created_at) VALUES ($1, $2, $3, $4, $5)"
        " ON CONFLICT DO NOTHING RETURNING id",
        {id, centre.id, code, display_name, number(_clock())});
    if (made.empty()) throw CommandError("the centre already has a player " + code);
    connection.query("INSERT INTO consents (player_id, given_by, given_at, recorded_at) VALUES ($1, $2, $3, $4)",
                     {id, consent_by, given_at, number(_clock())});
    // The log gets the player's code, not the display name, so the audit trail holds the pseudonym
    // alone.
    audit(connection, actor, "player.add", centre.id, code);
    return id;
  });
}

std::string Hub::delete_player(const std::string& player_id, const std::string& actor) {
  return in_transaction(_database, [&](Connection& connection) {
    // Code and centre are read first, because the tombstone, the audit entry and the return value
    // need them after the row is gone.
    const Rows found = connection.query("SELECT code, centre_id FROM players WHERE id = $1", {player_id});
    if (found.empty()) throw CommandError("no player has the id " + player_id);
    const std::string code = *found[0][0];
    const std::string centre_id = *found[0][1];
    // Rows that refer to the player go before the player's own row, so no step leaves them
    // pointing at a player already removed. A new table with a player_id has to join this list, or
    // its rows would outlive the deletion.
    for (const char* table : {"trials", "sessions", "conflicts", "consents"}) {
      connection.query(std::string("DELETE FROM ") + table + " WHERE player_id = $1", {player_id});
    }
    connection.query("DELETE FROM players WHERE id = $1", {player_id});
    // The tombstone lets a later batch answer "deleted" instead of "unknown_player" when a device
    // still sends rows for this id.
    connection.query("INSERT INTO tombstones (player_id, centre_id, deleted_at) VALUES ($1, $2, $3)",
                     {player_id, centre_id, number(_clock())});
    audit(connection, actor, "player.delete", centre_id, code);
    return code;
  });
}

void Hub::revoke_device(const std::string& device_id, const std::string& actor) {
  in_transaction(_database, [&](Connection& connection) {
    // Only a device not yet revoked matches, so a second call keeps the first revocation time and
    // gets the same error as an unknown id.
    const Rows found = connection.query(
        "UPDATE devices SET revoked_at = $2 WHERE id = $1 AND revoked_at IS NULL RETURNING centre_id",
        {device_id, number(_clock())});
    if (found.empty()) throw CommandError("no joined device has the id " + device_id);
    audit(connection, actor, "device.revoke", found[0][0], device_id);
  });
}

Reply Hub::enrol(std::string_view body) {
  auto request = read_request(body);
  if (auto* error = std::get_if<ApiError>(&request)) return refusal_reply(*error);
  const json& document = std::get<json>(request);
  const auto code = document.find("code");
  const auto name = document.find("device_name");
  // The code is required and must be a string; the device name may be missing, but a name of
  // another type is refused.
  if (code == document.end() || !code->is_string() || (name != document.end() && !name->is_string())) {
    return refusal_reply({400, "bad_request", "Send {\"code\": \"<join code>\", \"device_name\": \"<optional name>\"}."});
  }
  const std::string device_name = name == document.end() ? "" : name->get<std::string>();
  const std::string token = new_device_token();
  return in_transaction(_database, [&](Connection& connection) -> Reply {
    const std::string device_id = random_id();
    // Checks and claims the code in one statement, so of two devices sending the same code only
    // one finds used_at still null. The comparison is strict: a code with expires_at 1000 is
    // refused at 1000. The typed code is normalised before hashing, as a hash matches only the
    // exact form that make_join_code hashed.
    const Rows taken = connection.query(
        "UPDATE join_codes SET used_at = $2, device_id = $3"
        " WHERE code_hash = $1 AND used_at IS NULL AND expires_at > $2 RETURNING centre_id",
        {sha256_hex(normalised_join_code(code->get<std::string>())), number(_clock()), device_id});
    // One message covers all three causes, so the reply doesn't reveal whether a code ever
    // existed.
    if (taken.empty()) {
      return refusal_reply({403, "bad_code", "This join code is unknown, already used or expired; ask for a new one."});
    }
    const Rows centre = connection.query("SELECT id, name FROM centres WHERE id = $1", {taken[0][0]});
    connection.query("INSERT INTO devices (id, centre_id, name, token_hash, enrolled_at) VALUES ($1, $2, $3, $4, $5)",
                     {device_id, centre[0][0], device_name, sha256_hex(token), number(_clock())});
    audit(connection, "device:" + device_id, "device.enrol", centre[0][0], device_id);
    return Reply{200, json{{"device_id", device_id},
                           {"token", token},
                           {"centre", json{{"id", *centre[0][0]}, {"name", *centre[0][1]}}}}};
  });
}

std::optional<Hub::Device> Hub::device_for(std::string_view authorization) {
  constexpr std::string_view scheme = "Bearer ";
  // substr cuts a shorter header without throwing, so "Bear" merely fails the comparison, while
  // "Bearer abc" leaves "abc". The scheme is matched with its exact case and one space.
  if (authorization.substr(0, scheme.size()) != scheme) return std::nullopt;
  const std::string_view token = authorization.substr(scheme.size());
  if (token.empty() || token.size() > MAX_TEXT_BYTES) return std::nullopt;
  // This look-up is a transaction of its own and is over before the caller opens the one for its
  // work.
  const Rows rows = in_transaction(_database, [&](Connection& connection) {
    return connection.query("SELECT id, centre_id FROM devices WHERE token_hash = $1 AND revoked_at IS NULL",
                            {sha256_hex(token)});
  });
  if (rows.empty()) return std::nullopt;
  return Device{*rows[0][0], *rows[0][1]};
}

Reply Hub::players(std::string_view authorization) {
  const auto device = device_for(authorization);
  if (!device) return refusal_reply(NOT_JOINED);
  return in_transaction(_database, [&](Connection& connection) {
    json list = json::array();
    // The centre comes from the token, never from the request. display_name is read without a null
    // check; add_player stores an empty text when no name is given.
    for (const Row& row : connection.query(
             "SELECT id, code, display_name FROM players WHERE centre_id = $1 ORDER BY code", {device->centre_id})) {
      list.push_back(json{{"id", *row[0]}, {"code", *row[1]}, {"display_name", *row[2]}});
    }
    audit(connection, "device:" + device->id, "players.view", device->centre_id, "");
    return Reply{200, json{{"players", list}}};
  });
}

Reply Hub::player_sessions(std::string_view authorization, const std::string& player_id) {
  const auto device = device_for(authorization);
  if (!device) return refusal_reply(NOT_JOINED);
  const ApiError unknown{404, "not_found", "This centre has no such player."};
  return in_transaction(_database, [&](Connection& connection) {
    // The query on sessions below filters by player alone, so this check is what keeps a device to
    // its own centre. A player of another centre gets the same 404 as an id that doesn't exist.
    const Rows player =
        connection.query("SELECT code FROM players WHERE id = $1 AND centre_id = $2", {player_id, device->centre_id});
    if (player.empty()) return refusal_reply(unknown);
    const RecordKind& kind = session_record();
    std::string columns;
    // The select list follows kind.columns, so row[i] below belongs to kind.columns[i]; the two
    // loops must keep the same order.
    for (const RecordColumn& column : kind.columns) columns += (columns.empty() ? "" : ", ") + column.name;
    json sessions = json::array();
    for (const Row& row : connection.query(
             "SELECT " + columns + " FROM sessions WHERE player_id = $1 ORDER BY started_at, device_id, id", {player_id})) {
      json session = json::object();
      for (std::size_t i = 0; i < kind.columns.size(); ++i) {
        // A null becomes an empty text. Integer columns turn into JSON numbers through std::stoll,
        // which throws on an empty text, so they must hold a value.
        const std::string value = row[i].value_or("");
        session[kind.columns[i].name] = kind.columns[i].kind == ColumnKind::Integer ? json(std::stoll(value)) : json(value);
      }
      sessions.push_back(std::move(session));
    }
    // A device reading a resident's record is logged as staff reading it would be.
    audit(connection, "device:" + device->id, "player.sessions.view", device->centre_id, *player[0][0]);
    return Reply{200, json{{"player", player_id}, {"sessions", sessions}}};
  });
}

}  // namespace tellavo::hub

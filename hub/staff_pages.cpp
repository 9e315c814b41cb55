// The staff's pages' requests: sessions and their CSRF token, the role table
// enforced on every request, and each page's statements with its audit entry.
#include "staff_pages.hpp"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <vector>

#include "batch.hpp"
#include "certificate.hpp"
#include "csv.hpp"
#include "json_text.hpp"
#include "local_time.hpp"
#include "progress.hpp"
#include "record_columns.hpp"
#include "record_schema.hpp"
#include "secrets.hpp"

namespace tellavo::hub {

using nlohmann::json;

namespace {

// Query parameters travel as text, so times and other integers are written out in decimal before
// they are bound.
std::string number(std::int64_t value) { return std::to_string(value); }

StaffReply json_reply(const json& body, int status = 200) {
  StaffReply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

// Every refusal the pages show says what to do, in the pages' own words.
StaffReply refuse(int status, const std::string& error, const std::string& message) {
  return json_reply(json{{"error", error}, {"message", message}}, status);
}

StaffReply not_allowed() { return refuse(403, "forbidden", "이 일은 맡으신 역할로는 할 수 없습니다."); }
StaffReply not_found() { return refuse(404, "not_found", "찾는 기록이 없습니다."); }
StaffReply bad_input(const std::string& message) { return refuse(400, "bad_request", message); }

// Of the centre's own staff, the page signs in with the lockout the hub's sign-in keeps.
StaffReply sign_in_refusal(const Reply& reply) {
  // A missing "error" reads as an empty string, matches none of the cases and ends in the 400 at
  // the bottom. The hub's own status is not passed on; each case sets its own.
  const std::string error = reply.body.value("error", "");
  if (error == "too_soon") {
    return refuse(429, error, "비밀번호가 여러 번 틀렸습니다. " + std::to_string(reply.body.value("retry_after", 0)) +
                                  "초 뒤에 다시 해 주세요.");
  }
  // The quarter of an hour is fixed text here, unlike the wait in the too_soon case, which is read
  // from the hub's reply.
  if (error == "locked") return refuse(423, error, "여러 번 틀려 잠겼습니다. 15분 뒤에 다시 하시거나 관리자께 여쭈어 주세요.");
  if (error == "weak_password") return refuse(400, error, "새 비밀번호는 10자 이상이고, 전과 달라야 합니다.");
  if (error == "sign_in_failed") return refuse(401, error, "아이디나 비밀번호가 맞지 않습니다.");
  return bad_input("아이디와 비밀번호를 적어 주세요.");
}

// Empty pieces are dropped, so "players//7/" gives "players" and "7", and an empty path gives an
// empty list. The router can therefore compare the number of pieces without caring about doubled
// or trailing slashes.
std::vector<std::string> segments(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With `<=` a path ending in a slash gets one last pass where start equals the size: find()
  // returns npos, end equals start, nothing is pushed and the loop breaks.
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// An unreadable body becomes nullopt rather than a refusal, because callers differ: some refuse at
// once, others carry on with empty fields and let their own checks answer.
std::optional<json> body_of(const StaffRequest& request) {
  auto parsed = read_request(request.body);
  if (std::get_if<ApiError>(&parsed)) return std::nullopt;
  return std::get<json>(parsed);
}

// A missing key, a value of another type and a document that is not an object all give "", since
// find() on a non-object returns end(). Callers then need just one test for emptiness.
std::string text_of(const json& document, const char* key) {
  const auto found = document.find(key);
  return found != document.end() && found->is_string() ? found->get<std::string>() : "";
}

std::string query_of(const StaffRequest& request, const char* key) {
  const auto found = request.query.find(key);
  return found == request.query.end() ? "" : found->second;
}

// A search text as a LIKE pattern that matches it anywhere, its own % and _ taken literally.
std::string like_pattern(const std::string& search) {
  // A search for "5%_A" becomes "%5\%\_a%". The backslash works only with the ESCAPE clause in the
  // queries that use this pattern, and the lower case only against LOWER(column). An empty search
  // gives "%%", which matches any text that is not NULL.
  std::string pattern = "%";
  for (char c : search) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    // std::tolower is undefined for negative values, which the bytes of Korean text can be where
    // char is signed; hence the cast to unsigned char first.
    pattern += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return pattern + "%";
}

// The length test and the added midnight make the parser judge a bare date. The fixed width also
// lets export_rows compare two dates as plain text.
bool is_date(const std::string& text) {
  return text.size() == 10 && shared::parse_timestamp(text + "T00:00:00").has_value();
}

// Monday 00:00 of the week `now` falls in, as the records' local time stamps.
std::string week_start(std::int64_t now) {
  const shared::LocalDateTime today = *shared::parse_timestamp(local_time_at(now));
  std::tm day{};
  day.tm_year = today.year - 1900;
  day.tm_mon = today.month - 1;
  day.tm_mday = today.day;
  // Noon, with the daylight-saving flag left for the library to settle, keeps mktime on the same
  // calendar day even if the clocks change that night. The call is made for its side effect: it
  // fills in tm_wday.
  day.tm_hour = 12;
  day.tm_isdst = -1;
  std::mktime(&day);
  // tm_wday counts from Sunday as 0, so this turns Monday into 0 and Sunday into 6. On a
  // Wednesday, (3 + 6) % 7 is 2, so the week began two days back.
  const int days_since_monday = (day.tm_wday + 6) % 7;
  return local_time_at(now - std::int64_t{days_since_monday} * 24 * 3600).substr(0, 10) + "T00:00:00";
}

// For table "s" and columns a and b this gives "s.a, s.b". The order is that of the array, which
// is what lets a result row be read by the array's own column indexes and written under its names
// by csv_of.
template <std::size_t N>
std::string column_list(const std::array<std::string_view, N>& columns, const std::string& table) {
  std::string list;
  for (std::string_view column : columns) list += (list.empty() ? "" : ", ") + table + "." + std::string(column);
  return list;
}

// The rows as the game's own files hold them, header first.
template <std::size_t N>
std::string csv_of(const std::array<std::string_view, N>& columns, const Rows& rows) {
  // Each row must have been selected in the order of `columns`, as column_list does; nothing here
  // matches values to names. A NULL becomes an empty field.
  std::string text = shared::csv_record(std::vector<std::string>(columns.begin(), columns.end()));
  for (const Row& row : rows) {
    std::vector<std::string> fields;
    for (const Value& value : row) fields.push_back(value.value_or(""));
    text += shared::csv_record(fields);
  }
  return text;
}

// A spreadsheet reads a text cell that begins so as a formula; a quote in front keeps it text.
std::string spreadsheet_safe(std::string text) {
  // "=1+1" becomes "'=1+1". A text "-3" would become "'-3" too, which is why export_rows sends
  // only text columns through here and leaves number columns as they are.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) text.insert(0, "'");
  return text;
}

json optional_text(const Value& value) { return value ? json(*value) : json(nullptr); }
// NULL stays null, so the page can tell "not known" from 0. A value that does not start with a
// number would make stoll throw.
json optional_number(const Value& value) { return value ? json(std::stoll(*value)) : json(nullptr); }

}  // namespace

// Staff are described by what they may not do and researchers by what they may. A new StaffAction
// is therefore open to staff until it is excluded here, and closed to researchers until it is
// added. An unknown role may do nothing.
bool role_may(const std::string& role, StaffAction action) {
  using enum StaffAction;
  if (role == "admin") return true;
  if (role == "staff") return action != ExportNames && action != ReadAudit && action != ManageAccounts;
  if (role == "researcher") return action == SeePlayers || action == SeeProgress || action == Export;
  return false;
}

StaffPages::StaffPages(Hub& hub, std::string join_pin)
    : _hub(hub), _database(hub.database()), _join_pin(std::move(join_pin)) {}

// --- Sessions ---

StaffReply StaffPages::start_session(const std::string& login) {
  // The token itself goes out only in the session cookie; the table keeps its SHA-256 hash, so a
  // row cannot be turned back into a working cookie.
  const std::string token = new_device_token();
  const std::int64_t now = _hub.now();
  in_transaction(_database, [&](Connection& connection) {
    // Each new sign-in also sweeps out the idle sessions of all accounts. account_for removes an
    // idle session only when its token comes back, so those never used again are cleared here.
    connection.query("DELETE FROM staff_sessions WHERE last_seen_at < $1", {number(now - STAFF_IDLE_SECONDS)});
    connection.query(
        "INSERT INTO staff_sessions (token_hash, staff_id, created_at, last_seen_at)"
        " VALUES ($1, (SELECT id FROM staff WHERE login = $3), $2, $2)",
        {sha256_hex(token), number(now), login});
  });
  StaffReply reply = json_reply(json{{"signed_in", true}});
  reply.session_cookie = token;
  return reply;
}

// Both the sign-in and the password change end here, since a successful change signs the person in
// as well. The hub does the checking; this method only turns its answer into a refusal, a demand
// for a new password, or a session.
StaffReply StaffPages::sign_in(const StaffRequest& request, bool changing_password) {
  const Reply answer = changing_password ? _hub.change_password(request.body) : _hub.sign_in(request.body);
  if (answer.status != 200) return sign_in_refusal(answer);
  // No session is started while a new password is due. The page must post to "password" first, and
  // that answer comes back through this method and can open the session.
  if (answer.body.value("must_change_password", false)) return json_reply(json{{"must_change_password", true}});
  // The login is taken from the hub's answer, not from what the request claimed.
  return start_session(answer.body.value("login", ""));
}

// The lookup, the idle check and the new last_seen_at share one transaction. The role and centre
// are read from the staff row on each request, so a change to either takes effect at the account's
// next request without a new sign-in.
std::optional<StaffPages::Account> StaffPages::account_for(const std::string& session_token) {
  if (session_token.empty() || session_token.size() > MAX_TEXT_BYTES) return std::nullopt;
  const std::int64_t now = _hub.now();
  const Rows rows = in_transaction(_database, [&](Connection& connection) {
    const std::string hash = sha256_hex(session_token);
    // The plain join on staff means a session without an account finds nothing. The LEFT JOIN on
    // centres lets an admin who has not named a centre yet still be found.
    Rows found = connection.query(
        "SELECT st.id, st.login, st.role, st.centre_id, COALESCE(c.name, ''), s.last_seen_at"
        " FROM staff_sessions s JOIN staff st ON st.id = s.staff_id LEFT JOIN centres c ON c.id = st.centre_id"
        " WHERE s.token_hash = $1",
        {hash});
    if (found.empty()) return found;
    // A session last seen exactly STAFF_IDLE_SECONDS ago still counts; one second more and it is
    // deleted. The empty result then looks to the caller just like an unknown token.
    if (std::stoll(*found[0][5]) < now - STAFF_IDLE_SECONDS) {
      connection.query("DELETE FROM staff_sessions WHERE token_hash = $1", {hash});
      return Rows{};
    }
    // Each accepted request moves the idle limit forward, so a session in use has no fixed end.
    connection.query("UPDATE staff_sessions SET last_seen_at = $2 WHERE token_hash = $1", {hash, number(now)});
    return found;
  });
  if (rows.empty()) return std::nullopt;
  // The centre id is passed on without being dereferenced because it may be NULL; route() tests it
  // before any handler relies on it.
  return Account{*rows[0][0], *rows[0][1], *rows[0][2], rows[0][3], *rows[0][4]};
}

// The order matters: the two sign-in requests come first because they have no session yet, then
// the session is resolved, then the CSRF token is compared, and only then is the request routed.
StaffReply StaffPages::handle(const StaffRequest& request) {
  if (request.method == "POST" && request.path == "sign-in") return sign_in(request, false);
  if (request.method == "POST" && request.path == "password") return sign_in(request, true);
  const auto account = account_for(request.session_token);
  if (!account) {
    StaffReply reply = refuse(401, "signed_out", "로그인이 끝났습니다. 다시 로그인해 주세요.");
    // The cookie is replaced by an empty token, which account_for turns away before it asks the
    // database.
    reply.session_cookie = "";
    return reply;
  }
  // The token is a hash of the session's own secret: only a page that could read the session's reply knows it.
  if (request.method != "GET" && request.csrf_token != sha256_hex("csrf " + request.session_token)) {
    return refuse(403, "csrf", "이 페이지가 오래되었습니다. 새로 고친 뒤 다시 해 주세요.");
  }
  return route(request, *account);
}

// `!get` covers any method but GET, which is exactly the set that handle() has held to the CSRF
// check. Each handler below tests its own role; the router decides only by path, method and
// centre.
StaffReply StaffPages::route(const StaffRequest& request, const Account& account) {
  const std::vector<std::string> part = segments(request.path);
  const bool get = request.method == "GET";
  const std::size_t n = part.size();
  // The number of pieces must match before any is compared. {"players", "", "rename"} matches
  // "players/42/rename", and part[1] is then "42"; the handlers' ids are read only after a match
  // of at least two pieces.
  auto is = [&](std::initializer_list<const char*> words) {
    if (words.size() != n) return false;
    std::size_t i = 0;
    for (const char* word : words) {
      if (*word && part[i] != word) return false;  // "" stands for an id
      ++i;
    }
    return true;
  };
  if (get && is({"me"})) return me(request, account);
  if (!get && is({"sign-out"})) {
    // Deleting the row ends the session on the hub itself, so a kept copy of the old cookie finds
    // nothing.
    in_transaction(_database, [&](Connection& connection) {
      connection.query("DELETE FROM staff_sessions WHERE token_hash = $1", {sha256_hex(request.session_token)});
    });
    StaffReply reply = json_reply(json{{"signed_in", false}});
    reply.session_cookie = "";
    return reply;
  }
  if (!get && is({"centre"})) return make_centre(request, account);
  // From here on centre_id is set, and the handlers dereference it without testing. A route for
  // accounts without a centre has to stand above this line, as me, sign-out and centre do.
  if (!account.centre_id) return refuse(409, "no_centre", "먼저 센터 이름을 정해 주세요.");

  if (get && is({"players"})) return list_players(request, account);
  if (!get && is({"players"})) return add_player(request, account);
  if (get && is({"players", ""})) return view_player(account, part[1]);
  if (!get && is({"players", "", "rename"})) return rename_player(request, account, part[1]);
  if (!get && is({"players", "", "delete"})) return delete_player(request, account, part[1]);
  if (!get && is({"players", "", "family-links"})) return make_family_link(request, account, part[1]);
  if (!get && is({"family-links", "", "revoke"})) return revoke_family_link(account, part[1]);
  if (get && is({"devices"})) return list_devices(account);
  if (!get && is({"devices", "join-code"})) return make_join_code(request, account);
  if (!get && is({"devices", "", "revoke"})) return revoke_device(account, part[1]);
  if (get && is({"export"})) return export_rows(request, account);
  if (get && is({"audit"})) return read_audit(request, account);
  if (get && is({"accounts"})) return list_accounts(account);
  if (!get && is({"accounts"})) return add_account(request, account);
  if (!get && is({"accounts", "", "unlock"})) return unlock_account(request, account, part[1]);
  return not_found();
}

// The `may` table tells the page what to offer; it does not protect anything, since the handlers
// ask role_may again. Both draw on the same function, so the page and the hub agree.
StaffReply StaffPages::me(const StaffRequest& request, const Account& account) {
  json may = json::object();
  const std::pair<const char*, StaffAction> actions[] = {
      {"seePlayers", StaffAction::SeePlayers},         {"seeNames", StaffAction::SeeNames},
      {"managePlayers", StaffAction::ManagePlayers},   {"seeSessions", StaffAction::SeeSessions},
      {"manageDevices", StaffAction::ManageDevices},   {"export", StaffAction::Export},
      {"exportNames", StaffAction::ExportNames},
      {"manageFamilyLinks", StaffAction::ManageFamilyLinks}, {"readAudit", StaffAction::ReadAudit},
      {"manageAccounts", StaffAction::ManageAccounts}};
  for (const auto& [name, action] : actions) may[name] = role_may(account.role, action);
  return json_reply(json{{"login", account.login},
                         {"role", account.role},
                         {"centre", account.centre_id ? json{{"id", *account.centre_id}, {"name", account.centre_name}}
                                                      : json(nullptr)},
                         {"csrf", sha256_hex("csrf " + request.session_token)},
                         {"may", may}});
}

// The hub's first admin belongs to no centre until it names the one it runs.
StaffReply StaffPages::make_centre(const StaffRequest& request, const Account& account) {
  // Naming a centre works once per admin: as soon as the account has one, this refuses, so it
  // cannot be used to move to another centre.
  if (account.role != "admin" || account.centre_id) return not_allowed();
  const auto body = body_of(request);
  const std::string name = body ? text_of(*body, "name") : "";
  if (name.empty() || name.size() > MAX_TEXT_BYTES) return bad_input("센터 이름을 적어 주세요.");
  try {
    const Centre centre = _hub.add_centre(name, account.actor());
    // Without this link between the account and its new centre, route() would go on answering
    // no_centre. The next request reads the new centre_id through account_for.
    in_transaction(_database, [&](Connection& connection) {
      connection.query("UPDATE staff SET centre_id = $2 WHERE id = $1", {account.id, centre.id});
      _hub.audit(connection, account.actor(), "staff.join_centre", centre.id, account.login);
    });
  } catch (const CommandError&) {
    return bad_input("같은 이름의 센터가 이미 있습니다.");
  }
  return json_reply(json{{"ok", true}});
}

// A player of another centre gives nullopt just like an unknown id, so the answer does not reveal
// that the id exists elsewhere.
std::optional<std::string> StaffPages::player_code(const Account& account, const std::string& player_id) {
  const Value code = first_value(in_transaction(_database, [&](Connection& connection) {
    return connection.query("SELECT code FROM players WHERE id = $1 AND centre_id = $2", {player_id, *account.centre_id});
  }));
  return code;
}

// --- Players ---

StaffReply StaffPages::list_players(const StaffRequest& request, const Account& account) {
  if (!role_may(account.role, StaffAction::SeePlayers)) return not_allowed();
  const bool names = role_may(account.role, StaffAction::SeeNames);
  const std::int64_t now = _hub.now();
  const std::string pattern = like_pattern(query_of(request, "search"));
  // Worked out as a local time stamp because started_at is stored as such text; the comparison
  // below is then one of strings.
  const std::string resting_before = local_time_at(now - RESTING_SECONDS);
  // The LEFT JOIN keeps players who have not played: their latest game is NULL and their count for
  // the week is 0. The fourth parameter switches the name search on, so a role without names
  // cannot find out a name by trying searches.
  return in_transaction(_database, [&](Connection& connection) {
    // A name is searched only by those who may see it.
    const Rows rows = connection.query(
        "SELECT p.id, p.code, p.display_name, p.created_at, MAX(s.started_at),"
        " SUM(CASE WHEN s.started_at >= $3 THEN 1 ELSE 0 END)"
        " FROM players p LEFT JOIN sessions s ON s.player_id = p.id"
        " WHERE p.centre_id = $1 AND (LOWER(p.code) LIKE $2 ESCAPE '\\'"
        "  OR ($4 = '1' AND LOWER(p.display_name) LIKE $2 ESCAPE '\\'))"
        " GROUP BY p.id, p.code, p.display_name, p.created_at ORDER BY p.code",
        {*account.centre_id, pattern, week_start(now), names ? "1" : "0"});
    json players = json::array();
    json resting = json::array();
    for (const Row& row : rows) {
      json player{{"id", *row[0]},
                  {"code", *row[1]},
                  {"name", names ? *row[2] : ""},
                  {"lastGame", optional_text(row[4])},
                  {"gamesThisWeek", row[5] ? std::stoll(*row[5]) : 0}};
      // Someone who has played rests by the date of the last game, compared as text. Someone who
      // has not is counted from created_at, in seconds, so a newly added player does not show up
      // as resting at once.
      const bool rests = row[4] ? *row[4] < resting_before : std::stoll(*row[3]) < now - RESTING_SECONDS;
      // The copy for the resting list must be made before the next line moves the object away.
      if (rests) resting.push_back(player);
      players.push_back(std::move(player));
    }
    // The entry is written before the reply is returned, so if the audit fails, the exception
    // stops the list from going out.
    _hub.audit(connection, account.actor(), "players.view", account.centre_id, "");
    return json_reply(json{{"players", players}, {"resting", resting}});
  });
}

StaffReply StaffPages::add_player(const StaffRequest& request, const Account& account) {
  if (!role_may(account.role, StaffAction::ManagePlayers)) return not_allowed();
  const auto body = body_of(request);
  if (!body) return bad_input("보낸 내용을 읽지 못했습니다.");
  const std::string code = text_of(*body, "code");
  const std::string name = text_of(*body, "name");
  const std::string consent_by = text_of(*body, "consentBy");
  const std::string consent_at = text_of(*body, "consentAt");
  if (code.empty()) return bad_input("코드를 적어 주세요.");
  if (name.size() > MAX_TEXT_BYTES) return bad_input("이름이 너무 깁니다.");
  // A player is not added without a record of consent: who gave it, one of two fixed words, and a
  // date that parses.
  if ((consent_by != "resident" && consent_by != "guardian") || !is_date(consent_at)) {
    return bad_input("동의하신 분과 동의하신 날을 적어 주세요.");
  }
  // Asked before the hub is, because the catch below has a single message, about how a code is
  // written, and could not tell the staff that the code is already in use.
  if (player_code_taken(account, code)) return bad_input("이미 있는 코드입니다.");
  try {
    const std::string id = _hub.add_player(*account.centre_id, code, name, consent_by, consent_at, account.actor());
    return json_reply(json{{"id", id}});
  } catch (const CommandError&) {
    return bad_input("코드는 영문, 숫자, - 와 _ 로 32자까지 적어 주세요.");
  }
}

bool StaffPages::player_code_taken(const Account& account, const std::string& code) {
  return !in_transaction(_database, [&](Connection& connection) {
            return connection.query("SELECT 1 FROM players WHERE centre_id = $1 AND code = $2", {*account.centre_id, code});
          }).empty();
}

StaffReply StaffPages::rename_player(const StaffRequest& request, const Account& account, const std::string& player_id) {
  if (!role_may(account.role, StaffAction::ManagePlayers)) return not_allowed();
  const auto body = body_of(request);
  const std::string name = body ? text_of(*body, "name") : "";
  if (name.size() > MAX_TEXT_BYTES) return bad_input("이름이 너무 깁니다.");
  return in_transaction(_database, [&](Connection& connection) {
    // The update does its own check of the centre, and RETURNING shows whether a row was touched.
    // The audit entry holds the player's code, not the old or new name.
    const Rows found = connection.query("UPDATE players SET display_name = $3 WHERE id = $1 AND centre_id = $2 RETURNING code",
                                        {player_id, *account.centre_id, name});
    if (found.empty()) return not_found();
    _hub.audit(connection, account.actor(), "player.rename", account.centre_id, *found[0][0]);
    return json_reply(json{{"ok", true}});
  });
}

// The page asks twice; the second answer is the player's code typed out, checked here.
StaffReply StaffPages::delete_player(const StaffRequest& request, const Account& account, const std::string& player_id) {
  if (!role_may(account.role, StaffAction::ManagePlayers)) return not_allowed();
  // The statements further down go by player id alone. This lookup is what keeps a deletion within
  // the account's own centre, and it also supplies the code that the typed confirmation must equal
  // exactly.
  const auto code = player_code(account, player_id);
  if (!code) return not_found();
  const auto body = body_of(request);
  if (!body || text_of(*body, "confirmCode") != *code) return bad_input("확인하실 코드가 맞지 않습니다.");
  // The links go first, in a transaction of their own. If the hub's deletion then throws, the
  // links stay deleted and families no longer see the summary.
  in_transaction(_database, [&](Connection& connection) {
    connection.query("DELETE FROM family_links WHERE player_id = $1", {player_id});
  });
  _hub.delete_player(player_id, account.actor());
  return json_reply(json{{"deleted", *code}});
}

// One reply serves several roles. The summary is in it for whoever may see progress; the name is
// blanked, and the sessions and family links are left out altogether, for roles that may not see
// them.
StaffReply StaffPages::view_player(const Account& account, const std::string& player_id) {
  if (!role_may(account.role, StaffAction::SeeProgress)) return not_allowed();
  const std::int64_t now = _hub.now();
  return in_transaction(_database, [&](Connection& connection) {
    // The LEFT JOIN lets a player without a consent row still be shown, with null for who
    // consented and when.
    const Rows found = connection.query(
        "SELECT p.code, p.display_name, c.given_by, c.given_at FROM players p"
        " LEFT JOIN consents c ON c.player_id = p.id WHERE p.id = $1 AND p.centre_id = $2",
        {player_id, *account.centre_id});
    if (found.empty()) return not_found();
    const Row& player = found[0];
    json reply{{"player", json{{"id", player_id},
                               {"code", *player[0]},
                               {"name", role_may(account.role, StaffAction::SeeNames) ? *player[1] : ""},
                               {"consentBy", optional_text(player[2])},
                               {"consentAt", optional_text(player[3])}}},
               {"summary", progress_summary(connection, player_id, now)}};
    if (role_may(account.role, StaffAction::SeeSessions)) {
      json sessions = json::array();
      for (const Row& row : connection.query(
               "SELECT started_at, status, duration_seconds, score, levels_cleared, correct_actions, wrong_actions"
               " FROM sessions WHERE player_id = $1 ORDER BY started_at DESC",
               {player_id})) {
        sessions.push_back(json{{"startedAt", *row[0]}, {"status", *row[1]}, {"durationSeconds", std::stoll(*row[2])},
                                {"score", std::stoll(*row[3])}, {"levelsCleared", std::stoll(*row[4])},
                                {"correct", std::stoll(*row[5])}, {"wrong", std::stoll(*row[6])}});
      }
      reply["sessions"] = sessions;
    }
    if (role_may(account.role, StaffAction::ManageFamilyLinks)) {
      json links = json::array();
      // The conditions are the ones family_view applies, so the page lists just the links that
      // still open. The address of an old link cannot be shown again, as only the hash of its
      // token is stored.
      for (const Row& row : connection.query(
               "SELECT id, created_at, expires_at FROM family_links"
               " WHERE player_id = $1 AND revoked_at IS NULL AND expires_at > $2 ORDER BY created_at",
               {player_id, number(now)})) {
        links.push_back(json{{"id", *row[0]}, {"createdAt", local_time_at(std::stoll(*row[1]))},
                             {"expiresAt", local_time_at(std::stoll(*row[2]))}});
      }
      reply["familyLinks"] = links;
    }
    _hub.audit(connection, account.actor(), "player.view", account.centre_id, *player[0]);
    return json_reply(reply);
  });
}

// --- Family links ---

StaffReply StaffPages::make_family_link(const StaffRequest& request, const Account& account, const std::string& player_id) {
  if (!role_may(account.role, StaffAction::ManageFamilyLinks)) return not_allowed();
  // The token appears in this one reply, inside the link; the table gets its hash. A lost link is
  // replaced by making a new one.
  const std::string token = new_device_token();
  const std::int64_t now = _hub.now();
  return in_transaction(_database, [&](Connection& connection) {
    // One query checks both the centre and the consent, so an unknown player, another centre's
    // player and one without consent get the same refusal.
    const Rows found = connection.query(
        "SELECT p.code FROM players p WHERE p.id = $1 AND p.centre_id = $2"
        " AND EXISTS (SELECT 1 FROM consents c WHERE c.player_id = p.id)",
        {player_id, *account.centre_id});
    if (found.empty()) return refuse(404, "no_consent", "동의가 기록된 분께만 가족 링크를 만들 수 있습니다.");
    const std::string id = random_id();
    connection.query(
        "INSERT INTO family_links (id, token_hash, player_id, centre_id, created_by, created_at, expires_at)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7)",
        {id, sha256_hex(token), player_id, *account.centre_id, account.login, number(now),
         number(now + FAMILY_LINK_LIFETIME)});
    _hub.audit(connection, account.actor(), "family_link.make", account.centre_id, *found[0][0]);
    return json_reply(json{{"id", id},
                           {"link", request.origin + "/family/" + token},
                           {"expiresAt", local_time_at(now + FAMILY_LINK_LIFETIME)}});
  });
}

StaffReply StaffPages::revoke_family_link(const Account& account, const std::string& link_id) {
  if (!role_may(account.role, StaffAction::ManageFamilyLinks)) return not_allowed();
  return in_transaction(_database, [&](Connection& connection) {
    // A link already revoked matches no row: a second attempt answers not found and leaves the
    // first revocation time as it was. The code comes back through RETURNING for the audit entry.
    const Rows found = connection.query(
        "UPDATE family_links SET revoked_at = $3 WHERE id = $1 AND centre_id = $2 AND revoked_at IS NULL"
        " RETURNING (SELECT code FROM players WHERE players.id = family_links.player_id)",
        {link_id, *account.centre_id, number(_hub.now())});
    if (found.empty()) return not_found();
    _hub.audit(connection, account.actor(), "family_link.revoke", account.centre_id, found[0][0].value_or(""));
    return json_reply(json{{"ok", true}});
  });
}

// This does not go through handle(): a family has no account, and the token in the link is all
// that is asked for. Unknown, revoked and expired links get one and the same answer.
StaffReply StaffPages::family_view(const std::string& token) {
  if (token.empty() || token.size() > MAX_TEXT_BYTES) return not_found();
  const std::int64_t now = _hub.now();
  return in_transaction(_database, [&](Connection& connection) {
    const Rows found = connection.query(
        "SELECT f.id, f.player_id, f.centre_id, p.code FROM family_links f JOIN players p ON p.id = f.player_id"
        " WHERE f.token_hash = $1 AND f.revoked_at IS NULL AND f.expires_at > $2",
        {sha256_hex(token), number(now)});
    if (found.empty()) return refuse(404, "not_found", "이 링크는 끝났거나 거두어졌습니다. 센터에 새 링크를 여쭈어 주세요.");
    // The actor is the link's id, never its token, so the audit log cannot be used to open the
    // page. The player's code goes into the log only; the reply carries just the summary.
    _hub.audit(connection, "family:" + *found[0][0], "family_link.view", found[0][2], *found[0][3]);
    return json_reply(json{{"summary", progress_summary(connection, *found[0][1], now)}});
  });
}

// --- Devices ---

StaffReply StaffPages::list_devices(const Account& account) {
  if (!role_may(account.role, StaffAction::ManageDevices)) return not_allowed();
  return in_transaction(_database, [&](Connection& connection) {
    json devices = json::array();
    for (const Row& row : connection.query(
             "SELECT id, name, enrolled_at, last_seen_at, waiting FROM devices"
             " WHERE centre_id = $1 AND revoked_at IS NULL ORDER BY enrolled_at",
             {*account.centre_id})) {
      // lastSeenAt and waiting are null when nothing has been recorded for the device, which the
      // page can tell apart from an old time or a count of 0.
      devices.push_back(json{{"id", *row[0]},
                             {"name", *row[1]},
                             {"joinedAt", local_time_at(std::stoll(*row[2]))},
                             {"lastSeenAt", row[3] ? json(local_time_at(std::stoll(*row[3]))) : json(nullptr)},
                             {"waiting", optional_number(row[4])}});
    }
    return json_reply(json{{"devices", devices}});
  });
}

StaffReply StaffPages::make_join_code(const StaffRequest& request, const Account& account) {
  if (!role_may(account.role, StaffAction::ManageDevices)) return not_allowed();
  const JoinCode join = _hub.make_join_code(*account.centre_id, account.actor());
  // The QR picture is drawn from this same link, so scanning it and opening the link lead to the
  // same address.
  const std::string link = join_link(request.origin, join.code, _join_pin);
  const QrPicture qr = qr_picture(link);
  return json_reply(json{{"code", join.code},
                         {"link", link},
                         {"expiresAt", local_time_at(join.expires_at)},
                         {"qr", json{{"size", qr.size}, {"path", qr.path}}}});
}

StaffReply StaffPages::revoke_device(const Account& account, const std::string& device_id) {
  if (!role_may(account.role, StaffAction::ManageDevices)) return not_allowed();
  // The hub's revoke_device is given only a device id and an actor, so the centre has to be
  // checked here first. A device already revoked counts as not found.
  const bool ours = !in_transaction(_database, [&](Connection& connection) {
                       return connection.query("SELECT 1 FROM devices WHERE id = $1 AND centre_id = $2 AND revoked_at IS NULL",
                                               {device_id, *account.centre_id});
                     }).empty();
  if (!ours) return not_found();
  _hub.revoke_device(device_id, account.actor());
  return json_reply(json{{"ok", true}});
}

// --- Export ---

StaffReply StaffPages::export_rows(const StaffRequest& request, const Account& account) {
  if (!role_may(account.role, StaffAction::Export)) return not_allowed();
  const bool names = query_of(request, "names") == "1";
  // Names need a second right on top of Export. Without it the request is refused, not quietly
  // answered with a file that lacks the column.
  if (names && !role_may(account.role, StaffAction::ExportNames)) return not_allowed();
  const std::string kind = query_of(request, "kind");
  const std::string from = query_of(request, "from");
  const std::string to = query_of(request, "to");
  // `kind` must be one of two words because it picks the table and becomes part of the file name.
  // The dates compare correctly as text, and the same day twice is allowed.
  if ((kind != "sessions" && kind != "trials") || !is_date(from) || !is_date(to) || from > to) {
    return bad_input("무엇을, 언제부터 언제까지 받으실지 골라 주세요.");
  }
  const RecordKind& record = kind == "sessions" ? session_record() : trial_record();
  // Trials are chosen by the start of their session, not by when they were answered. A trial
  // answered after midnight thus lands in the same export as the session it belongs to.
  const std::string time_column = kind == "sessions" ? "started_at" : "session_started_at";
  std::string columns;
  // Table and column names cannot be bound as parameters, so they are joined into the statement;
  // they come from the record's own definition, not from the request. Each starts with a comma
  // because it follows p.display_name.
  for (const RecordColumn& column : record.columns) columns += ", r." + column.name;
  const Rows rows = in_transaction(_database, [&](Connection& connection) {
    Rows found = connection.query("SELECT p.code, p.display_name" + columns + " FROM " + record.table +
                                      " r JOIN players p ON p.id = r.player_id WHERE r.centre_id = $1 AND r." +
                                      time_column + " >= $2 AND r." + time_column + " <= $3 ORDER BY r." + time_column +
                                      ", p.code",
                                  {*account.centre_id, from + "T00:00:00", to + "T23:59:59"});
    // The subject records what was taken: kind, first and last day, and the number of rows, ending
    // in "(12)" for twelve. Exports with names get an action of their own, so they can be searched
    // for.
    _hub.audit(connection, account.actor(), names ? "export.named" : "export", account.centre_id,
               kind + " " + from + ".." + to + " (" + std::to_string(found.size()) + ")");
    return found;
  });
  // The header and the fields below must be built in the same order: player, then the name if
  // asked for, then the record's columns.
  std::vector<std::string> header{"player"};
  if (names) header.push_back("name");
  for (const RecordColumn& column : record.columns) header.push_back(column.name);
  StaffReply reply;
  reply.content_type = "text/csv; charset=utf-8";
  reply.download_name = "tellavo-" + kind + "-" + from + "-" + to + ".csv";
  // The three bytes are the UTF-8 byte order mark, by which spreadsheet programs recognise the
  // encoding; without it Korean text may open garbled.
  reply.body = "\xEF\xBB\xBF" + shared::csv_record(header);
  for (const Row& row : rows) {
    std::vector<std::string> fields{*row[0]};
    if (names) fields.push_back(spreadsheet_safe(*row[1]));
    for (std::size_t c = 0; c < record.columns.size(); ++c) {
      // Code and name were selected ahead of the record's columns even when names are not
      // exported, so column c always sits at c + 2. The reference is to a temporary, whose life it
      // extends to the end of the loop body.
      const std::string& value = row[c + 2].value_or("");
      fields.push_back(record.columns[c].kind == ColumnKind::Text ? spreadsheet_safe(value) : value);
    }
    reply.body += shared::csv_record(fields);
  }
  return reply;
}

// --- Who saw what ---

long long StaffPages::prune_audit_log() {
  return in_transaction(_database, [&](Connection& connection) {
    // RETURNING gives one row for each entry deleted, so the size of the result is the number
    // removed.
    return static_cast<long long>(
        connection.query("DELETE FROM audit_log WHERE at < $1 RETURNING id", {number(_hub.now() - AUDIT_KEEP_SECONDS)})
            .size());
  });
}

StaffReply StaffPages::read_audit(const StaffRequest& request, const Account& account) {
  if (!role_may(account.role, StaffAction::ReadAudit)) return not_allowed();
  // Done before reading, in its own transaction, so entries past their keeping time are not shown
  // even if nothing else has pruned the log.
  prune_audit_log();
  const std::string pattern = like_pattern(query_of(request, "search"));
  // Search and centre are applied before the limit, so the page gets the newest 500 matching
  // entries. The id settles the order of entries from the same second, which keeps it the same
  // between two readings.
  return in_transaction(_database, [&](Connection& connection) {
    // Sign-ins belong to no centre; those of this centre's accounts are shown with the rest.
    const Rows rows = connection.query(
        "SELECT at, actor, action, subject FROM audit_log"
        " WHERE (centre_id = $1 OR (centre_id IS NULL AND subject IN (SELECT login FROM staff WHERE centre_id = $1)))"
        " AND (LOWER(actor) LIKE $2 ESCAPE '\\' OR LOWER(action) LIKE $2 ESCAPE '\\' OR LOWER(subject) LIKE $2 ESCAPE '\\')"
        " ORDER BY at DESC, id LIMIT 500",
        {*account.centre_id, pattern});
    json entries = json::array();
    for (const Row& row : rows) {
      entries.push_back(json{{"at", local_time_at(std::stoll(*row[0]))}, {"actor", *row[1]}, {"action", *row[2]},
                             {"subject", *row[3]}});
    }
    return json_reply(json{{"entries", entries}});
  });
}

// --- Accounts ---

StaffReply StaffPages::list_accounts(const Account& account) {
  if (!role_may(account.role, StaffAction::ManageAccounts)) return not_allowed();
  const std::int64_t now = _hub.now();
  return in_transaction(_database, [&](Connection& connection) {
    json accounts = json::array();
    for (const Row& row : connection.query("SELECT login, role, locked_until FROM staff WHERE centre_id = $1 ORDER BY login",
                                           {*account.centre_id})) {
      // The lock is a time, not a flag: once locked_until has passed, the account shows as open
      // without anything having to clear it.
      accounts.push_back(json{{"login", *row[0]}, {"role", *row[1]}, {"locked", std::stoll(*row[2]) > now}});
    }
    return json_reply(json{{"accounts", accounts}});
  });
}

StaffReply StaffPages::add_account(const StaffRequest& request, const Account& account) {
  if (!role_may(account.role, StaffAction::ManageAccounts)) return not_allowed();
  const auto body = body_of(request);
  if (!body) return bad_input("보낸 내용을 읽지 못했습니다.");
  const std::string role = text_of(*body, "role");
  // Only the roles role_may knows are accepted, as an account with any other would be able to do
  // nothing.
  if (role != "admin" && role != "staff" && role != "researcher") return bad_input("역할을 골라 주세요.");
  try {
    // The new account joins the admin's own centre; the request has no say in it. The password the
    // hub made goes back in this reply for the admin to pass on.
    const NewAccount made = _hub.add_staff(text_of(*body, "login"), role, *account.centre_id, account.actor());
    return json_reply(json{{"login", made.login}, {"oneTimePassword", made.one_time_password}});
  } catch (const CommandError&) {
    return bad_input("아이디는 영문 소문자, 숫자, '.', '_', '-' 로 64자까지이고, 다른 분과 달라야 합니다.");
  }
}

// The hub's unlock, asked with the admin's own password again, for an account of the same centre.
StaffReply StaffPages::unlock_account(const StaffRequest& request, const Account& account, const std::string& login) {
  if (!role_may(account.role, StaffAction::ManageAccounts)) return not_allowed();
  // The login comes from the path, so it is first checked to belong to this centre; another
  // centre's account answers as if it did not exist.
  const bool ours = !in_transaction(_database, [&](Connection& connection) {
                       return connection.query("SELECT 1 FROM staff WHERE login = $1 AND centre_id = $2",
                                               {login, *account.centre_id});
                     }).empty();
  if (!ours) return not_found();
  const auto body = body_of(request);
  // The login sent along is that of the signed-in account, not one from the body, so the password
  // asked for is that admin's own. An unreadable body becomes an empty password for the hub to
  // judge.
  const Reply answer = _hub.unlock(
      json{{"login", account.login}, {"password", body ? text_of(*body, "password") : ""}, {"account", login}}.dump());
  // Handled before the general case because sign_in_refusal has no text for this refusal and would
  // turn it into a 400 about login and password.
  if (answer.status == 403) return refuse(403, "forbidden", "다른 관리자만 잠김을 풀 수 있습니다.");
  if (answer.status != 200) return sign_in_refusal(answer);
  return json_reply(json{{"ok", true}});
}

// --- The progress summary ---

json progress_summary(Connection& connection, const std::string& player_id, std::int64_t now) {
  // The order by start time makes the last row the latest session, from which the game is taken
  // below; the id decides between sessions that started together.
  const Rows sessions = connection.query("SELECT " + column_list(shared::SESSION_COLUMNS, "s") +
                                             " FROM sessions s WHERE s.player_id = $1 ORDER BY s.started_at, s.id",
                                         {player_id});
  const Rows trials = connection.query("SELECT " + column_list(shared::TRIAL_COLUMNS, "t") +
                                           " FROM trials t WHERE t.player_id = $1 ORDER BY t.session_started_at, t.answered_at",
                                       {player_id});
  // The game of the latest session is the one summarised; the game's own reader takes the rest from there.
  const std::string game = sessions.empty() ? "" : sessions.back()[shared::session_column::game].value_or("");
  // The rows are written out as CSV and read back so that the game's own reader and rules produce
  // the summary, not a second version of them here. For a player without sessions the text is the
  // header alone.
  const progress::SessionsRead read_sessions = progress::read_sessions(csv_of(shared::SESSION_COLUMNS, sessions), game);
  const progress::TrialsRead read_trials = progress::read_trials(csv_of(shared::TRIAL_COLUMNS, trials), game);
  const progress::Summary summary =
      progress::summarize(read_sessions, read_trials, *shared::parse_timestamp(local_time_at(now)));
  // The game's code builds its own JSON type, so the summary crosses over as text and is parsed
  // into the type used here. The full name tellavo::json is needed because plain `json` means
  // nlohmann's in this code.
  return json::parse(tellavo::json::to_text(progress::summary_json(summary, LanguageManager{})));
}

}  // namespace tellavo::hub

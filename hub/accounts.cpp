// Staff accounts: argon2id passwords, the one-time password that must be
// changed, and sign-in failures that are slowed, then locked for a while.
#include <algorithm>
#include <cctype>
#include <variant>

#include "batch.hpp"
#include "hub.hpp"
#include "secrets.hpp"

namespace tellavo::hub {

using nlohmann::json;

namespace {

// The bytes are taken as unsigned char because std::islower and std::isdigit are undefined for
// negative values, which a plain char can hold. "ana.k-2" passes; "Ana", an empty login and one of
// 65 characters don't.
bool is_login(const std::string& login) {
  if (login.empty() || login.size() > 64) return false;
  return std::all_of(login.begin(), login.end(), [](unsigned char c) {
    return std::islower(c) || std::isdigit(c) || c == '.' || c == '_' || c == '-';
  });
}

// Checked against when the login is unknown, so that a wrong login costs as long as a wrong password.
const std::string& stand_in_hash() {
  // Built on the first call and kept for the life of the process. The password behind it is
  // dropped at once, so only the hash remains.
  static const std::string hash = hash_password(new_one_time_password());
  return hash;
}

// A missing field and one that isn't a string both come back as nullopt, so callers give one
// answer for both. An empty string still counts as present.
std::optional<std::string> text_field(const json& document, const char* key) {
  const auto found = document.find(key);
  if (found == document.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::string number(std::int64_t value) { return std::to_string(value); }

// The wait before the next try, growing with each failure past the free ones.
std::int64_t slowing_after(int failures) {
  // The first failure at the limit waits 1 second, then 2, 4, 8, 16 and 32; the one after that
  // would be 64 and is cut to 60. Holding the shift at 6 keeps it defined however high the count
  // climbs.
  if (failures < FREE_SIGN_IN_FAILURES) return 0;
  return std::min<std::int64_t>(std::int64_t{1} << std::min(failures - FREE_SIGN_IN_FAILURES, 6), 60);
}

Reply account_reply(const std::string& login, const std::string& role, bool must_change) {
  return Reply{200, json{{"login", login}, {"role", role}, {"must_change_password", must_change}}};
}

}  // namespace

// Reads the account, then compares the password outside the transaction, so the slow hash doesn't
// hold one open. A second transaction records the result. The staff row carries the whole state
// between tries: failures, next_try_at and locked_until.
PasswordCheck Hub::check_password(const std::string& login, const std::string& password) {
  const Rows rows = in_transaction(_database, [&](Connection& connection) {
    return connection.query(
        "SELECT id, role, password_hash, must_change, next_try_at, locked_until FROM staff WHERE login = $1", {login});
  });
  if (rows.empty()) {
    password_matches(password, stand_in_hash());
    // The same result as for a wrong password below, so the caller can't tell an unknown login
    // from a known one.
    return PasswordCheck{};
  }
  const std::string id = *rows[0][0];
  const std::int64_t now = _clock();
  const std::int64_t next_try_at = std::stoll(*rows[0][4]);
  const std::int64_t locked_until = std::stoll(*rows[0][5]);
  // Both waits are tested before the password, so a try made too early is refused even with the
  // right password, and it adds nothing to the failure count. With 40 seconds of a lock left,
  // retry_after is 40.
  if (now < locked_until) return PasswordCheck{.outcome = PasswordCheck::Outcome::Locked, .retry_after = locked_until - now};
  if (now < next_try_at) return PasswordCheck{.outcome = PasswordCheck::Outcome::TooSoon, .retry_after = next_try_at - now};

  if (password_matches(password, *rows[0][2])) {
    // Success wipes the failures and both times, so earlier mistakes don't add to later ones. The
    // audit entry is written in the same transaction as the change it describes.
    in_transaction(_database, [&](Connection& connection) {
      connection.query("UPDATE staff SET failures = 0, next_try_at = 0, locked_until = 0 WHERE id = $1", {id});
      audit(connection, "staff:" + login, "staff.sign_in", std::nullopt, login);
    });
    return PasswordCheck{.outcome = PasswordCheck::Outcome::Ok, .login = login, .role = *rows[0][1], .must_change = *rows[0][3] == "1"};
  }
  in_transaction(_database, [&](Connection& connection) {
    // The database adds one and returns the new count in a single statement, so two wrong tries at
    // the same moment are both counted.
    const int failures = std::stoi(*first_value(
        connection.query("UPDATE staff SET failures = failures + 1 WHERE id = $1 RETURNING failures", {id})));
    if (failures >= LOCKING_SIGN_IN_FAILURES) {
      // The count goes back to 0 as the lock begins, so once it ends the account has its free
      // tries again instead of locking on the next mistake.
      connection.query("UPDATE staff SET failures = 0, next_try_at = 0, locked_until = $2 WHERE id = $1",
                       {id, number(now + LOCK_SECONDS)});
      audit(connection, "staff:" + login, "staff.locked", std::nullopt, login);
    } else {
      // While tries are still free the wait is 0 and next_try_at becomes now. The test above is a
      // strict "less than", so the next try is let through at once.
      connection.query("UPDATE staff SET next_try_at = $2 WHERE id = $1", {id, number(now + slowing_after(failures))});
      audit(connection, "staff:" + login, "staff.sign_in_failed", std::nullopt, login);
    }
  });
  return PasswordCheck{};
}

namespace {

using Outcome = PasswordCheck::Outcome;

// Called only when the outcome isn't Ok. The two waiting outcomes carry the seconds twice, in the
// sentence for a person and as the number retry_after for a program; every other outcome gets the
// 401, which doesn't say whether the login or the password was wrong.
Reply refused_sign_in(const PasswordCheck& check) {
  const std::string wait = std::to_string(check.retry_after);
  switch (check.outcome) {
    case Outcome::TooSoon: {
      Reply reply = refusal_reply({429, "too_soon", "Too many wrong passwords; wait " + wait + " seconds and try again."});
      reply.body["retry_after"] = check.retry_after;
      return reply;
    }
    case Outcome::Locked: {
      Reply reply = refusal_reply({423, "locked",
                                   "This account is locked after repeated wrong passwords; it opens again in " + wait +
                                       " seconds, or another admin can unlock it."});
      reply.body["retry_after"] = check.retry_after;
      return reply;
    }
    default:
      return refusal_reply({401, "sign_in_failed", "The login or the password is wrong."});
  }
}

}  // namespace

// The shared first step of sign_in, change_password and unlock: each request carries its own login
// and password, and a wrong one counts as a failure whichever of them it came through. The
// document is handed back for the caller's further fields, but it's filled before the password is
// checked, so callers must look for a Reply first.
std::variant<PasswordCheck, Reply> Hub::signed_in(std::string_view body, json& document) {
  auto request = read_request(body);
  if (auto* error = std::get_if<ApiError>(&request)) return refusal_reply(*error);
  document = std::move(std::get<json>(request));
  const auto login = text_field(document, "login");
  const auto password = text_field(document, "password");
  if (!login || !password) return refusal_reply({400, "bad_request", "Send the login and the password."});
  PasswordCheck check = check_password(*login, *password);
  if (check.outcome != Outcome::Ok) return refused_sign_in(check);
  return check;
}

// An account that must still change its password signs in normally; the reply's
// must_change_password tells the client so.
Reply Hub::sign_in(std::string_view body) {
  json document;
  const auto account = signed_in(body, document);
  if (const auto* refusal = std::get_if<Reply>(&account)) return *refusal;
  const auto& check = std::get<PasswordCheck>(account);
  return account_reply(check.login, check.role, check.must_change);
}

// The old password travels as "password" and is checked by signed_in, so a one-time password is
// replaced the same way as any other.
Reply Hub::change_password(std::string_view body) {
  json document;
  const auto account = signed_in(body, document);
  if (const auto* refusal = std::get_if<Reply>(&account)) return *refusal;
  const auto& check = std::get<PasswordCheck>(account);
  const auto new_password = text_field(document, "new_password");
  if (!new_password) return refusal_reply({400, "bad_request", "Send the new password as \"new_password\"."});
  // Reading document["password"] here relies on signed_in having found it to be a string. The
  // length is counted in bytes, not in letters.
  if (new_password->size() < MIN_PASSWORD_LENGTH || *new_password == document["password"]) {
    return refusal_reply({400, "weak_password", "The new password must differ from the old one and have at least 10 characters."});
  }
  const std::string hash = hash_password(*new_password);
  in_transaction(_database, [&](Connection& connection) {
    connection.query("UPDATE staff SET password_hash = $2, must_change = 0 WHERE login = $1", {check.login, hash});
    audit(connection, "staff:" + check.login, "staff.password_change", std::nullopt, check.login);
  });
  return account_reply(check.login, check.role, false);
}

// The caller signs in with their own login and password, and "account" names the one to unlock. An
// admin whose own account is locked is already turned away by signed_in.
Reply Hub::unlock(std::string_view body) {
  json document;
  const auto signed_in_account = signed_in(body, document);
  if (const auto* refusal = std::get_if<Reply>(&signed_in_account)) return *refusal;
  const auto& check = std::get<PasswordCheck>(signed_in_account);
  const auto account = text_field(document, "account");
  if (!account) return refusal_reply({400, "bad_request", "Send the login to unlock as \"account\"."});
  if (check.role != "admin" || check.must_change || *account == check.login) {
    return refusal_reply({403, "forbidden", "Only another admin, with a changed password, can unlock an account."});
  }
  // RETURNING gives a row only if the login exists, which tells a real unlock from the 404. An
  // account that wasn't locked also succeeds, and any slowing on it is cleared too.
  const bool found = in_transaction(_database, [&](Connection& connection) {
    const Rows rows = connection.query(
        "UPDATE staff SET failures = 0, next_try_at = 0, locked_until = 0 WHERE login = $1 RETURNING id", {*account});
    if (!rows.empty()) audit(connection, "staff:" + check.login, "staff.unlock", std::nullopt, *account);
    return !rows.empty();
  });
  if (!found) return refusal_reply({404, "not_found", "No account has that login."});
  return Reply{200, json{{"unlocked", *account}}};
}

// Returns the login and one-time password only when this call made the account. Just the hash is
// stored, so the caller has to pass the password on now; it can't be read back later.
std::optional<NewAccount> Hub::ensure_first_admin() {
  NewAccount admin{"admin", new_one_time_password()};
  const std::string hash = hash_password(admin.one_time_password);
  const bool made = in_transaction(_database, [&](Connection& connection) {
    // Any staff row stops this, whatever its role, so it acts only on an empty table.
    if (*first_value(connection.query("SELECT COUNT(*) FROM staff")) != "0") return false;
    // Two hubs starting at once on one database: the login's uniqueness lets one of them make it.
    const Rows rows = connection.query(
        "INSERT INTO staff (id, login, role, centre_id, password_hash, must_change, failures, next_try_at,"
        " locked_until, created_at) VALUES ($1, $2, 'admin', NULL, $3, 1, 0, 0, 0, $4) ON CONFLICT DO NOTHING RETURNING id",
        {random_id(), admin.login, hash, number(_clock())});
    if (!rows.empty()) audit(connection, "hub", "staff.add", std::nullopt, admin.login);
    return !rows.empty();
  });
  if (!made) return std::nullopt;
  return admin;
}

// Has three answers: nullopt when no such login exists, true while the one-time password is in
// force, and false once it has been changed.
std::optional<bool> Hub::still_one_time(const std::string& login) {
  const Value must_change = first_value(in_transaction(_database, [&](Connection& connection) {
    return connection.query("SELECT must_change FROM staff WHERE login = $1", {login});
  }));
  if (!must_change) return std::nullopt;
  return *must_change == "1";
}

// Reports bad input by throwing CommandError, unlike the request methods above, which return a
// Reply. The one-time password is in the returned account and nowhere else in plain form.
NewAccount Hub::add_staff(const std::string& login, const std::string& role, const std::string& centre,
                          const std::string& actor) {
  if (!is_login(login)) throw CommandError("a login is 1 to 64 lower-case letters, digits, '.', '_' or '-'");
  if (role != "admin" && role != "staff" && role != "researcher") {
    throw CommandError("the role is admin, staff or researcher");
  }
  NewAccount account{login, new_one_time_password()};
  const std::string hash = hash_password(account.one_time_password);
  in_transaction(_database, [&](Connection& connection) {
    // An empty centre is stored as NULL, meaning the account belongs to none; otherwise the name
    // is looked up inside the same transaction as the insert.
    const Value centre_id = centre.empty() ? Value() : Value(find_centre(connection, centre).id);
    const Rows rows = connection.query(
        "INSERT INTO staff (id, login, role, centre_id, password_hash, must_change, failures, next_try_at,"
        " locked_until, created_at) VALUES ($1, $2, $3, $4, $5, 1, 0, 0, 0, $6) ON CONFLICT DO NOTHING RETURNING id",
        {random_id(), login, role, centre_id, hash, number(_clock())});
    // A login already taken makes the insert do nothing and return no row. Throwing here comes
    // before the audit call, so no "staff.add" is written for an account that wasn't made.
    if (rows.empty()) throw CommandError("an account called " + login + " already exists");
    audit(connection, actor, "staff.add", centre_id, login);
  });
  return account;
}

}  // namespace tellavo::hub

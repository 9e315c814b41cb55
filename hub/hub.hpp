// The hub's work as plain calls: the commands staff run, and each API
// request as text in and a status with JSON out. The HTTP edge and the
// command line only translate to and from these; tests call them directly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "api_error.hpp"
#include "database.hpp"

namespace tellavo::hub {

using Clock = std::function<std::int64_t()>;  // Unix seconds
std::int64_t system_seconds();
// "YYYY-MM-DDTHH:MM:SS" in the hub's local time, as the devices write theirs.
std::string local_time_at(std::int64_t seconds);

inline constexpr std::int64_t JOIN_CODE_LIFETIME = 7 * 24 * 3600;
inline constexpr int FREE_SIGN_IN_FAILURES = 3;   // then each try waits longer
inline constexpr int LOCKING_SIGN_IN_FAILURES = 10;
inline constexpr std::int64_t LOCK_SECONDS = 15 * 60;
inline constexpr std::size_t MIN_PASSWORD_LENGTH = 10;

// A command refused for a reason the person at the command line can mend.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(const std::string& message) : std::runtime_error(message) {}
};

struct Reply {
  int status = 200;
  nlohmann::json body;
};

inline Reply refusal_reply(const ApiError& error) {
  return Reply{error.status, nlohmann::json{{"error", error.error}, {"message", error.message}}};
}

inline const ApiError NOT_JOINED{401, "unauthorized",
                                 "This device is not joined to a centre, or no longer; join it again."};

struct Centre {
  std::string id;
  std::string name;
};

struct JoinCode {
  std::string code;
  Centre centre;
  std::int64_t expires_at = 0;
};

// The outcome of one sign-in attempt.
struct PasswordCheck {
  enum class Outcome { Ok, Failed, TooSoon, Locked } outcome = Outcome::Failed;
  std::int64_t retry_after = 0;  // seconds, for TooSoon and Locked
  std::string login;
  std::string role;
  bool must_change = false;
};

struct NewAccount {
  std::string login;
  std::string one_time_password;
};

class Hub {
 public:
  explicit Hub(Database& database, Clock clock = system_seconds);

  // Commands. `actor` names who acted, for the audit log ("command" from the command line).
  Centre add_centre(const std::string& name, const std::string& actor = "command");
  JoinCode make_join_code(const std::string& centre, const std::string& actor = "command");
  std::string add_player(const std::string& centre, const std::string& code, const std::string& display_name,
                         const std::string& consent_by, const std::string& consent_at,
                         const std::string& actor = "command");
  // Removes the player's rows for good and keeps only a tombstone of the id; returns the code.
  std::string delete_player(const std::string& player_id, const std::string& actor = "command");
  void revoke_device(const std::string& device_id, const std::string& actor = "command");
  // The first admin, made only while there is no staff account at all.
  std::optional<NewAccount> ensure_first_admin();
  // Whether the account still has its one-time password; nothing when there is no such account.
  std::optional<bool> still_one_time(const std::string& login);
  NewAccount add_staff(const std::string& login, const std::string& role, const std::string& centre,
                       const std::string& actor = "command");

  // The API, one call a request.
  Reply enrol(std::string_view body);
  Reply batch(std::string_view authorization, std::string_view body);
  Reply players(std::string_view authorization);
  // A player's sessions as the hub holds them from every device, for a device of the player's own centre.
  Reply player_sessions(std::string_view authorization, const std::string& player_id);
  Reply sign_in(std::string_view body);
  Reply change_password(std::string_view body);
  Reply unlock(std::string_view body);

  // For the staff's pages, which run their own statements beside these.
  Database& database() { return _database; }
  std::int64_t now() const { return _clock(); }
  void audit(Connection& connection, const std::string& actor, const std::string& action,
             const std::optional<std::string>& centre_id, const std::string& subject);

 private:
  struct Device {
    std::string id;
    std::string centre_id;
  };
  std::optional<Device> device_for(std::string_view authorization);
  Centre find_centre(Connection& connection, const std::string& id_or_name);
  PasswordCheck check_password(const std::string& login, const std::string& password);
  // The account the body's login and password sign in to, or the reply that refuses it.
  std::variant<PasswordCheck, Reply> signed_in(std::string_view body, nlohmann::json& document);

  Database& _database;
  Clock _clock;
};

}  // namespace tellavo::hub

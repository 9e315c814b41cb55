// The staff's pages on the hub: who may do what, signed-in sessions, and each
// request of the pages' script as plain values in and a reply out. The HTTP
// edge (staff_edge.cpp) only translates; tests call these directly.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "hub.hpp"

namespace tellavo::hub {

inline constexpr std::int64_t STAFF_IDLE_SECONDS = 30 * 60;
inline constexpr std::int64_t FAMILY_LINK_LIFETIME = 90 * 24 * 3600;
inline constexpr std::int64_t RESTING_SECONDS = 7 * 24 * 3600;  // "7일 넘게 쉬신 분"
// The audit log is kept two years, well past the year it must be.
inline constexpr std::int64_t AUDIT_KEEP_SECONDS = 2 * 365 * 24 * 3600;
inline constexpr const char* STAFF_COOKIE = "tellavo_staff";

// What the pages let a signed-in account do; role_may() is the one table of who may.
enum class StaffAction {
  SeePlayers,         // codes, last game, games this week
  SeeNames,           // display names, on the pages and in exports
  ManagePlayers,      // add, rename, delete
  SeeProgress,        // a player's summary and chart
  SeeSessions,        // a player's table of sessions
  ManageDevices,      // list, join codes, revoke
  Export,             // pseudonymised CSV
  ExportNames,        // the same with display names
  ManageFamilyLinks,  // make and revoke
  ReadAudit,
  ManageAccounts,
};
// `role` as stored: "admin", "staff" or "researcher".
bool role_may(const std::string& role, StaffAction action);

struct StaffRequest {
  std::string method;  // "GET" or "POST"
  std::string path;    // after /staff/api/, as "players/ID/rename"
  std::map<std::string, std::string> query;
  std::string body;
  std::string session_token;  // the cookie's value, "" without one
  std::string csrf_token;     // the X-CSRF-Token header
  std::string origin;         // "https://host:port", for the links shown to staff
};

struct StaffReply {
  int status = 200;
  std::string content_type = "application/json; charset=utf-8";
  std::string body;
  // Set: the session cookie's new value ("" ends it).
  std::optional<std::string> session_cookie;
  std::string download_name;  // set for a file to save
};

class StaffPages {
 public:
  // `join_pin`: the fingerprint the join links carry (see join_pin()), "" for none.
  explicit StaffPages(Hub& hub, std::string join_pin = "");

  StaffReply handle(const StaffRequest& request);
  // A family link's one view: the player's summary, or a refusal.
  StaffReply family_view(const std::string& token);
  // Removes audit entries older than AUDIT_KEEP_SECONDS; returns how many.
  long long prune_audit_log();

 private:
  struct Account {
    std::string id;
    std::string login;
    std::string role;
    std::optional<std::string> centre_id;
    std::string centre_name;
    std::string actor() const { return "staff:" + login; }
  };

  StaffReply sign_in(const StaffRequest& request, bool changing_password);
  StaffReply start_session(const std::string& login);
  std::optional<Account> account_for(const std::string& session_token);
  StaffReply route(const StaffRequest& request, const Account& account);

  StaffReply me(const StaffRequest& request, const Account& account);
  StaffReply make_centre(const StaffRequest& request, const Account& account);
  StaffReply list_players(const StaffRequest& request, const Account& account);
  StaffReply add_player(const StaffRequest& request, const Account& account);
  StaffReply rename_player(const StaffRequest& request, const Account& account, const std::string& player_id);
  StaffReply delete_player(const StaffRequest& request, const Account& account, const std::string& player_id);
  StaffReply view_player(const Account& account, const std::string& player_id);
  StaffReply make_family_link(const StaffRequest& request, const Account& account, const std::string& player_id);
  StaffReply revoke_family_link(const Account& account, const std::string& link_id);
  StaffReply list_devices(const Account& account);
  StaffReply make_join_code(const StaffRequest& request, const Account& account);
  StaffReply revoke_device(const Account& account, const std::string& device_id);
  StaffReply export_rows(const StaffRequest& request, const Account& account);
  StaffReply read_audit(const StaffRequest& request, const Account& account);
  StaffReply list_accounts(const Account& account);
  StaffReply add_account(const StaffRequest& request, const Account& account);
  StaffReply unlock_account(const StaffRequest& request, const Account& account, const std::string& login);

  // The player's code when the player is of the account's centre.
  std::optional<std::string> player_code(const Account& account, const std::string& player_id);
  bool player_code_taken(const Account& account, const std::string& code);

  Hub& _hub;
  Database& _database;
  std::string _join_pin;
};

// The player's progress summary from their stored rows, by the same code the
// game draws its own view from; `now` gives the day that counts as today.
nlohmann::json progress_summary(Connection& connection, const std::string& player_id, std::int64_t now);

// A QR code of `text` as one SVG path, one unit a module.
struct QrPicture {
  int size = 0;
  std::string path;
};
QrPicture qr_picture(const std::string& text);

}  // namespace tellavo::hub

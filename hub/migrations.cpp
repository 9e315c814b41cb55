// The numbered schema steps and the one loop that applies them.
#include "migrations.hpp"

#include <ctime>
#include <string>
#include <vector>

namespace tellavo::hub {
namespace {

struct Migration {
  int version;
  std::vector<std::string> statements;
};

// Times the hub sets itself are Unix seconds (BIGINT); the records' own times
// are the devices' local time stamps, kept as text. Ids are random hex texts.
const std::vector<Migration>& migrations() {
  static const std::vector<Migration> steps{
      {1,
       {
           "CREATE TABLE centres (id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, created_at BIGINT NOT NULL)",
           // A join code is kept only as its hash, used once, and expires.
           "CREATE TABLE join_codes (code_hash TEXT PRIMARY KEY, centre_id TEXT NOT NULL REFERENCES centres(id),"
           " created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, used_at BIGINT, device_id TEXT)",
           "CREATE TABLE devices (id TEXT PRIMARY KEY, centre_id TEXT NOT NULL REFERENCES centres(id),"
           " name TEXT NOT NULL, token_hash TEXT NOT NULL UNIQUE, enrolled_at BIGINT NOT NULL,"
           " revoked_at BIGINT, last_seen_at BIGINT, waiting BIGINT)",
           "CREATE TABLE players (id TEXT PRIMARY KEY, centre_id TEXT NOT NULL REFERENCES centres(id),"
           " code TEXT NOT NULL, display_name TEXT NOT NULL, created_at BIGINT NOT NULL, UNIQUE (centre_id, code))",
           "CREATE TABLE consents (player_id TEXT NOT NULL REFERENCES players(id),"
           " given_by TEXT NOT NULL CHECK (given_by IN ('resident', 'guardian')), given_at TEXT NOT NULL,"
           " recorded_at BIGINT NOT NULL)",
           "CREATE INDEX consents_player ON consents (player_id)",
           // What is left of a deleted player: the id alone, so that later rows are refused.
           "CREATE TABLE tombstones (player_id TEXT PRIMARY KEY, centre_id TEXT NOT NULL, deleted_at BIGINT NOT NULL)",
           "CREATE TABLE sessions (device_id TEXT NOT NULL REFERENCES devices(id), id TEXT NOT NULL,"
           " player_id TEXT NOT NULL REFERENCES players(id), centre_id TEXT NOT NULL, digest TEXT NOT NULL,"
           " received_at BIGINT NOT NULL,"
           " game TEXT NOT NULL, status TEXT NOT NULL, started_at TEXT NOT NULL, ended_at TEXT NOT NULL,"
           " duration_seconds BIGINT NOT NULL, language TEXT NOT NULL, levels_cleared BIGINT NOT NULL,"
           " correct_actions BIGINT NOT NULL, wrong_actions BIGINT NOT NULL, hints_used BIGINT NOT NULL,"
           " restarts BIGINT NOT NULL, score BIGINT NOT NULL, PRIMARY KEY (device_id, id))",
           "CREATE INDEX sessions_player ON sessions (player_id, started_at)",
           "CREATE TABLE trials (device_id TEXT NOT NULL REFERENCES devices(id), id TEXT NOT NULL,"
           " player_id TEXT NOT NULL REFERENCES players(id), centre_id TEXT NOT NULL, digest TEXT NOT NULL,"
           " received_at BIGINT NOT NULL,"
           " game TEXT NOT NULL, session_started_at TEXT NOT NULL, level BIGINT NOT NULL, question BIGINT NOT NULL,"
           " digits TEXT NOT NULL, length BIGINT NOT NULL, options TEXT NOT NULL, chosen BIGINT NOT NULL,"
           " chosen_kind TEXT NOT NULL, correct BIGINT NOT NULL, study_ms BIGINT NOT NULL, answer_ms BIGINT NOT NULL,"
           " input TEXT NOT NULL, answered_at TEXT NOT NULL, PRIMARY KEY (device_id, id))",
           "CREATE INDEX trials_player ON trials (player_id, session_started_at)",
           // A row sent again under a taken id with other content: kept aside, never merged.
           "CREATE TABLE conflicts (device_id TEXT NOT NULL, record TEXT NOT NULL, id TEXT NOT NULL,"
           " digest TEXT NOT NULL, player_id TEXT NOT NULL, content TEXT NOT NULL, received_at BIGINT NOT NULL,"
           " PRIMARY KEY (device_id, record, id, digest))",
           "CREATE INDEX conflicts_player ON conflicts (player_id)",
           // centre_id NULL: an account of the hub as a whole, like the first admin.
           "CREATE TABLE staff (id TEXT PRIMARY KEY, login TEXT NOT NULL UNIQUE,"
           " role TEXT NOT NULL CHECK (role IN ('admin', 'staff', 'researcher')),"
           " centre_id TEXT REFERENCES centres(id), password_hash TEXT NOT NULL, must_change INTEGER NOT NULL,"
           " failures INTEGER NOT NULL, next_try_at BIGINT NOT NULL, locked_until BIGINT NOT NULL,"
           " created_at BIGINT NOT NULL)",
           // The audit log names players by code, never by name.
           "CREATE TABLE audit_log (id TEXT PRIMARY KEY, at BIGINT NOT NULL, actor TEXT NOT NULL,"
           " action TEXT NOT NULL, centre_id TEXT, subject TEXT NOT NULL)",
           "CREATE INDEX audit_log_at ON audit_log (at)",
       }},
      // The staff's pages: signed-in sessions and the links families follow,
      // each kept as the hash of its token alone.
      {2,
       {
           "CREATE TABLE staff_sessions (token_hash TEXT PRIMARY KEY, staff_id TEXT NOT NULL REFERENCES staff(id),"
           " created_at BIGINT NOT NULL, last_seen_at BIGINT NOT NULL)",
           "CREATE TABLE family_links (id TEXT PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE,"
           " player_id TEXT NOT NULL REFERENCES players(id), centre_id TEXT NOT NULL REFERENCES centres(id),"
           " created_by TEXT NOT NULL, created_at BIGINT NOT NULL, expires_at BIGINT NOT NULL, revoked_at BIGINT)",
           "CREATE INDEX family_links_player ON family_links (player_id)",
       }},
  };
  return steps;
}

}  // namespace

int run_migrations(Database& database) {
  int version = 0;
  database.transaction([&](Connection& connection) {
    if (database.dialect() == Dialect::Postgres) {
      // Held to the end of this transaction: a second hub waits, then finds the steps done.
      connection.query("SELECT pg_advisory_xact_lock(727401)");
    }
    connection.query("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
    const Value applied = first_value(connection.query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations"));
    version = applied ? std::stoi(*applied) : 0;
    for (const Migration& step : migrations()) {
      if (step.version <= version) continue;
      for (const std::string& statement : step.statements) connection.query(statement);
      connection.query("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)",
                       {std::to_string(step.version), std::to_string(std::time(nullptr))});
      version = step.version;
    }
  });
  return version;
}

}  // namespace tellavo::hub

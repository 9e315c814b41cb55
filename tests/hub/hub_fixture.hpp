// A hub on a fresh database of either kind, with a fake clock, a centre, a
// player and a joined device: what the API tests start from.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "database.hpp"
#include "hub.hpp"
#include "migrations.hpp"
#include "secrets.hpp"

namespace tellavo::hub::testing {

using nlohmann::json;

// The score also fills correct_actions, and wrong_actions is the rest up to 100, so 95 gives 95
// and 5. Two calls with one id and different scores therefore make rows that clash. The duration
// agrees with the times: 14:03:07 to 14:15:37 is 12 minutes 30 seconds, or 750.
inline json session_row(const std::string& id, const std::string& player, int score = 95) {
  return json{{"id", id},
              {"player", player},
              {"game", "selvaro_37_digit_span_backward"},
              {"status", "completed"},
              {"started_at", "2025-03-05T14:03:07"},
              {"ended_at", "2025-03-05T14:15:37"},
              {"duration_seconds", 750},
              {"language", "ko"},
              {"levels_cleared", 0},
              {"correct_actions", score},
              {"wrong_actions", 100 - score},
              {"hints_used", 0},
              {"restarts", 0},
              {"score", score}};
}

// A trial points to its session by start time, the same one session_row uses, and carries no
// session id. Changing the question alone is enough to make different content under one id.
inline json trial_row(const std::string& id, const std::string& player, int question = 1) {
  return json{{"id", id},
              {"player", player},
              {"game", "selvaro_37_digit_span_backward"},
              {"session_started_at", "2025-03-05T14:03:07"},
              {"level", 1},
              {"question", question},
              {"digits", "5-2-8"},
              {"length", 3},
              {"options", "8-2-5 | 5-2-8 | 2-8-5 | 2-5-8"},
              {"chosen", 1},
              {"chosen_kind", "reversed"},
              {"correct", 1},
              {"study_ms", 1200},
              {"answer_ms", 900},
              {"input", "touch"},
              {"answered_at", "2025-03-05T14:03:10"}};
}

// Runs with the parameter "sqlite" or "postgresql"; the latter needs the
// cluster that scripts/with-postgres starts, and is skipped without it.
class HubTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    start_secrets();
    if (GetParam() == "postgresql") {
      const char* url = std::getenv("TELLAVO_TEST_POSTGRES_URL");
      if (!url) GTEST_SKIP() << "no PostgreSQL here: run through scripts/with-postgres";
      auto fresh = open_postgres(url, 1);
      // The schema is emptied before the database under test is opened and migrated, so rows left
      // by an earlier test cannot be counted.
      fresh->transaction([](Connection& c) {
        c.query("DROP SCHEMA public CASCADE");
        c.query("CREATE SCHEMA public");
      });
      database = open_postgres(url, 4);
    } else {
      folder = std::filesystem::temp_directory_path() /
               ("tellavo-hub-test-" + std::to_string(::getpid()) + "-" + random_id());
      std::filesystem::create_directories(folder);
      database = open_sqlite((folder / "hub.sqlite3").string());
    }
    run_migrations(*database);
    // The clock reads the member at each call, so a test moves the hub's time by changing now.
    hub = std::make_unique<Hub>(*database, [this] { return now; });
    centre = hub->add_centre("햇살 주간보호센터");
    player = hub->add_player(centre.name, "HS-0001", "김민지", "guardian", "2025-03-01");
    token = enrol(centre.name);
  }

  // Runs after a skipped SetUp too, when both pointers are null and the folder is empty. The hub
  // goes first because it was built on the database, and the database goes before its folder is
  // deleted.
  void TearDown() override {
    hub.reset();
    database.reset();
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  // Checks with EXPECT because gtest's ASSERT macros cannot stand in a function that returns a
  // value. An answer without a token fails the test and gives back "".
  std::string enrol(const std::string& centre_name) {
    const JoinCode join = hub->make_join_code(centre_name);
    const Reply reply = hub->enrol(json{{"code", join.code}, {"device_name", "거실 태블릿"}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.body.dump();
    return reply.body.value("token", "");
  }

  // An empty with_token means the fixture's own device, so a test of an empty or malformed header
  // has to call hub->batch itself.
  Reply send(const json& batch, const std::string& with_token = "") {
    return hub->batch("Bearer " + (with_token.empty() ? token : with_token), batch.dump());
  }

  // The query must give a row whose first value is a whole number; a plain column such as a score
  // works as well as COUNT.
  long long count(const std::string& sql, const Params& params = {}) {
    const Rows rows = in_transaction(*database, [&](Connection& c) { return c.query(sql, params); });
    return std::stoll(*first_value(rows));
  }

  std::int64_t now = 1'800'000'000;
  std::filesystem::path folder;
  std::unique_ptr<Database> database;
  std::unique_ptr<Hub> hub;
  Centre centre;
  std::string player;
  std::string token;
};

inline std::string database_name(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

}  // namespace tellavo::hub::testing

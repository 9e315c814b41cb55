// Sending to the hub against a fake hub that answers as the real one does:
// each row stored once, marks written only after an answer, a deleted
// player's records gone, a refused token stopping the round.
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "csv.hpp"
#include "file_text.hpp"
#include "hub_sender.hpp"
#include "hub_sync.hpp"
#include "progress.hpp"
#include "record_schema.hpp"
#include "sha256.hpp"
#include "temp_files.hpp"

namespace {

using json = nlohmann::json;
using shared::HubResponse;

const std::string GAME = "selvaro_37_digit_span_backward";
const std::string ALICE = "0123456789abcdef0123456789abcdef";
const std::string BOB = "fedcba9876543210fedcba9876543210";
const shared::HubLink LINK{"http://127.0.0.1:9", "", "device-1", "token-1", "c1", "햇살"};

std::string session_row(int score) {
  return shared::csv_record({GAME, "completed", "2025-03-05T14:03:07", "2025-03-05T14:15:37", "750", "ko", "0", "95", "5",
                             "0", "0", std::to_string(score)});
}

std::string trial_row(int level) {
  return shared::csv_record({GAME, "2025-03-05T14:03:07", std::to_string(level), "1", "5-2-8", "3",
                             "8-2-5 | 5-2-8 | 2-8-5 | 2-5-8", "1", "reversed", "1", "1200", "900", "touch",
                             "2025-03-05T14:03:10"});
}

// Answers as the hub does: a resend of a taken row is taken again and stored once.
class FakeHub : public shared::HubTransport {
 public:
  std::set<std::string> deleted_players;
  std::set<std::string> conflicting_rows;
  bool down = false;
  bool token_revoked = false;
  std::map<std::string, json> stored;
  std::vector<json> batches;
  std::vector<std::string> got;  // every GET's path

  HubResponse get(const std::string& path, const std::string&) override {
    got.push_back(path);
    if (down) return {HubResponse::Failure::Unreachable, 0, {}};
    if (token_revoked) return {HubResponse::Failure::None, 401, R"({"error":"unauthorized"})"};
    if (path != "/api/v1/players") return sessions_of(path);
    json players = json::array();
    for (const std::string& id : {ALICE, BOB}) {
      if (!deleted_players.count(id)) players.push_back({{"id", id}, {"code", "HS-" + id.substr(0, 4)}, {"display_name", nullptr}});
    }
    return {HubResponse::Failure::None, 200, json{{"players", players}}.dump()};
  }

  // GET /api/v1/players/<id>/sessions: the player's sessions from every device, by start.
  HubResponse sessions_of(const std::string& path) {
    const std::string prefix = "/api/v1/players/";
    const std::string suffix = "/sessions";
    EXPECT_TRUE(path.starts_with(prefix) && path.ends_with(suffix)) << path;
    const std::string player = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    if ((player != ALICE && player != BOB) || deleted_players.count(player)) {
      return {HubResponse::Failure::None, 404, R"({"error":"not_found"})"};
    }
    std::vector<json> sessions;
    for (const auto& [id, row] : stored) {
      if (row["player"] != player || !row.contains("ended_at")) continue;
      json session = row;
      session.erase("id");
      session.erase("player");
      sessions.push_back(session);
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const json& a, const json& b) { return a["started_at"] < b["started_at"]; });
    return {HubResponse::Failure::None, 200, json{{"player", player}, {"sessions", sessions}}.dump()};
  }

  HubResponse post(const std::string& path, const std::string&, const std::string& body) override {
    if (down) return {HubResponse::Failure::Unreachable, 0, {}};
    if (token_revoked) return {HubResponse::Failure::None, 401, R"({"error":"unauthorized"})"};
    EXPECT_EQ(path, "/api/v1/batch");
    const json batch = json::parse(body);
    batches.push_back(batch);
    for (const char* kind : {"sessions", "trials"}) {
      for (const json& row : batch[kind]) {
        for (const auto& [column, value] : row.items()) {
          if (value.is_string() && (value.get<std::string>().size() > 256 || value.get<std::string>().find('\0') != std::string::npos)) {
            return {HubResponse::Failure::None, 413, R"({"error":"field_too_long"})"};
          }
        }
      }
    }
    json answer = {{"taken", json::array()}, {"refused", json::array()}};
    for (const char* kind : {"sessions", "trials"}) {
      for (const json& row : batch[kind]) {
        const std::string id = row["id"];
        if (deleted_players.count(row["player"])) {
          answer["refused"].push_back({{"id", id}, {"reason", "deleted"}});
        } else if (conflicting_rows.count(id)) {
          answer["refused"].push_back({{"id", id}, {"reason", "conflict"}});
        } else {
          stored[id] = row;
          answer["taken"].push_back(id);
        }
      }
    }
    return {HubResponse::Failure::None, 200, answer.dump()};
  }
};

class HubSync : public ::testing::Test {
 protected:
  test_support::TempDir temp;
  std::string log_dir = (temp / "session_logs").string();

  std::filesystem::path folder(const std::string& player) const {
    return std::filesystem::path(log_dir) / "players" / player;
  }
  void write(const std::string& player, const std::string& file, const std::string& text) {
    std::filesystem::create_directories(folder(player));
    std::ofstream(folder(player) / file, std::ios::binary | std::ios::app) << text;
  }
  void play(const std::string& player, int sessions, int trials) {
    const bool fresh = !std::filesystem::exists(folder(player) / shared::sessions_file_name(GAME));
    std::string session_text = fresh ? shared::session_header_record() : "";
    std::string trial_text = fresh ? shared::trial_header_record() : "";
    for (int i = 0; i < sessions; ++i) session_text += session_row(95);  // identical rows on purpose
    for (int i = 0; i < trials; ++i) trial_text += trial_row(1 + i % 5);
    write(player, shared::sessions_file_name(GAME), session_text);
    write(player, shared::trials_file_name(GAME), trial_text);
  }
};

TEST(RowIds, AreTheContractsHashOfDevicePlayerKindBytesAndOccurrence) {
  // SHA-256("tellavo-row-1\ndev\n<player>\nsessions\na,b\n0"), its first 16 bytes.
  EXPECT_EQ(shared::row_id("dev", "0123456789abcdef0123456789abcdef", "sessions", "a,b", 0),
            "76eeff437435c4f27290dd40f4a86bc5");
  EXPECT_EQ(shared::hex_of(shared::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(shared::hex_of(shared::sha256(std::string(56, 'a'))),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(shared::hex_of(shared::sha256(std::string(1000, 'a'))),
            "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

TEST(RowIds, IdenticalRowsCountTheirOccurrenceAndARowBeingWrittenWaits) {
  const std::string text = shared::session_header_record() + session_row(1) + session_row(1) + session_row(2) +
                           session_row(1).substr(0, 20);
  const auto rows = shared::identified_rows(text, "dev", ALICE, "sessions");
  ASSERT_EQ(rows.size(), 3u);
  const std::string bytes = session_row(1).substr(0, session_row(1).size() - 2);
  EXPECT_EQ(rows[0].id, shared::row_id("dev", ALICE, "sessions", bytes, 0));
  EXPECT_EQ(rows[1].id, shared::row_id("dev", ALICE, "sessions", bytes, 1));
  EXPECT_NE(rows[0].id, rows[1].id);
  // The same rows re-read after more were appended keep their ids.
  const auto again = shared::identified_rows(text.substr(0, text.size() - 20) + session_row(3), "dev", ALICE, "sessions");
  ASSERT_EQ(again.size(), 4u);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(again[i].id, rows[i].id);
}

TEST(JoinLinks, ReadTheBaseTheCodeAndThePin) {
  const std::string pin(64, 'a');
  struct Case {
    std::string link;
    bool ok;
    std::string base, code, expected_pin;
  } cases[] = {
      {"https://hub.example/join/ABCD-1234", true, "https://hub.example", "ABCD-1234", ""},
      {" http://127.0.0.1:8080/join/ABCD-1234\n", true, "http://127.0.0.1:8080", "ABCD-1234", ""},
      {"https://10.0.0.2:8443/join/ABCD-1234#sha256=" + pin, true, "https://10.0.0.2:8443", "ABCD-1234", pin},
      {"https://h/join/X#sha256=" + std::string(32, 'A') + ":" + std::string(32, 'A'), true, "https://h", "X", pin},
      {"https://h/join/X#sha256=abc", false, "", "", ""},
      {"https://h/join/", false, "", "", ""},
      {"http://localhost/join/X", true, "http://localhost", "X", ""},
      {"http://[::1]:8765/join/X", true, "http://[::1]:8765", "X", ""},
      // A token must not cross a network in the clear.
      {"http://10.0.0.2:8765/join/X", false, "", "", ""},
      {"http://hub.example/join/X", false, "", "", ""},
      {"http://127.0.0.1.example/join/X", false, "", "", ""},
      {"ftp://h/join/X", false, "", "", ""},
      {"https://h/x/join/X", false, "", "", ""},
      {"https://h/join/../../etc", false, "", "", ""},
  };
  for (const Case& c : cases) {
    const auto join = shared::parse_join_link(c.link);
    ASSERT_EQ(join.has_value(), c.ok) << c.link;
    if (!join) continue;
    EXPECT_EQ(join->base, c.base) << c.link;
    EXPECT_EQ(join->code, c.code) << c.link;
    EXPECT_EQ(join->pin, c.expected_pin) << c.link;
  }
}

TEST(Backoff, DoublesFromASecondUpToFiveMinutesWithJitter) {
  using std::chrono::milliseconds;
  EXPECT_EQ(shared::backoff_delay(0, 1.0), milliseconds(1000));
  EXPECT_EQ(shared::backoff_delay(0, 0.0), milliseconds(500));
  EXPECT_EQ(shared::backoff_delay(3, 1.0), milliseconds(8000));
  EXPECT_EQ(shared::backoff_delay(8, 1.0), milliseconds(256000));
  EXPECT_EQ(shared::backoff_delay(9, 1.0), milliseconds(300000));
  EXPECT_EQ(shared::backoff_delay(60, 0.0), milliseconds(150000));
}

TEST_F(HubSync, TheLinkFileIsTheUsersAloneAndReadsBack) {
  const std::string path = shared::hub_link_path(log_dir);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), temp.path());
  ASSERT_FALSE(shared::write_hub_link(path, LINK));
  EXPECT_EQ((std::filesystem::status(path).permissions() & std::filesystem::perms::all), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(shared::read_hub_link(path), LINK);
  ASSERT_FALSE(shared::forget_hub_link(path));
  EXPECT_FALSE(shared::read_hub_link(path));
}

TEST_F(HubSync, EveryRowArrivesOnceInBatchesAndIsNotSentAgain) {
  FakeHub hub;
  play(ALICE, 3, 700);
  play(BOB, 1, 10);
  const shared::SyncReport first = shared::sync_with_hub(hub, LINK, log_dir, GAME);
  EXPECT_EQ(first.result, shared::SyncResult::Done);
  EXPECT_EQ(first.taken, 714);
  EXPECT_EQ(first.waiting, 0);
  EXPECT_EQ(hub.stored.size(), 714u);
  ASSERT_EQ(hub.batches.size(), 2u);
  EXPECT_EQ(hub.batches[0]["sessions"].size() + hub.batches[0]["trials"].size(), shared::BATCH_ROWS);
  EXPECT_EQ(hub.batches[0]["waiting"], 214);
  const json& session = hub.batches[0]["sessions"][0];
  EXPECT_EQ(session["score"], 95);  // counts go as numbers, the rest as text
  EXPECT_EQ(session["started_at"], "2025-03-05T14:03:07");
  EXPECT_EQ(session["player"], ALICE);

  play(ALICE, 1, 5);
  const shared::SyncReport second = shared::sync_with_hub(hub, LINK, log_dir, GAME);
  EXPECT_EQ(second.taken, 6);
  EXPECT_EQ(hub.stored.size(), 720u);
  EXPECT_EQ(hub.batches.back()["sessions"].size() + hub.batches.back()["trials"].size(), 6u);
}

TEST_F(HubSync, AHubDownKeepsEveryRowAndMarksNothing) {
  FakeHub hub;
  play(ALICE, 2, 3);
  hub.down = true;
  shared::SyncReport report = shared::sync_with_hub(hub, LINK, log_dir, GAME);
  EXPECT_EQ(report.result, shared::SyncResult::Unreachable);
  EXPECT_EQ(report.waiting, 0);  // no centre list kept yet: nobody's rows can be named
  hub.down = false;
  ASSERT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).result, shared::SyncResult::Done);
  play(ALICE, 1, 1);
  hub.down = true;
  report = shared::sync_with_hub(hub, LINK, log_dir, GAME);
  EXPECT_EQ(report.result, shared::SyncResult::Unreachable);
  EXPECT_EQ(report.waiting, 2);  // the kept list names them
  hub.down = false;
  EXPECT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).taken, 2);
  EXPECT_EQ(hub.stored.size(), 7u);
}

TEST_F(HubSync, ARefusedTokenKeepsTheRowsAndSaysSo) {
  FakeHub hub;
  hub.token_revoked = true;
  play(ALICE, 1, 1);
  const shared::SyncReport report = shared::sync_with_hub(hub, LINK, log_dir, GAME);
  EXPECT_EQ(report.result, shared::SyncResult::TokenRefused);
  EXPECT_TRUE(hub.batches.empty());
  EXPECT_TRUE(std::filesystem::exists(folder(ALICE) / shared::sessions_file_name(GAME)));
  EXPECT_FALSE(std::filesystem::exists(folder(ALICE) / shared::SENT_FILE));
}

TEST_F(HubSync, ConflictingRowsAreKeptCountedAndNotResent) {
  FakeHub hub;
  play(ALICE, 2, 0);
  const std::string text = test_support::read_file(folder(ALICE) / shared::sessions_file_name(GAME));
  hub.conflicting_rows.insert(shared::identified_rows(text, LINK.device_id, ALICE, "sessions")[1].id);
  const shared::SyncReport report = shared::sync_with_hub(hub, LINK, log_dir, GAME);
  EXPECT_EQ(report.taken, 1);
  EXPECT_EQ(report.kept_back, 1);
  EXPECT_EQ(report.waiting, 0);
  const std::size_t sent = hub.batches.size();
  EXPECT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).kept_back, 1);
  EXPECT_EQ(hub.batches.size(), sent);
}

// Damage in a file (a torn line, bytes from a bad disk) must neither stop the
// sending of every row after it nor bring the sending down.
TEST_F(HubSync, ARowTheHubCantStoreStaysHereAndHoldsNothingBack) {
  const struct {
    const char* what;
    std::string language;
  } cases[] = {
      {"a field longer than the hub stores", std::string(shared::MAX_FIELD_BYTES + 1, 'k')},
      {"a NUL byte", std::string("k\0o", 3)},
      {"bytes that aren't UTF-8", "k\xff"},
  };
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.what);
    test_support::TempDir here;
    log_dir = (here / "session_logs").string();
    FakeHub hub;
    play(ALICE, 1, 2);
    write(ALICE, shared::sessions_file_name(GAME),
          shared::csv_record({GAME, "completed", "2025-03-05T15:03:07", "2025-03-05T15:15:37", "750", damaged.language,
                              "0", "95", "5", "0", "0", "80"}));
    play(ALICE, 1, 0);
    const shared::SyncReport report = shared::sync_with_hub(hub, LINK, log_dir, GAME);
    EXPECT_EQ(report.result, shared::SyncResult::Done);
    EXPECT_EQ(hub.stored.size(), 4u);
    EXPECT_EQ(report.kept_back, 1);
    EXPECT_EQ(report.waiting, 0);
    const std::size_t sent = hub.batches.size();
    EXPECT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).kept_back, 1);
    EXPECT_EQ(hub.batches.size(), sent);
  }
}

TEST_F(HubSync, APlayerDeletedAtTheHubIsDeletedHereForGood) {
  FakeHub hub;
  play(ALICE, 1, 2);
  play(BOB, 1, 2);
  ASSERT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).result, shared::SyncResult::Done);
  play(BOB, 1, 0);
  hub.deleted_players.insert(BOB);
  // The list still names Bob when his rows are refused: a list fetched before the deletion.
  struct StaleList : FakeHub {
    HubResponse get(const std::string& path, const std::string& token) override {
      std::set<std::string> keep;
      keep.swap(deleted_players);
      HubResponse answer = FakeHub::get(path, token);
      keep.swap(deleted_players);
      return answer;
    }
  } stale;
  stale.deleted_players = hub.deleted_players;
  EXPECT_EQ(shared::sync_with_hub(stale, LINK, log_dir, GAME).result, shared::SyncResult::Done);
  EXPECT_FALSE(std::filesystem::exists(folder(BOB)));
  EXPECT_TRUE(std::filesystem::exists(folder(ALICE)));
  shared::PlayerRoster centre(log_dir, shared::local_now, {}, shared::CENTRE_LIST_FILE);
  centre.load();
  ASSERT_EQ(centre.players().size(), 1u);
  EXPECT_EQ(centre.players()[0].id, ALICE);
}

TEST_F(HubSync, TheMarksAreWrittenOnlyAfterTheAnswer) {
  // A hub that stores the rows and whose answer is lost: the rows are sent
  // again and stored once.
  struct LostAnswer : FakeHub {
    bool lose = true;
    HubResponse post(const std::string& path, const std::string& token, const std::string& body) override {
      HubResponse answer = FakeHub::post(path, token, body);
      if (lose) return {HubResponse::Failure::Unreachable, 0, {}};
      return answer;
    }
  } hub;
  play(ALICE, 1, 3);
  EXPECT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).result, shared::SyncResult::Unreachable);
  EXPECT_FALSE(std::filesystem::exists(folder(ALICE) / shared::SENT_FILE));
  hub.lose = false;
  EXPECT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).taken, 4);
  EXPECT_EQ(hub.stored.size(), 4u);
}

TEST(CentrePlayers, AreNamedByTheStaffOrByTheirCode) {
  const std::string body = json{{"players",
                                 {{{"id", ALICE}, {"code", "HS-1"}, {"display_name", "김민지"}},
                                  {{"id", BOB}, {"code", "HS-2"}, {"display_name", "김민지"}},
                                  {{"id", "not-an-id"}, {"code", "HS-3"}, {"display_name", "박"}},
                                  {{"id", std::string(32, 'c')}, {"code", "HS-4"}, {"display_name", nullptr}}}}}
                               .dump();
  const auto players = shared::centre_players(body, "2026-12-19T10:00:00");
  ASSERT_EQ(players.size(), 3u);
  EXPECT_EQ(players[0].name, "김민지");
  EXPECT_EQ(players[1].name, "HS-2");  // two of one name are told apart by the code
  EXPECT_EQ(players[2].name, "HS-4");
}

}  // namespace

namespace {

TEST_F(HubSync, JoiningAgainSendsNothingTwice) {
  FakeHub hub;
  play(ALICE, 2, 3);
  ASSERT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).taken, 5);
  play(ALICE, 0, 1);
  shared::HubLink again = LINK;
  again.device_id = "device-2";
  ASSERT_FALSE(shared::carry_row_marks(log_dir, GAME, LINK.device_id, again.device_id));
  const shared::SyncReport report = shared::sync_with_hub(hub, again, log_dir, GAME);
  EXPECT_EQ(report.taken, 1);
  EXPECT_EQ(hub.stored.size(), 6u);
}

}  // namespace

// Leaving and joining a centre anew, as a family does with "센터와 연결 끊기"
// and a fresh join link: the hub gives another device id each time.
class RejoinAfterLeaving : public HubSync {
 protected:
  // Rows sent under LINK, the device left, one more row played since.
  void sent_and_left(FakeHub& hub) {
    play(ALICE, 2, 3);
    ASSERT_FALSE(shared::keep_joined_hub(log_dir, GAME, LINK));
    ASSERT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).taken, 5);
    ASSERT_FALSE(shared::leave_hub(log_dir));
    play(ALICE, 0, 1);
  }
  std::filesystem::path left_file() const { return temp.path() / "tellavo_centre_left.json"; }
};

TEST_F(RejoinAfterLeaving, TheSameCentreAgainGetsNothingTwiceAndTheTokenIsForgotten) {
  FakeHub hub;
  sent_and_left(hub);
  EXPECT_FALSE(shared::read_hub_link(shared::hub_link_path(log_dir)));
  std::string left;
  ASSERT_FALSE(shared::read_whole_file(left_file().string(), left));
  EXPECT_EQ(left.find(LINK.token), std::string::npos);
  EXPECT_NE(left.find(LINK.device_id), std::string::npos);
  EXPECT_EQ((std::filesystem::status(left_file()).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  shared::HubLink again = LINK;
  again.device_id = "device-2";
  again.token = "token-2";
  ASSERT_FALSE(shared::keep_joined_hub(log_dir, GAME, again));
  EXPECT_EQ(shared::read_hub_link(shared::hub_link_path(log_dir)), again);
  EXPECT_FALSE(std::filesystem::exists(left_file()));  // its marks are the new id's now
  const shared::SyncReport report = shared::sync_with_hub(hub, again, log_dir, GAME);
  EXPECT_EQ(report.taken, 1);
  EXPECT_EQ(hub.stored.size(), 6u);
}

TEST_F(RejoinAfterLeaving, AnotherCentreStartsAfresh) {
  FakeHub hub;
  sent_and_left(hub);
  shared::HubLink other{"http://127.0.0.1:10", "", "device-9", "token-9", "c9", "달빛"};
  ASSERT_FALSE(shared::keep_joined_hub(log_dir, GAME, other));
  FakeHub other_hub;
  EXPECT_EQ(shared::sync_with_hub(other_hub, other, log_dir, GAME).taken, 6);
}

TEST_F(HubSync, TheCentresRecordReadsAsThisDevicesOwnWithTheOtherDevicesSessions) {
  FakeHub hub;
  play(ALICE, 2, 3);
  ASSERT_EQ(shared::sync_with_hub(hub, LINK, log_dir, GAME).result, shared::SyncResult::Done);
  // A later session of Alice's from another tablet, a name with a comma in it on the way.
  json other = json::parse(shared::batch_body(
      {{"other-1", ALICE, "sessions", {GAME, "completed", "2025-03-06T09:00:00", "2025-03-06T09:10:00", "600", "ko, 1",
                                       "3", "90", "10", "0", "0", "88"}}},
      0))["sessions"][0];
  hub.stored["other-1"] = other;

  const std::optional<std::string> centre = shared::centre_session_log(hub, LINK, ALICE);
  ASSERT_TRUE(centre);
  const shared::LocalDateTime today = *shared::parse_timestamp("2025-03-06T12:00:00");
  const tellavo::progress::Summary summary = tellavo::progress::summarize_session_log(*centre, GAME, today);
  EXPECT_EQ(summary.session_count, 3);
  EXPECT_EQ(summary.sessions_skipped.total(), 0);
  ASSERT_EQ(summary.recent.size(), 3u);
  EXPECT_EQ(summary.recent.back().score, 88);  // the other tablet's, last by its start
  ASSERT_TRUE(summary.today);
  EXPECT_EQ(summary.today->correct, 90);
  ASSERT_TRUE(summary.best);
  EXPECT_EQ(summary.best->score, 95);
}

TEST_F(HubSync, TheCentresRecordIsNoneWhenTheHubCantGiveIt) {
  struct Case {
    const char* what;
    std::string player;
    bool down;
    bool revoked;
    bool asked = true;  // whether the hub is asked at all
  };
  const std::vector<Case> cases{
      {"the hub down", ALICE, true, false},
      {"the token refused", ALICE, false, true},
      {"a player the centre doesn't have", std::string(32, 'a'), false, false},
      {"an id of another form, never put in a path", "../../api/v1/players", false, false, false},
      {"a device player's id", "0123456789abcdef", false, false, false},
  };
  for (const Case& c : cases) {
    FakeHub hub;
    hub.down = c.down;
    hub.token_revoked = c.revoked;
    EXPECT_FALSE(shared::centre_session_log(hub, LINK, c.player)) << c.what;
    EXPECT_EQ(hub.got.size(), c.asked ? 1u : 0u) << c.what;
  }
  EXPECT_FALSE(shared::session_log_of_answer(json{{"player", BOB}, {"sessions", json::array()}}.dump(), ALICE));
  EXPECT_FALSE(shared::session_log_of_answer("<html>", ALICE));
  EXPECT_EQ(shared::session_log_of_answer(json{{"player", ALICE}, {"sessions", json::array()}}.dump(), ALICE),
            shared::session_header_record());
}

// The sending thread's own transport, answering as `hub` does; the test keeps the hub.
class BorrowedHub : public shared::HubTransport {
 public:
  explicit BorrowedHub(FakeHub& hub) : _hub(hub) {}
  HubResponse get(const std::string& path, const std::string& token) override { return _hub.get(path, token); }
  HubResponse post(const std::string& path, const std::string& token, const std::string& body) override {
    return _hub.post(path, token, body);
  }

 private:
  FakeHub& _hub;
};

template <typename Ready>
bool within_seconds(int seconds, Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST_F(HubSync, TheSendingThreadFetchesTheCentresRecordWhenAskedAndSaysWhenItCant) {
  FakeHub hub;  // outlives the sender
  play(ALICE, 2, 1);
  tellavo::HubSender sender(LINK, log_dir, GAME, [&hub](const shared::HubLink&) {
    return std::make_unique<BorrowedHub>(hub);
  });
  ASSERT_TRUE(within_seconds(10, [&] { return sender.state().reached; }));
  std::optional<tellavo::CentreRecord> answer;
  const auto answered = [&] { return (answer = sender.take_centre_record()).has_value(); };

  sender.ask_centre_record(ALICE);
  ASSERT_TRUE(within_seconds(10, answered));
  EXPECT_EQ(answer->player_id, ALICE);
  ASSERT_TRUE(answer->session_log);
  EXPECT_EQ(tellavo::progress::summarize_session_log(*answer->session_log, GAME, {}).session_count, 2);
  EXPECT_FALSE(sender.take_centre_record());  // taken once

  // Down, and backing off after a failed round: a person asking still gets an answer soon.
  hub.down = true;
  sender.wake();
  ASSERT_TRUE(within_seconds(10, [&] { return !sender.state().reached; }));
  sender.ask_centre_record(ALICE);
  ASSERT_TRUE(within_seconds(10, answered));
  EXPECT_FALSE(answer->session_log);

  // A refused token ends the thread; asking then answers at once.
  hub.down = false;
  hub.token_revoked = true;
  sender.wake();
  ASSERT_TRUE(within_seconds(20, [&] { return sender.state().token_refused; }));
  sender.ask_centre_record(ALICE);
  ASSERT_TRUE(answered());
  EXPECT_FALSE(answer->session_log);
  EXPECT_TRUE(sender.stop());
}

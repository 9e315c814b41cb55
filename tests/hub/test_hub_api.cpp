// The hub's API on both databases: enrolment, batches exactly once, the
// players' list, deletion for good, staff sign-in, and what an attacker tries.
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "hub_fixture.hpp"
#include "record_columns.hpp"

namespace tellavo::hub::testing {
namespace {

// Takes both a list of plain ids and a list of objects with an "id". The set drops order and
// repeats, so an id listed twice looks the same as one listed once.
std::set<std::string> ids(const json& list) {
  std::set<std::string> out;
  for (const json& item : list) out.insert(item.is_string() ? item.get<std::string>() : item["id"].get<std::string>());
  return out;
}

// Gives the first reason listed for the id, or "" when the id was not refused. The reply must have
// a "refused" list, which the whole-batch errors lack.
std::string reason_for(const Reply& reply, const std::string& id) {
  for (const json& refused : reply.body["refused"]) {
    if (refused["id"] == id) return refused["reason"];
  }
  return "";
}

using HubApi = HubTest;

TEST_P(HubApi, EnrolmentTakesAJoinCodeOnceAndBeforeItExpires) {
  const JoinCode join = hub->make_join_code(centre.id);
  std::string typed = join.code;
  // tolower is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char first.
  for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The code is accepted in lower case and with a space in front, as a person might type it. The
  // exact code sent afterwards is refused because this call has used it up.
  const Reply first = hub->enrol(json{{"code", " " + typed}}.dump());
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.body["centre"]["name"], centre.name);
  EXPECT_EQ(first.body["token"].get<std::string>().size(), 43u);  // 32 bytes, base64url
  EXPECT_EQ(hub->enrol(json{{"code", join.code}}.dump()).body["error"], "bad_code");

  const JoinCode late = hub->make_join_code(centre.id);
  // Moves the clock to the very second the lifetime ends: a code is already dead at that moment,
  // not one second later.
  now += JOIN_CODE_LIFETIME;
  EXPECT_EQ(hub->enrol(json{{"code", late.code}}.dump()).body["error"], "bad_code");
  // Only the token's hash is kept.
  EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE token_hash = $1", {first.body["token"].get<std::string>()}), 0);
  // The twin of the check above: finding the row by the hash shows that the zero there does not
  // come from a device that was never stored.
  EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE token_hash = $1", {sha256_hex(first.body["token"].get<std::string>())}), 1);
}

TEST_P(HubApi, AResendAfterALostAnswerLeavesExactlyOneRow) {
  const json batch{{"sessions", {session_row("s1", player)}},
                   {"trials", {trial_row("t1", player, 1), trial_row("t2", player, 2)}},
                   {"waiting", 3}};
  // Both sends carry identical content. The first reply is checked here but stands for one the
  // device never saw, so the device has to send everything again.
  const Reply first = send(batch);  // committed; its answer never reaches the device
  ASSERT_EQ(first.status, 200) << first.body.dump();
  const Reply again = send(batch);
  // Rows stored by the first send are reported as taken again, not as refused, though the counts
  // below show that nothing was added.
  EXPECT_EQ(ids(again.body["taken"]), (std::set<std::string>{"s1", "t1", "t2"}));
  EXPECT_TRUE(again.body["refused"].empty());
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trials"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE waiting = 3"), 1);
}

// Rows are judged one by one: the changed s1 is refused while s2 from the same batch is stored.
// The first content wins, so the score stays 95 and the row with 40 goes to the conflicts table.
TEST_P(HubApi, OtherContentUnderATakenIdIsKeptAsideAndNeverOverwrites) {
  ASSERT_EQ(send(json{{"sessions", {session_row("s1", player, 95)}}}).status, 200);
  const Reply changed = send(json{{"sessions", {session_row("s1", player, 40), session_row("s2", player)}}});
  EXPECT_EQ(reason_for(changed, "s1"), "conflict");
  EXPECT_EQ(ids(changed.body["taken"]), std::set<std::string>{"s2"});
  EXPECT_EQ(count("SELECT score FROM sessions WHERE id = 's1'"), 95);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflicts WHERE id = 's1'"), 1);
  // The same id twice in one batch is judged the same way.
  const Reply twice = send(json{{"trials", {trial_row("t9", player, 1), trial_row("t9", player, 2)}}});
  // The first t9 is stored and the second clashes with it, so one id stands in both the taken and
  // the refused list of the same reply.
  EXPECT_EQ(ids(twice.body["taken"]), std::set<std::string>{"t9"});
  EXPECT_EQ(reason_for(twice, "t9"), "conflict");
}

// The trial is stored while no session exists at all, so the hub must not tie trials to sessions
// with a check or a foreign key that needs the session first.
TEST_P(HubApi, TrialsMayArriveBeforeTheirSession) {
  EXPECT_EQ(ids(send(json{{"trials", {trial_row("t1", player)}}}).body["taken"]), std::set<std::string>{"t1"});
  EXPECT_EQ(ids(send(json{{"sessions", {session_row("s1", player)}}}).body["taken"]), std::set<std::string>{"s1"});
}

// Eight rows go in and one comes out stored. Each bad row differs from a good one in a single
// point, so its reason can come from nothing else: a column missing, a number sent as text, a
// space for the T in a time, an unknown key, a fraction, or the wrong player.
TEST_P(HubApi, EachBadRowIsRefusedAloneWithItsReason) {
  const Centre other = hub->add_centre("다른 센터");
  const std::string strangers_player = hub->add_player(other.id, "OT-0001", "", "resident", "");
  json missing_column = trial_row("t-missing", player);
  missing_column.erase("answer_ms");
  json text_for_number = trial_row("t-text", player);
  text_for_number["level"] = "1";
  json bad_time = session_row("s-time", player);
  bad_time["started_at"] = "2025-03-05 14:03:07";
  json extra_key = session_row("s-extra", player);
  extra_key["note"] = "x";
  json fraction = trial_row("t-fraction", player);
  fraction["study_ms"] = 1.5;
  const Reply reply = send(json{{"sessions", {session_row("s-ok", player), bad_time, extra_key,
                                              session_row("s-stranger", strangers_player),
                                              session_row("s-nobody", "no-such-player")}},
                                {"trials", {missing_column, text_for_number, fraction}}});
  // The batch as a whole still succeeds with 200 although seven of its eight rows are refused.
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(ids(reply.body["taken"]), std::set<std::string>{"s-ok"});
  // A player of another centre and a player who does not exist get the same reason, so a device
  // cannot learn from the reply which ids exist elsewhere.
  const std::map<std::string, std::string> expected{
      {"s-time", "invalid"},  {"s-extra", "invalid"},  {"s-stranger", "unknown_player"}, {"s-nobody", "unknown_player"},
      {"t-missing", "invalid"}, {"t-text", "invalid"}, {"t-fraction", "invalid"}};
  for (const auto& [id, reason] : expected) EXPECT_EQ(reason_for(reply, id), reason) << id;
}

// Unlike a bad row, these faults reject the whole batch: the valid rows in it are not stored
// either, which the count of zero at the end confirms.
TEST_P(HubApi, OversizedOrUnreadableBatchesAreRefusedWhole) {
  json many = json{{"trials", json::array()}};
  for (int i = 0; i < 1001; ++i) many["trials"].push_back(trial_row("t" + std::to_string(i), player));
  json long_text = json{{"sessions", {session_row("s1", player)}}};
  long_text["sessions"][0]["game"] = std::string(257, 'x');
  json just_fits = json{{"sessions", {session_row("s2", player)}}};
  // One byte shorter than the refused text above. Together the two pin the limit: 256 passes and
  // 257 does not.
  just_fits["sessions"][0]["game"] = std::string(256, 'x');
  // The padding alone is 1,048,576 bytes, so the keys and quotes around it push the body past 1
  // MiB. It holds no rows, so the size is the only limit it can break.
  const std::string huge = json{{"trials", json::array()}, {"pad", std::string(1024 * 1024, ' ')}}.dump();
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"1001 rows", many.dump(), 413, "too_many_rows"},
      {"257-byte text", long_text.dump(), 413, "field_too_long"},
      {"over 1 MiB", huge, 413, "too_large"},
      {"not JSON", "{\"sessions\": [", 400, "bad_json"},
      {"not an object", "[]", 400, "bad_request"},
      {"a row without an id", json{{"sessions", {json{{"player", player}}}}}.dump(), 400, "bad_request"},
      {"a NUL in a text", "{\"sessions\": [], \"x\": \"a\\u0000b\"}", 400, "bad_request"},
  };
  // The body is sent as raw text, since some cases are not valid JSON. Each error reply must hold
  // exactly two keys, error and message.
  for (const Case& c : cases) {
    const Reply reply = hub->batch("Bearer " + token, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body["error"], c.error) << c.name;
    EXPECT_TRUE(reply.body["message"].is_string()) << c.name;
    EXPECT_EQ(reply.body.size(), 2u) << c.name;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM trials") + count("SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(send(just_fits).status, 200);
}

TEST_P(HubApi, OnlyAJoinedDeviceOfTheCentreGetsIn) {
  const Centre other = hub->add_centre("다른 센터");
  hub->add_player(other.id, "OT-0001", "남의 이름", "resident", "");
  const std::string other_token = enrol(other.id);
  const std::string revoked_token = enrol(centre.id);
  // The database holds just the hash of a token, so the device's id has to be looked up through
  // the hash before it can be revoked.
  const Rows revoked = in_transaction(*database, [&](Connection& c) {
    return c.query("SELECT id FROM devices WHERE token_hash = $1", {sha256_hex(revoked_token)});
  });
  hub->revoke_device(*revoked[0][0]);

  const json batch{{"sessions", {session_row("s1", player)}}};
  // In order: no header, a scheme without a token, a well-formed token that was never enrolled, a
  // revoked one, a good token under the wrong scheme, and a good token with no scheme.
  for (const std::string& authorization : {std::string(""), std::string("Bearer "), "Bearer " + new_device_token(),
                                           "Bearer " + revoked_token, "Basic " + token, token}) {
    EXPECT_EQ(hub->batch(authorization, batch.dump()).status, 401) << authorization;
    EXPECT_EQ(hub->players(authorization).status, 401) << authorization;
  }
  // Another centre's device can neither send for this centre's player nor see its players.
  EXPECT_EQ(reason_for(send(batch, other_token), "s1"), "unknown_player");
  const Reply theirs = hub->players("Bearer " + other_token);
  ASSERT_EQ(theirs.body["players"].size(), 1u);
  EXPECT_EQ(theirs.body["players"][0]["code"], "OT-0001");
  const Reply ours = hub->players("Bearer " + token);
  ASSERT_EQ(ours.body["players"].size(), 1u);
  EXPECT_EQ(ours.body["players"][0]["id"], player);
  EXPECT_EQ(ours.body["players"][0]["display_name"], "김민지");
  // Nothing was stored by the refused headers, nor by the other centre's device, whose batch was
  // answered but its row refused.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 0);
  // The two player lists read above must each have left an audit row.
  EXPECT_GE(count("SELECT COUNT(*) FROM audit_log WHERE action = 'players.view'"), 2);
}

TEST_P(HubApi, DeletingAPlayerRemovesTheirRowsForGoodAndRefusesLaterOnes) {
  const std::string kept = hub->add_player(centre.id, "HS-0002", "박영수", "resident", "");
  ASSERT_EQ(send(json{{"sessions", {session_row("s1", player), session_row("s2", kept)}},
                      {"trials", {trial_row("t1", player)}}})
                .status,
            200);
  // Same id, other score: this puts a row of the player into the conflicts table, so that the loop
  // below has something there to find if deletion forgets that table.
  send(json{{"sessions", {session_row("s1", player, 10)}}});  // a conflict kept aside
  EXPECT_EQ(hub->delete_player(player), "HS-0001");
  for (const char* table : {"sessions", "trials", "conflicts", "consents"}) {
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE player_id = $1", {player}), 0) << table;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM players WHERE id = $1", {player}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE player_id = $1", {kept}), 1);
  // The ids s3 and t2 are new, so the refusal goes by the player. The reason is "deleted" and not
  // "unknown_player", which means the hub still knows the deleted id after the row in players is
  // gone.
  const Reply later = send(json{{"sessions", {session_row("s3", player)}}, {"trials", {trial_row("t2", player)}}});
  EXPECT_EQ(reason_for(later, "s3"), "deleted");
  EXPECT_EQ(reason_for(later, "t2"), "deleted");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'player.delete' AND subject = 'HS-0001'"), 1);
  // The audit log keeps codes, never names.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE subject LIKE '%김민지%' OR actor LIKE '%김민지%'"), 0);
  // A second deletion finds no player and throws instead of passing silently.
  EXPECT_THROW(hub->delete_player(player), CommandError);
}

// A session id is unique within one device only: s1 from two devices makes two sessions, not a
// resend or a conflict. The reader is a third device that sent nothing, so the list belongs to the
// player and not to the device that asks.
TEST_P(HubApi, APlayersSessionsFromEveryDeviceAreShownToTheirCentresDevicesAlone) {
  const std::string second = enrol(centre.id);
  json later = session_row("s1", player, 80);
  later["started_at"] = "2025-03-06T09:00:00";
  ASSERT_EQ(send(json{{"sessions", {later}}}).status, 200);
  ASSERT_EQ(send(json{{"sessions", {session_row("s1", player)}}}, second).status, 200);  // the same id, another device
  const std::string reader = enrol(centre.id);

  const Reply shown = hub->player_sessions("Bearer " + reader, player);
  ASSERT_EQ(shown.status, 200) << shown.body.dump();
  EXPECT_EQ(shown.body["player"], player);
  ASSERT_EQ(shown.body["sessions"].size(), 2u);
  // The reply leaves out the row's id and player. Comparing the whole object also fails on an
  // extra key or on a number returned as text.
  json expected = session_row("s1", player);
  expected.erase("id");
  expected.erase("player");
  // This session was stored second but began a day earlier, so the order follows started_at and
  // not arrival.
  EXPECT_EQ(shown.body["sessions"][0], expected);  // oldest first, counts as numbers
  EXPECT_EQ(shown.body["sessions"][1]["score"], 80);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'player.sessions.view' AND subject = 'HS-0001'"), 1);

  const Centre other = hub->add_centre("다른 센터");
  // A player of another centre, an unknown id and, further down, a deleted player all give 404, so
  // the answers do not tell them apart. A token that was never enrolled fails earlier with 401.
  EXPECT_EQ(hub->player_sessions("Bearer " + enrol(other.id), player).status, 404);
  EXPECT_EQ(hub->player_sessions("Bearer " + new_device_token(), player).status, 401);
  EXPECT_EQ(hub->player_sessions("Bearer " + reader, std::string(32, 'a')).status, 404);
  hub->delete_player(player);
  EXPECT_EQ(hub->player_sessions("Bearer " + reader, player).status, 404);
}

// The text would end a quoted value and start a new statement if it were pasted into SQL. It goes
// through each way in that takes text: centre, player, device name, row ids, record columns, join
// code, token and sign-in.
TEST_P(HubApi, SqlTextInEveryFieldIsStoredAsText) {
  const std::string attack = "x'); DROP TABLE trials; --";
  const Centre odd = hub->add_centre(attack);
  const std::string odd_player = hub->add_player(attack, "X-1", attack + " \" \\ ;", "resident", "");
  const JoinCode join = hub->make_join_code(odd.id);
  const Reply enrolled = hub->enrol(json{{"code", join.code}, {"device_name", attack}}.dump());
  ASSERT_EQ(enrolled.status, 200);
  const std::string odd_token = enrolled.body["token"];
  json session = session_row(attack, odd_player);
  // The added letter keeps the two ids apart; ids() would fold equal ones into a single entry and
  // hide a missing row.
  json trial = trial_row(attack + "t", odd_player);
  // Goes through the hub's own column lists, so a text column added there later is tested too.
  // Other kinds are skipped because this text would make the row invalid.
  for (const RecordKind* kind : {&session_record(), &trial_record()}) {
    for (const RecordColumn& column : kind->columns) {
      if (column.kind != ColumnKind::Text) continue;
      (kind == &session_record() ? session : trial)[column.name] = attack;
    }
  }
  const Reply reply = send(json{{"sessions", {session, session_row("y", attack)}}, {"trials", {trial}}}, odd_token);
  EXPECT_EQ(ids(reply.body["taken"]), (std::set<std::string>{attack, attack + "t"}));
  EXPECT_EQ(reason_for(reply, "y"), "unknown_player");
  EXPECT_EQ(hub->enrol(json{{"code", attack}}.dump()).body["error"], "bad_code");
  EXPECT_EQ(hub->players("Bearer " + attack).status, 401);
  EXPECT_EQ(hub->sign_in(json{{"login", attack}, {"password", attack}}.dump()).status, 401);
  // An exact match shows that the text was stored unchanged, neither cut nor escaped, and a
  // successful count shows that the table is still there.
  EXPECT_EQ(count("SELECT COUNT(*) FROM trials WHERE digits = $1 AND options = $1 AND input = $1", {attack}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE game = $1 AND status = $1 AND language = $1", {attack}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM players WHERE display_name = $1", {attack + " \" \\ ;"}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM centres WHERE name = $1", {attack}), 1);
}

// All six threads use the fixture's one token, so to the hub this is one device resending at once.
// With separate tokens the same ids would count as different rows.
TEST_P(HubApi, ManyDevicesSendingTheSameRowsAtOnceStoreEachOnce) {
  json batch{{"trials", json::array()}};
  for (int i = 0; i < 50; ++i) batch["trials"].push_back(trial_row("t" + std::to_string(i), player, i));
  std::vector<std::thread> senders;
  std::atomic<int> answered{0};
  for (int i = 0; i < 6; ++i) {
    senders.emplace_back([&] {
      // Threads that lose the race must also get all 50 ids back as taken, the same answer as a
      // later resend gets.
      if (send(batch).body["taken"].size() == 50) ++answered;
    });
  }
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(answered, 6);
  EXPECT_EQ(count("SELECT COUNT(*) FROM trials"), 50);
}

// SetUp has already migrated this database, so this call is the second run. The version returned
// must equal the number of recorded steps, which a repeated step would break.
TEST_P(HubApi, TheSchemaHoldsEveryRecordColumnAndMigratesOnce) {
  // Run again, no step runs twice.
  const int version = run_migrations(*database);
  EXPECT_GE(version, 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM schema_migrations"), version);
  for (const RecordKind* kind : {&session_record(), &trial_record()}) {
    // Builds a list such as "a, b, c" and selects it in a subquery. The rows do not matter: a
    // column missing from the table makes the query throw. The subquery has a name because
    // PostgreSQL can demand one.
    std::string columns;
    for (const RecordColumn& column : kind->columns) columns += (columns.empty() ? "" : ", ") + column.name;
    EXPECT_NO_THROW(count("SELECT COUNT(*) FROM (SELECT " + columns + " FROM " + kind->table + ") AS t")) << kind->table;
  }
}

// Staff sign-in: the one-time password, slowing, the lock and its lifting.
using HubStaff = HubTest;

Reply sign_in(Hub& hub, const std::string& login, const std::string& password) {
  return hub.sign_in(json{{"login", login}, {"password", password}}.dump());
}

TEST_P(HubStaff, TheFirstAdminMustChangeTheOneTimePassword) {
  const auto admin = hub->ensure_first_admin();
  ASSERT_TRUE(admin);
  EXPECT_FALSE(hub->ensure_first_admin());  // made once
  EXPECT_EQ(sign_in(*hub, "admin", admin->one_time_password).body["must_change_password"], true);
  const auto change = [&](const std::string& old_password, const std::string& new_password) {
    return hub->change_password(
        json{{"login", "admin"}, {"password", old_password}, {"new_password", new_password}}.dump());
  };
  EXPECT_EQ(change(admin->one_time_password, "short").body["error"], "weak_password");
  // Setting the one-time password again is refused, so the duty to change it cannot be met by
  // keeping it.
  EXPECT_EQ(change(admin->one_time_password, admin->one_time_password).body["error"], "weak_password");
  EXPECT_EQ(change(admin->one_time_password, "a long new password").status, 200);
  // The change ends the one-time password at once. This single failure causes no wait, so the
  // sign-in right after it succeeds with the clock unmoved.
  EXPECT_EQ(sign_in(*hub, "admin", admin->one_time_password).status, 401);
  const Reply signed_in = sign_in(*hub, "admin", "a long new password");
  EXPECT_EQ(signed_in.body["must_change_password"], false);
  // LIKE treats just % and _ as wildcards, so the dollar signs match themselves. The one row is
  // the admin, stored as an argon2id hash.
  EXPECT_EQ(count("SELECT COUNT(*) FROM staff WHERE password_hash LIKE '$argon2id$%'"), 1);
}

TEST_P(HubStaff, GuessingIsSlowedThenLockedUntilTimeOrAnotherAdmin) {
  const NewAccount first = hub->add_staff("kim", "admin", "");
  const NewAccount second = hub->add_staff("lee", "admin", "");
  hub->change_password(json{{"login", "lee"}, {"password", second.one_time_password}, {"new_password", "lee's own password"}}.dump());

  // The clock stands still here: this many wrong guesses are each answered at once, and the next
  // attempt is the first that has to wait.
  for (int i = 0; i < FREE_SIGN_IN_FAILURES; ++i) EXPECT_EQ(sign_in(*hub, "kim", "guess").status, 401);
  const Reply slowed = sign_in(*hub, "kim", first.one_time_password);
  EXPECT_EQ(slowed.status, 429);  // even the right password waits its turn
  EXPECT_EQ(slowed.body["retry_after"], 1);
  // The attempt answered with 429 is left out of this count. If the hub counted it, the lock would
  // come one guess early and the last guess in the loop would get 423 instead of 401.
  int failures = FREE_SIGN_IN_FAILURES;
  while (failures < LOCKING_SIGN_IN_FAILURES) {
    // 120 seconds outlasts each wait reached here; with a shorter step a guess could get 429 and
    // not be counted.
    now += 120;
    EXPECT_EQ(sign_in(*hub, "kim", "guess").status, 401);
    ++failures;
  }
  now += 120;
  EXPECT_EQ(sign_in(*hub, "kim", first.one_time_password).status, 423);
  // The lock runs from the last wrong guess: 120 + (LOCK_SECONDS - 121) is one second before its
  // end, still 423, and one second more opens it. The attempts made while locked did not prolong
  // it.
  now += LOCK_SECONDS - 121;
  EXPECT_EQ(sign_in(*hub, "kim", first.one_time_password).status, 423);
  now += 1;
  EXPECT_EQ(sign_in(*hub, "kim", first.one_time_password).status, 200);  // the lock has lifted

  // Locks the account a second time. The single answers do not matter here, just the 423 that
  // follows.
  for (int i = 0; i < LOCKING_SIGN_IN_FAILURES; ++i) {
    now += 120;
    sign_in(*hub, "kim", "guess");
  }
  EXPECT_EQ(sign_in(*hub, "kim", first.one_time_password).status, 423);
  const auto unlock = [&](const std::string& login, const std::string& password, const std::string& account) {
    return hub->unlock(json{{"login", login}, {"password", password}, {"account", account}}.dump());
  };
  // The password is right, but a locked account cannot prove itself to unlock anything, itself
  // included.
  EXPECT_EQ(unlock("kim", first.one_time_password, "kim").status, 423);  // not by oneself
  EXPECT_EQ(unlock("lee", "lee's own password", "kim").status, 200);
  // The clock has not moved since the 423 above, so it is lee's unlocking and not the passing of
  // time that lets kim in.
  EXPECT_EQ(sign_in(*hub, "kim", first.one_time_password).status, 200);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'staff.unlock' AND subject = 'kim'"), 1);
  // An unknown login gets the same status as a wrong password, so the status does not show which
  // accounts exist.
  EXPECT_EQ(sign_in(*hub, "nobody", "guess").status, 401);
}

// HubApi and HubStaff are two names for one fixture, but gtest keeps a suite for each name, so
// each needs its own line here to run on both databases.
INSTANTIATE_TEST_SUITE_P(Databases, HubApi, ::testing::Values("sqlite", "postgresql"), database_name);
INSTANTIATE_TEST_SUITE_P(Databases, HubStaff, ::testing::Values("sqlite", "postgresql"), database_name);

}  // namespace
}  // namespace tellavo::hub::testing

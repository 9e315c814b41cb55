// The staff's pages' requests on both databases: the role table enforced by
// the server, another centre's data refused to everyone, family links that
// reach one player alone, sessions and CSRF, searches fed SQL, exports, and
// an audit log kept past a year.
#include <functional>
#include <set>

#include "hub_fixture.hpp"
#include "staff_pages.hpp"

namespace tellavo::hub::testing {
namespace {

// Sends StaffRequest values to StaffPages and checks both the replies and the rows left in the
// database. The fixture sets up two centres: an account of each role in the first, and an admin, a
// player and a device in the second, with every account signed in under this password. One table
// of requests, page_actions(), is run by the role test, by the other centre's test and with a
// family token in place of a session. Time is `now`, moved forward by hand to reach idle ends,
// expiries and lockouts. The two lines at the end of the file run each test once for each
// database.
constexpr const char* NEW_PASSWORD = "a long enough password";

// Adds the pages and a second centre to HubTest's hub, centre and player. `sessions` maps a role
// to the cookie of this centre's account of that role, while the members starting with `other`
// belong to the second centre, so that a test can ask for them with the wrong account.
class StaffPagesTest : public HubTest {
 public:
  // 64 characters, the length of a SHA-256 in hex.
  static inline const std::string PIN = std::string(32, 'a') + std::string(32, '0');
  // The table of actions below reaches into the fixture.
  using HubTest::player;
  void SetUp() override {
    HubTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the lines
    // below would go on without what it was to set up.
    if (IsSkipped()) return;
    pages = std::make_unique<StaffPages>(*hub, PIN);  // as a hub serving a self-signed certificate
    // The logins become admin.a, staff.a and researcher.a, which later tests use by name.
    for (const char* role : {"admin", "staff", "researcher"}) sessions[role] = signed_in(std::string(role) + ".a", role, centre.id);
    other = hub->add_centre("다른 센터");
    other_player = hub->add_player(other.id, "OT-0001", "박영희", "resident", "2025-03-01");
    other_device = enrolled_device(other.id);
    other_admin = signed_in("admin.b", "admin", other.id);
    // Comes last because it needs both the other centre's player and its admin's session.
    other_link = call(other_admin, "POST", "players/" + other_player + "/family-links").body;
  }

  // A fresh account of `role`, signed in through the pages with its one-time password changed.
  std::string signed_in(const std::string& login, const std::string& role, const std::string& centre_id) {
    // add_staff hands back a one-time password. The "password" request takes it with the new one
    // and answers with a session cookie, so no separate sign-in follows.
    const NewAccount account = hub->add_staff(login, role, centre_id);
    StaffRequest request{"POST", "password", {},
                         json{{"login", login}, {"password", account.one_time_password}, {"new_password", NEW_PASSWORD}}.dump()};
    const StaffReply reply = pages->handle(request);
    // EXPECT and not ASSERT, which can't be used in a function that returns a value. On a failure
    // the caller gets an empty session.
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.session_cookie.value_or("");
  }

  std::string enrolled_device(const std::string& centre_id) {
    // Enrols as a device would, with a join code made for the centre, so the device belongs to
    // whichever centre made the code.
    const JoinCode join = hub->make_join_code(centre_id);
    return hub->enrol(json{{"code", join.code}}.dump()).body["device_id"];
  }

  // One reply in two forms: `body` for JSON pages, and `text` as it was sent, for CSV exports and
  // for searching the whole reply for a name.
  struct Answer {
    int status = 0;
    json body;
    std::string text;
  };

  Answer call(const std::string& session, const std::string& method, const std::string& path, const json& body = json::object(),
              std::map<std::string, std::string> query = {}, bool with_csrf = true) {
    StaffRequest request{method, path, std::move(query), body.dump(), session,
                         with_csrf ? sha256_hex("csrf " + session) : "", "https://hub.example:8765"};
    const StaffReply reply = pages->handle(request);
    // Parsing with exceptions off turns a reply that isn't JSON, such as a CSV export, into a
    // discarded value instead of throwing.
    Answer answer{reply.status, json::parse(reply.body, nullptr, false), reply.body};
    return answer;
  }

  // Counts over the whole log, whichever centre or account made the entry.
  long long audit_count(const std::string& action) {
    return count("SELECT COUNT(*) FROM audit_log WHERE action = $1", {action});
  }

  // Codes run NEW-1, NEW-2 and on within one test, so no two of these players share one. The name
  // is left empty.
  std::string fresh_player(bool other_centre) {
    return hub->add_player(other_centre ? other.id : centre.id, "NEW-" + std::to_string(++made), "", "resident",
                           "2025-03-01");
  }
  std::string fresh_device(bool other_centre) { return enrolled_device(other_centre ? other.id : centre.id); }
  std::string fresh_link(bool other_centre) {
    const std::string player_id = fresh_player(other_centre);
    // The link is made by an admin of the player's own centre, as another centre's would be
    // refused. What comes back is the link's id, which revoking needs, not the token in its
    // address.
    return call(other_centre ? other_admin : sessions["admin"], "POST", "players/" + player_id + "/family-links").body["id"];
  }

  int made = 0;
  std::unique_ptr<StaffPages> pages;
  std::map<std::string, std::string> sessions;
  Centre other;
  std::string other_player;
  std::string other_device;
  std::string other_admin;
  json other_link;
};

// One request a page makes, given a fresh target of this centre or of the other.
struct PageAction {
  const char* name;
  // A role missing from this set is expected to get 403.
  std::set<std::string> allowed;  // roles
  // A function and not a fixed path, since the ids exist only once a test runs, and since deleting
  // or revoking uses up its row and the next role needs a new one.
  std::function<std::pair<std::string, std::string>(StaffPagesTest&, bool other_centre)> target;  // method, path
  json body = json::object();
  std::map<std::string, std::string> query = {};
};

using StaffRoles = StaffPagesTest;

// The table is built once and outlives each test's fixture, so its functions take the fixture as
// an argument instead of capturing one.
const std::vector<PageAction>& page_actions() {
  using Test = StaffPagesTest;
  static const std::vector<PageAction> actions{
      {"list players", {"admin", "staff", "researcher"}, [](Test&, bool) { return std::pair{"GET", "players"}; }},
      {"view a player", {"admin", "staff", "researcher"},
       [](Test& t, bool o) { return std::pair{"GET", "players/" + (o ? t.other_player : t.player)}; }},
      {"add a player", {"admin", "staff"}, [](Test&, bool) { return std::pair{"POST", "players"}; },
       json{{"code", "ADD-1"}, {"consentBy", "guardian"}, {"consentAt", "2025-03-02"}}},
      {"rename a player", {"admin", "staff"},
       [](Test& t, bool o) { return std::pair{"POST", "players/" + (o ? t.other_player : t.player) + "/rename"}; },
       json{{"name", "새 이름"}}},
      {"delete a player", {"admin", "staff"},
       [](Test& t, bool o) {
         // A new player each time, so that the fixture's own player is still there for the actions
         // that follow.
         return std::pair{"POST", "players/" + t.fresh_player(o) + "/delete"};
       }},
      {"make a family link", {"admin", "staff"},
       [](Test& t, bool o) { return std::pair{"POST", "players/" + (o ? t.other_player : t.player) + "/family-links"}; }},
      {"revoke a family link", {"admin", "staff"},
       [](Test& t, bool o) {
         // Makes a player and a link for them on every call, so no role finds the link already
         // revoked by the one before.
         return std::pair{"POST", "family-links/" + t.fresh_link(o) + "/revoke"};
       }},
      {"list devices", {"admin", "staff"}, [](Test&, bool) { return std::pair{"GET", "devices"}; }},
      {"make a join code", {"admin", "staff"}, [](Test&, bool) { return std::pair{"POST", "devices/join-code"}; }},
      {"revoke a device", {"admin", "staff"},
       [](Test& t, bool o) {
         // Enrols a new device for each call, for the same reason.
         return std::pair{"POST", "devices/" + t.fresh_device(o) + "/revoke"};
       }},
      {"export codes", {"admin", "staff", "researcher"}, [](Test&, bool) { return std::pair{"GET", "export"}; }, {},
       {{"kind", "sessions"}, {"from", "2025-01-01"}, {"to", "2025-12-31"}}},
      {"export names", {"admin"}, [](Test&, bool) { return std::pair{"GET", "export"}; }, {},
       {{"kind", "trials"}, {"from", "2025-01-01"}, {"to", "2025-12-31"}, {"names", "1"}}},
      {"read the audit log", {"admin"}, [](Test&, bool) { return std::pair{"GET", "audit"}; }},
      {"list accounts", {"admin"}, [](Test&, bool) { return std::pair{"GET", "accounts"}; }},
      {"add an account", {"admin"}, [](Test&, bool) { return std::pair{"POST", "accounts"}; },
       json{{"login", "new.one"}, {"role", "staff"}}},
      {"unlock an account", {"admin"},
       [](Test&, bool o) { return std::pair{"POST", std::string("accounts/") + (o ? "admin.b" : "staff.a") + "/unlock"}; },
       json{{"password", NEW_PASSWORD}}},
  };
  return actions;
}

TEST_P(StaffRoles, EachRoleIsRefusedByTheServerWhatItMayNotDo) {
  for (const PageAction& action : page_actions()) {
    for (const char* role : {"admin", "staff", "researcher"}) {
      SCOPED_TRACE(std::string(action.name) + " as " + role);
      // The target is a real row of the account's own centre, so a 403 below can only be about the
      // role.
      const auto [method, path] = action.target(*this, false);
      json body = action.body;
      // Logins and player codes are made different for each role, e.g. ADD-admin and ADD-staff.
      // Both of those roles may add a player, and the second would otherwise repeat the first
      // one's code.
      if (action.body.contains("login")) body["login"] = std::string("new.") + role;
      if (action.body.contains("code")) body["code"] = std::string("ADD-") + role;
      // Deleting asks for the player's code, but the target gives only a path with the id, so the
      // code is read from the database.
      if (path.ends_with("/delete")) {
        body["confirmCode"] = *first_value(in_transaction(*database, [&](Connection& c) {
          // "players/" is 8 characters and "/delete" 7, so the id starts at 8 and is 15 shorter
          // than the path.
          return c.query("SELECT code FROM players WHERE id = $1", {path.substr(8, path.size() - 15)});
        }));
      }
      const Answer answer = call(sessions[role], method, path, body, action.query);
      if (action.allowed.count(role)) {
        EXPECT_EQ(answer.status, 200) << answer.text;
      } else {
        EXPECT_EQ(answer.status, 403) << answer.text;
      }
    }
  }
}

TEST_P(StaffRoles, AnotherCentresRowIsRefusedToEveryRole) {
  // Taken before the loop, so that the check after it sees only what these requests add.
  const long long family_views = audit_count("family_link.view");
  for (const PageAction& action : page_actions()) {
    const auto [method, path] = action.target(*this, true);
    const bool listing = method == "GET" && path == "players";
    // An action whose path is the same for both centres, such as "devices", points at no row and
    // is skipped. Only the player list is kept, and its content is checked instead. Freshly made
    // targets have new ids, so their paths always differ.
    if (path == action.target(*this, false).second && !listing) continue;  // names no row of either centre
    for (const char* role : {"admin", "staff", "researcher"}) {
      SCOPED_TRACE(std::string(action.name) + " as " + role);
      const Answer answer = call(sessions[role], method, path, action.body, action.query);
      if (listing) {
        // The list is of the account's own centre alone.
        ASSERT_EQ(answer.status, 200);
        for (const json& listed : answer.body["players"]) EXPECT_NE(listed["code"], "OT-0001");
      } else {
        // Either status will do: a role may be refused the action itself, or the row may be
        // treated as not there.
        EXPECT_TRUE(answer.status == 403 || answer.status == 404) << answer.status << " " << answer.text;
      }
    }
  }
  // A refusal must also leave no trace: the rename action sends another name, and the player still
  // has the old one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM players WHERE id = $1 AND display_name = '박영희'", {other_player}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM devices WHERE id = $1 AND revoked_at IS NULL", {other_device}), 1);
  // Covers the links made for the revoke action too, as it counts by centre and not by id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM family_links WHERE centre_id = $1 AND revoked_at IS NOT NULL", {other.id}), 0);
  EXPECT_EQ(audit_count("family_link.view"), family_views);
  // Its export holds none of the other centre's rows.
  send(json{{"sessions", {session_row("s1", player)}}});
  const Answer exported = call(sessions["admin"], "GET", "export", {}, {{"kind", "sessions"}, {"from", "2025-01-01"}, {"to", "2025-12-31"}});
  EXPECT_EQ(exported.text.find("OT-0001"), std::string::npos);
}

TEST_P(StaffPagesTest, AJoinLinkCarriesTheCertificatesPinInItsFragment) {
  const Answer made = call(sessions["staff"], "POST", "devices/join-code");
  ASSERT_EQ(made.status, 200) << made.text;
  // The host is the one `call` gives in its request, and the pin the one the pages were built
  // with.
  EXPECT_EQ(made.body["link"], "https://hub.example:8765/join/" + made.body["code"].get<std::string>() + "#sha256=" + PIN);
}

TEST_P(StaffPagesTest, AFamilyLinkReachesItsOnePlayersViewAndNothingElse) {
  send(json{{"sessions", {session_row("s1", player)}}});
  const Answer made = call(sessions["staff"], "POST", "players/" + player + "/family-links");
  ASSERT_EQ(made.status, 200) << made.text;
  const std::string link = made.body["link"];
  ASSERT_EQ(link.rfind("https://hub.example:8765/family/", 0), 0u) << link;
  // The token is whatever follows the last slash of the link.
  const std::string token = link.substr(link.rfind('/') + 1);

  // The token is all that family_view is given: no session, role or player id goes with it.
  const StaffReply view = pages->family_view(token);
  ASSERT_EQ(view.status, 200) << view.body;
  const json summary = json::parse(view.body)["summary"];
  EXPECT_EQ(summary["sessionCount"], 1);
  EXPECT_EQ(view.body.find("김민지"), std::string::npos);  // no name, no code, no other player
  EXPECT_EQ(view.body.find("HS-0001"), std::string::npos);
  EXPECT_EQ(audit_count("family_link.view"), 1);

  // The token is no staff session: every page refuses it.
  for (const PageAction& action : page_actions()) {
    const auto [method, path] = action.target(*this, false);
    // 401 and not 403: the token is not taken for a session at all, so the question of a role
    // never comes up. `call` sends a CSRF token worked out from it, so a missing one is not the
    // cause.
    EXPECT_EQ(call(token, method, path, action.body, action.query).status, 401) << action.name;
  }

  ASSERT_EQ(call(sessions["staff"], "POST", "family-links/" + made.body["id"].get<std::string>() + "/revoke").status, 200);
  EXPECT_EQ(pages->family_view(token).status, 404);
  // Still one entry: the refused view of a revoked link is not logged as a view.
  EXPECT_EQ(audit_count("family_link.view"), 1);

  const Answer second = call(sessions["staff"], "POST", "players/" + player + "/family-links");
  const std::string second_token = second.body["link"].get<std::string>().substr(second.body["link"].get<std::string>().rfind('/') + 1);
  // The link works in the last second of its lifetime and is gone one second later, at exactly
  // FAMILY_LINK_LIFETIME. The view in between doesn't extend it.
  now += FAMILY_LINK_LIFETIME - 1;
  EXPECT_EQ(pages->family_view(second_token).status, 200);
  now += 1;
  EXPECT_EQ(pages->family_view(second_token).status, 404);
}

TEST_P(StaffPagesTest, ChangesNeedTheSessionsCsrfTokenAndSessionsEndWhenIdle) {
  // Signed out is signed out at once.
  const std::string admin = sessions["admin"];
  ASSERT_EQ(call(admin, "POST", "sign-out").status, 200);
  // The old cookie is sent again, so the session has to have ended on the server and not just in
  // the browser.
  EXPECT_EQ(call(admin, "GET", "me").status, 401);

  const std::string session = sessions["staff"];
  EXPECT_EQ(call(session, "POST", "players/" + player + "/rename", json{{"name", "x"}}, {}, false).status, 403);
  // The token is well formed but made from the admin's session. It must not serve the staff
  // account's, so a token is good for its own session alone.
  StaffRequest forged{"POST", "players/" + player + "/rename", {}, json{{"name", "x"}}.dump(), session,
                      sha256_hex("csrf " + sessions["admin"])};
  EXPECT_EQ(pages->handle(forged).status, 403);
  // The status alone would not show a rename that was refused only after it had been written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM players WHERE display_name = 'x'"), 0);

  now += STAFF_IDLE_SECONDS - 60;  // used in time: the session goes on
  EXPECT_EQ(call(session, "GET", "players").status, 200);
  // The two waits add up to twice STAFF_IDLE_SECONDS less 120, so this request succeeds only if
  // the one before it moved the idle end forward.
  now += STAFF_IDLE_SECONDS - 60;
  EXPECT_EQ(call(session, "GET", "players").status, 200);
  now += STAFF_IDLE_SECONDS + 1;
  const Answer expired = call(session, "GET", "players");
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["error"], "signed_out");
  // Asked again, as a refused request must not bring the session back to life.
  EXPECT_EQ(call(session, "GET", "players").status, 401);

}

TEST_P(StaffPagesTest, SignInKeepsTheHubsLockoutAndAnAdminLiftsIt) {
  // The loop makes exactly as many failures as it takes to lock the account, so the next attempt
  // is refused even with the right password.
  for (int attempt = 0; attempt < LOCKING_SIGN_IN_FAILURES; ++attempt) {
    now += 120;  // past each slowing
    pages->handle(StaffRequest{"POST", "sign-in", {}, json{{"login", "staff.a"}, {"password", "wrong"}}.dump()});
  }
  const StaffReply locked =
      pages->handle(StaffRequest{"POST", "sign-in", {}, json{{"login", "staff.a"}, {"password", NEW_PASSWORD}}.dump()});
  EXPECT_EQ(locked.status, 423);
  EXPECT_FALSE(locked.session_cookie);
  // Another admin of the centre unlocks it, with their own password; the account itself can't.
  EXPECT_EQ(call(sessions["staff"], "POST", "accounts/staff.a/unlock", json{{"password", NEW_PASSWORD}}).status, 403);
  // The session is good but the password sent with the request is wrong, and that alone refuses
  // the unlock.
  EXPECT_EQ(call(sessions["admin"], "POST", "accounts/staff.a/unlock", json{{"password", "wrong"}}).status, 401);
  ASSERT_EQ(call(sessions["admin"], "POST", "accounts/staff.a/unlock", json{{"password", NEW_PASSWORD}}).status, 200);
  // The clock has not moved since the lock, so it is the unlock and not a wait that lets this
  // sign-in through.
  const StaffReply open =
      pages->handle(StaffRequest{"POST", "sign-in", {}, json{{"login", "staff.a"}, {"password", NEW_PASSWORD}}.dump()});
  EXPECT_EQ(open.status, 200) << open.body;
  EXPECT_TRUE(open.session_cookie && !open.session_cookie->empty());
}

TEST_P(StaffPagesTest, SqlTextInEverySearchFieldIsOnlyText) {
  const std::string admin = sessions["admin"];
  // % and _ are wildcards in LIKE and the backslash is its usual escape character; passed on as
  // they are, the first two would match every player. The others try to close the quoted string.
  for (const char* text : {"' OR '1'='1", "%", "_", "'; DROP TABLE players; --", "\\", "HS-0001' --"}) {
    SCOPED_TRACE(text);
    const Answer players = call(admin, "GET", "players", {}, {{"search", text}});
    ASSERT_EQ(players.status, 200) << players.text;
    EXPECT_TRUE(players.body["players"].empty()) << players.text;
    // Unlike the players, the log may truly hold one of these texts, such as the _ in
    // family_link.view. So the list need not be empty, but each entry must contain the text.
    const Answer audit = call(admin, "GET", "audit", {}, {{"search", text}});
    ASSERT_EQ(audit.status, 200) << audit.text;
    // Only entries that hold the text itself, as text.
    for (const json& entry : audit.body["entries"]) {
      const std::string all = entry["actor"].get<std::string>() + entry["action"].get<std::string>() +
                              entry["subject"].get<std::string>();
      EXPECT_NE(all.find(text), std::string::npos) << entry.dump();
    }
  }
  // Part of a code is enough, and case doesn't matter: "hs-00" finds HS-0001.
  EXPECT_EQ(call(admin, "GET", "players", {}, {{"search", "hs-00"}}).body["players"].size(), 1u);
  EXPECT_EQ(call(admin, "GET", "players", {}, {{"search", "민지"}}).body["players"].size(), 1u);
  // A name is found only by those who may see names.
  EXPECT_TRUE(call(sessions["researcher"], "GET", "players", {}, {{"search", "민지"}}).body["players"].empty());
  // This centre's player and the other's: the table and both rows outlived the DROP text.
  EXPECT_EQ(count("SELECT COUNT(*) FROM players"), 2);
}

TEST_P(StaffPagesTest, AResearcherSeesCodesAndChartsButNoName) {
  const std::string researcher = sessions["researcher"];
  const Answer list = call(researcher, "GET", "players");
  ASSERT_EQ(list.status, 200);
  // The field is still there for the page to read, but empty.
  EXPECT_EQ(list.body["players"][0]["name"], "");
  const Answer view = call(researcher, "GET", "players/" + player);
  ASSERT_EQ(view.status, 200);
  // Looks through the whole reply as text, so a name under any key would be caught.
  EXPECT_EQ(view.text.find("김민지"), std::string::npos);
  EXPECT_TRUE(view.body.contains("summary"));
  // The view gives a researcher the summary without the list of single sessions.
  EXPECT_FALSE(view.body.contains("sessions"));
}

TEST_P(StaffPagesTest, ExportsAreOfCodesUnlessAnAdminAsksForNamesAndEachIsAudited) {
  in_transaction(*database, [&](Connection& c) {
    // Written straight to the table so that the player's name is a spreadsheet formula with quotes
    // in it, which the export has to defuse and to escape.
    c.query("UPDATE players SET display_name = '=HYPERLINK(\"x\")' WHERE id = $1", {player});
  });
  send(json{{"sessions", {session_row("s1", player)}}, {"trials", {trial_row("t1", player)}}});
  // Both ends name the same day, and the session from 14:03 on it is expected back, so the last
  // day counts in full.
  const std::map<std::string, std::string> range{{"kind", "sessions"}, {"from", "2025-03-05"}, {"to", "2025-03-05"}};
  const Answer coded = call(sessions["researcher"], "GET", "export", {}, range);
  ASSERT_EQ(coded.status, 200) << coded.text;
  // The file opens with the UTF-8 byte order mark, which Excel uses to recognise the encoding, and
  // then the header.
  EXPECT_EQ(coded.text.rfind("\xEF\xBB\xBFplayer,game,status,started_at", 0), 0u) << coded.text;
  EXPECT_NE(coded.text.find("\r\nHS-0001,selvaro_37_digit_span_backward,completed,2025-03-05T14:03:07"), std::string::npos);
  EXPECT_EQ(coded.text.find("HYPERLINK"), std::string::npos);

  auto named_range = range;
  named_range["names"] = "1";
  const Answer named = call(sessions["admin"], "GET", "export", {}, named_range);
  ASSERT_EQ(named.status, 200);
  // The name gets an apostrophe in front, so a spreadsheet shows it as text. Then it is quoted as
  // CSV, each inner quote doubled: =HYPERLINK("x") becomes "'=HYPERLINK(""x"")".
  EXPECT_NE(named.text.find("HS-0001,\"'=HYPERLINK(\"\"x\"\")\""), std::string::npos) << named.text;

  auto outside = range;
  outside["from"] = outside["to"] = "2025-03-06";
  const std::string none = call(sessions["admin"], "GET", "export", {}, outside).text;
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 1);  // the header alone
  // The coded export and the empty one make two. The one with names is logged under an action of
  // its own, so it can be found apart from the rest.
  EXPECT_EQ(audit_count("export"), 2);
  EXPECT_EQ(audit_count("export.named"), 1);
  EXPECT_EQ(call(sessions["admin"], "GET", "export", {}, {{"kind", "players"}, {"from", "x"}, {"to", "y"}}).status, 400);
}

TEST_P(StaffPagesTest, DeletingAPlayerAsksForTheirCodeAndRemovesTheirRowsAndLinks) {
  send(json{{"sessions", {session_row("s1", player)}}, {"trials", {trial_row("t1", player)}}});
  const Answer link = call(sessions["staff"], "POST", "players/" + player + "/family-links");
  const std::string path = "players/" + player + "/delete";
  EXPECT_EQ(call(sessions["staff"], "POST", path, json{{"confirmCode", "HS-0002"}}).status, 400);
  // The wrong code stopped the delete before any row went.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sessions"), 1);
  ASSERT_EQ(call(sessions["staff"], "POST", path, json{{"confirmCode", "HS-0001"}}).status, 200);
  for (const char* table : {"sessions", "trials", "family_links", "consents"}) {
    // A table's name can't be a bound parameter, so it is joined into the text, and it comes from
    // the fixed list above.
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE player_id = $1", {player}), 0) << table;
  }
  const std::string token = link.body["link"].get<std::string>().substr(link.body["link"].get<std::string>().rfind('/') + 1);
  EXPECT_EQ(pages->family_view(token).status, 404);
  // The actor is written as "staff:" and the login, so the entry still says who deleted the player
  // once the row is gone.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'player.delete' AND actor = 'staff:staff.a'"), 1);
  // A name in the subject would stay in the log after the player's own rows were removed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE subject LIKE '%김민지%'"), 0);
}

TEST_P(StaffPagesTest, TheAuditLogIsKeptPastAYear) {
  const std::string admin = sessions["admin"];
  // Makes the one player.view entry that the rest of the test follows.
  ASSERT_EQ(call(admin, "GET", "players/" + player).status, 200);
  auto viewed = [&] {
    const Answer audit = call(admin, "GET", "audit", {}, {{"search", "player.view"}});
    EXPECT_EQ(audit.status, 200);
    return audit.body["entries"].size();
  };
  EXPECT_EQ(viewed(), 1u);
  // The session would end while the clock runs on; a new one each time.
  for (std::int64_t days : {366, 365}) {
    now += days * 24 * 3600;
    const StaffReply again =
        pages->handle(StaffRequest{"POST", "sign-in", {}, json{{"login", "admin.a"}, {"password", NEW_PASSWORD}}.dump()});
    sessions["admin"] = *again.session_cookie;
    const Answer audit = call(sessions["admin"], "GET", "audit", {}, {{"search", "player.view"}});
    ASSERT_EQ(audit.status, 200);
    // A year and a day on, the view is there; two years on, it has gone.
    EXPECT_EQ(audit.body["entries"].size(), days == 366 ? 1u : 0u) << "after " << days << " more days";
  }
}

TEST_P(StaffPagesTest, TheFirstAdminNamesItsCentreOnce) {
  const std::string session = signed_in("root", "admin", "");  // of the hub as a whole, as the first admin is
  // An account without a centre is signed in but has no players to list, and gets an error of its
  // own for that.
  EXPECT_EQ(call(session, "GET", "players").body["error"], "no_centre");
  ASSERT_EQ(call(session, "POST", "centre", json{{"name", "새 센터"}}).status, 200);
  // The same session sees the new centre at once, without signing in again.
  EXPECT_EQ(call(session, "GET", "me").body["centre"]["name"], "새 센터");
  // Once the account has a centre, naming another is refused, even to an admin.
  EXPECT_EQ(call(session, "POST", "centre", json{{"name", "또 다른 센터"}}).status, 403);
  EXPECT_EQ(call(sessions["staff"], "POST", "centre", json{{"name", "세 번째"}}).status, 403);
}

INSTANTIATE_TEST_SUITE_P(Databases, StaffPagesTest, ::testing::Values("sqlite", "postgresql"), database_name);
// GoogleTest goes by the suite's name and not the class behind it. StaffRoles is an alias of the
// same fixture but a suite of its own, and without this line its tests would never run.
INSTANTIATE_TEST_SUITE_P(Databases, StaffRoles, ::testing::Values("sqlite", "postgresql"), database_name);

}  // namespace
}  // namespace tellavo::hub::testing

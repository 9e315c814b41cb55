// The hub's plain parts, without a database: reading a batch, the command
// line, where it may listen, and the secrets it makes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "batch.hpp"
#include "certificate.hpp"
#include "command_line.hpp"
#include "game_page.hpp"
#include "http_edge.hpp"
#include "hub_fixture.hpp"
#include "secrets.hpp"

namespace tellavo::hub::testing {
namespace {

// Calls the hub's free functions directly and compares what they return. Where a parser can refuse
// its input it returns a variant, so the tests ask which alternative is held before taking it with
// std::get, which throws on the wrong one. Limits, hosts and paths are driven from tables of
// cases, and a failure prints the case it came from. The tests that need files build them in
// temporary folders named after the process id, so that two runs at once don't share one, and
// clear the folder before use as well as after.
TEST(HubBatch, RowsAreReadIntoTheirColumnsAndEqualRowsDigestAlike) {
  json reordered = json::object();
  const json session = session_row("s1", "p1");
  for (auto it = session.rbegin(); it != session.rend(); ++it) reordered[it.key()] = it.value();
  const auto batch = parse_batch(json{{"sessions", {session, reordered}}, {"waiting", 7}}.dump());
  ASSERT_TRUE(std::holds_alternative<Batch>(batch));
  const Batch& read = std::get<Batch>(batch);
  // An ASSERT, since the lines below index both rows and must not run on a shorter list.
  ASSERT_EQ(read.sessions.size(), 2u);
  EXPECT_TRUE(read.sessions[0].valid);
  EXPECT_EQ(read.sessions[0].values.size(), session_record().columns.size());
  // Values stand in column order, one for each column of session_record(), whatever the order of
  // the keys in the JSON.
  EXPECT_EQ(read.sessions[0].values[4], "750");
  EXPECT_EQ(row_digest(read.sessions[0]), row_digest(read.sessions[1]));
  EXPECT_EQ(read.waiting, 7);

  // The digest has to depend on which column holds a value: the same values with the first two
  // exchanged must not pass for the same row.
  IncomingRow moved = read.sessions[0];
  std::swap(moved.values[0], moved.values[1]);
  EXPECT_NE(row_digest(moved), row_digest(read.sessions[0]));
}

TEST(HubBatch, BoundsAreCountedInBytesAndRows) {
  struct Case {
    std::size_t text_bytes;
    std::size_t rows;
    bool refused;
  } cases[] = {{256, 1, false}, {257, 1, true}, {10, 1000, false}, {10, 1001, true}};
  // Each limit is tried on both sides: 256 bytes pass and 257 are refused, 1000 rows pass and 1001
  // are refused. The other measure stays small, so only one limit can decide a case.
  for (const Case& c : cases) {
    json batch{{"trials", json::array()}};
    for (std::size_t i = 0; i < c.rows; ++i) {
      // Ids run t0, t1 and on, so the row count is tested without repeated ids coming into it.
      json row = trial_row("t" + std::to_string(i), "p");
      row["digits"] = std::string(c.text_bytes, 'x');
      batch["trials"].push_back(row);
    }
    // One text or one row too many refuses the batch as a whole: the result is an ApiError, not a
    // Batch with a row marked invalid.
    EXPECT_EQ(std::holds_alternative<ApiError>(parse_batch(batch.dump())), c.refused) << c.text_bytes << " " << c.rows;
  }
  // A Hangul text is measured in UTF-8 bytes: 86 syllables are 258 bytes.
  std::string hangul;
  for (int i = 0; i < 86; ++i) hangul += "가";
  json row = trial_row("t", "p");
  row["digits"] = hangul;
  // A count of characters would see 86 and let this through; 85 syllables, 255 bytes, would still
  // fit within 256.
  EXPECT_TRUE(std::holds_alternative<ApiError>(parse_batch(json{{"trials", {row}}}.dump())));
  // The byte FF never occurs in UTF-8. The text is written by hand because dump() throws on such a
  // string instead of writing it out.
  EXPECT_TRUE(std::holds_alternative<ApiError>(parse_batch("{\"trials\": [], \"x\": \"\xff\"}")));
}

TEST(HubCommandLine, CommandsAndOptionsAreReadInAnyOrder) {
  const auto read = parse_hub_command({"player", "add", "--db", "postgresql://h/db", "센터", "HS-1", "--name=김민지",
                                       "--consent-by", "guardian"});
  ASSERT_TRUE(std::holds_alternative<HubCommand>(read));
  const HubCommand& command = std::get<HubCommand>(read);
  // Options and their values are taken out wherever they stand, and the remaining words keep their
  // order.
  EXPECT_EQ(command.words, (std::vector<std::string>{"player", "add", "센터", "HS-1"}));
  EXPECT_EQ(command.option("--db"), "postgresql://h/db");
  EXPECT_EQ(command.option("--name"), "김민지");
  // --consent-at was not given, so the fallback passed here comes back.
  EXPECT_EQ(command.option("--consent-at", "now"), "now");
  // An option with no value after it, and below it an unknown option that has one, both give the
  // string alternative, an error text.
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_hub_command({"--listen"})));
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_hub_command({"--drop-tables", "x"})));
  EXPECT_TRUE(std::get<HubCommand>(parse_hub_command({"--help"})).help);
  EXPECT_NE(hub_usage().find("--db postgresql://"), std::string::npos);
}

TEST(HubListening, PlainHttpIsAllowedOnLoopbackAlone) {
  struct Case {
    std::string host;
    bool certificate;
    bool allowed;
  } cases[] = {{"127.0.0.1", false, true}, {"127.8.9.10", false, true}, {"localhost", false, true},
               {"::1", false, true},       {"0.0.0.0", false, false},   {"192.168.0.10", false, false},
               {"::", false, false},       {"hub.example", false, false}, {"0.0.0.0", true, true}};
  for (const Case& c : cases) {
    ListenOptions options{.host = c.host};
    // Both paths are set, because a certificate without its key is refused in its own right.
    if (c.certificate) options.certificate_path = options.key_path = "x";
    EXPECT_EQ(!listen_refusal(options), c.allowed) << c.host;
  }
  EXPECT_TRUE(listen_refusal(ListenOptions{.certificate_path = "hub.crt"}));  // a certificate without its key
}

// A served folder as web-dist leaves one, and a secret beside it.
class GamePage : public ::testing::Test {
 protected:
  void SetUp() override {
    base = std::filesystem::temp_directory_path() / ("tellavo-game-page-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    // Each file holds its own name as text. The variants are uneven on purpose: index.html has
    // only a .br beside it, the page script only a .gz, and the font neither.
    for (const char* name : {"web/index.html", "web/index.html.br", "web/page.0123456789.js",
                             "web/page.0123456789.js.gz", "web/fonts/a.woff", "web/.hidden", "secret.txt"}) {
      std::filesystem::create_directories((base / name).parent_path());
      std::ofstream(base / name) << name;
    }
    // The link lies inside the folder but leads out of it, to a file that exists, so refusing it
    // takes a look at where it ends.
    std::filesystem::create_symlink(base / "secret.txt", base / "web/link.txt");
  }
  void TearDown() override { std::filesystem::remove_all(base); }
  std::filesystem::path base;
};

TEST_F(GamePage, OnlyFilesInsideTheFolderAreFoundAndEachIsCachedAndCodedAsItShouldBe) {
  struct Case {
    std::string path;
    std::string accept;
    GameFile::Kind kind;
    std::string body;  // under web/
    std::string coding;
    std::string cache;
  };
  const std::string immutable = "public, max-age=31536000, immutable";
  // The coding follows both the header and the files there are. "br, gzip;q=0.5" prefers br, but
  // the script has no .br, so its .gz is sent; "br;q=0, gzip" rules out the only variant
  // index.html has, so the plain file is sent.
  const Case cases[] = {
      {"/", "gzip, br", GameFile::Kind::File, "index.html.br", "br", "no-cache"},
      {"/index.html", "", GameFile::Kind::File, "index.html", "", "no-cache"},
      {"/index.html", "br;q=0, gzip", GameFile::Kind::File, "index.html", "", "no-cache"},
      {"/page.0123456789.js", "br, gzip;q=0.5", GameFile::Kind::File, "page.0123456789.js.gz", "gzip", immutable},
      {"/page.0123456789.js", "*", GameFile::Kind::File, "page.0123456789.js.gz", "gzip", immutable},
      {"/fonts/a.woff", "br", GameFile::Kind::File, "fonts/a.woff", "", "no-cache"},
      {"/fonts", "", GameFile::Kind::Redirect, "", "", ""},
      {"/fonts/", "", GameFile::Kind::Missing, "", "", ""},
      {"/../secret.txt", "", GameFile::Kind::Missing, "", "", ""},
      {"/fonts/../../secret.txt", "", GameFile::Kind::Missing, "", "", ""},
      {"/link.txt", "", GameFile::Kind::Missing, "", "", ""},
      {"/.hidden", "", GameFile::Kind::Missing, "", "", ""},
      {"//etc/passwd", "", GameFile::Kind::Missing, "", "", ""},
      {"/nothing.js", "", GameFile::Kind::Missing, "", "", ""},
  };
  for (const Case& c : cases) {
    const GameFile file = find_game_file(base / "web", c.path, c.accept);
    EXPECT_EQ(file.kind, c.kind) << c.path;
    // A redirect or a missing file has no body, coding or caching to compare.
    if (c.kind != GameFile::Kind::File) continue;
    // The body is a resolved path, so the expected one is resolved too; the temporary folder may
    // itself be reached through a link.
    EXPECT_EQ(file.body, std::filesystem::canonical(base / "web" / c.body)) << c.path;
    EXPECT_EQ(file.coding, c.coding) << c.path << " " << c.accept;
    EXPECT_EQ(file.cache_control, c.cache) << c.path;
  }
  EXPECT_EQ(find_game_file(base / "web", "/", "").content_type, "text/html; charset=utf-8");
  // /fonts is redirected to /fonts/, which is then missing, as that folder holds no index.html.
  EXPECT_EQ(find_game_file(base / "web", "/fonts", "").location, "/fonts/");
}

TEST(HubJoinLink, ASelfSignedCertificateIsPinnedInTheFragment) {
  const auto folder = std::filesystem::temp_directory_path() / ("tellavo-join-link-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const CertificateFiles files = make_self_signed(folder.string(), {"hub.example"});
  std::string pin;
  for (char c : files.fingerprint) {
    // The pin is the fingerprint without its colons, in lower case. The cast is needed because
    // tolower is undefined for a negative char.
    if (c != ':') pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(join_pin(files.certificate_path), pin);
  EXPECT_EQ(pin.size(), 64u);
  // The slash that ends the base address is not doubled. Browsers keep the part after # to
  // themselves, so the pin is not sent in the request.
  EXPECT_EQ(join_link("https://hub.example:8443/", "ABCD-1234", pin), "https://hub.example:8443/join/ABCD-1234#sha256=" + pin);
  EXPECT_EQ(join_link("http://127.0.0.1:8765", "ABCD-1234", join_pin("")), "http://127.0.0.1:8765/join/ABCD-1234");
  std::filesystem::remove_all(folder);
}

TEST(HubSecrets, TokensCodesAndIdsAreFreshAndWellFormed) {
  start_secrets();
  std::set<std::string> tokens;
  for (int i = 0; i < 100; ++i) {
    const std::string token = new_device_token();
    // 43 characters are what 32 bytes take in this 64-letter alphabet without padding: 256 bits at
    // 6 a character, rounded up.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
    tokens.insert(token);
    const std::string code = new_join_code();
    ASSERT_EQ(code.size(), 9u);
    EXPECT_EQ(code[4], '-');
    // Spaces around a typed code are dropped and small letters raised: " abcd-1234 " would become
    // "ABCD-1234".
    EXPECT_EQ(normalised_join_code(" " + std::string(code).replace(0, 4, "abcd") + " "), "ABCD" + code.substr(4));
    EXPECT_EQ(random_id().size(), 32u);
  }
  // A set drops repeats, so a size of 100 means that no two tokens were equal.
  EXPECT_EQ(tokens.size(), 100u);
  const std::string hash = hash_password("correct horse");
  // rfind with position 0 looks only at the start, so this asks whether the hash begins with its
  // algorithm's name.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(password_matches("correct horse", hash));
  EXPECT_FALSE(password_matches("correct horsf", hash));
}

}  // namespace
}  // namespace tellavo::hub::testing

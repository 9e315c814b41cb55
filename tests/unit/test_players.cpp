// The player list: names as they are kept (NFC, checked against Python's own
// normalisation), the list file read back with Python's csv module, renames
// that keep the records, removals that delete them, and a damaged list set
// aside with the guest's record untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "player_list.hpp"
#include "players.hpp"
#include "python_peer.hpp"
#include "test_support.hpp"
#include "unicode_text.hpp"

namespace {

namespace fs = std::filesystem;
using shared::CheckedName;
using shared::NameProblem;
using shared::Player;
using shared::PlayerRoster;

// A fixed clock for the roster, so that added_at comes out as 2026-12-19T12:00:00 and a copy's
// folder is dated 2026-12-19 on whatever day the tests run.
shared::LocalDateTime noon() { return {.year = 2026, .month = 12, .day = 19, .hour = 12}; }

// Ids from a counter, so a test can name them.
PlayerRoster roster_in(const fs::path& log_dir) {
  // The count is held by a shared pointer, so copies of the callable go on with one sequence
  // instead of starting their own. The increment comes first, so the first player gets id 1. A
  // second roster from this function starts at 1 again; the tests use such a roster only to load a
  // list, not to add to it.
  auto counter = std::make_shared<std::uint64_t>(0);
  return PlayerRoster(log_dir.string(), noon, [counter] { return ++*counter; });
}

// Sixteen lowercase hex digits with leading zeros, the form the roster gives its ids: 7 becomes
// 0000000000000007 and 99 becomes 0000000000000063. The buffer has 17 places for the digits and
// the closing NUL.
std::string id_of(int n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n);
  return id;
}

// Makes the parent folders first, since a player's folder need not exist yet. Binary mode keeps
// "\r\n" as those two bytes on every platform, which the byte for byte comparisons need. An
// existing file is replaced, and the temporary stream closes at the end of the statement, so the
// next line of a test can read the file.
void write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

TEST(Nfc, MatchesPythonForEveryCanonicalDecompositionAndReorderedMarks) {
  // Python writes each test text decomposed and the NFC it expects, as code
  // point numbers; the texts are every character with a canonical
  // decomposition, taken apart, plus marks in both orders and the jamo of
  // Hangul syllables with and without a final consonant.
  test_support::TempDir dir;
  const fs::path out = dir / "cases.txt";
  test_support::run_python_on(out, R"(
import unicodedata
cases = []
for cp in range(0x30000):
    ch = chr(cp)
    if 0xD800 <= cp <= 0xDFFF or unicodedata.decomposition(ch) == '' or unicodedata.decomposition(ch).startswith('<'):
        continue
    cases.append(unicodedata.normalize('NFD', ch))
cases += ['a\u0302\u0323', 'a\u0323\u0302', 'e\u0301\u0301', '\u1104\u1169\u11b7', '\uac00\u11a8', '\u1100\u1161x',
          '\u0915\u093c', 'A\u030a\u0323', '\u212b', 'q\u0307\u0323', '\u0301a']
with open(path, 'w') as f:
    for text in cases:
        nfc = unicodedata.normalize('NFC', text)
        f.write(' '.join('%x' % ord(c) for c in text) + ';' + ' '.join('%x' % ord(c) for c in nfc) + '\n')
)");
  std::ifstream lines(out);
  // Reads one half of a line, hex numbers with spaces between them, until no more follow: "61 323"
  // gives U+0061 and U+0323.
  auto parse = [](const std::string& field) {
    std::vector<char32_t> code_points;
    std::istringstream in(field);
    for (std::string hex; in >> hex;) code_points.push_back(static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    return code_points;
  };
  int checked = 0;
  for (std::string line; std::getline(lines, line); ++checked) {
    const auto semicolon = line.find(';');
    ASSERT_EQ(shared::to_nfc(parse(line.substr(0, semicolon))), parse(line.substr(semicolon + 1))) << line;
  }
  // A missing or short file would end the loop early with nothing compared and nothing failed; the
  // count makes that a failure.
  EXPECT_GT(checked, 2000);
}

TEST(Nfc, RefusesTextThatIsNotUtf8) {
  // One case for each way to break the encoding: a byte that UTF-8 never uses, a lead byte with
  // nothing after it, an overlong form of '/', the surrogate U+D800, U+110000 just past the last
  // code point, and a continuation byte without its lead.
  for (const std::string bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
    EXPECT_FALSE(shared::decode_utf8(bad)) << bad;
  }
  // U+1104, U+1169 and U+11B7 are consonant 4, vowel 8 and final 16, so the syllable is (4 * 21 +
  // 8) * 28 + 16 = 2592 past U+AC00, which is U+B620.
  EXPECT_EQ(shared::nfc_utf8("\xe1\x84\x84\xe1\x85\xa9\xe1\x86\xb7"), "똠");
}

TEST(PlayerName, IsKeptAsNfcWithinItsLimitsAndUnlikeTheOthers) {
  const std::vector<Player> players{{id_of(1), "영희", "#d9480f", "2026-12-19T12:00:00"},
                                    {id_of(2), "José", "#1971c2", "2026-12-19T12:00:00"}};
  const std::string twenty(20, 'a');
  std::string twenty_decomposed;  // 똠 as three jamo, twenty times: 60 code points, 20 after NFC
  std::string twenty_composed;
  // Composed, the name is 20 code points but 60 bytes; decomposed it is 180 bytes. Both the byte
  // count and the count before NFC are over 20, so the case passes only if the limit counts code
  // points after NFC.
  for (int i = 0; i < 20; ++i) twenty_decomposed += "\xe1\x84\x84\xe1\x85\xa9\xe1\x86\xb7", twenty_composed += "똠";
  struct Case {
    std::string typed;
    std::string own_id;
    // The name expected back, for refused names too, so that the caller can still show what was
    // typed. Left empty, it means that the case doesn't check the name.
    std::string kept;
    std::optional<NameProblem> problem;
  };
  const std::vector<Case> cases{
      {"  철수 ", "", "철수", std::nullopt},
      {"\xe3\x80\x80똠\xc2\xa0", "", "똠", std::nullopt},  // ideographic and no-break spaces at the edges
      {twenty, "", twenty, std::nullopt},
      {twenty + "a", "", twenty + "a", NameProblem::TooLong},
      {twenty_decomposed, "", twenty_composed, std::nullopt},
      {"", "", "", NameProblem::Empty},
      {"   ", "", "", NameProblem::Empty},
      {"김\t영희", "", "김\t영희", NameProblem::Control},
      {"김\x7f", "", "김\x7f", NameProblem::Control},
      {"김\xc2\x85", "", "김\xc2\x85", NameProblem::Control},  // NEL, a C1 control
      {"영희", "", "영희", NameProblem::Taken},
      {"Jose\xcc\x81", "", "José", NameProblem::Taken},  // the same name, typed decomposed
      {"영희", id_of(1), "영희", std::nullopt},         // renaming a player to their own name
      {"\xff", "", "", NameProblem::NotText},
  };
  for (const Case& c : cases) {
    const CheckedName checked = shared::check_player_name(c.typed, players, c.own_id);
    EXPECT_EQ(checked.problem, c.problem) << c.typed;
    if (!c.kept.empty()) {
      EXPECT_EQ(checked.name, c.kept) << c.typed;
    }
  }
}

TEST(PlayerRoster, WritesAListThatPythonReadsAndThatLoadsAgain) {
  test_support::TempDir dir;
  PlayerRoster roster = roster_in(dir.path());
  ASSERT_TRUE(roster.load().empty());  // no list yet: no players, nothing to tell
  EXPECT_TRUE(roster.players().empty());
  EXPECT_FALSE(fs::exists(roster.list_path()));

  // Quotes and a comma in one name: the row must be quoted and its inner quotes doubled, or the
  // name would split into two fields when read back.
  ASSERT_TRUE(roster.add("김 \"영희\", 할머니").ok());
  ASSERT_TRUE(roster.add("Jose\xcc\x81").ok());
  EXPECT_EQ(roster.add("José").problem, NameProblem::Taken);
  ASSERT_EQ(roster.players().size(), 2u);
  const Player first = roster.players()[0];
  const Player second = roster.players()[1];
  EXPECT_EQ(first.id, id_of(1));
  EXPECT_EQ(second.name, "José");
  EXPECT_NE(first.color, second.color);
  EXPECT_EQ(first.added_at, "2026-12-19T12:00:00");
  EXPECT_EQ(fs::path(roster.list_path()), dir / "players" / "players.csv");
  EXPECT_EQ(fs::path(roster.folder_of(first.id)), dir / "players" / first.id);

  // With newline='' Python hands the line ends to the csv module untouched, so the module itself
  // has to accept them.
  EXPECT_EQ(test_support::run_python_on(roster.list_path(),
                                        "rows = list(csv.reader(open(path, newline='', encoding='utf-8')))\n"
                                        "print(rows[0]); print([r[1] for r in rows[1:]])"),
            "['id', 'name', 'color', 'added_at']\n['김 \"영희\", 할머니', 'José']");

  // A fresh roster knows only what is on disk, so equal players mean that every field of Player
  // that takes part in the comparison survived the writing and reading.
  PlayerRoster again = roster_in(dir.path());
  EXPECT_TRUE(again.load().empty());
  EXPECT_EQ(again.players(), roster.players());
  // Nothing but the list was written.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "players"), fs::directory_iterator()), 1);
}

TEST(PlayerRoster, RenameKeepsTheIdAndTheRecordsAndRemoveDeletesThemForGood) {
  test_support::TempDir dir;
  PlayerRoster roster = roster_in(dir.path());
  ASSERT_TRUE(roster.add("영희").ok());
  ASSERT_TRUE(roster.add("철수").ok());
  const std::string yeonghui = roster.players()[0].id;
  const std::string cheolsu = roster.players()[1].id;
  // The roster only names these paths here; write() makes the folders and files, standing in for
  // the games that would have recorded there.
  const fs::path her_log = fs::path(roster.folder_of(yeonghui)) / "game_sessions.csv";
  const fs::path her_trials = fs::path(roster.folder_of(yeonghui)) / "game_trials.csv";
  const fs::path his_log = fs::path(roster.folder_of(cheolsu)) / "game_sessions.csv";
  const fs::path guest_log = dir / "game_sessions.csv";
  for (const fs::path& file : {her_log, her_trials, his_log, guest_log}) write(file, "header\r\nrow\r\n");

  EXPECT_EQ(roster.rename(yeonghui, "철수").problem, NameProblem::Taken);
  ASSERT_TRUE(roster.rename(yeonghui, "김영희").ok());
  EXPECT_EQ(roster.find(yeonghui)->name, "김영희");
  EXPECT_EQ(test_support::read_file(her_log), "header\r\nrow\r\n");
  EXPECT_EQ(roster.record_files(yeonghui), (std::vector<std::string>{her_log.string(), her_trials.string()}));

  // remove() answers with an error or with nothing, so false here means that it worked. The same
  // call at the end of the test must be true, as the id is no longer in the list.
  ASSERT_FALSE(roster.remove(yeonghui));
  EXPECT_FALSE(roster.find(yeonghui));
  EXPECT_FALSE(fs::exists(her_log.parent_path()));
  EXPECT_TRUE(fs::exists(his_log));
  EXPECT_TRUE(fs::exists(guest_log));
  // Loading again shows that the removal reached the list file and not just the roster in memory.
  PlayerRoster again = roster_in(dir.path());
  again.load();
  ASSERT_EQ(again.players().size(), 1u);
  EXPECT_EQ(again.players()[0].id, cheolsu);
  EXPECT_TRUE(roster.remove(yeonghui));  // gone already: nothing more to do, and said so
}

// The copy offered before a removal: the CSV files only, byte for byte, in a
// folder named for the day and the player that no later copy writes over.
TEST(PlayerRoster, CopiesAPlayersCsvFilesIntoANewDatedFolder) {
  test_support::TempDir dir;
  PlayerRoster roster = roster_in(dir.path());
  // The slash would split the folder name into two levels. It and the final dot each become '_' in
  // the copy's folder name, while the spaces there stay.
  ASSERT_TRUE(roster.add("김/영희.").ok());
  const std::string id = roster.players()[0].id;
  const fs::path folder = roster.folder_of(id);
  const fs::path documents = dir / "문서";
  EXPECT_TRUE(roster.copy_records(id, documents.string()).error);  // no files yet: nothing to copy
  write(folder / "game_sessions.csv", "header\r\nrow\r\n");
  write(folder / "game_trials.csv", "header\r\n");
  // Not a CSV file, so it must be missing from the copy, although it lies in the same folder.
  write(folder / ".game_journal", "open session");

  const PlayerRoster::Copy first = roster.copy_records(id, documents.string());
  ASSERT_FALSE(first.error) << first.error->message;
  EXPECT_EQ(fs::path(first.folder), documents / "Tellavo 기록 2026-12-19 김_영희_");
  std::set<std::string> copied;
  for (const auto& entry : fs::directory_iterator(first.folder)) copied.insert(entry.path().filename().string());
  EXPECT_EQ(copied, (std::set<std::string>{"game_sessions.csv", "game_trials.csv"}));
  EXPECT_EQ(test_support::read_file(fs::path(first.folder) / "game_sessions.csv"), "header\r\nrow\r\n");

  // The record grows after the first copy. If the second copy went into the same folder, the first
  // one's file would now hold "later" too.
  write(folder / "game_sessions.csv", "header\r\nrow\r\nlater\r\n");
  const PlayerRoster::Copy second = roster.copy_records(id, documents.string());
  ASSERT_FALSE(second.error);
  EXPECT_EQ(fs::path(second.folder), documents / "Tellavo 기록 2026-12-19 김_영희_ (2)");
  EXPECT_EQ(test_support::read_file(fs::path(first.folder) / "game_sessions.csv"), "header\r\nrow\r\n");

  // A file where the folder should go: the copy fails and says so.
  write(dir / "a file", "");
  EXPECT_TRUE(roster.copy_records(id, (dir / "a file").string()).error);
  EXPECT_TRUE(roster.copy_records(id_of(99), documents.string()).error);
}

TEST(PlayerRoster, ADamagedListIsSetAsideWithItsWholeRowsKept) {
  const std::string header = "id,name,color,added_at\r\n";
  const std::string good = id_of(7) + ",영희,#1971c2,2026-12-01T09:30:00\r\n";
  struct Case {
    std::string name;
    std::string text;
    std::size_t kept;
  };
  // In the garbage case the length has to be given: the text begins with a NUL, at which a plain C
  // string would end. The 12 bytes are its 11 characters and the literal's own closing NUL. In the
  // missing field case the good row comes last, so reading must go on past a bad row.
  const std::vector<Case> cases{
      {"torn last row", header + good + id_of(8) + ",철", 1},
      {"garbage", std::string("\x00\x01\xff garbage", 12), 0},
      {"another header", "who,what\r\n" + good, 0},
      {"an id that names another folder", header + good + "../../etc,철수,#1971c2,2026-12-01T09:30:00\r\n", 1},
      {"a name twice", header + good + id_of(9) + ",영희,#1971c2,2026-12-01T09:30:00\r\n", 1},
      {"a control in a name", header + good + id_of(9) + ",\"철\n수\",#1971c2,2026-12-01T09:30:00\r\n", 1},
      {"a missing field", header + id_of(9) + ",철수,#1971c2\r\n" + good, 1},
  };
  for (const Case& c : cases) {
    test_support::TempDir dir;
    // The guest's record lies beside the players folder, in the log folder itself, and must come
    // through each repair unchanged.
    write(dir / "game_sessions.csv", "guest\r\n");
    write(dir / "players" / "players.csv", c.text);
    PlayerRoster roster = roster_in(dir.path());
    const std::vector<std::string> told = roster.load();
    ASSERT_EQ(told.size(), 1u) << c.name;
    EXPECT_NE(told[0].find("players.csv.damaged"), std::string::npos) << told[0];
    EXPECT_EQ(roster.players().size(), c.kept) << c.name;
    EXPECT_EQ(test_support::read_file(dir / "players" / "players.csv.damaged"), c.text) << c.name;
    EXPECT_EQ(test_support::read_file(dir / "game_sessions.csv"), "guest\r\n");
    // The kept rows are written back as a new list. With none kept no list is written, so the next
    // load finds no file and has nothing to tell, just as on a first start.
    EXPECT_EQ(fs::exists(dir / "players" / "players.csv"), c.kept > 0) << c.name;
    PlayerRoster again = roster_in(dir.path());
    EXPECT_TRUE(again.load().empty()) << c.name;
    EXPECT_EQ(again.players(), roster.players()) << c.name;
  }

  // A second damaged list takes the next name; the first stays as it was.
  test_support::TempDir dir;
  write(dir / "players" / "players.csv.damaged", "first");
  write(dir / "players" / "players.csv", "second");
  PlayerRoster roster = roster_in(dir.path());
  roster.load();
  EXPECT_EQ(test_support::read_file(dir / "players" / "players.csv.damaged"), "first");
  EXPECT_EQ(test_support::read_file(dir / "players" / "players.csv.damaged.1"), "second");
}

TEST(PlayerRoster, TakesNoMoreThanItsLimitAndGivesEachAnIdOfItsOwn) {
  test_support::TempDir dir;
  // No clock or id source is passed, so the constructor's defaults are what is under test here.
  PlayerRoster roster(dir.path().string());  // the device's own random ids
  for (int i = 0; i < shared::PLAYER_LIMIT; ++i) ASSERT_TRUE(roster.add("P" + std::to_string(i)).ok());
  EXPECT_TRUE(roster.add("one more").error);
  std::set<std::string> ids, colors;
  for (const Player& p : roster.players()) {
    EXPECT_TRUE(shared::is_player_id(p.id)) << p.id;
    ids.insert(p.id);
    colors.insert(p.color);
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(shared::PLAYER_LIMIT));
  // A set drops repeats, so equal sizes mean that each palette colour was given to at least one
  // player before the list was full.
  EXPECT_EQ(colors.size(), shared::PLAYER_COLORS.size());
}

}  // namespace

namespace {

using tellavo::Players;

TEST(Players, ThePagesWordsChooseAndManagePlayersAndEachChangeIsAnswered) {
  test_support::TempDir dir;
  auto counter = std::make_shared<std::uint64_t>(0);
  // Only the ids are fixed here. The clock stays the real one, which is why added times are
  // compared by their year alone further down.
  Players players(dir.path().string(), [counter] { return ++*counter; });
  const tellavo::LanguageManager texts;
  players.load();
  EXPECT_FALSE(players.any());
  EXPECT_EQ(players.log_dir(), dir.path().string());  // the guest's record is the log folder itself

  // The name is everything after the first space, its own spaces included. The answer is an
  // optional bool: false for a word that was handled but leaves the same player playing.
  EXPECT_EQ(players.handle_word("player-add 김 영희", texts), false);
  EXPECT_EQ(players.handle_word("player-add 김 영희", texts), false);
  // Evaluates a Python expression with the page's JSON as v. The JSON is built anew at each call,
  // so it shows the state after the latest word.
  auto told = [&](const std::string& expression) {
    return test_support::python_json(tellavo::json::to_text(players.page_json()), expression);
  };
  // A refused word is answered too, so two adds make 2, while ok and told belong to the second one
  // only.
  EXPECT_EQ(told("[v['answered'], v['ok'], v['told']]"), "[2, False, '같은 이름이 이미 있습니다.']");
  // This tests that the optional holds a value, not that the value is true: adding a player
  // doesn't choose them.
  ASSERT_TRUE(players.handle_word("player-add 철수", texts));
  const std::string yeonghui = id_of(1), cheolsu = id_of(2);
  EXPECT_EQ(told("[(p['id'], p['name'], p['color'], p['addedAt'][:4]) for p in v['players']]"),
            "[('" + yeonghui + "', '김 영희', '#d9480f', '" + std::to_string(shared::local_now().year) + "'), ('" +
                cheolsu + "', '철수', '#1971c2', '" + std::to_string(shared::local_now().year) + "')]");

  EXPECT_EQ(players.handle_word("player " + cheolsu, texts), true);
  EXPECT_EQ(players.log_dir(), (dir / "players" / cheolsu).string());
  EXPECT_EQ(players.handle_word("player 0123456789abcdef", texts), false);  // no such player: nothing changes
  EXPECT_EQ(players.current_id(), cheolsu);
  EXPECT_EQ(told("v['current']"), cheolsu);
  EXPECT_EQ(players.all_log_dirs(), (std::vector<std::string>{dir.path().string(), (dir / "players" / yeonghui).string(),
                                                              (dir / "players" / cheolsu).string()}));

  // The id ends at the next space and the rest is the new name. The id stays, so the player goes
  // on playing and the answer is false.
  EXPECT_EQ(players.handle_word("player-rename " + cheolsu + " 박 철수", texts), false);
  EXPECT_EQ(players.current()->name, "박 철수");
  EXPECT_EQ(players.current_id(), cheolsu);

  // Removing the player who plays leaves the guest playing.
  fs::create_directories(players.log_dir());
  // True, because the log folder in use changes: play falls back to the guest, whose id is the
  // empty string.
  EXPECT_EQ(players.handle_word("player-remove " + cheolsu, texts), true);
  EXPECT_EQ(players.current_id(), "");
  EXPECT_FALSE(fs::exists(dir / "players" / cheolsu));
  EXPECT_EQ(told("[v['ok'], v['told'], v['changedId']]"), "[True, '박 철수 님의 기록을 지웠습니다.', '" + cheolsu + "']");
  EXPECT_EQ(players.handle_word("guest", texts), false);
  // No value means that the word isn't one of these and is left to the caller. "players" is such a
  // word as well, though it begins like the others.
  EXPECT_EQ(players.handle_word("start", texts), std::nullopt);
  EXPECT_EQ(players.handle_word("players", texts), std::nullopt);
  // A raw JSON text: every Korean letter escaped.
  const std::string text = tellavo::json::to_text(players.page_json());
  // Without the cast a char may be signed: the byte 0xEA would be -22, below 0x80, and unescaped
  // Korean would pass.
  EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
}

}  // namespace

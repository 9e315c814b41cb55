// Players in the engine: with none the game is as it always was; with some it
// opens on the player screen, each player and the guest play into their own
// folder, the menu's switch target changes who plays, the management takes
// Hangul from SDL's own text and editing events, a killed game's session is
// recovered into its player's log, and the page's words do the same in the
// browser build.
#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <utility>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "centre_membership.hpp"
#include "game_fixture.hpp"
#include "local_time.hpp"
#include "player_list.hpp"
#include "python_peer.hpp"
#include "web_dom_overlay.hpp"

namespace {

namespace fs = std::filesystem;
using shared::DrawCommand;
using shared::Rect;
using tellavo::GameState;
using tellavo::InputEvent;
using tellavo::Key;
using test_support::GameFixture;

constexpr const char* SESSIONS = "selvaro_37_digit_span_backward_sessions.csv";
constexpr const char* TRIALS = "selvaro_37_digit_span_backward_trials.csv";

// Data rows of a log file (its header left out); 0 for no file.
int rows_in(const fs::path& file) {
  if (!fs::exists(file)) return 0;
  return std::stoi(test_support::run_python_on(
      file, "print(len(list(csv.reader(open(path, newline='', encoding='utf-8')))) - 1)"));
}

bool drew(const std::vector<DrawCommand>& commands, const std::string& text) {
  for (const auto& c : commands) {
    if (c.kind == DrawCommand::Kind::Text && c.text == text) return true;
  }
  return false;
}

// A log folder holding a list of two players, made before any game starts.
struct TwoPlayers {
  TwoPlayers() {
    shared::PlayerRoster roster(log_dir.string());
    EXPECT_TRUE(roster.add("영희").ok());
    EXPECT_TRUE(roster.add("똠").ok());
    ids = {roster.players()[0].id, roster.players()[1].id};
  }
  fs::path folder_of(int i) const { return log_dir / "players" / ids.at(i); }
  test_support::TempDir dir;
  fs::path log_dir = dir / "session_logs";
  std::vector<std::string> ids;
};

void click(GameFixture& f, Rect target) { f.frame({InputEvent::mouse_press(target.centerx(), target.centery())}); }

// From the menu: one question answered, then Escape back to the menu.
void play_one_and_leave(GameFixture& f) {
  f.press(Key::Space);
  f.answer_with_keys(f.trial().correct_index);
  f.press(Key::Escape);
  ASSERT_EQ(f.game.state(), GameState::MENU);
}

TEST(EnginePlayers, WithNoPlayerTheMenuAndTheLogAreAsTheyWere) {
  GameFixture f;
  EXPECT_EQ(f.game.state(), GameState::MENU);
  EXPECT_FALSE(f.game.player_switch_target());
  const auto menu = f.recorded_frame();
  EXPECT_FALSE(drew(menu, "바꾸기"));
  EXPECT_FALSE(drew(menu, "손님"));
  play_one_and_leave(f);
  EXPECT_EQ(rows_in(f.logs / "session_logs" / SESSIONS), 1);
  EXPECT_FALSE(fs::exists(f.logs / "session_logs" / "players"));
}

TEST(EnginePlayers, EachPlayerAndTheGuestPlayIntoTheirOwnFolder) {
  TwoPlayers device;
  GameFixture f(false, {1440, 900}, device.log_dir.string());
  ASSERT_EQ(f.game.state(), GameState::PLAYERS);
  ASSERT_EQ(f.game.player_screen()->tiles().size(), 3u);
  const std::vector<Rect> tiles = f.game.player_screen()->layout().tiles;

  // The arrows and Return choose, as on the options: the focus starts on the guest's tile.
  f.press(Key::Left);
  f.press(Key::Left);
  f.press(Key::Return);
  ASSERT_EQ(f.game.state(), GameState::MENU);
  EXPECT_EQ(f.game.players().current_id(), device.ids[0]);
  const auto menu = f.recorded_frame();
  EXPECT_TRUE(drew(menu, "영희 님"));
  EXPECT_TRUE(drew(menu, "바꾸기"));
  EXPECT_TRUE(drew(menu, "Tellavo"));  // the menu's own texts stay
  play_one_and_leave(f);

  // The switch target, then a press on the second tile.
  ASSERT_TRUE(f.game.player_switch_target());
  click(f, *f.game.player_switch_target());
  ASSERT_EQ(f.game.state(), GameState::PLAYERS);
  click(f, tiles[1]);
  EXPECT_EQ(f.game.players().current_id(), device.ids[1]);
  play_one_and_leave(f);
  play_one_and_leave(f);
  f.press(Key::P);
  ASSERT_EQ(f.game.state(), GameState::PROGRESS);
  EXPECT_EQ(f.game.progress_view()->summary().recent.size(), 2u);  // 똠's own two, no one else's
  f.press(Key::Escape);

  click(f, *f.game.player_switch_target());
  click(f, tiles[2]);
  EXPECT_EQ(f.game.players().current_id(), "");
  play_one_and_leave(f);

  EXPECT_EQ(rows_in(device.folder_of(0) / SESSIONS), 1);
  EXPECT_EQ(rows_in(device.folder_of(0) / TRIALS), 1);
  EXPECT_EQ(rows_in(device.folder_of(1) / SESSIONS), 2);
  EXPECT_EQ(rows_in(device.folder_of(1) / TRIALS), 2);
  EXPECT_EQ(rows_in(device.log_dir / SESSIONS), 1);
  EXPECT_EQ(rows_in(device.log_dir / TRIALS), 1);
}

TEST(EnginePlayers, NoOneIsSwitchedInTheMiddleOfAGame) {
  TwoPlayers device;
  GameFixture f(false, {1440, 900}, device.log_dir.string());
  f.press(Key::Return);  // the guest
  f.press(Key::Space);
  ASSERT_EQ(f.game.state(), GameState::PLAYING);
  f.game.choose_player(device.ids[0]);
  f.game.open_players();
  f.game.open_player_admin();
  EXPECT_EQ(f.game.state(), GameState::PLAYING);
  EXPECT_EQ(f.game.players().current_id(), "");
  EXPECT_FALSE(f.game.handle_player_word("player " + device.ids[0]));
}

void push_text(Uint32 type, const char* utf8) {
  SDL_Event event{};
  event.type = type;
  SDL_strlcpy(type == SDL_TEXTINPUT ? event.text.text : event.edit.text, utf8, SDL_TEXTINPUTEVENT_TEXT_SIZE);
  ASSERT_EQ(SDL_PushEvent(&event), 1);
}

void live_frame(GameFixture& f) {
  f.game.handle_events();
  f.game.update();
  f.game.draw();
}

TEST(EnginePlayers, TheManagementTakesHangulAsSdlSendsItAndRemovesAfterTwoAnswers) {
  GameFixture f;
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  f.press(Key::M);
  ASSERT_EQ(f.game.state(), GameState::PLAYER_ADMIN);
  f.press(Key::Return);  // "새 사람 추가", the only tile
  ASSERT_EQ(f.game.player_admin()->step(), tellavo::PlayerAdmin::Step::Typing);
  // An IME composing 똠: ㄸ, 또, 똠, then the syllable committed.
  for (const char* composing : {"ㄸ", "또", "똠"}) {
    push_text(SDL_TEXTEDITING, composing);
    live_frame(f);
    EXPECT_EQ(f.game.player_admin()->field()->shown(), composing);
    EXPECT_TRUE(drew(f.recorded_frame(), composing));
  }
  push_text(SDL_TEXTINPUT, "똠");
  push_text(SDL_TEXTEDITING, "");
  live_frame(f);
  EXPECT_EQ(f.game.player_admin()->field()->text(), "똠");
  f.press(Key::Return);
  ASSERT_EQ(f.game.players().roster().players().size(), 1u);
  EXPECT_EQ(f.game.players().roster().players()[0].name, "똠");
  const std::string id = f.game.players().roster().players()[0].id;

  f.press(Key::Escape);  // the player's card
  f.press(Key::Escape);  // the list
  ASSERT_EQ(f.game.state(), GameState::MENU);
  click(f, *f.game.player_switch_target());
  click(f, f.game.player_screen()->layout().tiles[0]);
  play_one_and_leave(f);
  const fs::path folder = f.logs / "session_logs" / "players" / id;
  EXPECT_EQ(rows_in(folder / SESSIONS), 1);

  // Removing the player who plays: asked twice, then the records are gone and the guest plays.
  f.press(Key::M);
  click(f, f.game.player_admin()->layout().tiles[0]);
  click(f, f.game.player_admin()->layout().card_buttons[1]);
  ASSERT_EQ(f.game.player_admin()->step(), tellavo::PlayerAdmin::Step::Remove);
  click(f, f.game.player_admin()->layout().card_buttons[0]);
  EXPECT_TRUE(fs::exists(folder));
  click(f, f.game.player_admin()->layout().card_buttons[0]);
  EXPECT_FALSE(fs::exists(folder));
  f.press(Key::Escape);
  EXPECT_EQ(f.game.state(), GameState::MENU);
  EXPECT_EQ(f.game.players().current_id(), "");
  EXPECT_FALSE(f.game.player_switch_target());
  play_one_and_leave(f);
  EXPECT_EQ(rows_in(f.logs / "session_logs" / SESSIONS), 1);
  EXPECT_FALSE(fs::exists(folder));
}

// A centre that answers a join when the test says so, as a slow network would.
class FakeCentre : public tellavo::CentreMembership {
 public:
  std::optional<std::string> name;
  std::string link_asked;
  std::optional<tellavo::JoinOutcome> answer;  // handed out by the next look
  int rows_told = 0;

  std::optional<std::string> joined_centre_name() const override { return name; }
  bool begin_join(const std::string& link_text) override {
    link_asked = link_text;
    return true;
  }
  std::optional<tellavo::JoinOutcome> take_join_outcome() override {
    if (answer && answer->ok) name = "햇살";
    return std::exchange(answer, std::nullopt);
  }
  tellavo::JoinOutcome leave() override {
    name.reset();
    return {true, "센터와의 연결을 끊었습니다."};
  }
  void rows_written() override { rows_told += name ? 1 : 0; }
  std::optional<tellavo::SendingState> sending_state() const override { return std::nullopt; }
  void ask_centre_record(const std::string&) override {}
  std::optional<tellavo::CentreRecord> take_centre_record() override { return std::nullopt; }
};

TEST(EnginePlayers, JoiningACentreFromTheManagementSwitchesThePlayersWithoutARestart) {
  test_support::TempDir dir;
  const fs::path log_dir = dir / "session_logs";
  shared::PlayerRoster local(log_dir.string());
  ASSERT_TRUE(local.add("영희").ok());
  shared::PlayerRoster kept_list(log_dir.string(), shared::local_now, {}, shared::CENTRE_LIST_FILE);
  ASSERT_TRUE(kept_list.add("김민지").ok());  // as joining keeps the centre's list
  FakeCentre centre;
  GameFixture f(false, {1440, 900}, log_dir.string(), nullptr, "", &centre);
  SDL_PumpEvents();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  click(f, f.game.player_screen()->layout().tiles[0]);  // 영희
  f.press(Key::M);
  ASSERT_EQ(f.game.state(), GameState::PLAYER_ADMIN);
  click(f, f.game.player_admin()->layout().centre_button);
  ASSERT_EQ(f.game.player_admin()->step(), tellavo::PlayerAdmin::Step::JoinLink);
  ASSERT_EQ(SDL_SetClipboardText(" https://hub.example/join/ABCD-1234\n"), 0);
  f.press(Key::Paste);
  f.press(Key::Return);
  EXPECT_EQ(centre.link_asked, "https://hub.example/join/ABCD-1234");

  // The frames go on while the centre is asked.
  f.frames(5);
  ASSERT_EQ(f.game.player_admin()->step(), tellavo::PlayerAdmin::Step::Joining);
  EXPECT_EQ(f.game.players().roster().players()[0].name, "영희");
  centre.answer = tellavo::JoinOutcome{true, "센터에 연결했습니다: 햇살"};
  f.frame();
  ASSERT_EQ(f.game.player_admin()->step(), tellavo::PlayerAdmin::Step::List);
  EXPECT_TRUE(drew(f.recorded_frame(), "센터에 연결했습니다: 햇살"));
  EXPECT_TRUE(drew(f.recorded_frame(), "김민지"));  // the management's tiles are the centre's now
  EXPECT_EQ(f.game.players().current_id(), "");   // 영희 is no player of the centre

  // Back from the management: the centre's players, to choose who plays.
  f.press(Key::Escape);
  ASSERT_EQ(f.game.state(), GameState::PLAYERS);
  ASSERT_EQ(f.game.player_screen()->tiles().size(), 2u);
  EXPECT_EQ(f.game.player_screen()->tiles()[0].name, "김민지");
  click(f, f.game.player_screen()->layout().tiles[0]);
  play_one_and_leave(f);
  EXPECT_EQ(centre.rows_told, 2);  // the trial row and the session row
  EXPECT_EQ(rows_in(log_dir / "players" / kept_list.players()[0].id / SESSIONS), 1);

  // Leaving, after its question: the device's own players again.
  f.press(Key::M);
  click(f, f.game.player_admin()->layout().centre_button);
  ASSERT_EQ(f.game.player_admin()->step(), tellavo::PlayerAdmin::Step::Leave);
  click(f, f.game.player_admin()->layout().card_buttons[0]);
  EXPECT_FALSE(centre.name);
  EXPECT_TRUE(drew(f.recorded_frame(), "센터와의 연결을 끊었습니다."));
  f.press(Key::Escape);
  ASSERT_EQ(f.game.state(), GameState::MENU);
  EXPECT_EQ(f.game.players().roster().players()[0].name, "영희");
  EXPECT_EQ(f.game.players().current_id(), "");
  play_one_and_leave(f);
  EXPECT_EQ(centre.rows_told, 2);
  EXPECT_EQ(rows_in(log_dir / SESSIONS), 1);  // the guest's
}

TEST(EnginePlayers, ASessionCutOffIsRecoveredIntoItsPlayersLog) {
  TwoPlayers device;
  {
    auto cut = std::make_unique<GameFixture>(false, shared::Size{1440, 900}, device.log_dir.string());
    cut->game.choose_player(device.ids[1]);
    cut->press(Key::Space);
    cut->answer_with_keys(cut->trial().correct_index);
    cut->wait_for_feedback();
    // Gone without a finish, as a killed program is: only its journal is left.
  }
  EXPECT_EQ(rows_in(device.folder_of(1) / SESSIONS), 0);
  GameFixture next(false, {1440, 900}, device.log_dir.string());
  EXPECT_EQ(rows_in(device.folder_of(1) / SESSIONS), 1);
  EXPECT_EQ(rows_in(device.folder_of(0) / SESSIONS), 0);
  EXPECT_EQ(rows_in(device.log_dir / SESSIONS), 0);
}

// A page that keeps the words and the players' texts it is given.
class PlayersPage : public tellavo::PageBridge {
 public:
  bool present() override { return true; }
  void focus_canvas() override {}
  std::optional<std::string> consume_action() override {
    if (words.empty()) return std::nullopt;
    std::string word = words.front();
    words.pop_front();
    return word;
  }
  void set_state(const std::string&) override {}
  bool set_players(const std::string& text) override {
    players.push_back(text);
    return true;
  }
  std::deque<std::string> words;
  std::vector<std::string> players;
};

TEST(EnginePlayers, ThePagesWordsChooseAndManagePlayersOnTheMenuOnly) {
  test_support::TempDir dir;
  const fs::path log_dir = dir / "session_logs";
  tellavo::Game game(tellavo::EngineOptions{.display = {}, .web_mode = true, .log_dir = log_dir.string()});
  auto page = std::make_shared<PlayersPage>();
  tellavo::apply_web_dom_overlay(game, "selvaro_37", page);
  auto word = [&](const std::string& w) {
    page->words.push_back(w);
    game.handle_input({});
    game.update();
    game.draw();
  };
  auto last = [&](const std::string& expression) { return test_support::python_json(page->players.back(), expression); };

  word("screen 1440x900");
  EXPECT_EQ(game.state(), GameState::MENU);  // the page asks who plays itself
  ASSERT_EQ(page->players.size(), 1u);
  EXPECT_EQ(last("[v['players'], v['current']]"), "[[], '']");
  word("player-add 영희");
  EXPECT_EQ(last("[p['name'] for p in v['players']]"), "['영희']");
  const std::string id = last("v['players'][0]['id']");
  const std::size_t sent = page->players.size();
  game.draw();
  EXPECT_EQ(page->players.size(), sent);  // an unchanged list is not sent again

  word("player " + id);
  EXPECT_EQ(last("v['current']"), id);
  EXPECT_EQ(fs::path(game.session_log().log_dir()), log_dir / "players" / id);
  word("start");
  ASSERT_EQ(game.state(), GameState::PLAYING);
  word("guest");  // not in the middle of a game
  EXPECT_EQ(game.players().current_id(), id);
  word("stop");
  ASSERT_EQ(game.state(), GameState::MENU);
  EXPECT_EQ(rows_in(log_dir / "players" / id / SESSIONS), 1);
  word("player-remove " + id);
  EXPECT_EQ(last("[v['players'], v['current'], v['ok']]"), "[[], '', True]");
  EXPECT_FALSE(fs::exists(log_dir / "players" / id));
  EXPECT_EQ(fs::path(game.session_log().log_dir()), log_dir);
}

}  // namespace

// The player screen and the players' management screen: their layout at the
// window's smallest and largest sizes and the browser's portrait screen, the
// text field fed with IME events as SDL sends them, and each screen played
// through its input and recorded as it draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "constants.hpp"
#include "player_layout.hpp"
#include "player_screens.hpp"
#include "test_support.hpp"
#include "text_field.hpp"

namespace {

namespace fs = std::filesystem;
using shared::DrawCommand;
using shared::Rect;
using shared::Size;
using tellavo::COLORS;
using tellavo::DisplayConfig;
using tellavo::InputEvent;
using tellavo::Key;
using tellavo::MIN_TARGET;
using tellavo::PlayerAdmin;
using tellavo::PlayerScreen;
using tellavo::TextField;
using Kind = DrawCommand::Kind;

bool overlap(const Rect& a, const Rect& b) {
  return a.x < b.right() && b.x < a.right() && a.y < b.bottom() && b.y < a.bottom();
}

void expect_targets_apart_and_inside(const std::vector<Rect>& targets, Size screen, const std::string& what) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Rect& t = targets[i];
    EXPECT_GE(std::min(t.w, t.h), MIN_TARGET) << what << " target " << i;
    EXPECT_TRUE(t.x >= 0 && t.y >= 0 && t.right() <= screen.w && t.bottom() <= screen.h) << what << " target " << i;
    for (std::size_t j = i + 1; j < targets.size(); ++j) EXPECT_FALSE(overlap(t, targets[j])) << what << i << "," << j;
  }
}

// The renderer's three fonts for one screen, and line sizes from them.
struct Fonts {
  explicit Fonts(Size size)
      : display(DisplayConfig::for_screen(size)),
        large(test_support::default_font(display.FONT_SIZE_LARGE)),
        medium(test_support::default_font(display.FONT_SIZE_MEDIUM)),
        small(test_support::default_font(display.FONT_SIZE_SMALL)) {}
  tellavo::LineSizes lines() const { return {large->line_size(), medium->line_size(), small->line_size()}; }
  tellavo::ScreenFonts fonts() const { return {*large, *medium, *small}; }
  DisplayConfig display;
  std::unique_ptr<shared::Font> large, medium, small;
};

const std::vector<Size> SCREENS{{1440, 900}, {1100, 740}, {900, 1600}};

TEST(PlayerLayout, EveryTargetIsLargeApartAndOnScreenForOneToAFullList) {
  for (const Size screen : SCREENS) {
    const Fonts f(screen);
    for (int tiles = 1; tiles <= shared::PLAYER_LIMIT + 1; ++tiles) {
      const std::string what = std::to_string(screen.w) + "x" + std::to_string(screen.h) + " with " +
                               std::to_string(tiles) + " tiles: ";
      const auto players = tellavo::player_screen_layout(screen, f.lines(), tiles);
      ASSERT_EQ(players.tiles.size(), static_cast<std::size_t>(tiles));
      expect_targets_apart_and_inside(players.tiles, screen, what + "player screen");
      EXPECT_LT(players.title_center_y + f.lines().large / 2, players.tiles.front().y) << what;
      EXPECT_GT(players.hint_center_y - f.lines().small / 2, players.tiles.back().bottom()) << what;

      const int centre_label = f.medium->measure("센터와 연결 끊기").w;
      auto admin = tellavo::player_admin_layout(screen, f.lines(), tiles, 3, centre_label,
                                                f.large->measure("사람 관리").w);
      EXPECT_GE(admin.centre_button.w, centre_label) << what;
      EXPECT_TRUE(admin.margin_x + f.large->measure("사람 관리").w < admin.centre_button.x ||
                  admin.centre_button.y >= admin.back_button.bottom())
          << what << "the title stays clear";
      EXPECT_GT(admin.note_center_y - f.lines().small / 2, admin.tiles.back().bottom()) << what;
      admin.tiles.push_back(admin.centre_button);
      admin.tiles.push_back(admin.back_button);
      expect_targets_apart_and_inside(admin.tiles, screen, what + "management");
      expect_targets_apart_and_inside(admin.card_buttons, screen, what + "card");
    }
    const auto menu = tellavo::menu_player_layout(screen, f.lines(), f.medium->measure("바꾸기").w);
    expect_targets_apart_and_inside({menu.switch_button}, screen, "menu");
  }
}

TEST(PlayerLayout, ARowShortOfTheOthersIsCentredAndTilesStayAtTheirLargestSize) {
  // Three tiles in one row would be narrower than the largest tile; two rows keep that size.
  const auto three = tellavo::tile_grid({0, 0, 1000, 600}, 3, 20);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[0].y, three[1].y);
  EXPECT_GT(three[2].y, three[0].y);
  EXPECT_EQ(three[2].centerx(), 500);  // the last row's one tile, centred
  EXPECT_EQ(three[0].x, 1000 - three[1].right());
  EXPECT_EQ(three[0].w, 420);
  // With no room for the largest, as many columns as give the largest tiles.
  const auto many = tellavo::tile_grid({0, 0, 1000, 600}, 12, 20);
  EXPECT_EQ(many[0].y, many[2].y);
  EXPECT_GT(many[3].y, many[2].y);
  EXPECT_EQ(many[11].y, many[9].y);
}

TEST(TextField, ComposesHangulFromImeEventsAndLeavesTheImeItsKeys) {
  TextField field;
  // As SDL sends them for 똠 then 이: the composition grows, is committed, and ends empty.
  for (const InputEvent& e : {InputEvent::text_editing("ㄸ"), InputEvent::text_editing("또"),
                              InputEvent::text_editing("똠")}) {
    field.apply(e);
  }
  EXPECT_EQ(field.shown(), "똠");
  EXPECT_TRUE(field.composing());
  // While composing, Backspace, Return and Escape belong to the IME.
  EXPECT_EQ(field.apply(InputEvent::key_down(Key::Return)), TextField::Outcome::Stay);
  EXPECT_EQ(field.apply(InputEvent::key_down(Key::Escape)), TextField::Outcome::Stay);
  field.apply(InputEvent::key_down(Key::Backspace));
  EXPECT_EQ(field.shown(), "똠");
  field.apply(InputEvent::text_input("똠"));
  field.apply(InputEvent::text_editing(""));
  field.apply(InputEvent::text_editing("이"));
  field.apply(InputEvent::text_input("이"));  // committed without an empty editing event after it
  EXPECT_EQ(field.text(), "똠이");
  EXPECT_FALSE(field.composing());
  field.apply(InputEvent::key_down(Key::Backspace));
  EXPECT_EQ(field.text(), "똠");
  field.apply(InputEvent::text_input("a\tb\x7f"));  // controls never get in
  EXPECT_EQ(field.text(), "똠ab");
  EXPECT_EQ(field.apply(InputEvent::key_down(Key::Return)), TextField::Outcome::Submit);
  EXPECT_EQ(field.apply(InputEvent::key_down(Key::Escape)), TextField::Outcome::Cancel);

  TextField full(std::string(), 3);
  full.apply(InputEvent::text_input("가나다라"));
  EXPECT_EQ(full.text(), "가나다");
  TextField pasted(std::string(), 3);
  pasted.paste("가\n나다라");
  EXPECT_EQ(pasted.text(), "가나다");
}

// A screen's fonts over a recording surface.
class Recorded {
 public:
  explicit Recorded(Size size) : fonts(size), surface_(test_support::make_surface(size.w, size.h)), canvas(surface_.get()) {
    canvas.record_into(&log);
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& c : log)
      if (c.kind == Kind::Text && !c.text.empty()) out.push_back(c.text);
    return out;
  }
  bool drew(const std::string& text) const {
    const auto all = texts();
    return std::find(all.begin(), all.end(), text) != all.end();
  }
  // The focus ring: the last outline in the accent colour.
  std::optional<Rect> ring() const {
    std::optional<Rect> found;
    for (const auto& c : log)
      if (c.kind == Kind::OutlineRounded && c.color == COLORS.ACCENT) found = c.rect;
    return found;
  }
  Fonts fonts;

 private:
  shared::SurfacePtr surface_;

 public:
  shared::Canvas canvas;
  std::vector<DrawCommand> log;
};

std::vector<shared::Player> three_players() {
  return {{"0000000000000001", "영희", "#d9480f", "2026-12-19T12:00:00"},
          {"0000000000000002", "똠", "#1971c2", "2026-12-19T12:00:00"},
          {"0000000000000003", "김철수", "#2f9e44", "2026-12-19T12:00:00"}};
}

TEST(PlayerScreen, ShowsEachPlayerAndTheGuestAndMovesTheFocusAsOnTheOptions) {
  Recorded r({1440, 900});
  const tellavo::LanguageManager texts;
  const auto tiles = tellavo::player_tiles(three_players(), texts);
  ASSERT_EQ(tiles.size(), 4u);
  EXPECT_EQ(tiles.back().name, "손님");
  PlayerScreen screen(tiles, tellavo::player_screen_layout({1440, 900}, r.fonts.lines(), 4), "0000000000000002");
  EXPECT_EQ(screen.focus(), 1);

  screen.draw(r.canvas, r.fonts.fonts(), texts);
  for (const std::string text : {"누가 하시나요?", "영희", "똠", "김철수", "손님", "M: 관리"}) EXPECT_TRUE(r.drew(text)) << text;
  ASSERT_TRUE(r.ring());
  EXPECT_TRUE(r.ring()->collidepoint(screen.layout().tiles[1].center()));
  EXPECT_FALSE(r.ring()->collidepoint(screen.layout().tiles[0].center()));
  // Each tile is outlined in its player's colour.
  const auto outlined = [&](shared::Color color) {
    return std::any_of(r.log.begin(), r.log.end(),
                       [&](const DrawCommand& c) { return c.kind == Kind::OutlineRounded && c.color == color; });
  };
  EXPECT_TRUE(outlined(tellavo::color_from_hex("#1971c2", COLORS.BLACK)));

  // A row of three and the guest centred under it: 영희 똠 김철수 / 손님.
  using Outcome = PlayerScreen::Outcome;
  EXPECT_EQ(screen.key(Key::Down).kind, Outcome::Kind::Stay);
  EXPECT_EQ(screen.focus(), 3);
  screen.key(Key::Up);
  screen.key(Key::Right);
  EXPECT_EQ(screen.focus(), 2);
  EXPECT_EQ(screen.key(Key::Return).player_id, "0000000000000003");
  screen.key(Key::Down);
  const Outcome guest = screen.key(Key::Space);
  EXPECT_EQ(guest.kind, Outcome::Kind::Choose);
  EXPECT_EQ(guest.player_id, "");
  // A press chooses the tile under it and leaves the focus where it was.
  const Outcome pressed = screen.press(screen.layout().tiles[0].center());
  EXPECT_EQ(pressed.player_id, "0000000000000001");
  EXPECT_EQ(screen.focus(), 3);
  EXPECT_EQ(screen.press({2, 2}).kind, Outcome::Kind::Stay);
  EXPECT_EQ(screen.key(Key::M).kind, Outcome::Kind::Manage);
  EXPECT_EQ(screen.key(Key::Escape).kind, Outcome::Kind::Back);
  EXPECT_EQ(screen.key(Key::I).kind, Outcome::Kind::Stay);
}

TEST(PlayerAdmin, AddsByTypedHangulRenamesAndRemovesOnlyAfterTwoConfirmations) {
  test_support::TempDir dir;
  shared::PlayerRoster roster(dir.path().string());
  Recorded r({1440, 900});
  const tellavo::LanguageManager texts;
  const fs::path documents = dir.path() / "Documents";
  PlayerAdmin admin(roster, {1440, 900}, r.fonts.lines(), documents.string());
  auto type = [&](const std::string& composed) {
    admin.input(InputEvent::text_editing(composed));
    admin.input(InputEvent::text_input(composed));
    admin.input(InputEvent::text_editing(""));
  };
  auto click = [&](Rect target) {
    InputEvent e = InputEvent::mouse_press(target.centerx(), target.centery());
    return admin.input(e);
  };

  // The list holds only "add" and "back"; Return on "add" opens the field.
  ASSERT_EQ(admin.targets().size(), 2u);
  admin.input(InputEvent::key_down(Key::Return));
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::Typing);
  admin.input(InputEvent::text_editing("ㄸ"));
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("ㄸ"));  // the jamo of the composition, drawn while it lasts
  type("똠");
  admin.input(InputEvent::key_down(Key::Space));  // a key the field leaves alone: Space arrives as text
  admin.input(InputEvent::text_input(" "));
  type("이");
  admin.input(InputEvent::key_down(Key::Return));
  ASSERT_EQ(roster.players().size(), 1u);
  EXPECT_EQ(roster.players()[0].name, "똠 이");
  EXPECT_EQ(admin.step(), PlayerAdmin::Step::Player);

  // A second player with the same name is refused, and said so.
  admin.input(InputEvent::key_down(Key::Escape));  // back to the list
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::List);
  click(admin.layout().tiles.at(1));
  type("똠 이");
  admin.input(InputEvent::key_down(Key::Return));
  EXPECT_EQ(admin.told(), "players_name_taken");
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("같은 이름이 이미 있습니다."));
  EXPECT_EQ(roster.players().size(), 1u);
  click(admin.layout().card_buttons.at(1));  // cancel
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::List);

  // Rename: the id and the records stay.
  const std::string id = roster.players()[0].id;
  const fs::path log = fs::path(roster.folder_of(id)) / "game_sessions.csv";
  fs::create_directories(log.parent_path());
  std::ofstream(log) << "row\r\n";
  click(admin.layout().tiles.at(0));
  click(admin.layout().card_buttons.at(0));
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::Typing);
  EXPECT_EQ(admin.field()->text(), "똠 이");
  for (int i = 0; i < 3; ++i) admin.input(InputEvent::key_down(Key::Backspace));
  type("영희");
  admin.input(InputEvent::key_down(Key::Return));
  EXPECT_EQ(roster.players()[0].name, "영희");
  EXPECT_EQ(roster.players()[0].id, id);
  EXPECT_TRUE(fs::exists(log));

  // Remove asks twice; the first answer and a cancel at the second keep everything.
  admin.input(InputEvent::key_down(Key::Left));
  admin.input(InputEvent::key_down(Key::Return));  // "기록 지우기"
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::Remove);
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("영희 님의 기록을 모두 지울까요?"));
  EXPECT_TRUE(r.drew(roster.folder_of(id)));  // where the files are, to copy them first
  EXPECT_EQ(admin.focus(), 2);                // on "cancel"
  // "파일 복사" copies them where the family finds them, and says where.
  click(admin.layout().card_buttons.at(1));
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::Remove);
  ASSERT_FALSE(admin.copied_to().empty());
  EXPECT_EQ(fs::path(admin.copied_to()).parent_path(), documents);
  EXPECT_TRUE(fs::exists(fs::path(admin.copied_to()) / "game_sessions.csv"));
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("기록 파일을 이곳에 복사했습니다:"));
  click(admin.layout().card_buttons.at(0));
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::RemoveForGood);
  EXPECT_TRUE(fs::exists(log));
  admin.input(InputEvent::key_down(Key::Escape));
  EXPECT_EQ(admin.step(), PlayerAdmin::Step::Player);
  EXPECT_TRUE(fs::exists(log));
  admin.input(InputEvent::key_down(Key::Right));
  admin.input(InputEvent::key_down(Key::Return));
  click(admin.layout().card_buttons.at(0));
  click(admin.layout().card_buttons.at(0));
  EXPECT_TRUE(roster.players().empty());
  EXPECT_FALSE(fs::exists(log.parent_path()));
  EXPECT_EQ(admin.step(), PlayerAdmin::Step::List);
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("영희 님의 기록을 지웠습니다."));
  EXPECT_EQ(click(admin.layout().back_button), PlayerAdmin::Outcome::Back);
}

// The centre's controls: a link pasted into the join step, trimmed, refused
// when empty, and the engine's answer told; leaving asks first.
TEST(PlayerAdmin, JoinsACentreByAPastedLinkAndLeavesItOnlyWhenAskedTwice) {
  test_support::TempDir dir;
  shared::PlayerRoster roster(dir.path().string());
  Recorded r({1440, 900});
  const tellavo::LanguageManager texts;
  const tellavo::CentreControls centre{std::nullopt, r.fonts.medium->measure("센터와 연결 끊기").w,
                                       r.fonts.large->measure("사람 관리").w};
  PlayerAdmin admin(roster, {1440, 900}, r.fonts.lines(), (dir.path() / "Documents").string(), centre);
  auto click = [&](Rect target) { return admin.input(InputEvent::mouse_press(target.centerx(), target.centery())); };
  const std::string link = "https://hub.example/join/ABCD-1234";

  // "add", the centre's button and "back"; a screen without a centre has no such button.
  ASSERT_EQ(admin.targets().size(), 3u);
  EXPECT_EQ(PlayerAdmin(roster, {1440, 900}, r.fonts.lines(), "").targets().size(), 2u);
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("센터에 연결"));
  click(admin.layout().centre_button);
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::JoinLink);

  // Nothing but spaces is refused, and said so.
  admin.paste("   ");
  EXPECT_EQ(admin.input(InputEvent::key_down(Key::Return)), PlayerAdmin::Outcome::Stay);
  EXPECT_EQ(admin.told(), "centre_link_empty");
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("연결 주소가 비어 있습니다."));

  // A paste longer than any typed text, its line end left out and its spaces trimmed.
  admin.paste(link + "#sha256=" + std::string(64, 'a') + "\r\n");
  EXPECT_EQ(click(admin.layout().card_buttons.at(0)), PlayerAdmin::Outcome::Join);
  EXPECT_EQ(admin.link_to_join(), link + "#sha256=" + std::string(64, 'a'));
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::Joining);
  // While the centre is asked, nothing the family does leaves the step.
  EXPECT_EQ(admin.input(InputEvent::key_down(Key::Escape)), PlayerAdmin::Outcome::Stay);
  EXPECT_EQ(click(admin.layout().back_button), PlayerAdmin::Outcome::Stay);
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("센터에 연결하는 중입니다."));
  EXPECT_FALSE(r.ring());  // no button to focus

  // A failed join shows its link again, with the reason, to mend or retry.
  admin.centre_answered({false, "센터에 연결할 수 없습니다. 잠시 뒤에 다시 해 주세요."}, std::nullopt);
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::JoinLink);
  EXPECT_EQ(admin.field()->text(), link + "#sha256=" + std::string(64, 'a'));
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("센터에 연결할 수 없습니다. 잠시 뒤에 다시 해 주세요."));

  // Joined: the list says so, and the button leaves now.
  EXPECT_EQ(admin.input(InputEvent::key_down(Key::Return)), PlayerAdmin::Outcome::Join);
  admin.centre_answered({true, "센터에 연결했습니다: 햇살"}, "햇살");
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::List);
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("센터에 연결했습니다: 햇살"));
  EXPECT_TRUE(r.drew("센터와 연결 끊기"));
  ASSERT_TRUE(r.ring());
  EXPECT_TRUE(r.ring()->collidepoint(admin.layout().centre_button.center()));

  // Leaving asks, with the focus on "cancel"; Escape keeps the centre.
  admin.input(InputEvent::key_down(Key::Return));
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::Leave);
  EXPECT_EQ(admin.focus(), 1);
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("센터와 연결을 끊을까요?"));
  EXPECT_TRUE(r.drew("햇살"));
  EXPECT_EQ(admin.input(InputEvent::key_down(Key::Escape)), PlayerAdmin::Outcome::Stay);
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::List);
  click(admin.layout().centre_button);
  EXPECT_EQ(click(admin.layout().card_buttons.at(0)), PlayerAdmin::Outcome::Leave);
  admin.centre_answered({true, "센터와의 연결을 끊었습니다."}, std::nullopt);
  ASSERT_EQ(admin.step(), PlayerAdmin::Step::List);
  r.log.clear();
  admin.draw(r.canvas, r.fonts.fonts(), texts);
  EXPECT_TRUE(r.drew("센터와의 연결을 끊었습니다."));
  EXPECT_TRUE(r.drew("센터에 연결"));
}

}  // namespace

namespace {

TEST(TextField, ATextLongerThanAnEventHoldsIsCutAtAWholeCharacter) {
  // 11 syllables of 3 bytes: 33 bytes, one more than an event's 31.
  const InputEvent cut = InputEvent::text_input("가나다라마바사아자차카");
  EXPECT_EQ(cut.typed(), "가나다라마바사아자차");
}

}  // namespace

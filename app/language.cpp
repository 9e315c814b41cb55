// Tellavo's texts: the title, the research-basis line, the guide text and
// the short texts the engine and renderer ask for by key. Korean only ("ko").
#include "language.hpp"

namespace tellavo {

namespace {

// Kept constexpr so that TRANSLATIONS, which repeats it, is constant-initialised.
constexpr std::string_view paper_basis_text = "언어적 작업기억 훈련 · 관련 연구를 참고했습니다";  // the dot is U+00B7

}  // namespace

// Takes its text from the same constant as the "paper_basis" entry below, so an edit to
// paper_basis_text changes both.
const std::string_view PAPER_BASIS = paper_basis_text;

// 17 lines, each ending in a line break; lines 2, 7, 13 and 14 are empty.
const std::string_view LICENSE_TEXT =
    "Tellavo 안내\n"
    "\n"
    "연구 힌트\n"
    "- 숫자를 그냥 따라 하는 것보다 거꾸로 말하는 것이 훨씬 어렵습니다.\n"
    "  머릿속에 숫자를 붙들어 둔 채 순서를 뒤집어야 하기 때문입니다.\n"
    "- 이렇게 붙들고 다루는 힘을 작업기억이라고 하며, 인지선별검사(CIST)의 주의력 영역에도 들어갑니다.\n"
    "\n"
    "조작 방법\n"
    "- 숫자가 화면에 나옵니다. 천천히 보고 외워 보세요.\n"
    "- 그 숫자를 거꾸로 뒤집으면 어떻게 되는지 아래 보기에서 골라 누르세요.\n"
    "- 예를 들어 5 - 2 - 8 이면 거꾸로는 8 - 2 - 5 입니다.\n"
    "- 단계가 오르면 숫자가 길어집니다.\n"
    "\n"
    "\n"
    "이 게임은 인지 훈련을 돕는 도구이며, 치매를 진단하거나 치료하지 않습니다.\n"
    "특정 기관의 검사나 프로그램과는 관련이 없습니다.\n"
    "자세한 참고 연구는 함께 들어 있는 RESEARCH_BASIS.md 에 적어 두었습니다.\n";

// The first table get_text searches, so a key added here hides the same key in a later table. The
// size is written out by hand: an entry added without raising it does not compile, while a size
// set too high compiles and leaves empty pairs at the end.
const std::array<std::pair<std::string_view, std::string_view>, 19> TRANSLATIONS{{
    {"press_space", "화면을 눌러 시작하세요"},
    {"controls", GAME_SUBTITLE},  // the menu shows the subtitle twice
    {"level", "단계"},
    {"question", "문항"},
    {"score", "점수"},
    {"study_hint", "연구 힌트"},
    {"paper_basis", paper_basis_text},
    {"pick_answer", "거꾸로 한 것을 골라 주세요."},
    {"study_now", "숫자를 외워 보세요."},
    {"study_continue", "다 외우셨으면 화면을 누르거나 스페이스를 누르세요."},
    {"correct", "맞았습니다."},
    {"wrong", "뒤에서부터 천천히 읽어 보세요."},
    {"complete", "단계를 마쳤습니다."},
    {"all_complete", "모든 단계를 마쳤습니다."},
    {"next_level", "화면을 누르면 다음 단계로 갑니다."},
    {"menu", "화면을 누르면 처음 화면으로 돌아갑니다."},
    {"press_i", "I: 게임 안내"},
    {"license_title", "게임 안내"},
    {"press_esc", "ESC 또는 화면 터치로 처음 화면으로 돌아갑니다."},
}};

// The summaries' lead words and the page's three dialogs. The dialogs' kickers
// are the three short English labels the page shows above their titles.
const std::array<std::pair<std::string_view, std::string_view>, 12> SUMMARY_AND_DIALOG_TEXTS{{
    {"level_score", "이번 단계 점수"},
    {"total_score", "전체 점수"},
    {"level_complete_kicker", "ROUND CLEAR"},
    {"level_complete_title", "단계를 마쳤습니다"},
    {"level_complete_body", "다음 단계 버튼이나 스페이스바로 계속 진행할 수 있습니다."},
    {"next_level_button", "다음 단계"},
    {"menu_button", "메인으로"},
    {"game_complete_kicker", "COMPLETE"},
    {"game_complete_title", "모든 단계를 마쳤습니다"},
    {"game_complete_body", "메인으로 돌아가면 다시 처음부터 시작할 수 있습니다."},
    {"guide_kicker", "GUIDE"},
    {"guide_body", "메인으로 돌아가기 버튼이나 Esc 키로 빠져나올 수 있습니다."},
}};

// Each "{}" is a place for get_text_with to fill, strictly from left to right, so rewording a text
// must keep the order in which its callers pass the values. "progress_date" takes four: month,
// day, hour and minute. The other numbers, such as 30, 10 and 4 of 5, are plain words of the text
// and do not follow a change to the code that counts.
const std::array<std::pair<std::string_view, std::string_view>, 37> PROGRESS_TEXTS{{
    {"press_p", "P: 기록 보기"},
    {"progress_title", "지난 기록"},
    {"progress_back", "돌아가기"},
    {"progress_empty", "아직 기록이 없습니다. 게임을 한 번 해 보시면 여기에 쌓입니다."},
    {"progress_start", "게임 시작하기"},
    {"progress_start_hint", "스페이스바나 버튼을 누르면 시작합니다."},
    {"progress_print", "인쇄하기"},
    {"progress_chart_label", "최근 30번의 점수와 마친 단계"},
    {"progress_levels", "마친 단계"},
    {"progress_span", "기억 폭"},
    {"progress_answer_time", "보통 답 시간"},
    {"progress_points", "{}점"},
    {"progress_levels_value", "{}단계"},
    {"progress_span_value", "{}자리"},
    {"progress_seconds", "{}초"},
    {"progress_times", "{}번"},
    {"progress_none", "없음"},
    {"progress_not_recorded", "기록 없음"},
    {"progress_date", "{}월 {}일 {}:{}"},
    {"progress_date_column", "날짜"},
    {"progress_today", "오늘"},
    {"progress_no_today", "오늘은 아직 하지 않으셨습니다."},
    {"progress_best", "최고 기록"},
    {"progress_selected", "고른 기록"},
    {"progress_errors_title", "최근 10번의 틀린 답"},
    {"progress_as_shown", "뒤집지 않음"},
    {"progress_swapped", "두 숫자 바뀜"},
    {"progress_rotated", "한 칸 밀림"},
    {"progress_errors_none", "최근 기록에는 틀린 답이 없습니다."},
    {"progress_errors_unrecorded", "틀린 답의 종류는 답마다 기록된 게임부터 보입니다."},
    {"progress_errors_as_shown", "틀린 답은 주로 숫자를 뒤집지 않고 그대로 고른 것입니다."},
    {"progress_errors_swapped", "틀린 답은 주로 두 숫자의 자리가 바뀐 것입니다."},
    {"progress_errors_rotated", "틀린 답은 주로 숫자가 한 칸씩 밀린 것입니다."},
    {"progress_errors_mixed", "틀린 답의 종류가 고르게 나뉩니다."},
    {"progress_span_note",
     "기억 폭은 한 단계 5문항 중 4문항 이상 맞힌 가장 긴 숫자 길이이며, 의학적 검사 결과가 아닙니다."},
    {"progress_table_caption", "지난 기록 표: 날짜별 점수, 마친 단계, 기억 폭, 보통 답 시간"},
    {"progress_unreadable", "기록을 읽지 못했습니다."},
}};

// What the game tells of a change to the players, on the canvas and on the page.
const std::array<std::pair<std::string_view, std::string_view>, 8> PLAYER_TEXTS{{
    {"players_name_empty", "이름을 입력해 주세요."},
    {"players_name_too_long", "이름은 20자까지 쓸 수 있습니다."},
    {"players_name_control", "쓸 수 없는 글자가 있습니다."},
    {"players_name_taken", "같은 이름이 이미 있습니다."},
    {"players_full", "더 추가할 수 없습니다. 20명까지입니다."},
    {"players_not_saved", "저장하지 못했습니다."},
    {"players_removed", "{} 님의 기록을 지웠습니다."},
    {"players_not_removed", "기록을 지우지 못했습니다."},
}};

#ifndef __EMSCRIPTEN__
namespace {
// The player screens on the canvas; the page has its own.
const std::array<std::pair<std::string_view, std::string_view>, 24> PLAYER_SCREEN_TEXTS{{
    {"players_title", "누가 하시나요?"},
    {"players_guest", "손님"},
    {"players_manage_key", "M: 관리"},
    {"players_switch", "바꾸기"},
    {"players_name", "{} 님"},
    {"players_admin_title", "사람 관리"},
    {"players_back", "돌아가기"},
    {"players_add", "새 사람 추가"},
    {"players_rename", "이름 바꾸기"},
    {"players_remove", "기록 지우기"},
    {"players_name_prompt", "이름을 입력해 주세요."},
    {"players_rename_prompt", "새 이름을 입력해 주세요."},
    {"players_save", "저장"},
    {"players_cancel", "취소"},
    {"players_remove_ask", "{} 님의 기록을 모두 지울까요?"},
    {"players_remove_files", "지우기 전에 기록 파일을 복사해 두세요. 파일이 있는 곳:"},
    {"players_copy", "파일 복사"},
    {"players_copied", "기록 파일을 이곳에 복사했습니다:"},
    {"players_not_copied", "파일을 복사하지 못했습니다."},
    {"players_remove_no_files", "남아 있는 기록 파일이 없습니다."},
    {"players_remove_again", "지운 기록은 되살릴 수 없습니다."},
    {"players_remove_again_ask", "정말 지울까요?"},
    {"players_remove_yes", "지우기"},
    {"players_remove_for_good", "영구히 지우기"},
}};

// What a computer joined to a centre says of its sending and its joining.
const std::array<std::pair<std::string_view, std::string_view>, 25> CENTRE_TEXTS{{
    {"centre_sent", "센터에 보냄: {}"},
    {"centre_today", "오늘 {}"},
    {"centre_yesterday", "어제 {}"},
    {"centre_date", "{}월 {}일 {}"},
    {"centre_waiting", "아직 보내지 못한 기록 {}개: 연결되면 보냅니다"},
    {"centre_join_again", "이 기기를 센터에 다시 연결해 주세요."},
    {"centre_record", "센터의 기록입니다."},
    {"centre_local_record", "센터에 연결되지 않아 이 기기의 기록을 보여 드립니다."},
    {"centre_joined", "센터에 연결했습니다: {}"},
    {"centre_join_refused", "연결하지 못했습니다. 새 연결 코드를 받아 주세요."},
    {"centre_certificate", "센터에 연결할 수 없습니다. 센터의 인증서를 확인해 주세요."},
    {"centre_unreachable", "센터에 연결할 수 없습니다. 잠시 뒤에 다시 해 주세요."},
    {"centre_bad_link", "연결 주소를 확인해 주세요."},
    {"centre_left", "센터와의 연결을 끊었습니다."},
    // The management screen's centre controls.
    {"centre_join", "센터에 연결"},
    {"centre_link_prompt", "센터의 연결 주소를 붙여 넣어 주세요."},
    {"centre_link_paste", "붙여 넣기: Ctrl+V"},
    {"centre_link_empty", "연결 주소가 비어 있습니다."},
    {"centre_connect", "연결"},
    {"centre_joining", "센터에 연결하는 중입니다."},
    {"centre_joined_to", "연결된 센터: {}"},
    {"centre_leave", "센터와 연결 끊기"},
    {"centre_leave_ask", "센터와 연결을 끊을까요?"},
    {"centre_leave_note", "기록은 이 기기에 그대로 남습니다."},
    {"centre_leave_yes", "연결 끊기"},
}};
}  // namespace
#endif

// Stands outside the native-only block above, so both the page and the desktop build can look this
// text up.
const std::array<std::pair<std::string_view, std::string_view>, 1> NOTICE_TEXTS{{
    {"records_wait", "기록을 저장하지 못했습니다. 저장할 수 있게 되면 다시 저장합니다."},
}};

namespace {

// Scans a table from the start and compares keys by their characters; the first match wins. N is
// deduced, so one function serves tables of every size. The result points into the table itself
// and stays valid after the call, because the tables passed in live as long as the program.
template <std::size_t N>
const std::string_view* find_text(const std::array<std::pair<std::string_view, std::string_view>, N>& table,
                                  std::string_view key) {
  // The entry must be taken by reference: with a copy, the address returned would be that of a
  // loop variable already gone.
  for (const auto& entry : table) {
    if (entry.first == key) return &entry.second;
  }
  // Null means the key is absent, which keeps it distinct from a key whose text is empty.
  return nullptr;
}

}  // namespace

// Tries the tables one after another and returns a copy the caller may change. Placeholders are
// left as they stand: "progress_points" comes back as "{}점", so a text with "{}" in it should be
// asked for through get_text_with.
std::string LanguageManager::get_text(std::string_view key) const {
  if (const std::string_view* text = find_text(TRANSLATIONS, key)) return std::string(*text);
  if (const std::string_view* text = find_text(SUMMARY_AND_DIALOG_TEXTS, key)) return std::string(*text);
  if (const std::string_view* text = find_text(PROGRESS_TEXTS, key)) return std::string(*text);
  if (const std::string_view* text = find_text(PLAYER_TEXTS, key)) return std::string(*text);
#ifndef __EMSCRIPTEN__
  // These two tables exist only in the native build. In the browser build their keys fall through
  // to the end, so "players_title" would come back as "players_title".
  if (const std::string_view* text = find_text(PLAYER_SCREEN_TEXTS, key)) return std::string(*text);
  if (const std::string_view* text = find_text(CENTRE_TEXTS, key)) return std::string(*text);
#endif
  if (const std::string_view* text = find_text(NOTICE_TEXTS, key)) return std::string(*text);
  // An unknown key is returned as its own text, so a mistyped key shows up on the screen as itself
  // instead of failing or leaving a blank.
  return std::string(key);
}

// Fills the placeholders of a text with the values in order. "progress_date" with "3", "7", "14"
// and "05" becomes "3월 7일 14:05". Values are inserted exactly as given, so padding such as the
// zero in "05" is the caller's work. With fewer values than places, the remaining "{}" stay
// visible in the result.
std::string LanguageManager::get_text_with(std::string_view key, std::initializer_list<std::string> values) const {
  std::string text = get_text(key);
  // Counts bytes, not characters. That is sound next to Hangul, since the bytes of a multi-byte
  // UTF-8 character are never equal to an ASCII brace.
  std::size_t at = 0;
  for (const std::string& value : values) {
    at = text.find("{}", at);
    // Values beyond the last placeholder are dropped. An unknown key ends here too, because its
    // text is the key itself, normally without a "{}".
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    // Moves past the inserted value, so that braces inside it are not taken for the next place: a
    // player named "{}" keeps that name. After "3" goes in at byte 0 of "progress_date", the
    // search resumes at byte 1 and finds the next place at byte 5, behind the three bytes of "월"
    // and a space.
    at += value.size();
  }
  return text;
}

}  // namespace tellavo

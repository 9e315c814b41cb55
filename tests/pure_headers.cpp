// Compiled on its own without SDL's include path: the layout, the pointer
// mapping, the content, the texts, the JSON writer, the focus moves, the
// input values, the session records, the progress summary with its view's
// layout, and the players with their screens' layout and the text field are
// plain C++ that a test or a tool can use without a window.
#include "input.hpp"
#include "json_text.hpp"
#include "keyboard_nav.hpp"
#include "language.hpp"
#include "layout.hpp"
#include "levels.hpp"
#include "player_layout.hpp"
#include "player_list.hpp"
#include "players.hpp"
#include "pointer_mapping.hpp"
#include "progress.hpp"
#include "progress_layout.hpp"
#include "session_recorder.hpp"
#include "text_field.hpp"
#include "trial_record.hpp"
#include "unicode_text.hpp"

int main() { return 0; }

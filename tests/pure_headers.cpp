// Compiled on its own without SDL's include path: the layout, the pointer
// mapping, the content, the texts, the JSON writer, the focus moves, the
// input values, the frame pacing, the platform and log folder rules, the
// record files' columns and their CSV reader, the session records, the
// progress summary with its view's layout, the page bridge's header, and the
// players with their screens' layout and the text field are plain C++ that a
// test or a tool can use without a window.
#include "centre_membership.hpp"
#include "csv.hpp"
#include "file_text.hpp"
#include "frame_pacing.hpp"
#include "input.hpp"
#include "json_text.hpp"
#include "keyboard_nav.hpp"
#include "language.hpp"
#include "layout.hpp"
#include "levels.hpp"
#include "local_time.hpp"
#include "log_folder.hpp"
#include "platform_utils.hpp"
#include "player_layout.hpp"
#include "player_list.hpp"
#include "players.hpp"
#include "pointer_mapping.hpp"
#include "progress.hpp"
#include "progress_layout.hpp"
#include "record_schema.hpp"
#include "session_recorder.hpp"
#include "session_records.hpp"
#include "text_field.hpp"
#include "trial_record.hpp"
#include "unicode_text.hpp"
#include "web_dom_overlay.hpp"

int main() { return 0; }

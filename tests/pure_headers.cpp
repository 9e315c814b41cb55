// Compiled on its own without SDL's include path: the layout, the pointer
// mapping, the content, the texts, the JSON writer, the focus moves, the
// input values, the session records and the progress summary with its view's
// layout are plain C++ that a test or a tool can use without a window.
#include "input.hpp"
#include "json_text.hpp"
#include "keyboard_nav.hpp"
#include "language.hpp"
#include "layout.hpp"
#include "levels.hpp"
#include "pointer_mapping.hpp"
#include "progress.hpp"
#include "progress_layout.hpp"
#include "session_recorder.hpp"
#include "trial_record.hpp"

int main() { return 0; }

// Compiled on its own without SDL's include path: the layout, the pointer
// mapping, the content, the texts, the JSON writer, the focus moves, the
// input values and the progress summary with its view's layout are plain C++
// that a test or a tool can use without a window.
#include "input.hpp"
#include "json_text.hpp"
#include "keyboard_nav.hpp"
#include "language.hpp"
#include "layout.hpp"
#include "levels.hpp"
#include "pointer_mapping.hpp"
#include "progress.hpp"
#include "progress_layout.hpp"

int main() { return 0; }

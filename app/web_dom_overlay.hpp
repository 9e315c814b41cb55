// The browser build's bridge to our page: the page draws the menu, the status
// bar, the toast, the dialogs and every text from a JSON state payload, and
// hands back short action words.
#pragma once

#include <string>

namespace tellavo {

class ChoiceGame;

// Turns a constructed game into its browser form; outside the browser build
// it changes nothing.
ChoiceGame& apply_web_dom_overlay(ChoiceGame& game, const std::string& bundle);

}  // namespace tellavo

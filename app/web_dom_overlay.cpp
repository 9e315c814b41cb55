// The page bridge, the state payload and the page's action words.
#include "web_dom_overlay.hpp"

#include "choice_engine.hpp"

namespace tellavo {

ChoiceGame& apply_web_dom_overlay(ChoiceGame& game, const std::string&) { return game; }

}  // namespace tellavo

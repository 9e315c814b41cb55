// Tellavo: the backward digit span game on the multiple-choice engine.
#pragma once

#include "choice_engine.hpp"

namespace tellavo {

class Game : public ChoiceGame {
 public:
  static inline const std::string CAPTION = "Tellavo";
  static inline const std::string SESSION_NAME = "selvaro_37_digit_span_backward";
  static constexpr int OPTION_COLUMNS = 2;

  explicit Game(EngineOptions options);
  static GameIdentity game_identity() { return {CAPTION, SESSION_NAME, OPTION_COLUMNS}; }
};

}  // namespace tellavo

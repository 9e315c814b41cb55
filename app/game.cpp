// Tellavo's three per-game values, and its content.
#include "game.hpp"

#include "levels.hpp"

namespace tellavo {

Game::Game(EngineOptions options)
    : ChoiceGame(game_identity(), std::make_unique<LevelManager>(), std::move(options)) {}

}  // namespace tellavo

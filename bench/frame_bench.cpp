// Frame costs at 1440 x 900: drawing one whole frame of each screen into the
// window's frame surface, with the text cache on and off, and presenting one
// frame; and the reference they are read against, one memcpy of a frame.
// Each screen is reached by playing the real engine with key presses, and the
// caches are warmed before timing. The video driver is whatever SDL_VIDEODRIVER
// says (the bench driver runs this under the dummy driver and under Xvfb).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <SDL.h>

#include "choice_engine.hpp"
#include "game.hpp"
#include "levels.hpp"

namespace tellavo {

// The one reach inside the engine: its worst-case frame pair, the study phase
// and the answer phase of one question drawn in turn, has no way back from
// the answer phase that a player could take.
struct FrameBenchAccess {
  static void flip_study_phase(ChoiceGame& game) { game._study_phase = !game._study_phase; }
};

}  // namespace tellavo

namespace {

using tellavo::GameState;
using tellavo::InputEvent;
using tellavo::Key;

enum class Screen { Menu, Study, Answer, Feedback, LevelSummary, Guide };
enum class TextCache { On, Off };

std::filesystem::path log_folder() {
  static const std::filesystem::path folder = [] {
    std::random_device seed;
    auto path = std::filesystem::temp_directory_path() / ("tellavo-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

void press(tellavo::ChoiceGame& game, Key key) {
  game.frame({InputEvent::key_down(key)});
}

void wait_out_feedback(tellavo::ChoiceGame& game) {
  if (game.state() == GameState::FEEDBACK) game.frame({}, game.feedback_frames_left());
}

void expect(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("the bench could not reach ") + what);
}

// A game standing on `screen`, as a player reaches it from the menu.
std::unique_ptr<tellavo::ChoiceGame> game_on(Screen screen) {
  auto game = std::make_unique<tellavo::ChoiceGame>(
      tellavo::Game::game_identity(), std::make_unique<tellavo::LevelManager>(tellavo::RandomEngine(7)),
      tellavo::EngineOptions{.display = tellavo::DisplayConfig::for_screen(tellavo::DEFAULT_SCREEN),
                             .web_mode = false,
                             .log_dir = log_folder().string()});
  switch (screen) {
    case Screen::Menu:
      break;
    case Screen::Guide:
      press(*game, Key::I);
      expect(game->state() == GameState::LICENSE, "the guide");
      break;
    case Screen::Study:
      press(*game, Key::Space);
      expect(game->phase() == tellavo::QuestionPhase::Study, "the study phase");
      break;
    case Screen::Answer:
      press(*game, Key::Space);
      press(*game, Key::Space);
      expect(game->in_answer_phase(), "the answer phase");
      break;
    case Screen::Feedback:
      press(*game, Key::Space);
      press(*game, Key::Space);
      press(*game, Key::Return);
      expect(game->state() == GameState::FEEDBACK && game->feedback_frames_left() > 0, "the feedback");
      break;
    case Screen::LevelSummary:
      press(*game, Key::Space);
      for (int question = 0; question < tellavo::TRIALS_PER_LEVEL; ++question) {
        press(*game, Key::Space);
        press(*game, Key::Return);
        wait_out_feedback(*game);
      }
      expect(game->state() == GameState::LEVEL_COMPLETE, "the level summary");
      break;
  }
  return game;
}

void set_text_cache(tellavo::ChoiceGame& game, TextCache cache) {
  const std::size_t capacity = cache == TextCache::On ? shared::Font::DEFAULT_CACHE_CAPACITY : 0;
  tellavo::UIRenderer& ui = game.renderer();
  for (shared::Font* font : {ui.font_large.get(), ui.font_medium.get(), ui.font_small.get()}) {
    font->set_cache_capacity(capacity);
  }
}

std::size_t text_renders(const tellavo::ChoiceGame& game) {
  const tellavo::UIRenderer& ui = game.renderer();
  return ui.font_large->render_count() + ui.font_medium->render_count() + ui.font_small->render_count();
}

// One game per screen and cache setting, made once: Google Benchmark calls a
// case several times while it settles the iteration count and per repetition.
std::map<std::pair<Screen, TextCache>, std::unique_ptr<tellavo::ChoiceGame>> prepared_games;

tellavo::ChoiceGame& prepared_game(Screen screen, TextCache cache) {
  auto& slot = prepared_games[{screen, cache}];
  if (!slot) {
    slot = game_on(screen);
    set_text_cache(*slot, cache);
    for (int i = 0; i < 3; ++i) slot->draw_frame();  // warms the text cache and the surface's pages
  }
  return *slot;
}

void draw_frame(benchmark::State& state, Screen screen, TextCache cache) {
  tellavo::ChoiceGame& game = prepared_game(screen, cache);
  const std::size_t renders_before = text_renders(game);
  for (auto _ : state) {
    game.draw_frame();
    benchmark::ClobberMemory();
  }
  state.counters["text_renders_per_frame"] = benchmark::Counter(
      static_cast<double>(text_renders(game) - renders_before) / static_cast<double>(state.iterations()));
}

// The worst case for what the canvas remembers between frames: every frame
// differs from the one before, the question's study phase and answer phase
// in turn, so half the screen changes each time.
void draw_changing_frames(benchmark::State& state) {
  tellavo::ChoiceGame& game = prepared_game(Screen::Study, TextCache::On);
  for (auto _ : state) {
    tellavo::FrameBenchAccess::flip_study_phase(game);
    game.draw_frame();
    benchmark::ClobberMemory();
  }
  if (game.phase() != tellavo::QuestionPhase::Study) tellavo::FrameBenchAccess::flip_study_phase(game);
}

void label_with_renderer(benchmark::State& state, tellavo::ChoiceGame& game) {
  SDL_RendererInfo info{};
  SDL_Renderer* renderer = SDL_GetRenderer(game.window().sdl_window());
  if (renderer == nullptr) {
    state.SetLabel("window surface");
  } else if (SDL_GetRendererInfo(renderer, &info) == 0) {
    state.SetLabel(info.name);
  }
}

// Every timed present shows a frame that differs from the one before: the
// focus ring moves between the first two options, drawn outside the timing.
void present_changed_frame(benchmark::State& state) {
  tellavo::ChoiceGame& game = prepared_game(Screen::Answer, TextCache::On);
  for (auto _ : state) {
    state.PauseTiming();
    game.move_focus(game.focus_index() == 0 ? shared::ArrowKey::Right : shared::ArrowKey::Left);
    game.draw_frame();
    state.ResumeTiming();
    game.present();
  }
  if (game.focus_index() != 0) game.move_focus(shared::ArrowKey::Left);
  label_with_renderer(state, game);
}

// The most a present sends in play: the study phase and the answer phase in
// turn, so that most rows differ from the frame before.
void present_alternating_frames(benchmark::State& state) {
  tellavo::ChoiceGame& game = prepared_game(Screen::Study, TextCache::On);
  for (auto _ : state) {
    state.PauseTiming();
    tellavo::FrameBenchAccess::flip_study_phase(game);
    game.draw_frame();
    state.ResumeTiming();
    game.present();
  }
  if (game.phase() != tellavo::QuestionPhase::Study) tellavo::FrameBenchAccess::flip_study_phase(game);
  label_with_renderer(state, game);
}

// A still screen: the same frame drawn again and presented again.
void present_unchanged_frame(benchmark::State& state) {
  tellavo::ChoiceGame& game = prepared_game(Screen::Answer, TextCache::On);
  game.draw_frame();
  game.present();
  for (auto _ : state) {
    state.PauseTiming();
    game.draw_frame();
    state.ResumeTiming();
    game.present();
  }
  label_with_renderer(state, game);
}

// The machine's own limit for moving a frame: one memcpy of a whole frame at
// the configured size, between two buffers already paged in. The frame and
// present figures are read against it.
void reference_memcpy_frame(benchmark::State& state) {
  const auto size = tellavo::DisplayConfig::for_screen(tellavo::DEFAULT_SCREEN);
  const std::size_t bytes = static_cast<std::size_t>(size.SCREEN_WIDTH) * static_cast<std::size_t>(size.SCREEN_HEIGHT) * 4;
  std::vector<unsigned char> from(bytes, 1);
  std::vector<unsigned char> to(bytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    std::swap(from, to);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

#define TELLAVO_DRAW_BENCH(name, screen)                                                          \
  BENCHMARK_CAPTURE(draw_frame, name/cache_on, screen, TextCache::On)->Unit(benchmark::kMillisecond);   \
  BENCHMARK_CAPTURE(draw_frame, name/cache_off, screen, TextCache::Off)->Unit(benchmark::kMillisecond)

TELLAVO_DRAW_BENCH(menu, Screen::Menu);
TELLAVO_DRAW_BENCH(study, Screen::Study);
TELLAVO_DRAW_BENCH(answer, Screen::Answer);
TELLAVO_DRAW_BENCH(feedback, Screen::Feedback);
TELLAVO_DRAW_BENCH(level_summary, Screen::LevelSummary);
TELLAVO_DRAW_BENCH(guide, Screen::Guide);
BENCHMARK(draw_changing_frames)->Unit(benchmark::kMillisecond);
BENCHMARK(reference_memcpy_frame)->Unit(benchmark::kMillisecond);
// A fixed count: the untimed draws between presents would otherwise make
// Google Benchmark run the quick ones for minutes to gather its minimum time.
BENCHMARK(present_changed_frame)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(present_unchanged_frame)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(present_alternating_frames)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  prepared_games.clear();
  std::error_code ignored;
  std::filesystem::remove_all(log_folder(), ignored);
  return 0;
}

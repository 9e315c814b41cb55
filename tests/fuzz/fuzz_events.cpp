// The event fuzzer: random real input against the engine, invariants checked
// after every step. Prints its figures; exits 1 on the first broken invariant.
//   tellavo_fuzz [--seed N] [--events N] [--log-dir DIR] [--shared-log yes]
#include <SDL.h>
#include <SDL_ttf.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "play_harness.hpp"

// Reads the settings from the command line, starts SDL and its font library, and hands one whole
// run to fuzz::play, which fills the totals and returns a description of what broke, or an empty
// string. That string decides the last line printed and the exit code; a failed SDL start also
// exits with 1.
int main(int argc, char** argv) {
  fuzz::Settings settings;
  // Options are read in pairs: an unknown name is skipped with its value, and a last name without
  // a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seed") == 0) settings.seed = std::stoull(argv[i + 1]);
    else if (std::strcmp(argv[i], "--events") == 0) settings.events = std::stoull(argv[i + 1]);
    else if (std::strcmp(argv[i], "--log-dir") == 0) settings.log_dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--shared-log") == 0) settings.shared_log = std::strcmp(argv[i + 1], "yes") == 0;
  }
  if (settings.log_dir.empty()) {
    settings.log_dir = (std::filesystem::temp_directory_path() / ("tellavo-fuzz-" + std::to_string(settings.seed))).string();
    // The harness counts rows from zero, so rows left by an earlier run with this seed would break
    // its log check. A folder given with --log-dir is not emptied.
    std::filesystem::remove_all(settings.log_dir);
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0 || TTF_Init() != 0) {
    std::fprintf(stderr, "fuzz: SDL could not start: %s\n", SDL_GetError());
    return 1;
  }
  fuzz::Totals totals;
  const auto started = std::chrono::steady_clock::now();
  const std::string broken = fuzz::play(settings, totals);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("fuzz: seed %llu, %llu events, %llu frames, %llu games started, %llu sessions ended, "
              "%llu game objects, %llu payloads, %.1f s\n",
              static_cast<unsigned long long>(settings.seed), static_cast<unsigned long long>(totals.events),
              static_cast<unsigned long long>(totals.frames), static_cast<unsigned long long>(totals.games_started),
              static_cast<unsigned long long>(totals.sessions_ended), static_cast<unsigned long long>(totals.instances),
              static_cast<unsigned long long>(totals.payloads), seconds);
  // Flushed before the libraries shut down, so the figures are out even if that step crashes.
  std::fflush(stdout);
  TTF_Quit();
  SDL_Quit();
  if (!broken.empty()) {
    std::printf("fuzz: BROKEN after %llu events: %s\n0 passed, 1 failed\n", static_cast<unsigned long long>(totals.events),
                broken.c_str());
    return 1;
  }
  std::printf("1 passed, 0 failed\n");
  return 0;
}

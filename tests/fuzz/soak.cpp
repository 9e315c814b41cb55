// The soak run: unpaced random play for a number of frames, with resident
// memory sampled all along. Exits 1 when its highest after warm-up (or at the
// end) is more than the allowance above its highest during warm-up.
//   tellavo_soak [--frames N] [--seed N] [--allow-kb N] [--warm-up N]
#include <SDL.h>
#include <SDL_ttf.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "play_harness.hpp"

namespace {

long resident_kb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

int main(int argc, char** argv) {
  // A block the size of a frame's pixels is mapped on its own and unmapped
  // when freed. glibc otherwise raises that threshold to the largest block
  // freed so far, so that after the page's first change of shape the frames
  // (5 to 7 MB) come from the heap, whose top is given back only once twice
  // that lies free: resident memory then wanders by some 10 MB with no byte
  // more in use, and hides a leak of that size. (LeakSanitizer's allocator
  // maps such blocks on its own already, and ignores the call.)
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::uint64_t frames = 216000;
  std::uint64_t warm_up_frames = 0;  // a tenth of the run unless given
  long allow_kb = 1024;
  fuzz::Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::stoull(argv[i + 1]);
    else if (std::strcmp(argv[i], "--seed") == 0) settings.seed = std::stoull(argv[i + 1]);
    else if (std::strcmp(argv[i], "--allow-kb") == 0) allow_kb = std::stol(argv[i + 1]);
    else if (std::strcmp(argv[i], "--warm-up") == 0) warm_up_frames = std::stoull(argv[i + 1]);
  }
  settings.frames = frames;
  settings.check_every_step = false;
  settings.allow_quit = false;
  settings.log_dir = (std::filesystem::temp_directory_path() / ("tellavo-soak-" + std::to_string(getpid()))).string();
  std::filesystem::remove_all(settings.log_dir);  // a run that died may have left one under a reused id
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0 || TTF_Init() != 0) {
    std::fprintf(stderr, "soak: SDL could not start: %s\n", SDL_GetError());
    return 1;
  }
  // Warm-up: every screen drawn in every shape the page asks for, the text
  // caches full, the allocator settled. The baseline is the highest the
  // warm-up reached, not one moment of it: a portrait frame's pixels take
  // megabytes more than a landscape one's, so one sample says more about the
  // shape on show than about what the run keeps.
  const std::uint64_t warm_up = warm_up_frames ? warm_up_frames : std::max<std::uint64_t>(frames / 10, 1000);
  long peak_warm_up = 0, peak_after = 0;
  settings.sample_every = 100;
  settings.sample = [&](std::uint64_t frame) {
    long& peak = frame <= warm_up ? peak_warm_up : peak_after;
    peak = std::max(peak, resident_kb());
  };
  fuzz::Totals totals;
  const auto started = std::chrono::steady_clock::now();
  const std::string broken = fuzz::play(settings, totals);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const long at_end = resident_kb();
  std::fflush(stdout);
  TTF_Quit();
  SDL_Quit();
  std::filesystem::remove_all(settings.log_dir);
  const long growth = std::max(peak_after, at_end) - peak_warm_up;
  std::printf("soak: %llu frames, %llu events, %llu games started, RSS at most %ld kB in warm-up, %ld kB after, "
              "%ld kB at the end, growth %ld kB (allowed %ld), %.1f s\n",
              static_cast<unsigned long long>(totals.frames), static_cast<unsigned long long>(totals.events),
              static_cast<unsigned long long>(totals.games_started), peak_warm_up, peak_after, at_end, growth, allow_kb,
              seconds);
  if (!broken.empty()) {
    std::printf("soak: BROKEN: %s\n0 passed, 1 failed\n", broken.c_str());
    return 1;
  }
  if (growth > allow_kb) {
    std::printf("soak: resident memory grew\n0 passed, 1 failed\n");
    return 1;
  }
  std::printf("1 passed, 0 failed\n");
  return 0;
}

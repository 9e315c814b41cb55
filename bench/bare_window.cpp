// The least an SDL program can do in a window the size of the game's: the
// reference the start-up and CPU figures are measured against. It opens the
// window the way the game does (the software renderer, no OpenGL behind the
// window's surface), presents a cleared frame 60 times a second until it is
// told to quit, and prints the game's trace line for its first one.
//   bare_window [--size WxH]
#include <chrono>
#include <cstdio>
#include <cstring>

#include <SDL.h>

namespace {

struct Options {
  int width = 1440;
  int height = 900;
};

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--size") == 0) std::sscanf(argv[i + 1], "%dx%d", &options.width, &options.height);
  }
  return options;
}

bool quit_asked() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) return true;
  }
  return false;
}

// The same metronome as the game's frame clock, so the paced loop costs what
// a loop paced like the game's costs.
void wait_for_next_frame(std::uint64_t& deadline) {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t frame = frequency / 60;
  const std::uint64_t now = SDL_GetPerformanceCounter();
  if (deadline == 0 || now > deadline + frame) deadline = now;
  deadline += frame;
  if (now < deadline) SDL_Delay(static_cast<Uint32>(((deadline - now) * 1000 + frequency - 1) / frequency));
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                                        options.height, 0);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (renderer == nullptr) {
    std::fprintf(stderr, "bare_window: %s\n", SDL_GetError());
    return 1;
  }
  std::uint64_t deadline = 0;
  for (long frame = 0; !quit_asked(); ++frame) {
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    if (frame == 0) {
      const auto since_boot = std::chrono::steady_clock::now().time_since_epoch();
      std::fprintf(stderr, "tellavo-trace: first frame presented monotonic_ns %lld\n",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_boot).count()));
    }
    wait_for_next_frame(deadline);
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

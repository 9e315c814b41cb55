// Opening the window, presenting frames and pacing the loop.
#include "window.hpp"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <SDL.h>

namespace tellavo {

namespace {

constexpr Uint32 NEEDED_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER;

[[noreturn]] void fail(const std::string& what) {
  throw StartupError(what + ": " + SDL_GetError());
}

void start_needed_subsystems() {
  if (SDL_WasInit(NEEDED_SUBSYSTEMS) == NEEDED_SUBSYSTEMS) return;
  if (SDL_InitSubSystem(NEEDED_SUBSYSTEMS) != 0) fail("SDL could not start its video");
}

void refuse_invisible_window() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (is_invisible_driver_fallback(driver, std::getenv("SDL_VIDEODRIVER"))) {
    throw StartupError(
        "no display found (SDL fell back to its \"" + std::string(driver) +
        "\" driver); run the game on a desktop, or under a virtual display such as xvfb-run make run");
  }
}

}  // namespace

bool is_invisible_driver_fallback(const char* driver, const char* requested) {
  if (driver == nullptr) return false;
  const bool invisible = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  const bool asked_for = requested != nullptr && SDL_strcasecmp(requested, driver) == 0;
  return invisible && !asked_for;
}

GameWindow::GameWindow(const std::string& caption, shared::Size logical_size, bool resizable) {
  start_needed_subsystems();
  refuse_invisible_window();
  const Uint32 flags = resizable ? SDL_WINDOW_RESIZABLE : 0;
  window_.reset(SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_size.w,
                                 logical_size.h, flags));
  if (!window_) fail("the game window could not open");
  SDL_SetWindowTitle(window_.get(), caption.c_str());
#ifdef __EMSCRIPTEN__
  screen_ = SDL_GetWindowSurface(window_.get());
  if (screen_ == nullptr) fail("the canvas has no drawing surface");
#else
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // The frame is drawn in software and shown only when it changed, so the
  // software renderer is enough. It keeps OpenGL out of the process too: with
  // Mesa's llvmpipe (no GPU, or under Xvfb) that costs some 60 MB and 100 ms
  // of start-up. The framebuffer hint stops SDL from opening OpenGL anyway to
  // put the window's surface on screen. SDL_RENDER_DRIVER still overrides both.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
  if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED));
  if (!renderer_) fail("the game window has no renderer");
  make_logical_surface(logical_size);
  SDL_AddEventWatch(&GameWindow::watch_window_events, this);
#endif
}

void GameWindow::make_logical_surface(shared::Size logical_size) {
#ifdef __EMSCRIPTEN__
  (void)logical_size;
#else
  if (SDL_RenderSetLogicalSize(renderer_.get(), logical_size.w, logical_size.h) != 0) fail("the window cannot scale");
  texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                   logical_size.w, logical_size.h));
  if (!texture_) fail("the window has no frame texture");
  logical_.reset(SDL_CreateRGBSurfaceWithFormat(0, logical_size.w, logical_size.h, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!logical_) fail("the frame surface could not be made");
  screen_ = logical_.get();
#endif
}

shared::Canvas GameWindow::resize_logical(shared::Size logical_size) {
#ifdef __EMSCRIPTEN__
  // The canvas takes the new size at once; the window surface that follows it is a new one.
  SDL_SetWindowSize(window_.get(), logical_size.w, logical_size.h);
  screen_ = SDL_GetWindowSurface(window_.get());
  if (screen_ == nullptr) fail("the canvas has no drawing surface");
#else
  make_logical_surface(logical_size);
  shown_digest_.reset();
#endif
  canvas_opened_ = true;
  return shared::Canvas(screen_);
}

GameWindow::~GameWindow() {
#ifndef __EMSCRIPTEN__
  SDL_DelEventWatch(&GameWindow::watch_window_events, this);
#endif
}

shared::Canvas GameWindow::open_canvas() {
  if (canvas_opened_) throw std::logic_error("the game window already has its canvas");
  canvas_opened_ = true;
  return shared::Canvas(screen_);
}

// Runs inside SDL_PollEvent, so a repaint is noted before the frame is drawn.
int SDLCALL GameWindow::watch_window_events(void* self, SDL_Event* event) {
  auto* window = static_cast<GameWindow*>(self);
  if (event->type == SDL_RENDER_TARGETS_RESET || event->type == SDL_RENDER_DEVICE_RESET) {
    window->needs_repaint_ = true;
  } else if (event->type == SDL_WINDOWEVENT && event->window.windowID == SDL_GetWindowID(window->window_.get())) {
    switch (event->window.event) {
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_RESTORED:
        window->needs_repaint_ = true;
        break;
      default:
        break;
    }
  }
  return 0;
}

void GameWindow::present(shared::Color letterbox, std::uint64_t frame_digest) {
#ifdef __EMSCRIPTEN__
  (void)letterbox;
  (void)frame_digest;
  SDL_UpdateWindowSurface(window_.get());
#else
  // A still screen costs no upload and no scaling: the window keeps what it shows.
  if (shown_digest_ == frame_digest && shown_letterbox_ == letterbox && !needs_repaint_) return;
  shown_digest_ = frame_digest;
  shown_letterbox_ = letterbox;
  needs_repaint_ = false;
  SDL_UpdateTexture(texture_.get(), nullptr, logical_->pixels, logical_->pitch);
  SDL_SetRenderDrawColor(renderer_.get(), static_cast<Uint8>(letterbox.r), static_cast<Uint8>(letterbox.g),
                         static_cast<Uint8>(letterbox.b), 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer_.get());
#endif
}

void FrameClock::tick(int fps) {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t frame = frequency / static_cast<std::uint64_t>(fps);
  std::uint64_t now = SDL_GetPerformanceCounter();
  if (next_deadline_ == 0 || now > next_deadline_ + frame) next_deadline_ = now;  // first frame, or far behind
  next_deadline_ += frame;
  // Sleeping (rather than spinning) keeps an idle game cheap; the deadlines
  // accumulate, so rounding a wait up never makes the loop drift.
  if (now < next_deadline_) {
    const std::uint64_t wait_ms = ((next_deadline_ - now) * 1000 + frequency - 1) / frequency;
    SDL_Delay(static_cast<Uint32>(wait_ms));
  }
}

}  // namespace tellavo

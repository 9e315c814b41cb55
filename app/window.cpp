// Opening the window, presenting frames and pacing the loop.
#include "window.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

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

GameWindow::GameWindow(const std::string& caption, shared::Size logical_size, bool resizable)
    : logical_size_(logical_size) {
  start_needed_subsystems();
  refuse_invisible_window();
  const Uint32 flags = resizable ? SDL_WINDOW_RESIZABLE : 0;
  window_.reset(SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_size.w,
                                 logical_size.h, flags));
  if (!window_) fail("the game window could not open");
  SDL_SetWindowTitle(window_.get(), caption.c_str());
#ifdef __EMSCRIPTEN__
  SDL_Surface* screen = SDL_GetWindowSurface(window_.get());
  if (screen == nullptr) fail("the canvas has no drawing surface");
  canvas_ = std::make_unique<shared::Canvas>(screen);
  path_ = Path::Direct;
#else
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // The frame is drawn in software and shown only where it changed, so the
  // window's own surface is enough, and the software renderer when the frame
  // must be scaled. That keeps OpenGL out of the process: with Mesa's
  // llvmpipe (no GPU, or under Xvfb) it costs some 60 MB and 100 ms of
  // start-up. The framebuffer hint stops SDL from opening OpenGL anyway to put
  // the window's surface on screen. A renderer asked for by SDL_RENDER_DRIVER
  // is always used, at every size.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const char* asked = std::getenv("SDL_RENDER_DRIVER");
  renderer_chosen_by_user_ = asked != nullptr && *asked != '\0';
  take_path(path_for_window());
  SDL_AddEventWatch(&GameWindow::watch_window_events, this);
#endif
}

GameWindow::~GameWindow() {
#ifndef __EMSCRIPTEN__
  SDL_DelEventWatch(&GameWindow::watch_window_events, this);
#endif
}

// Runs inside SDL_PollEvent, so a repaint is noted before the frame is drawn.
int SDLCALL GameWindow::watch_window_events(void* self, SDL_Event* event) {
  auto* window = static_cast<GameWindow*>(self);
  if (event->type == SDL_RENDER_TARGETS_RESET || event->type == SDL_RENDER_DEVICE_RESET) {
    window->needs_repaint_ = true;
  } else if (event->type == SDL_WINDOWEVENT && event->window.windowID == SDL_GetWindowID(window->window_.get())) {
    switch (event->window.event) {
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // SDL replaces the window's surface on its next request: the one
        // drawn on stays valid until then, and is asked for anew.
        window->surface_replaced_ = true;
        window->needs_repaint_ = true;
        break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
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

GameWindow::Path GameWindow::path_for_window() const {
  if (renderer_chosen_by_user_ || !direct_possible_) return Path::Scaled;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_.get(), &w, &h);
  return w == logical_size_.w && h == logical_size_.h ? Path::Direct : Path::Scaled;
}

namespace {

// The frame is drawn straight into the window's surface only where that shows
// exactly the pixels the scaled path shows at this size: 8-bit channels in 4
// bytes (what the renderer's copy of an opaque frame leaves there), and no
// scaling between the window's size and its pixels.
bool shows_frames_as_drawn(const SDL_Surface* surface, shared::Size logical_size) {
  const SDL_PixelFormat* f = surface->format;
  return surface->w == logical_size.w && surface->h == logical_size.h && f->BytesPerPixel == 4 && f->Rloss == 0 &&
         f->Gloss == 0 && f->Bloss == 0;
}

}  // namespace

void GameWindow::take_path(Path path) {
  SDL_Surface* target = nullptr;
  if (path == Path::Direct) {
    // No renderer while the canvas draws on the window's surface: the
    // software renderer asks for that surface whenever it works, and the
    // request frees the one the canvas would go on drawing on.
    texture_.reset();
    renderer_.reset();
    logical_.reset();
    target = SDL_GetWindowSurface(window_.get());
    if (target == nullptr || !shows_frames_as_drawn(target, logical_size_)) {
      direct_possible_ = false;
      path = Path::Scaled;
    }
  }
  if (path == Path::Scaled) {
    if (!renderer_) {
      renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
      if (!renderer_) renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_ACCELERATED));
      if (!renderer_) fail("the game window has no renderer");
      if (SDL_RenderSetLogicalSize(renderer_.get(), logical_size_.w, logical_size_.h) != 0) fail("the window cannot scale");
    }
    if (!texture_) {
      texture_.reset(SDL_CreateTexture(renderer_.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       logical_size_.w, logical_size_.h));
      if (!texture_) fail("the window has no frame texture");
    }
    if (!logical_) {
      logical_.reset(
          SDL_CreateRGBSurfaceWithFormat(0, logical_size_.w, logical_size_.h, 32, SDL_PIXELFORMAT_ARGB8888));
      if (!logical_) fail("the frame surface could not be made");
    }
    target = logical_.get();
  }
  path_ = path;
  surface_replaced_ = false;
  if (canvas_) {
    canvas_->retarget(target);
  } else {
    canvas_ = std::make_unique<shared::Canvas>(target);
  }
  shown_digest_.reset();
  shown_bands_.clear();
  needs_repaint_ = true;
}

void GameWindow::resize_logical(shared::Size logical_size) {
  logical_size_ = logical_size;
#ifdef __EMSCRIPTEN__
  // The canvas element takes the new size at once; the window surface that follows it is a new one.
  SDL_SetWindowSize(window_.get(), logical_size.w, logical_size.h);
  SDL_Surface* screen = SDL_GetWindowSurface(window_.get());
  if (screen == nullptr) fail("the canvas has no drawing surface");
  canvas_->retarget(screen);
#else
  // The scaled path's frame and texture were made for the old size.
  texture_.reset();
  logical_.reset();
  if (renderer_ && SDL_RenderSetLogicalSize(renderer_.get(), logical_size.w, logical_size.h) != 0) {
    fail("the window cannot scale");
  }
  take_path(path_for_window());
#endif
}

void GameWindow::present(shared::Color letterbox) {
#ifdef __EMSCRIPTEN__
  (void)letterbox;
  SDL_UpdateWindowSurface(window_.get());
#else
  const Path wanted = path_for_window();
  if (wanted != path_ || (path_ == Path::Direct && surface_replaced_)) {
    // This frame lies on pixels the window no longer shows; the next one is
    // drawn whole where it now must be.
    take_path(wanted);
    return;
  }
  if (path_ == Path::Direct) {
    present_direct();
  } else {
    present_scaled(letterbox);
  }
#endif
}

// Only the bands whose digests changed go to the screen, in runs of rows.
void GameWindow::present_direct() {
  const std::uint64_t digest = canvas_->frame_digest();
  if (shown_digest_ == digest && !needs_repaint_) return;
  const std::vector<std::uint64_t>& bands = canvas_->band_digests();
  const bool whole = needs_repaint_ || shown_bands_.size() != bands.size();
  changed_rows_.clear();
  for (std::size_t band = 0; band < bands.size(); ++band) {
    if (!whole && bands[band] == shown_bands_[band]) continue;
    const int y = static_cast<int>(band) * shared::Canvas::BAND_ROWS;
    const int h = std::min(shared::Canvas::BAND_ROWS, logical_size_.h - y);
    if (!changed_rows_.empty() && changed_rows_.back().y + changed_rows_.back().h == y) {
      changed_rows_.back().h += h;
    } else {
      changed_rows_.push_back(SDL_Rect{0, y, logical_size_.w, h});
    }
  }
  shown_digest_ = digest;
  shown_bands_ = bands;
  needs_repaint_ = false;
  if (changed_rows_.empty()) return;
  if (SDL_UpdateWindowSurfaceRects(window_.get(), changed_rows_.data(), static_cast<int>(changed_rows_.size())) != 0) {
    surface_replaced_ = true;  // the surface went away under us: take it anew, and show the next frame whole
  }
}

void GameWindow::present_scaled(shared::Color letterbox) {
  // A still screen costs no upload and no scaling: the window keeps what it shows.
  const std::uint64_t digest = canvas_->frame_digest();
  if (shown_digest_ == digest && shown_letterbox_ == letterbox && !needs_repaint_) return;
  shown_digest_ = digest;
  shown_letterbox_ = letterbox;
  needs_repaint_ = false;
  SDL_UpdateTexture(texture_.get(), nullptr, logical_->pixels, logical_->pitch);
  SDL_SetRenderDrawColor(renderer_.get(), static_cast<Uint8>(letterbox.r), static_cast<Uint8>(letterbox.g),
                         static_cast<Uint8>(letterbox.b), 255);
  SDL_RenderClear(renderer_.get());
  SDL_RenderCopy(renderer_.get(), texture_.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer_.get());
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

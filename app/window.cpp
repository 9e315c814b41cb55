// Opening the window, presenting frames and pacing the loop.
#include "window.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <SDL.h>

#include "constants.hpp"
#include "platform_utils.hpp"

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
    : _logical_size(logical_size) {
  start_needed_subsystems();
  refuse_invisible_window();
  const Uint32 flags = resizable ? SDL_WINDOW_RESIZABLE : 0;
  _window.reset(SDL_CreateWindow(caption.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_size.w,
                                 logical_size.h, flags));
  if (!_window) fail("the game window could not open");
  SDL_SetWindowTitle(_window.get(), caption.c_str());
#ifdef __EMSCRIPTEN__
  SDL_Surface* screen = SDL_GetWindowSurface(_window.get());
  if (screen == nullptr) fail("the canvas has no drawing surface");
  _canvas = std::make_unique<shared::Canvas>(screen);
  _path = Path::Direct;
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
  _renderer_chosen_by_user = asked != nullptr && *asked != '\0';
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
    window->_needs_repaint = true;
  } else if (event->type == SDL_WINDOWEVENT && event->window.windowID == SDL_GetWindowID(window->_window.get())) {
    switch (event->window.event) {
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        // SDL replaces the window's surface on its next request: the one
        // drawn on stays valid until then, and is asked for anew.
        window->_surface_replaced = true;
        window->_needs_repaint = true;
        break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_MAXIMIZED:
      case SDL_WINDOWEVENT_RESTORED:
        window->_needs_repaint = true;
        break;
      default:
        break;
    }
  }
  return 0;
}

GameWindow::Path GameWindow::path_for_window() const {
  if (_renderer_chosen_by_user || !_direct_possible) return Path::Scaled;
  int w = 0, h = 0;
  SDL_GetWindowSize(_window.get(), &w, &h);
  return w == _logical_size.w && h == _logical_size.h ? Path::Direct : Path::Scaled;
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
    _texture.reset();
    _renderer.reset();
    _logical.reset();
    target = SDL_GetWindowSurface(_window.get());
    if (target == nullptr || !shows_frames_as_drawn(target, _logical_size)) {
      _direct_possible = false;
      path = Path::Scaled;
    }
  }
  if (path == Path::Scaled) {
    if (!_renderer) {
      _renderer.reset(SDL_CreateRenderer(_window.get(), -1, SDL_RENDERER_SOFTWARE));
      if (!_renderer) _renderer.reset(SDL_CreateRenderer(_window.get(), -1, SDL_RENDERER_ACCELERATED));
      if (!_renderer) fail("the game window has no renderer");
      if (SDL_RenderSetLogicalSize(_renderer.get(), _logical_size.w, _logical_size.h) != 0) fail("the window cannot scale");
    }
    if (!_texture) {
      _texture.reset(SDL_CreateTexture(_renderer.get(), SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                       _logical_size.w, _logical_size.h));
      if (!_texture) fail("the window has no frame texture");
    }
    if (!_logical) {
      _logical.reset(
          SDL_CreateRGBSurfaceWithFormat(0, _logical_size.w, _logical_size.h, 32, SDL_PIXELFORMAT_ARGB8888));
      if (!_logical) fail("the frame surface could not be made");
    }
    target = _logical.get();
  }
  _path = path;
  _surface_replaced = false;
  if (_canvas) {
    _canvas->retarget(target);
  } else {
    _canvas = std::make_unique<shared::Canvas>(target);
  }
  _shown_digest.reset();
  _shown_bands.clear();
  _needs_repaint = true;
}

void GameWindow::resize_logical(shared::Size logical_size) {
  _logical_size = logical_size;
#ifdef __EMSCRIPTEN__
  // The canvas element takes the new size at once; the window surface that follows it is a new one.
  SDL_SetWindowSize(_window.get(), logical_size.w, logical_size.h);
  SDL_Surface* screen = SDL_GetWindowSurface(_window.get());
  if (screen == nullptr) fail("the canvas has no drawing surface");
  _canvas->retarget(screen);
  _shown_digest.reset();  // a resized canvas element starts blank
#else
  // The scaled path's frame and texture were made for the old size.
  _texture.reset();
  _logical.reset();
  if (_renderer && SDL_RenderSetLogicalSize(_renderer.get(), logical_size.w, logical_size.h) != 0) {
    fail("the window cannot scale");
  }
  take_path(path_for_window());
#endif
}

void GameWindow::present(shared::Color letterbox) {
#ifdef __EMSCRIPTEN__
  (void)letterbox;
  // The canvas element keeps what it shows, and every upload copies the
  // whole surface through script: a still screen is not sent again.
  const std::uint64_t digest = _canvas->frame_digest();
  if (_shown_digest == digest) return;
  _shown_digest = digest;
  SDL_UpdateWindowSurface(_window.get());
#else
  const Path wanted = path_for_window();
  if (wanted != _path || (_path == Path::Direct && _surface_replaced)) {
    // This frame lies on pixels the window no longer shows; the next one is
    // drawn whole where it now must be.
    take_path(wanted);
    return;
  }
  if (_path == Path::Direct) {
    present_direct();
  } else {
    present_scaled(letterbox);
  }
#endif
}

// Only the bands whose digests changed go to the screen, in runs of rows.
void GameWindow::present_direct() {
  const std::uint64_t digest = _canvas->frame_digest();
  if (_shown_digest == digest && !_needs_repaint) return;
  const std::vector<std::uint64_t>& bands = _canvas->band_digests();
  const bool whole = _needs_repaint || _shown_bands.size() != bands.size();
  _changed_rows.clear();
  for (std::size_t band = 0; band < bands.size(); ++band) {
    if (!whole && bands[band] == _shown_bands[band]) continue;
    const int y = static_cast<int>(band) * shared::Canvas::BAND_ROWS;
    const int h = std::min(shared::Canvas::BAND_ROWS, _logical_size.h - y);
    if (!_changed_rows.empty() && _changed_rows.back().y + _changed_rows.back().h == y) {
      _changed_rows.back().h += h;
    } else {
      _changed_rows.push_back(SDL_Rect{0, y, _logical_size.w, h});
    }
  }
  _shown_digest = digest;
  _shown_bands = bands;
  _needs_repaint = false;
  if (_changed_rows.empty()) return;
  if (SDL_UpdateWindowSurfaceRects(_window.get(), _changed_rows.data(), static_cast<int>(_changed_rows.size())) != 0) {
    _surface_replaced = true;  // the surface went away under us: take it anew, and show the next frame whole
  }
}

void GameWindow::present_scaled(shared::Color letterbox) {
  // A still screen costs no upload and no scaling: the window keeps what it shows.
  const std::uint64_t digest = _canvas->frame_digest();
  if (_shown_digest == digest && _shown_letterbox == letterbox && !_needs_repaint) return;
  _shown_digest = digest;
  _shown_letterbox = letterbox;
  _needs_repaint = false;
  SDL_UpdateTexture(_texture.get(), nullptr, _logical->pixels, _logical->pitch);
  SDL_SetRenderDrawColor(_renderer.get(), static_cast<Uint8>(letterbox.r), static_cast<Uint8>(letterbox.g),
                         static_cast<Uint8>(letterbox.b), 255);
  SDL_RenderClear(_renderer.get());
  SDL_RenderCopy(_renderer.get(), _texture.get(), nullptr, nullptr);
  SDL_RenderPresent(_renderer.get());
}

void FrameClock::tick(int fps) {
  const std::uint64_t frequency = SDL_GetPerformanceFrequency();
  const std::uint64_t frame = frequency / static_cast<std::uint64_t>(fps);
  std::uint64_t now = SDL_GetPerformanceCounter();
  if (_next_deadline == 0 || now > _next_deadline + frame) _next_deadline = now;  // first frame, or far behind
  _next_deadline += frame;
  // Sleeping (rather than spinning) keeps an idle game cheap; the deadlines
  // accumulate, so rounding a wait up never makes the loop drift.
  if (now < _next_deadline) {
    const std::uint64_t wait_ms = ((_next_deadline - now) * 1000 + frequency - 1) / frequency;
    SDL_Delay(static_cast<Uint32>(wait_ms));
  }
}

std::string clipboard_text() {
  char* text = SDL_GetClipboardText();  // "" rather than nullptr on most failures
  if (text == nullptr) return {};
  std::string copied(text);
  SDL_free(text);
  return copied;
}

namespace {

std::optional<shared::Size> probe_desktop_size() {
  // Only video is needed to read the desktop; audio may be missing entirely.
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::nullopt;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return std::nullopt;
  return shared::Size{mode.w, mode.h};
}

}  // namespace

shared::Size get_optimal_screen_size() {
  if (IS_WEB_PLATFORM) return DEFAULT_SCREEN;
  return screen_size_for_desktop(probe_desktop_size());
}

}  // namespace tellavo

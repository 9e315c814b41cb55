// The game's window and frame clock: the only place that presents pixels.
// Natively the logical screen is a surface uploaded to a streaming texture and
// scaled to fit the (resizable) window, letterboxed; in the browser the
// canvas's own window surface is drawn on directly.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "canvas.hpp"
#include "geometry.hpp"
#include "sdl_handles.hpp"
#include "startup_error.hpp"

namespace tellavo {

class GameWindow {
 public:
  // Starts SDL's video, events and timer (never audio, which may be absent),
  // and opens the window. Throws StartupError.
  GameWindow(const std::string& caption, shared::Size logical_size, bool resizable);
  ~GameWindow();
  GameWindow(const GameWindow&) = delete;
  GameWindow& operator=(const GameWindow&) = delete;

  // The canvas that draws the frames this window shows, on pixels the window
  // keeps to itself. One per window: a second canvas on the same pixels would
  // break the first one's memory of them.
  shared::Canvas open_canvas();
  // A new logical size, and the canvas that draws on its pixels in place of
  // the one opened before, which is no longer valid. The browser's canvas
  // takes the size; natively the window keeps its own size and shows the new
  // surface scaled into it. Throws StartupError.
  shared::Canvas resize_logical(shared::Size logical_size);
  SDL_Window* sdl_window() const { return window_.get(); }
  // Shows the logical surface, scaled to the window's current size.
  // `frame_digest` identifies the frame's pixels (Canvas::frame_digest): a
  // frame the window already shows is not uploaded and shown again, unless
  // the window was exposed, resized or lost its renderer's contents since.
  void present(shared::Color letterbox, std::uint64_t frame_digest);

 private:
  static int SDLCALL watch_window_events(void* self, SDL_Event* event);
  void make_logical_surface(shared::Size logical_size);

  shared::WindowPtr window_;
  shared::RendererPtr renderer_;
  shared::TexturePtr texture_;
  shared::SurfacePtr logical_;
  SDL_Surface* screen_ = nullptr;  // logical_ natively, the window surface in the browser
  std::optional<std::uint64_t> shown_digest_;
  shared::Color shown_letterbox_;
  bool needs_repaint_ = false;
  bool canvas_opened_ = false;
};

// Paces the loop like a metronome: tick() waits out the rest of the frame.
class FrameClock {
 public:
  void tick(int fps);

 private:
  std::uint64_t next_deadline_ = 0;
};

// The video driver SDL chose when the user did not ask for one by
// SDL_VIDEODRIVER: an "offscreen" or "dummy" choice means no display.
bool is_invisible_driver_fallback(const char* driver, const char* requested);

}  // namespace tellavo

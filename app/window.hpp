// The game's window and frame clock: the only place that presents pixels.
// Natively, while the window is at the size the game lays out for, the frame
// is drawn straight into the window's own surface and only the bands of rows
// that changed are shown; at any other size it is drawn into a logical
// surface, uploaded to a streaming texture and scaled to fit, letterboxed. In
// the browser the canvas's own window surface is drawn on directly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

  // The one canvas that draws this window's frames, on pixels the window
  // keeps to itself. It stays the same object for the window's life; what it
  // draws on changes with the window's size (see present()).
  shared::Canvas& canvas() { return *_canvas; }
  // A new logical size: the canvas draws on pixels of that size from now on.
  // The browser's canvas takes the size; natively the window keeps its own
  // and shows the frames scaled into it. Throws StartupError.
  void resize_logical(shared::Size logical_size);
  SDL_Window* sdl_window() const { return _window.get(); }
  // Shows the frame the canvas holds, scaled to the window's current size. A
  // frame the window already shows (the canvas's digests say so) is not shown
  // again, unless the window was exposed, resized or lost its renderer's
  // contents since. When the window's size has changed so that the frame must
  // be drawn elsewhere, the canvas moves there and this frame is skipped: the
  // next one, drawn whole on the new pixels, is shown. Throws StartupError
  // when the window can't scale frames at all (no renderer can be made).
  void present(shared::Color letterbox);

 private:
  // Where the frames are drawn: straight into the window's surface, or into
  // the logical surface that the renderer scales.
  enum class Path { Direct, Scaled };

  static int SDLCALL watch_window_events(void* self, SDL_Event* event);
  Path path_for_window() const;
  void take_path(Path path);
  void present_direct();
  void present_scaled(shared::Color letterbox);

  shared::Size _logical_size;
  bool _renderer_chosen_by_user = false;  // SDL_RENDER_DRIVER: always the renderer's path
  shared::WindowPtr _window;
  shared::RendererPtr _renderer;  // made when the scaled path is first taken
  shared::TexturePtr _texture;    // on the scaled path only
  shared::SurfacePtr _logical;    // on the scaled path only
  std::unique_ptr<shared::Canvas> _canvas;
  Path _path = Path::Scaled;
  std::optional<std::uint64_t> _shown_digest;
  std::vector<std::uint64_t> _shown_bands;  // the canvas's band digests of the frame on show
  shared::Color _shown_letterbox;
  bool _needs_repaint = false;
  bool _surface_replaced = false;  // the window's size changed: its surface is asked for anew
  bool _direct_possible = true;    // false once the window's surface showed it can't be drawn on
  std::vector<SDL_Rect> _changed_rows;  // reused by present_direct()
};

// Paces the loop like a metronome: tick() waits out the rest of the frame.
class FrameClock {
 public:
  void tick(int fps);

 private:
  std::uint64_t _next_deadline = 0;
};

// The video driver SDL chose when the user did not ask for one by
// SDL_VIDEODRIVER: an "offscreen" or "dummy" choice means no display.
bool is_invisible_driver_fallback(const char* driver, const char* requested);

// The text on SDL's clipboard, as UTF-8; empty when it holds none.
std::string clipboard_text();

// The window size for this desktop (screen_size_for_desktop), asking SDL for
// the desktop size and starting its video subsystem if needed; the default
// screen in the browser build, or when the display can't be read.
shared::Size get_optimal_screen_size();

}  // namespace tellavo

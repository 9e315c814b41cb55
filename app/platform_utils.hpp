// Everything that depends on the operating system or on how the program was
// packaged: naming the platform, the process environment, resource paths,
// loading the Korean UI font, and mapping pointer presses onto the screen.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font.hpp"
#include "geometry.hpp"

namespace tellavo {

// "linux", "win32", "darwin", "emscripten", ... fixed at build time.
std::string_view platform_identifier();
inline constexpr bool IS_WEB_PLATFORM =
#ifdef __EMSCRIPTEN__
    true;
#else
    false;
#endif

std::string get_platform();  // "Windows", "macOS", "Linux" or the identifier
bool is_windows();
bool is_macos();
bool is_linux();

// Run before SDL opens its window.
void setup_media_environment();

// The Windows build is a desktop program, with no console of its own. Started
// from a console, it writes its output (--version, the banner, errors) there,
// in UTF-8. Output that already goes somewhere stays there. Does nothing on
// other platforms.
void attach_console_output();

// Every path below is UTF-8, on Windows too (see shared/utf8_path.hpp).

// The folder holding the executable.
std::string program_dir();

// Where the data of a program in `program_dir` lies: the first of the
// program's own folder (a build folder, the unpacked Windows zip) and
// ../share/tellavo (installed the Unix way) that holds assets/; the program's
// own folder when neither does.
std::string resource_dir_for(const std::string& program_dir);

// The directory holding assets/: resource_dir_for(program_dir()) natively,
// the root of the preloaded file system in the browser.
std::string resource_base_dir();
// Whether that is the program's own folder.
bool resources_beside_program();

#ifdef _WIN32
// The user's local application data folder (the known folder, else
// %LOCALAPPDATA%); "" when neither answers.
std::string windows_local_app_data();
#endif

std::string join_path(std::string_view a, std::string_view b);
std::string get_resource_path(std::string_view relative_path);

extern const std::string FONT_RELATIVE_PATH;         // assets/fonts/malgun.ttf
extern const std::string DEFAULT_FONT_RELATIVE_PATH;  // the program's own subset face

std::optional<std::string> get_font_path();
std::optional<std::string> get_font_path_in(const std::string& base_dir);
std::string get_font_name();

// Installed font file of the family (compared lower case without spaces), with its face index.
struct InstalledFont {
  std::string file;
  int index = 0;
};
std::optional<InstalledFont> find_installed_font(std::string_view family);

// Windows has no fontconfig: a family is found by its file in a font folder
// (the system's, then the user's own). Knows the families the game asks for.
std::optional<InstalledFont> find_font_file_in(const std::vector<std::string>& folders, std::string_view family);

// Which link of the chain a font came from; tests read it.
enum class FontSource { Candidate, Installed, Default };
struct LoadedFont {
  std::unique_ptr<shared::Font> font;
  FontSource source = FontSource::Default;
  std::string file;
};
// The whole chain below `base_dir`, looking for the installed `family`.
LoadedFont load_ui_font_in(const std::string& base_dir, std::string_view family, int size);
// Always yields a font: candidate file, then the installed family, then the default face.
std::unique_ptr<shared::Font> load_ui_font(int size);

// --- Pointer mapping ---

// The page's record of where its canvas lies; any field may be missing.
struct CanvasMetrics {
  std::optional<double> left, top, width, height;
  std::optional<double> clientX, clientY;
  std::optional<double> viewportWidth, viewportHeight;
};

// A press: a mouse press carries a pixel position, a finger fractions of the window.
struct PointerEvent {
  std::optional<shared::Point> pixel;
  std::optional<double> finger_x, finger_y;
};

double _clamp(double value, double minimum, double maximum);

std::optional<shared::Point> map_client_to_screen(const std::optional<CanvasMetrics>& metrics,
                                                  shared::Size screen, double client_x, double client_y);

// Reads the metrics record afresh and maps through it.
std::optional<shared::Point> _map_web_client_to_screen(shared::Size screen, double client_x, double client_y);

// The whole rule, with the metrics record given; `web` selects the browser steps.
std::optional<shared::Point> touch_pos_with_metrics(const PointerEvent& event, shared::Size screen, bool web,
                                                    const std::optional<CanvasMetrics>& metrics);

// The record from its eight fields in the order above, NaN meaning missing
// (the form in which the browser build reads them from the page).
CanvasMetrics metrics_from_fields(const std::array<double, 8>& fields);

// Browser build: the page's __mirelCanvasMetrics, read afresh; absent natively.
std::optional<CanvasMetrics> _get_web_canvas_metrics();

std::optional<shared::Point> get_touch_pos(const PointerEvent& event, shared::Size screen);

}  // namespace tellavo

// Everything that depends on the operating system or on how the program was
// packaged: naming the platform, the process environment, resource paths
// and loading the Korean UI font.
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
// Throws StartupError, naming SDL_ttf's reason, when SDL_ttf won't start or
// not even the built-in face opens.
LoadedFont load_ui_font_in(const std::string& base_dir, std::string_view family, int size);
// Candidate file, then the installed family, then the default face; throws as above.
std::unique_ptr<shared::Font> load_ui_font(int size);

}  // namespace tellavo

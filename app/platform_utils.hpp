// Everything that depends on the operating system or on how the program was
// packaged: naming the platform, the process environment and resource
// paths. Plain C++: the font chain that SDL_ttf serves is in ui_font.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A regular file (not a folder) at the UTF-8 `path`.
bool file_exists(const std::string& path);

#ifdef _WIN32
// The system's font folder; "" when Windows doesn't answer.
std::string windows_fonts_folder();
// The user's Documents folder (the known folder, which may have moved, else
// %USERPROFILE%\Documents); "" when neither answers.
std::string windows_documents_folder();
#endif

}  // namespace tellavo

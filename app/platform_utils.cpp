// Platform naming, the process environment and resource paths.
#include "platform_utils.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#elif defined(__APPLE__)
#include <cstdint>
#include <mach-o/dyld.h>
#endif

#include "utf8_path.hpp"

namespace tellavo {

namespace {

// Answers what the rest of the program asks about its system: which platform it runs on, where its
// own file and its assets lie, and where the user's folders are. Paths cross every function here
// as UTF-8 strings and become filesystem paths only for the work itself. The resource functions
// build on one another: the executable's path gives the program folder, that gives the folder with
// assets/, and that gives each resource's path. Program and resource folders are worked out once
// and then kept for the life of the process.
bool has_prefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

using shared::path_from_utf8;
using shared::utf8_of;

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool folder_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path_from_utf8(path), ignored);
}

#ifdef _WIN32
// Gives "" when the call fails. The buffer is released on both paths, and CoTaskMemFree accepts
// null.
std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR wide = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide))) path = utf8_of(std::filesystem::path(wide));
  CoTaskMemFree(wide);
  return path;
}

// An unset variable gives "", so callers can't tell it from an empty one.
std::string wide_environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? utf8_of(std::filesystem::path(value)) : std::string();
}
#endif

// The running program's own file; empty when the system won't say.
std::filesystem::path executable_path() {
#if defined(_WIN32)
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A path that fits returns its length without the terminator. One that doesn't returns the
    // buffer's full size, so the loop doubles it, from 260 to 520 and on, and asks again.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::filesystem::path(path.substr(0, length));
    path.resize(path.size() * 2);  // cut short: a longer path than MAX_PATH
  }
#elif defined(__EMSCRIPTEN__)
  return "/";
#elif defined(__APPLE__)
  std::uint32_t size = 0;
  // With no buffer this call only reports the size needed, terminator included.
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) return {};
  // Going through c_str() drops the terminator and any padding after it.
  return std::filesystem::path(path.c_str());
#else
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
#endif
}

}  // namespace

std::string_view platform_identifier() {
#if defined(__EMSCRIPTEN__)
  return "emscripten";
#elif defined(_WIN32)
  return "win32";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return "unknown";
#endif
}

std::string get_platform() {
  const std::string_view id = platform_identifier();
  // Only a test at the start will do here: "darwin" also contains "win".
  if (has_prefix(id, "win")) return "Windows";
  if (has_prefix(id, "darwin")) return "macOS";
  if (has_prefix(id, "linux")) return "Linux";
  return std::string(id);
}

bool is_windows() { return has_prefix(platform_identifier(), "win"); }
bool is_macos() { return has_prefix(platform_identifier(), "darwin"); }
bool is_linux() { return has_prefix(platform_identifier(), "linux"); }

void setup_media_environment() {
#ifdef _WIN32
  // Without this Windows scales the window up and blurs the large type.
  SetProcessDPIAware();
#else
  // Only a variable that is absent altogether is set; an empty one is the user's choice.
  if (is_linux() && !IS_WEB_PLATFORM && std::getenv("SDL_AUDIODRIVER") == nullptr) {
    // SDL reads this when its audio starts, so it has to be set earlier.
    setenv("SDL_AUDIODRIVER", "pulseaudio", 0);
  }
#endif
}

void attach_console_output() {
#ifdef _WIN32
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  // Attaching fails when the parent has no console, and the streams are then left as they are.
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  SetConsoleOutputCP(CP_UTF8);
#endif
}

std::string program_dir() {
  // Made absolute on the first call and kept, so a later change of working directory doesn't move
  // it, even where "." stands in for an unknown executable path.
  static const std::string dir = [] {
    std::error_code ignored;
    std::filesystem::path folder = executable_path().parent_path();
    if (folder.empty()) folder = ".";
    return utf8_of(std::filesystem::absolute(folder, ignored).lexically_normal());
  }();
  return dir;
}

// For a program in /usr/bin the second candidate is /usr/bin/../share/tellavo, folded to
// /usr/share/tellavo without asking the disk.
std::string resource_dir_for(const std::string& program_dir) {
  if (folder_exists(join_path(program_dir, "assets"))) return program_dir;
  const std::string installed =
      utf8_of((path_from_utf8(program_dir) / ".." / "share" / "tellavo").lexically_normal());
  if (folder_exists(join_path(installed, "assets"))) return installed;
  return program_dir;
}

std::string resource_base_dir() {
  if (IS_WEB_PLATFORM) return "/";
  static const std::string base = resource_dir_for(program_dir());
  return base;
}

// Comparing strings is enough, because resource_dir_for() hands its argument back unchanged when
// it picks the program's folder.
bool resources_beside_program() { return !IS_WEB_PLATFORM && resource_base_dir() == program_dir(); }

#ifdef _WIN32
std::string windows_local_app_data() {
  std::string path = known_folder(FOLDERID_LocalAppData);
  if (path.empty()) path = wide_environment(L"LOCALAPPDATA");
  return path;
}
#endif

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path_from_utf8(path), ignored);
}

#ifdef _WIN32
std::string windows_fonts_folder() { return known_folder(FOLDERID_Fonts); }

std::string windows_documents_folder() {
  std::string path = known_folder(FOLDERID_Documents);
  if (path.empty()) {
    const std::string profile = wide_environment(L"USERPROFILE");
    if (!profile.empty()) path = join_path(profile, "Documents");
  }
  return path;
}
#endif

// An absolute `b` replaces `a` altogether, so `b` should be relative.
std::string join_path(std::string_view a, std::string_view b) {
  return utf8_of(path_from_utf8(a) / path_from_utf8(b));
}

std::string get_resource_path(std::string_view relative_path) { return join_path(resource_base_dir(), relative_path); }

}  // namespace tellavo

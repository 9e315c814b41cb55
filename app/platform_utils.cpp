// Platform naming, the process environment, resource paths and the font chain.
#include "platform_utils.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include <SDL.h>
#include <SDL_ttf.h>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#elif !defined(__EMSCRIPTEN__)
#include <fontconfig/fontconfig.h>
#endif

#include "default_font_data.hpp"
#include "startup_error.hpp"
#include "utf8_path.hpp"

namespace tellavo {

namespace {

bool has_prefix(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string squeeze_family(std::string_view family) {
  std::string out;
  for (char c : family) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

using shared::path_from_utf8;
using shared::utf8_of;

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_regular_file(path_from_utf8(path), ignored);
}

bool folder_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path_from_utf8(path), ignored);
}

#ifdef _WIN32
std::string known_folder(REFKNOWNFOLDERID id) {
  PWSTR wide = nullptr;
  std::string path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &wide))) path = utf8_of(std::filesystem::path(wide));
  CoTaskMemFree(wide);
  return path;
}

std::string wide_environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value != nullptr ? utf8_of(std::filesystem::path(value)) : std::string();
}
#endif

std::unique_ptr<shared::Font> open_font(const std::string& file, int index, int size) {
  shared::TtfFontPtr face(TTF_OpenFontIndex(file.c_str(), size, index));
  if (!face) return nullptr;
  return std::make_unique<shared::Font>(std::move(face));
}

// The copy of the default face built into the program: the last link of the
// chain, so that even a damaged or deleted assets folder still gives a font.
std::unique_ptr<shared::Font> open_builtin_font(int size) {
  SDL_RWops* bytes = SDL_RWFromConstMem(DEFAULT_FONT_DATA, static_cast<int>(DEFAULT_FONT_SIZE));
  shared::TtfFontPtr face(TTF_OpenFontRW(bytes, 1, size));
  if (!face) return nullptr;
  return std::make_unique<shared::Font>(std::move(face));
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
    setenv("SDL_AUDIODRIVER", "pulseaudio", 0);
  }
#endif
}

void attach_console_output() {
#ifdef _WIN32
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if ((out == nullptr || out == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
  }
  SetConsoleOutputCP(CP_UTF8);
#endif
}

std::string program_dir() {
  static const std::string dir = [] {
    // SDL hands the folder over in UTF-8 on every platform.
    char* path = SDL_GetBasePath();
    std::string found = path ? path : "./";
    SDL_free(path);
    std::error_code ignored;
    return utf8_of(std::filesystem::absolute(path_from_utf8(found), ignored).lexically_normal());
  }();
  return dir;
}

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

bool resources_beside_program() { return !IS_WEB_PLATFORM && resource_base_dir() == program_dir(); }

#ifdef _WIN32
std::string windows_local_app_data() {
  std::string path = known_folder(FOLDERID_LocalAppData);
  if (path.empty()) path = wide_environment(L"LOCALAPPDATA");
  return path;
}
#endif

std::string join_path(std::string_view a, std::string_view b) {
  return utf8_of(path_from_utf8(a) / path_from_utf8(b));
}

std::string get_resource_path(std::string_view relative_path) { return join_path(resource_base_dir(), relative_path); }

const std::string FONT_RELATIVE_PATH = join_path(join_path("assets", "fonts"), "malgun.ttf");
const std::string DEFAULT_FONT_RELATIVE_PATH = join_path(join_path("assets", "fonts"),
#ifdef __EMSCRIPTEN__
                                                         "NotoSansCJKkr-Text-Regular.otf"
#else
                                                         "NotoSansCJKkr-Subset-Regular.otf"
#endif
);

std::optional<std::string> get_font_path_in(const std::string& base_dir) {
  for (const std::string& candidate : {FONT_RELATIVE_PATH, std::string("malgun.ttf"), std::string("NotoSansKR-VF.ttf")}) {
    const std::string path = join_path(base_dir, candidate);
    if (file_exists(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> get_font_path() { return get_font_path_in(resource_base_dir()); }

std::string get_font_name() {
  if (is_windows()) return "malgungothic";
  if (is_macos()) return "applegothic";
  return "notosanscjkkr";
}

std::optional<InstalledFont> find_font_file_in(const std::vector<std::string>& folders, std::string_view family) {
  // Malgun Gothic ships as one TrueType file; its bold face is another file.
  static constexpr std::pair<std::string_view, std::string_view> files[] = {{"malgungothic", "malgun.ttf"}};
  const std::string wanted = squeeze_family(family);
  for (const auto& [name, file] : files) {
    if (name != wanted) continue;
    for (const std::string& folder : folders) {
      if (folder.empty()) continue;
      const std::string path = join_path(folder, file);
      if (file_exists(path)) return InstalledFont{path, 0};
    }
  }
  return std::nullopt;
}

std::optional<InstalledFont> find_installed_font(std::string_view family) {
#if defined(__EMSCRIPTEN__)
  (void)family;
  return std::nullopt;
#elif defined(_WIN32)
  const std::string local = windows_local_app_data();
  return find_font_file_in({known_folder(FOLDERID_Fonts),
                            local.empty() ? "" : join_path(local, "Microsoft\\Windows\\Fonts")},
                           family);
#else
  const std::string wanted = squeeze_family(family);
  if (!FcInit()) return std::nullopt;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::optional<InstalledFont> best;
  int best_distance = 0;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    bool family_matches = false;
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      if (squeeze_family(reinterpret_cast<const char*>(name)) == wanted) family_matches = true;
    }
    FcChar8* file = nullptr;
    if (!family_matches || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    // The upright regular face of the family, whichever order fontconfig lists them in.
    const int distance = std::abs(weight - FC_WEIGHT_REGULAR) + (slant == FC_SLANT_ROMAN ? 0 : 1000);
    const InstalledFont candidate{reinterpret_cast<const char*>(file), index};
    if (!best || distance < best_distance ||
        (distance == best_distance && std::tie(candidate.file, candidate.index) < std::tie(best->file, best->index))) {
      best = candidate;
      best_distance = distance;
    }
  }
  if (fonts != nullptr) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return best;
#endif
}

LoadedFont load_ui_font_in(const std::string& base_dir, std::string_view family, int size) {
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    throw StartupError(std::string("SDL_ttf could not start: ") + TTF_GetError());
  }
  // A candidate that exists but won't open falls straight to the installed
  // family: the later candidates are not tried.
  if (auto path = get_font_path_in(base_dir)) {
    if (auto font = open_font(*path, 0, size)) return {std::move(font), FontSource::Candidate, *path};
  }
  if (auto installed = find_installed_font(family)) {
    if (auto font = open_font(installed->file, installed->index, size)) {
      return {std::move(font), FontSource::Installed, installed->file};
    }
  }
  const std::string default_file = join_path(base_dir, DEFAULT_FONT_RELATIVE_PATH);
  if (auto font = open_font(default_file, 0, size)) return {std::move(font), FontSource::Default, default_file};
  if (auto font = open_builtin_font(size)) return {std::move(font), FontSource::Default, "(built in)"};
  throw StartupError("no font could be opened at size " + std::to_string(size) + ", not even the built-in face: " +
                     TTF_GetError());
}

std::unique_ptr<shared::Font> load_ui_font(int size) {
  return load_ui_font_in(resource_base_dir(), get_font_name(), size).font;
}

}  // namespace tellavo

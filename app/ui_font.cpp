// The font chain, from the candidate files to the face built into the program.
#include "ui_font.hpp"

#include <cctype>
#include <cstdlib>
#include <tuple>

#include <SDL.h>
#include <SDL_ttf.h>

#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
#include <fontconfig/fontconfig.h>
#endif

#include "default_font_data.hpp"
#include "platform_utils.hpp"
#include "startup_error.hpp"

namespace tellavo {

namespace {

// Brings names to one form for comparing: "Malgun Gothic" becomes "malgungothic". The casts are
// needed because the <cctype> functions must not be given a negative char.
std::string squeeze_family(std::string_view family) {
  std::string out;
  for (char c : family) {
    if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// Gives null when the file doesn't open, which lets the chain go on to its next link. SDL_ttf
// takes the size before the index, the other way round from here.
std::unique_ptr<shared::Font> open_font(const std::string& file, int index, int size) {
  shared::TtfFontPtr face(TTF_OpenFontIndex(file.c_str(), size, index));
  if (!face) return nullptr;
  return std::make_unique<shared::Font>(std::move(face));
}

// The copy of the default face built into the program: the last link of the
// chain, so that even a damaged or deleted assets folder still gives a font.
std::unique_ptr<shared::Font> open_builtin_font(int size) {
  // The stream reads the built-in bytes in place, so they must last as long as the font does.
  SDL_RWops* bytes = SDL_RWFromConstMem(DEFAULT_FONT_DATA, static_cast<int>(DEFAULT_FONT_SIZE));
  // The 1 hands the stream to SDL_ttf, which closes it, also when opening fails; closing it here
  // as well would free it twice.
  shared::TtfFontPtr face(TTF_OpenFontRW(bytes, 1, size));
  if (!face) return nullptr;
  return std::make_unique<shared::Font>(std::move(face));
}

}  // namespace

const std::string FONT_RELATIVE_PATH = join_path(join_path("assets", "fonts"), "malgun.ttf");
const std::string DEFAULT_FONT_RELATIVE_PATH = join_path(join_path("assets", "fonts"),
#ifdef __EMSCRIPTEN__
                                                         "NotoSansCJKkr-Text-Regular.otf"
#else
                                                         "NotoSansCJKkr-Subset-Regular.otf"
#endif
);

std::optional<std::string> get_font_path_in(const std::string& base_dir) {
  // The first file that exists wins, in this order. Whether it opens as a font is found out only
  // in load_ui_font_in.
  for (const std::string& candidate : {FONT_RELATIVE_PATH, std::string("malgun.ttf"), std::string("NotoSansKR-VF.ttf")}) {
    const std::string path = join_path(base_dir, candidate);
    if (file_exists(path)) return path;
  }
  return std::nullopt;
}

std::optional<std::string> get_font_path() { return get_font_path_in(resource_base_dir()); }

// The names are already in squeeze_family's form, though the searches squeeze them again. A name
// added for Windows also needs its file in find_font_file_in's table.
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
      // An empty entry stands for a folder that isn't known, as when there is no local application
      // data; it is passed over, not joined with the file name.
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
  return find_font_file_in({windows_fonts_folder(),
                            local.empty() ? "" : join_path(local, "Microsoft\\Windows\\Fonts")},
                           family);
#else
  const std::string wanted = squeeze_family(family);
  // A fontconfig that won't start counts as "not installed", so the chain goes on to the default
  // face.
  if (!FcInit()) return std::nullopt;
  // An empty pattern matches every font; the families are compared below, in squeezed form, which
  // fontconfig isn't asked to do.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::optional<InstalledFont> best;
  int best_distance = 0;
  for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
    FcPattern* font = fonts->fonts[i];
    bool family_matches = false;
    FcChar8* name = nullptr;
    // A font can carry several family names, often one per language, so each is compared until the
    // list ends.
    for (int n = 0; FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      if (squeeze_family(reinterpret_cast<const char*>(name)) == wanted) family_matches = true;
    }
    FcChar8* file = nullptr;
    if (!family_matches || FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
    // These values stand when the font doesn't state the property.
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(font, FC_SLANT, 0, &slant);
    // The upright regular face of the family, whichever order fontconfig lists them in.
    const int distance = std::abs(weight - FC_WEIGHT_REGULAR) + (slant == FC_SLANT_ROMAN ? 0 : 1000);
    // The path is copied into a string here, because `file` points into the font set destroyed
    // below.
    const InstalledFont candidate{reinterpret_cast<const char*>(file), index};
    // The smallest distance wins. An upright bold is 200 - 80 = 120 away and an italic regular
    // 1000, so slant outweighs weight. Equal distances go by file and then index, which makes the
    // choice the same on every run.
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
  // Started by the first load only; later loads find it running and don't raise SDL_ttf's count of
  // starts.
  if (TTF_WasInit() == 0 && TTF_Init() != 0) {
    throw StartupError(std::string("SDL_ttf could not start: ") + TTF_GetError());
  }
  // A candidate that exists but won't open falls straight to the installed
  // family: the later candidates are not tried.
  if (auto path = get_font_path_in(base_dir)) {
    if (auto font = open_font(*path, 0, size)) return {std::move(font), FontSource::Candidate, *path};
  }
  if (auto installed = find_installed_font(family)) {
    // An installed file that won't open isn't an error: the default face comes next.
    if (auto font = open_font(installed->file, installed->index, size)) {
      return {std::move(font), FontSource::Installed, installed->file};
    }
  }
  const std::string default_file = join_path(base_dir, DEFAULT_FONT_RELATIVE_PATH);
  if (auto font = open_font(default_file, 0, size)) return {std::move(font), FontSource::Default, default_file};
  // Reported as Default like the file before it; only the "(built in)" in place of a path tells
  // the two apart.
  if (auto font = open_builtin_font(size)) return {std::move(font), FontSource::Default, "(built in)"};
  throw StartupError("no font could be opened at size " + std::to_string(size) + ", not even the built-in face: " +
                     TTF_GetError());
}

// Drops the source and path that load_ui_font_in reports and hands the font to the caller, who
// owns it. Each call opens a new one.
std::unique_ptr<shared::Font> load_ui_font(int size) {
  return load_ui_font_in(resource_base_dir(), get_font_name(), size).font;
}

}  // namespace tellavo

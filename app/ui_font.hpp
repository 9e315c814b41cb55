// The Korean UI font chain: a candidate file below the resource folder, the
// installed family, the program's own face, and last the copy built into the
// program. The SDL_ttf side of the platform services.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "font.hpp"

namespace tellavo {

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

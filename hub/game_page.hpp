// The game's own page (the browser build's folder), served by the hub at its
// root, so that a tablet's game belongs to the hub's address and may send there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace tellavo::hub {

// What a request for `path` under `root` is answered with.
struct GameFile {
  enum class Kind { File, Redirect, Missing } kind = Kind::Missing;
  std::filesystem::path body;    // the file to send: the compressed copy when one is chosen
  std::string content_type;      // of the file asked for, not of its compressed copy
  std::string coding;            // "br", "gzip" or "" for the file as it is
  bool has_variants = false;     // a compressed copy exists: the answer varies by Accept-Encoding
  std::string cache_control;
  std::string location;          // for Redirect
};

// Only regular files inside `root` are found: no listings, and nothing that
// "..", a hidden name or a symbolic link would reach outside it.
GameFile find_game_file(const std::filesystem::path& root, std::string_view path, std::string_view accept_encoding);

// The best of the codings available ("br", "gzip") that the header accepts, or "".
std::string choose_coding(std::string_view accept_encoding, bool has_br, bool has_gzip);

// The folder the hub serves the game from when --web names none: beside the
// installed program, else the build tree's browser build; nothing when neither holds a page.
std::optional<std::filesystem::path> default_game_folder(const std::filesystem::path& program);

// Serves `root` for every GET and HEAD under / that no other route of the hub takes.
void mount_game_page(httplib::Server& server, const std::filesystem::path& root);

}  // namespace tellavo::hub

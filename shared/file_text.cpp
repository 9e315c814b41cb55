// Opening a file by its UTF-8 path (Windows opens it by its wide form), and
// reading a whole small one.
#include "file_text.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "utf8_path.hpp"

namespace shared {

OpenedFile open_for_reading(const std::string& path) {
  const std::filesystem::path file_path = path_from_utf8(path);
  std::error_code error;
  if (!std::filesystem::exists(file_path, error)) return {};
#ifdef _WIN32
  ReadFile file(::_wfopen(file_path.c_str(), L"rb"));
#else
  ReadFile file(std::fopen(file_path.c_str(), "rb"));
#endif
  if (!file) return {nullptr, "cannot open \"" + path + "\": " + std::strerror(errno)};
  return {std::move(file), std::nullopt};
}

std::optional<std::string> read_whole_file(const std::string& path, std::string& out) {
  OpenedFile opened = open_for_reading(path);
  if (!opened.file) return opened.error;
  const std::size_t kept = out.size();
  char buffer[16384];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, opened.file.get())) out.append(buffer, got);
  if (std::ferror(opened.file.get()) != 0) {
    const int reason = errno;
    out.resize(kept);
    return "cannot read \"" + path + "\": " + std::strerror(reason);
  }
  return std::nullopt;
}

}  // namespace shared

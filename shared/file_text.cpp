// Reading a whole small file by its UTF-8 path; Windows opens it by its wide form.
#include "file_text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "utf8_path.hpp"

namespace shared {

std::optional<std::string> read_whole_file(const std::string& path, std::string& out) {
  const std::filesystem::path file_path = path_from_utf8(path);
  std::error_code error;
  if (!std::filesystem::exists(file_path, error)) return std::nullopt;
#ifdef _WIN32
  std::FILE* file = ::_wfopen(file_path.c_str(), L"rb");
#else
  std::FILE* file = std::fopen(file_path.c_str(), "rb");
#endif
  if (file == nullptr) return "cannot open \"" + path + "\": " + std::strerror(errno);
  const std::size_t kept = out.size();
  char buffer[16384];
  while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file)) out.append(buffer, got);
  const bool failed = std::ferror(file) != 0;
  const int reason = errno;
  std::fclose(file);
  if (failed) {
    out.resize(kept);
    return "cannot read \"" + path + "\": " + std::strerror(reason);
  }
  return std::nullopt;
}

}  // namespace shared

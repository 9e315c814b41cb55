// Paths travel through the program as UTF-8 std::strings, and become
// std::filesystem::path only at the file system. On Windows a path built from
// a plain std::string, or read back with .string(), goes through the ANSI code
// page, which can't hold a folder such as C:\Users\홍길동; the char8_t forms
// below are UTF-8 on every platform, and the path itself is wide there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace shared {

inline std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace shared

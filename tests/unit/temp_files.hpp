// A temporary directory that cleans up after itself, and reading a file back:
// all the fixture the tests of the SDL-free core need.
#pragma once

#include <filesystem>
#include <string>

namespace test_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::string& name) const { return _path / name; }

 private:
  std::filesystem::path _path;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace test_support

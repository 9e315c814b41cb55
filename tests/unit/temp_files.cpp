/*
 * Makes a randomly named directory under the system's temporary path and removes it with its
 * contents on destruction; also reads a whole file back byte for byte.
 */
#include "temp_files.hpp"

#include <fstream>
#include <random>
#include <sstream>

namespace test_support {

TempDir::TempDir() {
  std::random_device seed;
  _path = std::filesystem::temp_directory_path() / ("tellavo-test-" + std::to_string(seed()));
  std::filesystem::create_directories(_path);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Owner permissions come back first, as remove_all can fail inside a directory a test made
  // read-only.
  std::filesystem::permissions(_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(_path, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace test_support

// Opening a record file for reading by its UTF-8 path, and reading a whole
// small file (a journal) into memory.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace shared {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ReadFile = std::unique_ptr<std::FILE, FileCloser>;

// The file at `path`, open for reading in binary. A missing file is no error
// and gives no file; any other failure is returned, naming the file and the
// OS reason. stdio rather than a stream: a stream throws on some read
// failures (a folder in the file's place), and the browser build links no
// iostreams.
struct OpenedFile {
  ReadFile file;
  std::optional<std::string> error;
};
OpenedFile open_for_reading(const std::string& path);

// Appends the file's bytes to `out`. A missing file is no error and leaves
// `out` as it was; any other failure is returned as open_for_reading does.
std::optional<std::string> read_whole_file(const std::string& path, std::string& out);

}  // namespace shared

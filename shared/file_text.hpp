// Reading a whole small file (a log, a journal) into memory by its UTF-8 path.
#pragma once

#include <optional>
#include <string>

namespace shared {

// Appends the file's bytes to `out`. A missing file is no error and leaves
// `out` as it was; any other failure is returned, naming the file and the
// OS reason. stdio rather than a stream: a stream throws on some read failures
// (a folder in the file's place), and the browser build links no iostreams.
std::optional<std::string> read_whole_file(const std::string& path, std::string& out);

}  // namespace shared

// Opening the family's logs and journals, and reading them back. Only regular
// files are ever opened: a link, a pipe, a device or a folder in a log's place
// is refused at once, so it can neither hang the game nor swallow its rows.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace shared {

// open(2) with the <fcntl.h> flags (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT,
// O_EXCL, O_TRUNC, O_APPEND), binary and not inherited by child programs.
// Returns the descriptor, or -1 with errno set. Whatever is not a regular file
// is refused without waiting (a pipe with no writer, a link to /dev/zero): a
// link with ELOOP, a folder with EISDIR, anything else with ENODEV. Windows
// opens a link or junction itself, never what it points to, and refuses it.
int open_regular_file(const std::filesystem::path& path, int flags, int mode = 0666);

// errno as a message, with the refusals above said plainly.
std::string file_error_text(int error_number);

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using ReadFile = std::unique_ptr<std::FILE, FileCloser>;

// The regular file at `path`, open for reading in binary. A missing file is
// no error and gives no file; any other failure is returned, naming the file
// and the reason. stdio rather than a stream: a stream throws on some read
// failures, and the browser build links no iostreams.
struct OpenedFile {
  ReadFile file;
  std::optional<std::string> error;
};
OpenedFile open_for_reading(const std::string& path);

// The most a journal may hold: far more than the answers of one game.
inline constexpr std::size_t JOURNAL_READ_LIMIT = std::size_t{1} << 20;

// Appends the file's bytes to `out`. A missing file is no error and leaves
// `out` as it was; any other failure, and a file larger than `limit` bytes,
// is returned as open_for_reading does.
std::optional<std::string> read_whole_file(const std::string& path, std::string& out,
                                           std::size_t limit = JOURNAL_READ_LIMIT);

}  // namespace shared

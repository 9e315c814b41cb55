// Opening the family's logs and journals, and reading them back. Only regular
// files are ever opened: a link, a pipe, a device or a folder in a log's place
// is refused at once, so it can neither hang the game nor swallow its rows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shared {

// open(2) with the <fcntl.h> flags (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT,
// O_EXCL, O_TRUNC, O_APPEND), binary and not inherited by child programs.
// Returns the descriptor, or -1 with errno set. Whatever is not a regular file
// is refused without waiting (a pipe with no writer, a link to /dev/zero): a
// link with ELOOP, anything else with ENODEV. Windows opens the file itself,
// never what a link or junction points to.
int open_regular_file(const std::filesystem::path& path, int flags, int mode = 0666);

// errno as a message, with the two refusals above said plainly.
std::string file_error_text(int error_number);

// The most one read of a journal or a log may take.
inline constexpr std::size_t JOURNAL_READ_LIMIT = std::size_t{1} << 20;
inline constexpr std::size_t LOG_READ_LIMIT = std::size_t{256} << 20;

// Appends the file's bytes to `out`. A missing file is no error and leaves
// `out` as it was; any other failure, a file that is not a regular one, or one
// larger than `limit` bytes, is returned, naming the file and the reason.
std::optional<std::string> read_whole_file(const std::string& path, std::string& out,
                                           std::size_t limit = LOG_READ_LIMIT);

// Hands `chunk` each piece of the file from byte `from` on, in order, through
// one buffer of a fixed size: a file of any length is read in bounded memory.
// `chunk` returns false to stop early. A missing file reads as empty.
std::optional<std::string> read_file_in_chunks(const std::string& path, long long from,
                                               const std::function<bool(std::string_view chunk)>& chunk);

}  // namespace shared

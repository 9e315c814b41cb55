// The family's session log. Each finished session becomes one CSV record,
// appended with a single write() so that programs sharing the folder never
// interleave rows, and the header goes in only with the file's creation.
#include "shared_session_logger.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include "file_text.hpp"
#include "utf8_path.hpp"

namespace shared {

namespace {

namespace fs = std::filesystem;

LogError os_error(const char* what, const fs::path& path, int error_number) {
  return LogError{std::string("session log: ") + what + " \"" + utf8_of(path) + "\": " + file_error_text(error_number)};
}

// The few file calls the log needs; only regular files are opened.
int open_file(const fs::path& path, int flags) { return open_regular_file(path, flags); }
#ifdef _WIN32
long long write_file(int fd, std::string_view data) {
  return ::_write(fd, data.data(), static_cast<unsigned>(data.size()));
}
int close_file(int fd) { return ::_close(fd); }
// The byte at `offset`, or -1; moves the file position, which O_APPEND ignores.
int byte_at(int fd, long long offset) {
  unsigned char byte = 0;
  if (::_lseeki64(fd, offset, SEEK_SET) != offset || ::_read(fd, &byte, 1) != 1) return -1;
  return byte;
}
long long size_of(int fd) { return ::_filelengthi64(fd); }
// Held until the file is closed.
void lock_for_append(int fd) {
  OVERLAPPED whole{};
  ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
}
#else
long long write_file(int fd, std::string_view data) { return ::write(fd, data.data(), data.size()); }
int close_file(int fd) { return ::close(fd); }
int byte_at(int fd, long long offset) {
  unsigned char byte = 0;
  return ::pread(fd, &byte, 1, static_cast<off_t>(offset)) == 1 ? byte : -1;
}
long long size_of(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}
// Held until the file is closed. In the browser one program runs in a page.
void lock_for_append([[maybe_unused]] int fd) {
#ifndef __EMSCRIPTEN__
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
#endif
}
#endif

// What must go before a record appended to `fd` so that it starts on a line
// of its own. A last line torn short (a short write, a power cut, a
// spreadsheet saved without a final line end) is left as it is, since it may
// be all that is left of a session, and is ended here.
std::string_view line_end_owed(int fd) {
  const long long size = size_of(fd);
  if (size <= 0) return "";
  switch (byte_at(fd, size - 1)) {
    case '\n':
    case -1: return "";
    case '\r': return "\n";
    default: return "\r\n";
  }
}

// Writes `data` with one write() call and closes `fd`. A write that takes only
// part of the data is a failure: finishing it with a second call could let
// another program's row in between.
std::optional<LogError> write_once_and_close(int fd, std::string_view data, const fs::path& path) {
  long long written = 0;
  do {
    written = write_file(fd, data);
  } while (written < 0 && errno == EINTR);
  const int write_errno = errno;
  const int closed = close_file(fd);
  const int close_errno = errno;
  if (written < 0) return os_error("cannot write to", path, write_errno);
  if (written != static_cast<long long>(data.size())) {
    return LogError{"session log: short write to \"" + utf8_of(path) + "\": " + std::to_string(written) + " of " +
                    std::to_string(data.size()) + " bytes"};
  }
  if (closed != 0 && close_errno != EINTR) return os_error("cannot close", path, close_errno);
  return std::nullopt;
}

enum class Creation { created, exists, failed };

struct CreateResult {
  Creation outcome;
  std::optional<LogError> error;
};

// A name beside `path` that no other program uses at the same time.
fs::path private_name_beside(const fs::path& path, const char* ending) {
#ifdef _WIN32
  const long long id = ::_getpid();
#else
  const long long id = ::getpid();
#endif
  std::string name = ".";
  name += utf8_of(path.filename());
  name += '.';
  name += std::to_string(id);
  name += ending;
  return path.parent_path() / path_from_utf8(name);
}

// Creates `path` holding `content`, unless it exists; O_EXCL makes the test and
// the creation one step.
CreateResult create_exclusive(const fs::path& path, std::string_view content) {
  const int fd = open_file(path, O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
  if (fd < 0) {
    if (errno == EEXIST) return {Creation::exists, std::nullopt};
    return {Creation::failed, os_error("cannot create", path, errno)};
  }
  auto error = write_once_and_close(fd, content, path);
  return {error ? Creation::failed : Creation::created, std::move(error)};
}

// Creates `path` holding `content`, unless it exists. With O_EXCL alone another
// program could append its row to the new, still empty file before the header
// is in, so where the file system has hard links the content is written to a
// private file first and linked into place: the log file never exists without
// its header. The browser build (one program) and Windows use O_EXCL alone.
CreateResult create_with_content(const fs::path& path, std::string_view content) {
#if defined(_WIN32) || defined(__EMSCRIPTEN__)
  return create_exclusive(path, content);
#else
  const fs::path staging = private_name_beside(path, ".new");
  ::unlink(staging.c_str());  // left over by an earlier process with this id, if any
  const int fd = open_file(staging, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) return create_exclusive(path, content);
  if (auto error = write_once_and_close(fd, content, path)) {
    ::unlink(staging.c_str());
    return {Creation::failed, std::move(error)};
  }
  const int linked = ::link(staging.c_str(), path.c_str());
  const int link_errno = errno;
  ::unlink(staging.c_str());
  if (linked == 0) return {Creation::created, std::nullopt};
  if (link_errno == EEXIST) return {Creation::exists, std::nullopt};
  return create_exclusive(path, content);  // no hard links on this file system
#endif
}

// Appends `row` to an existing file, or creates the file with `header` and
// `row`. Whether the header goes in is decided by the creation itself, never
// by a separate test for the file's existence.
// The line end a torn last line owes goes in the same write() as the row.
// Our own appends take a lock around looking at the last byte and writing,
// because another program's row can be half in the file while it is being
// written, and its last byte then looks like a torn line. Without locks (a
// file system that has none) the worst case is an empty line, never a merged row.
std::optional<LogError> append_to_existing(int fd, const std::string& row, const fs::path& path) {
  lock_for_append(fd);
  const std::string_view owed = line_end_owed(fd);
  if (owed.empty()) return write_once_and_close(fd, row, path);
  return write_once_and_close(fd, std::string(owed) + row, path);
}

int open_for_append(const fs::path& path) {
  const int fd = open_file(path, O_RDWR | O_APPEND);
  if (fd >= 0 || errno != EACCES) return fd;
  return open_file(path, O_WRONLY | O_APPEND);  // a file we may only write: its last line can't be checked
}

std::optional<LogError> append_row(const fs::path& path, const std::string& header, const std::string& row) {
  int open_errno = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open_for_append(path);
    if (fd >= 0) return append_to_existing(fd, row, path);
    open_errno = errno;
    if (open_errno != ENOENT) break;
    CreateResult created = create_with_content(path, header + row);
    if (created.outcome == Creation::created) return std::nullopt;
    if (created.outcome == Creation::failed) return std::move(created.error);
    // Another program created it meanwhile: append to it.
  }
  // Still missing after "exists" (a dangling symbolic link), or unopenable.
  return os_error("cannot append to", path, open_errno);
}

}  // namespace

std::optional<LogError> append_record(const std::string& path, const std::string& header, const std::string& record) {
  return append_row(path_from_utf8(path), header, record);
}

std::optional<LogError> replace_file(const std::string& path, const std::string& content, int mode) {
  const fs::path target = path_from_utf8(path);
  const fs::path staging = private_name_beside(target, ".tmp");
  const int fd = open_regular_file(staging, O_WRONLY | O_CREAT | O_TRUNC, mode);
  if (fd < 0) return os_error("cannot create", staging, errno);
  if (auto error = write_once_and_close(fd, content, staging)) {
    std::error_code ignored;
    fs::remove(staging, ignored);
    return error;
  }
  std::error_code error;
  fs::rename(staging, target, error);
  if (!error) return std::nullopt;
  std::error_code ignored;
  fs::remove(staging, ignored);
  return LogError{"session log: cannot rename \"" + utf8_of(staging) + "\" to \"" + path + "\": " + error.message()};
}

SessionLogger::SessionLogger(std::string game_key, std::string log_dir, Clock clock)
    : _game_key(std::move(game_key)), _log_dir(std::move(log_dir)), _clock(std::move(clock)) {}

std::string SessionLogger::file_path() const { return utf8_of(path_from_utf8(_log_dir) / path_from_utf8(sessions_file_name(_game_key))); }

namespace {

std::optional<LogError> ensure_folder(const std::string& log_dir) {
  const fs::path folder = path_from_utf8(log_dir);
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error && !fs::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
  if (error) return LogError{"session log: cannot create the folder \"" + log_dir + "\": " + error.message()};
  return std::nullopt;
}

}  // namespace

std::optional<LogError> SessionLogger::start(const std::string& language) {
  // The session begins in memory even when its folder can't be made yet:
  // the player's answers still count, and finish() tries the folder again.
  _active = true;
  _started_at = _clock();
  _metrics.clear();
  for (std::string_view name : SESSION_COUNTS) _metrics.emplace_back(name, 0);
  _metadata = {{"language", language}};
  return ensure_folder(_log_dir);
}

void SessionLogger::increment(const std::string& key, int amount) {
  if (!_active) return;
  for (auto& [name, value] : _metrics) {
    if (name == key) {
      value += amount;
      return;
    }
  }
  _metrics.emplace_back(key, amount);
}

void SessionLogger::set_metric(const std::string& key, int value) {
  if (!_active) return;
  for (auto& [name, current] : _metrics) {
    if (name == key) {
      current = value;
      return;
    }
  }
  _metrics.emplace_back(key, value);
}

void SessionLogger::set_metadata(const std::string& key, const std::string& value) {
  if (!_active) return;
  for (auto& [name, current] : _metadata) {
    if (name == key) {
      current = value;
      return;
    }
  }
  _metadata.emplace_back(key, value);
}

std::vector<std::string> session_row_fields(const SessionRow& session) {
  std::vector<std::string> row{session.game_key,
                               session.status,
                               format_timestamp(session.started_at),
                               format_timestamp(session.ended_at),
                               std::to_string(whole_seconds_between(session.started_at, session.ended_at)),
                               session.language};
  for (std::string_view wanted : SESSION_COUNTS) {
    int count = 0;
    for (const auto& [name, value] : session.metrics) {
      if (name == wanted) count = value;
    }
    row.push_back(std::to_string(count));
  }
  return row;
}

std::string session_row_record(const SessionRow& session) { return csv_record(session_row_fields(session)); }

std::string SessionLogger::language() const {
  for (const auto& [name, value] : _metadata) {
    if (name == "language") return value;
  }
  return "ko";
}

std::optional<LogError> SessionLogger::finish(const std::string& status, std::optional<LocalDateTime> ended_at) {
  if (!_active || !_started_at) return std::nullopt;
  const std::string row = session_row_record({.game_key = _game_key,
                                              .status = status,
                                              .started_at = *_started_at,
                                              .ended_at = ended_at ? *ended_at : _clock(),
                                              .language = language(),
                                              .metrics = _metrics});
  if (auto error = ensure_folder(_log_dir)) return error;
  if (auto error = append_row(path_from_utf8(file_path()), session_header_record(), row)) return error;
  _active = false;
  _started_at.reset();
  _metrics.clear();
  _metadata.clear();
  return std::nullopt;
}

}  // namespace shared

// The family's session log. Each finished session becomes one CSV record,
// appended with a single write() so that programs sharing the folder never
// interleave rows, and the header goes in only with the file's creation.
#include "shared_session_logger.hpp"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "utf8_path.hpp"

namespace shared {

namespace {

namespace fs = std::filesystem;

constexpr std::array<const char*, 6> metric_names{
    "levels_cleared", "correct_actions", "wrong_actions", "hints_used", "restarts", "score"};

constexpr std::array<const char*, 12> column_names{
    "game",           "status",          "started_at",    "ended_at",   "duration_seconds", "language",
    "levels_cleared", "correct_actions", "wrong_actions", "hints_used", "restarts",         "score"};

long long microseconds_since_epoch(const LocalDateTime& t) {
  using namespace std::chrono;
  const sys_days day{year{t.year} / month{static_cast<unsigned>(t.month)} / static_cast<unsigned>(t.day)};
  const long long seconds = static_cast<long long>(day.time_since_epoch().count()) * 86400 +
                            t.hour * 3600LL + t.minute * 60LL + t.second;
  return seconds * 1'000'000 + t.microsecond;
}

std::string csv_field(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

LogError os_error(const char* what, const fs::path& path, int error_number) {
  return LogError{std::string("session log: ") + what + " \"" + utf8_of(path) + "\": " + std::strerror(error_number)};
}

// The few file calls the log needs, binary and not inherited by child processes.
#ifdef _WIN32
int open_file(const fs::path& path, int flags) {
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long long write_file(int fd, std::string_view data) {
  return ::_write(fd, data.data(), static_cast<unsigned>(data.size()));
}
int close_file(int fd) { return ::_close(fd); }
#else
int open_file(const fs::path& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC, 0666); }
long long write_file(int fd, std::string_view data) { return ::write(fd, data.data(), data.size()); }
int close_file(int fd) { return ::close(fd); }
#endif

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
  const fs::path staging =
      path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + ".new");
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
std::optional<LogError> append_row(const fs::path& path, const std::string& header, const std::string& row) {
  int open_errno = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = open_file(path, O_WRONLY | O_APPEND);
    if (fd >= 0) return write_once_and_close(fd, row, path);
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

LocalDateTime local_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto whole = floor<seconds>(now);
  const std::time_t stamp = system_clock::to_time_t(whole);
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &stamp);
#else
  ::localtime_r(&stamp, &local);
#endif
  return LocalDateTime{
      .year = local.tm_year + 1900,
      .month = local.tm_mon + 1,
      .day = local.tm_mday,
      .hour = local.tm_hour,
      .minute = local.tm_min,
      .second = local.tm_sec,
      .microsecond = static_cast<int>(duration_cast<microseconds>(now - whole).count()),
  };
}

std::string format_timestamp(const LocalDateTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

long long whole_seconds_between(const LocalDateTime& start, const LocalDateTime& end) {
  // C++ integer division truncates toward zero, as the duration must.
  return (microseconds_since_epoch(end) - microseconds_since_epoch(start)) / 1'000'000;
}

std::string csv_record(const std::vector<std::string>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) record += ',';
    record += csv_field(fields[i]);
  }
  record += "\r\n";
  return record;
}

SessionLogger::SessionLogger(std::string game_key, std::string log_dir, Clock clock)
    : game_key_(std::move(game_key)), log_dir_(std::move(log_dir)), clock_(std::move(clock)) {}

std::string SessionLogger::file_path() const { return utf8_of(path_from_utf8(log_dir_) / path_from_utf8(game_key_ + "_sessions.csv")); }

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
  active_ = true;
  started_at_ = clock_();
  metrics_.clear();
  for (const char* name : metric_names) metrics_.emplace_back(name, 0);
  metadata_ = {{"language", language}};
  return ensure_folder(log_dir_);
}

void SessionLogger::increment(const std::string& key, int amount) {
  if (!active_) return;
  for (auto& [name, value] : metrics_) {
    if (name == key) {
      value += amount;
      return;
    }
  }
  metrics_.emplace_back(key, amount);
}

void SessionLogger::set_metric(const std::string& key, int value) {
  if (!active_) return;
  for (auto& [name, current] : metrics_) {
    if (name == key) {
      current = value;
      return;
    }
  }
  metrics_.emplace_back(key, value);
}

void SessionLogger::set_metadata(const std::string& key, const std::string& value) {
  if (!active_) return;
  for (auto& [name, current] : metadata_) {
    if (name == key) {
      current = value;
      return;
    }
  }
  metadata_.emplace_back(key, value);
}

std::optional<LogError> SessionLogger::finish(const std::string& status) {
  if (!active_ || !started_at_) return std::nullopt;
  const LocalDateTime ended_at = clock_();

  std::string language = "ko";
  for (const auto& [name, value] : metadata_) {
    if (name == "language") language = value;
  }
  std::vector<std::string> row{game_key_,
                               status,
                               format_timestamp(*started_at_),
                               format_timestamp(ended_at),
                               std::to_string(whole_seconds_between(*started_at_, ended_at)),
                               language};
  for (const char* wanted : metric_names) {
    int count = 0;
    for (const auto& [name, value] : metrics_) {
      if (name == wanted) count = value;
    }
    row.push_back(std::to_string(count));
  }

  if (auto error = ensure_folder(log_dir_)) return error;
  const std::vector<std::string> header(column_names.begin(), column_names.end());
  if (auto error = append_row(path_from_utf8(file_path()), csv_record(header), csv_record(row))) return error;
  active_ = false;
  started_at_.reset();
  metrics_.clear();
  metadata_.clear();
  return std::nullopt;
}

}  // namespace shared

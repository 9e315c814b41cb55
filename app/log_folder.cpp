// The session-log folder rule and the platform lookups it needs.
#include "log_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

#include "file_text.hpp"
#include "platform_utils.hpp"
#include "utf8_path.hpp"

namespace tellavo {

namespace fs = std::filesystem;
using shared::path_from_utf8;
using shared::utf8_of;

namespace {

constexpr std::string_view LOG_FOLDER_NAME = "session_logs";

#ifdef _WIN32
constexpr std::string_view USER_FOLDER_NAME = "Tellavo";
#else
constexpr std::string_view USER_FOLDER_NAME = "tellavo";
#endif

// Makes a file of this process's own in `folder` and removes it again.
bool probe_can_create_in(const fs::path& folder) {
#ifdef _WIN32
  const fs::path probe = folder / (".tellavo-probe-" + std::to_string(::_getpid()));
  const int fd = ::_wopen(probe.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  ::_close(fd);
  ::_wunlink(probe.c_str());
#else
  const fs::path probe = folder / (".tellavo-probe-" + std::to_string(::getpid()));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
#endif
  return true;
}

bool is_folder(const std::string& path) {
  std::error_code error;
  return fs::is_directory(path_from_utf8(path), error);
}

std::string user_data_dir() {
#ifdef _WIN32
  const std::string base = windows_local_app_data();
  if (base.empty()) return "";
#else
  const std::optional<std::string> data_home = xdg_data_home(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (!data_home) return "";
  const std::string& base = *data_home;
#endif
  return join_path(base, USER_FOLDER_NAME);
}

}  // namespace

LogFolder choose_log_folder(const std::string& program_dir, bool program_folder_usable,
                            const std::string& user_data_dir) {
  if (program_folder_usable || user_data_dir.empty()) return {join_path(program_dir, LOG_FOLDER_NAME), true};
  return {join_path(user_data_dir, LOG_FOLDER_NAME), false};
}

std::optional<std::string> xdg_data_home(const char* xdg_data_home, const char* home) {
  if (xdg_data_home != nullptr && path_from_utf8(xdg_data_home).is_absolute()) return std::string(xdg_data_home);
  if (home == nullptr || *home == '\0') return std::nullopt;
  return join_path(join_path(home, ".local"), "share");
}

bool folder_takes_files(const std::string& folder) {
  const fs::path path = path_from_utf8(folder);
  std::error_code error;
  if (fs::is_directory(path, error)) return probe_can_create_in(path);
  if (fs::exists(path, error)) return false;  // a file where the folder should be
  const fs::path parent = path.parent_path();
  return fs::is_directory(parent, error) && probe_can_create_in(parent);
}

std::optional<std::string> xdg_documents_dir(std::string_view user_dirs, const char* home) {
  constexpr std::string_view KEY = "XDG_DOCUMENTS_DIR=\"";
  constexpr std::string_view HOME_VARIABLE = "$HOME";
  std::size_t start = 0;
  while (start < user_dirs.size()) {
    std::size_t end = user_dirs.find('\n', start);
    if (end == std::string_view::npos) end = user_dirs.size();
    std::string_view line = user_dirs.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(KEY)) continue;
    line.remove_prefix(KEY.size());
    const std::size_t quote = line.find('"');
    if (quote == std::string_view::npos) return std::nullopt;
    line = line.substr(0, quote);
    if (line.starts_with(HOME_VARIABLE)) {
      if (home == nullptr || *home == '\0') return std::nullopt;
      return std::string(home) + std::string(line.substr(HOME_VARIABLE.size()));
    }
    if (!line.starts_with('/')) return std::nullopt;
    return std::string(line);
  }
  return std::nullopt;
}

std::string documents_folder() {
#ifdef _WIN32
  return windows_documents_folder();
#else
  const char* home = std::getenv("HOME");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string config_dir;
  if (config != nullptr && path_from_utf8(config).is_absolute()) {
    config_dir = config;
  } else if (home != nullptr && *home != '\0') {
    config_dir = join_path(home, ".config");
  }
  if (!config_dir.empty()) {
    std::string text;
    if (!shared::read_whole_file(join_path(config_dir, "user-dirs.dirs"), text)) {
      if (auto named = xdg_documents_dir(text, home); named && is_folder(*named)) return *named;
    }
  }
  if (home == nullptr || *home == '\0') return "";
  const std::string documents = join_path(home, "Documents");
  return is_folder(documents) ? documents : std::string(home);
#endif
}

LogFolder session_log_folder() {
  const std::string beside = resource_base_dir();
  if (IS_WEB_PLATFORM) return {join_path(beside, LOG_FOLDER_NAME), true};
  const bool usable = resources_beside_program() && folder_takes_files(join_path(beside, LOG_FOLDER_NAME));
  return choose_log_folder(beside, usable, usable ? "" : user_data_dir());
}

}  // namespace tellavo

// Where the session log goes, by one rule for every desktop: in session_logs
// beside the program while the program's data lies there and that folder can
// take files (a build folder, an unpacked zip), otherwise in the player's own
// data folder (%LOCALAPPDATA%\Tellavo on Windows, $XDG_DATA_HOME/tellavo
// elsewhere), as for a program under Program Files or in /usr. And the one
// place that finds the user's Documents folder, where copies for the family go.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tellavo {

struct LogFolder {
  std::string path;  // UTF-8
  bool beside_program = true;
};

// The rule itself. `user_data_dir` is the program's folder among the user's
// data ("" when the environment names none: the log then stays beside the
// program, which reports the failure when it comes).
LogFolder choose_log_folder(const std::string& program_dir, bool program_folder_usable,
                            const std::string& user_data_dir);

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative (as
// the XDG base directory rules say); nullopt without either.
std::optional<std::string> xdg_data_home(const char* xdg_data_home, const char* home);

// Whether `folder` (which need not exist yet) could take a new file: a probe
// file is made and removed in it, or in its parent when it doesn't exist, so
// that nothing is left behind either way. Permissions alone can't answer this
// on Windows, where access lists decide.
bool folder_takes_files(const std::string& folder);

// The Documents folder that the XDG user-dirs file `user_dirs` (its text)
// names as XDG_DOCUMENTS_DIR, "$HOME/..." or absolute; nullopt when it names
// none or `home` is needed and unknown.
std::optional<std::string> xdg_documents_dir(std::string_view user_dirs, const char* home);

// The user's Documents folder, where it exists (Windows' known folder, the
// XDG user dir, ~/Documents), else the home folder; "" when the system names
// neither.
std::string documents_folder();

// This process's session-log folder, decided afresh on each call from where
// the program and its data lie and from the environment.
LogFolder session_log_folder();

}  // namespace tellavo

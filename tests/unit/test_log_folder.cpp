// The session-log folder rule: beside the program when it can be, else in
// the user's data folder, and the probe that decides "can be".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "log_folder.hpp"
#include "temp_files.hpp"

namespace fs = std::filesystem;
using tellavo::LogFolder;

// choose_log_folder gets the probe's answer as a flag, so the rule is tested here without touching
// the disk. It appends session_logs to whichever base it picks, and the user folder passed in
// already ends in the program's own name.
TEST(LogFolderRule, StaysBesideTheProgramUnlessItCannot) {
  struct Case {
    bool usable;
    std::string user_dir;
    std::string path;
    bool beside;
  };
  const Case cases[] = {
      {true, "/home/p/.local/share/tellavo", "/opt/game/session_logs", true},
      {false, "/home/p/.local/share/tellavo", "/home/p/.local/share/tellavo/session_logs", false},
      // No user folder known: beside the program, where the failure is reported when it comes.
      {false, "", "/opt/game/session_logs", true},
  };
  for (const Case& c : cases) {
    const LogFolder folder = tellavo::choose_log_folder("/opt/game", c.usable, c.user_dir);
    // The path and the flag are checked separately, since the flag tells whether the folder is
    // beside the program.
    EXPECT_EQ(folder.path, c.path) << c.usable << " " << c.user_dir;
    EXPECT_EQ(folder.beside_program, c.beside) << c.usable << " " << c.user_dir;
  }
}

TEST(LogFolderRule, XdgDataHomeMustBeAbsoluteElseHomeDecides) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  // An absolute XDG value wins over HOME and is used as it stands. An unset, empty or relative one
  // falls back to HOME with /.local/share added. An empty HOME counts as unset and leaves no
  // folder.
  const Case cases[] = {
      {"/data/홍길동", "/home/p", "/data/홍길동"},
      {nullptr, "/home/홍길동", "/home/홍길동/.local/share"},
      {"", "/home/p", "/home/p/.local/share"},
      {"relative/data", "/home/p", "/home/p/.local/share"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // The message spells out a null pointer as (unset), which keeps it apart from an empty string.
    EXPECT_EQ(tellavo::xdg_data_home(c.xdg, c.home), c.expected)
        << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
  }
}

TEST(DocumentsFolder, IsTheUserDirsFilesDocumentsDir) {
  struct Case {
    const char* user_dirs;
    const char* home;
    std::optional<std::string> expected;
  };
  // $HOME is replaced by the given home, so an entry that uses it yields nothing without one,
  // while /srv/docs needs none. A relative path, a value without its closing quote and a file
  // without the documents entry also yield nothing. The final line break may be missing.
  const Case cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/바탕화면\"\nXDG_DOCUMENTS_DIR=\"$HOME/문서\"\n", "/home/p", "/home/p/문서"},
      {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", nullptr, "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/문서\"\n", nullptr, std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"relative\"\n", "/home/p", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/cut", "/home/p", std::nullopt},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", "/home/p", std::nullopt},
      {"", "/home/p", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tellavo::xdg_documents_dir(c.user_dirs, c.home), c.expected) << c.user_dirs;
}

TEST(LogFolderProbe, AnswersWithoutLeavingAnythingBehind) {
  test_support::TempDir dir;
  fs::create_directories(dir / "logs");
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // probes run.
  std::ofstream(dir / "a file") << "x";
  struct Case {
    fs::path folder;
    bool takes_files;
  };
  // Only the direct parent may stand in for a missing folder: missing/session_logs is refused
  // because missing itself does not exist.
  const Case cases[] = {
      {dir / "logs", true},                      // exists
      {dir / "새 폴더", true},                    // missing, its parent takes files
      {dir / "a file", false},                   // a file where the folder would be
      {dir / "missing" / "session_logs", false},  // no parent to make it in
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tellavo::folder_takes_files(c.folder.string()), c.takes_files) << c.folder;
  }
  std::vector<std::string> left;
  // The walk is recursive, so a probe file left inside logs would be found as well as one at the
  // top.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a file", "logs"})) << "no probe file and no folder made";
}

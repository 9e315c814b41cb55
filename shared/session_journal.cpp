// The two journal stores: files with locks natively, localStorage in the browser.
#include "session_journal.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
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
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "file_text.hpp"
#include "utf8_path.hpp"

namespace shared {

namespace {

namespace fs = std::filesystem;

int open_lock(const fs::path& path, bool create) { return open_regular_file(path, O_RDWR | (create ? O_CREAT : 0)); }

#ifdef _WIN32
bool lock(int fd, bool wait) {
  OVERLAPPED whole{};
  const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  return ::LockFileEx(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)), flags, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}
void close_lock(int fd) { ::_close(fd); }
long long process_id() { return ::_getpid(); }
#else
#ifdef __EMSCRIPTEN__
// One program runs in a page, and the browser keeps its journals elsewhere.
bool lock(int, bool) { return true; }
#else
bool lock(int fd, bool wait) {
  int result = 0;
  do {
    result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}
#endif
void close_lock(int fd) { ::close(fd); }
long long process_id() { return ::getpid(); }
#endif

JournalStore::Leftover read_leftover(const fs::path& folder, const std::string& name) {
  JournalStore::Leftover leftover{.name = name};
  leftover.read_error = read_whole_file(utf8_of(folder / path_from_utf8(name)), leftover.text, JOURNAL_READ_LIMIT);
  return leftover;
}

// A name no other program running now will pick.
std::string random_token(std::random_device& seed) {
  char token[24];
  std::snprintf(token, sizeof token, "%x%x", seed(), seed());
  return token;
}

bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class FileJournalStore : public JournalStore {
 public:
  FileJournalStore(const std::string& log_dir, const std::string& game_key)
      : _folder(path_from_utf8(log_dir)), _prefix(game_key + "_open_session_"), _recovery_lock(game_key + "_recovery.lock") {
    std::random_device seed;
    _program = std::to_string(process_id()) + "-" + random_token(seed);
  }

  ~FileJournalStore() override {
    end_recovery();
    if (_own_lock >= 0) {
      // Journals of saves that failed stay; without the lock file the next
      // program knows they belong to no one.
      std::error_code ignored;
      fs::remove(_folder / lock_name(_program), ignored);
      close_lock(_own_lock);
    }
  }

  std::optional<LogError> write(const std::string& name, const std::string& text) override {
    if (auto error = hold_own_lock()) return error;
    return replace_file(utf8_of(_folder / path_from_utf8(name)), text);
  }

  void remove_once_logs_are_kept(const std::string& name) override {
    std::error_code ignored;
    fs::remove(_folder / name, ignored);
  }

  void keep_logs() override {}

  std::vector<Leftover> begin_recovery() override {
    end_recovery();
    std::error_code error;
    if (!fs::is_directory(_folder, error)) return {};
    _recovery_fd = open_lock(_folder / _recovery_lock, true);
    // Two programs starting at once take turns; one that can't make the lock
    // file (a read-only folder) can't write a row either.
    if (_recovery_fd < 0 || !lock(_recovery_fd, true)) {
      end_recovery();
      return {};
    }
    std::map<std::string, std::vector<std::string>> journals_by_program;
    for (const auto& entry : fs::directory_iterator(_folder, error)) {
      const std::string name = utf8_of(entry.path().filename());
      if (!starts_with(name, _prefix)) continue;
      const std::string rest = name.substr(_prefix.size());
      if (ends_with(rest, ".lock")) {
        journals_by_program[rest.substr(0, rest.size() - 5)];
      } else if (ends_with(rest, ".csv") && rest.rfind('_') != std::string::npos) {
        journals_by_program[rest.substr(0, rest.rfind('_'))].push_back(name);
      }
    }
    std::vector<Leftover> leftovers;
    for (const auto& [program, names] : journals_by_program) {
      if (program == _program || !claim_program(program)) continue;
      for (const std::string& name : names) leftovers.push_back(read_leftover(_folder, name));
    }
    return leftovers;
  }

  void end_recovery() override {
    if (!_claimed.empty()) remove_staging_files_of_claimed();
    for (const auto& [program, fd] : _claimed) {
      std::error_code ignored;
      fs::remove(_folder / lock_name(program), ignored);
      if (fd >= 0) close_lock(fd);
    }
    _claimed.clear();
    if (_recovery_fd >= 0) close_lock(_recovery_fd);
    _recovery_fd = -1;
  }

  std::string set_aside(const std::string& name) override {
    for (int n = 0;; ++n) {
      const fs::path target = _folder / (name + ".damaged" + (n ? "." + std::to_string(n) : ""));
      std::error_code error;
      if (fs::exists(target, error)) continue;
      fs::rename(_folder / name, target, error);
      return utf8_of(target);
    }
  }

  std::string where(const std::string& name) const override { return utf8_of(_folder / path_from_utf8(name)); }

  std::string new_name() override { return _prefix + _program + "_" + std::to_string(++_journals) + ".csv"; }

 private:
  std::string lock_name(const std::string& program) const { return _prefix + program + ".lock"; }

  // A program killed while it replaced a journal or placed its lock leaves a
  // hidden staging file ("." + the name + ...).
  void remove_staging_files_of_claimed() {
    std::error_code error;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(_folder, error)) {
      const std::string name = utf8_of(entry.path().filename());
      for (const auto& claimed : _claimed) {
        const std::string start = "." + _prefix + claimed.first;
        if (starts_with(name, start + "_") || starts_with(name, start + ".")) stale.push_back(entry.path());
      }
    }
    for (const fs::path& path : stale) fs::remove(path, error);
  }

  // True when `program` has ended: its lock file is gone or can be locked.
  bool claim_program(const std::string& program) {
    const int fd = open_lock(_folder / lock_name(program), false);
    if (fd >= 0 && !lock(fd, false)) {
      close_lock(fd);
      return false;
    }
    _claimed.emplace_back(program, fd);
    return true;
  }

  // The lock file appears already locked: it is made and locked under a
  // private name and then renamed into place, so no other program can take
  // it for a program that has ended.
  std::optional<LogError> hold_own_lock() {
    if (_own_lock >= 0) return std::nullopt;
    const fs::path path = _folder / lock_name(_program);
#ifdef _WIN32
    _own_lock = open_lock(path, true);
    if (_own_lock >= 0 && lock(_own_lock, false)) return std::nullopt;
#else
    const fs::path staging = _folder / ("." + lock_name(_program) + ".new");
    _own_lock = open_lock(staging, true);
    if (_own_lock >= 0 && lock(_own_lock, false) && ::rename(staging.c_str(), path.c_str()) == 0) return std::nullopt;
    ::unlink(staging.c_str());
#endif
    const int reason = errno;
    if (_own_lock >= 0) close_lock(_own_lock);
    _own_lock = -1;
    return LogError{"session journal: cannot lock \"" + utf8_of(path) + "\": " + std::generic_category().message(reason)};
  }

  fs::path _folder;
  std::string _prefix;
  std::string _recovery_lock;
  std::string _program;
  int _journals = 0;
  int _own_lock = -1;
  int _recovery_fd = -1;
  std::vector<std::pair<std::string, int>> _claimed;  // programs that have ended, with their lock (or -1)
};

}  // namespace

std::unique_ptr<JournalStore> make_file_journal_store(const std::string& log_dir, const std::string& game_key) {
  return std::make_unique<FileJournalStore>(log_dir, game_key);
}

#ifdef __EMSCRIPTEN__

namespace {

// The page (pre.js) keeps the last text it was given for each journal until
// the journal is removed, and writes it again as the page is hidden and at
// each retry, in case the storage refused it (a full quota).
EM_JS(int, journal_put, (const char* key, const char* text), {
  return Module['__tellavoPutJournal'](UTF8ToString(key), UTF8ToString(text)) ? 1 : 0;
});

// Keeps the log files in IndexedDB, and then forgets the journal `key`, if
// any. Without stored logs (no IndexedDB) nothing is kept, and the journals stay.
EM_JS(void, journal_forget_after_sync, (const char* key), {
  if (Module['__tellavoKeepLogs']) Module['__tellavoKeepLogs'](key ? UTF8ToString(key) : null);
});

// This page's program, as pre.js named it for its Web Lock, or "".
EM_JS(char*, journal_program, (), {
  return allocateUTF8(String(Module['__tellavoProgram'] || String()));
});

// 1 when `program` is another page's that still plays, so its journals are
// its own. Where the lock could not be had, every other page counts as playing.
EM_JS(int, journal_program_plays, (const char* program), {
  var live = Module['__tellavoLivePrograms'];
  if (live === '*') return 1;
  return live && live.indexOf(UTF8ToString(program)) >= 0 ? 1 : 0;
});

EM_JS(void, page_records_wait, (), {
  if (Module['__tellavoRecordNotice']) Module['__tellavoRecordNotice']();
});

EM_JS(void, storage_forget_folder, (const char* folder), {
  if (Module['__tellavoForgetFolder']) Module['__tellavoForgetFolder'](UTF8ToString(folder));
});

EM_JS(void, journal_remove_with_prefix, (const char* prefix), {
  var p = UTF8ToString(prefix);
  try {
    var gone = [];
    for (var i = 0; i < localStorage.length; i++) {
      var key = localStorage.key(i);
      if (key && key.indexOf(p) === 0) gone.push(key);
    }
    gone.forEach(function(key) { localStorage.removeItem(key); });
  } catch (e) {
  }
});

EM_JS(char*, journal_keys_with_prefix, (const char* prefix), {
  var p = UTF8ToString(prefix);
  var keys = [];
  try {
    for (var i = 0; i < localStorage.length; i++) {
      var key = localStorage.key(i);
      if (key && key.indexOf(p) === 0) keys.push(key);
    }
  } catch (e) {}
  return allocateUTF8(keys.join('\n'));
});

EM_JS(char*, journal_get, (const char* key), {
  var text = null;
  try { text = localStorage.getItem(UTF8ToString(key)); } catch (e) {}
  return allocateUTF8(text === null ? String() : text);
});

EM_JS(void, journal_move, (const char* from, const char* to), {
  try {
    var f = UTF8ToString(from);
    var text = localStorage.getItem(f);
    if (text !== null) localStorage.setItem(UTF8ToString(to), text);
    localStorage.removeItem(f);
  } catch (e) {}
});

std::string take_string(char* text) {
  std::string copy = text ? text : "";
  std::free(text);
  return copy;
}

class BrowserJournalStore : public JournalStore {
 public:
  explicit BrowserJournalStore(const std::string& game_key)
      : _prefix("tellavo:" + game_key + ":open_session:"), _damaged_prefix("tellavo:" + game_key + ":damaged_session:") {
    _program = take_string(journal_program());
    if (_program.empty()) {
      std::random_device seed;
      _program = random_token(seed);
    }
  }

  std::optional<LogError> write(const std::string& name, const std::string& text) override {
    if (journal_put(name.c_str(), text.c_str())) return std::nullopt;
    return LogError{"session journal: localStorage refused \"" + name + "\""};
  }
  void remove_once_logs_are_kept(const std::string& name) override { journal_forget_after_sync(name.c_str()); }
  void keep_logs() override { journal_forget_after_sync(nullptr); }
  bool keeps_appended_rows() const override { return false; }

  // A journal is another page's while that page holds its Web Lock; the
  // rest are of pages that have closed.
  std::vector<Leftover> begin_recovery() override {
    std::vector<Leftover> leftovers;
    const std::string keys = take_string(journal_keys_with_prefix(_prefix.c_str()));
    for (std::size_t start = 0, end; start < keys.size(); start = end + 1) {
      end = std::min(keys.find('\n', start), keys.size());
      const std::string key = keys.substr(start, end - start);
      if (key.empty() || starts_with(key, _prefix + _program + ":")) continue;
      const std::string rest = key.substr(_prefix.size());
      if (journal_program_plays(rest.substr(0, rest.rfind(':')).c_str())) continue;
      leftovers.push_back({key, take_string(journal_get(key.c_str()))});
    }
    return leftovers;
  }
  void end_recovery() override {}

  std::string set_aside(const std::string& name) override {
    const std::string target = _damaged_prefix + name.substr(std::min(name.size(), _prefix.size()));
    journal_move(name.c_str(), target.c_str());
    return "localStorage \"" + target + "\"";
  }
  std::string where(const std::string& name) const override { return "localStorage \"" + name + "\""; }
  std::string new_name() override { return _prefix + _program + ":" + std::to_string(++_journals); }

 private:
  std::string _prefix;
  std::string _damaged_prefix;
  std::string _program;
  int _journals = 0;
};

}  // namespace

void keep_browser_logs() { journal_forget_after_sync(nullptr); }

void forget_browser_folder(const std::string& folder) { storage_forget_folder(folder.c_str()); }

void forget_browser_journals(const std::string& game_key) { journal_remove_with_prefix(("tellavo:" + game_key + ":").c_str()); }

std::unique_ptr<JournalStore> make_browser_journal_store(const std::string& game_key) {
  return std::make_unique<BrowserJournalStore>(game_key);
}

void tell_page_records_wait() { page_records_wait(); }

#endif

}  // namespace shared

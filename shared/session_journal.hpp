// Where the journals of open sessions are kept: small texts, each replaced in
// one step, that outlive a killed program. Natively they are files beside the
// log; in the browser, entries of the page's localStorage, which is written
// synchronously and so survives a closed or reloaded tab.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shared_session_logger.hpp"

namespace shared {

class JournalStore {
 public:
  struct Leftover {
    std::string name;
    std::string text;
    std::optional<std::string> read_error;  // set when the journal could not be read at all
  };

  virtual ~JournalStore() = default;

  // Keeps `text` under `name`, replacing what was there in one step.
  [[nodiscard]] virtual std::optional<LogError> write(const std::string& name, const std::string& text) = 0;
  // Forgets `name` once the log files it stands for are kept: at once
  // natively, after the browser's storage has taken them there.
  virtual void remove_once_logs_are_kept(const std::string& name) = 0;
  // Makes the log files as they are now last beyond this program (the browser's IndexedDB).
  virtual void keep_logs() = 0;
  // True when a row appended to a log file is kept from then on. In the
  // browser it is kept only once the storage has taken it, so a journal lists
  // every trial row of its session until it is removed.
  virtual bool keeps_appended_rows() const { return true; }

  // Journals of programs that have ended, never those of a running one. The
  // store stays the only one recovering them until end_recovery().
  virtual std::vector<Leftover> begin_recovery() = 0;
  virtual void end_recovery() = 0;
  // Moves a journal that can't be read out of the way, keeping its text; returns where it went.
  virtual std::string set_aside(const std::string& name) = 0;
  // Where `name` is kept, for messages.
  virtual std::string where(const std::string& name) const = 0;

  // A name for this program's next journal, unique among running programs.
  virtual std::string new_name() = 0;
};

// Journals as files "<game_key>_open_session_<program>_<n>.csv" in `log_dir`,
// each written through a temporary file and a rename. A running program
// holds a lock on "<game_key>_open_session_<program>.lock", so another
// program knows which journals are still in use.
std::unique_ptr<JournalStore> make_file_journal_store(const std::string& log_dir, const std::string& game_key);

#ifdef __EMSCRIPTEN__
// Journals in localStorage, also rewritten as the page is hidden; the log
// files are kept with FS.syncfs.
std::unique_ptr<JournalStore> make_browser_journal_store(const std::string& game_key);
// Shows the page's own notice that records wait to be saved.
void tell_page_records_wait();
// Keeps the log folder's files as they are now in the browser's storage
// (IndexedDB): a file written or deleted outside a session (the player list,
// a removed player's folder) too.
void keep_browser_logs();
// Forgets every journal kept under `game_key`, open or set aside as damaged.
void forget_browser_journals(const std::string& game_key);
// Deletes `folder` and its files from the browser's storage for good.
void forget_browser_folder(const std::string& folder);
#endif

}  // namespace shared

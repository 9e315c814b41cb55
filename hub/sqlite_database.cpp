// The embedded default: one SQLite file in the hub's data folder, one
// connection shared by the hub's threads in turn. One hub process a file.
#include <sqlite3.h>

#include <cctype>
#include <map>
#include <mutex>

#include "database.hpp"

namespace tellavo::hub {
namespace {

// $1 becomes ?1: SQLite numbers its parameters that way, so the one SQL text serves both.
std::string sqlite_placeholders(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  for (std::size_t i = 0; i < sql.size(); ++i) {
    // Only a dollar sign right before a digit changes: "$1, $12" becomes "?1, ?12". Quoted text is
    // not told apart, so a literal in the SQL must not hold such a pair.
    const bool numbered = sql[i] == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]));
    out.push_back(numbered ? '?' : sql[i]);
  }
  return out;
}

// Borrows the database handle and owns the statements prepared on it, so it has to be destroyed
// before the handle is closed.
class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db) : _db(db) {}
  ~SqliteConnection() override {
    for (auto& [text, statement] : _statements) sqlite3_finalize(statement);
  }

  Rows query(std::string_view sql, const Params& params) override {
    sqlite3_stmt* statement = prepared(sql);
    // The statement comes from the cache and may have run before. A reset alone keeps the old
    // bindings, so they are cleared too, and a parameter not given this time is NULL.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      // Parameters count from 1. SQLITE_TRANSIENT makes SQLite take its own copy. Numbers are
      // bound as text as well; an INTEGER or BIGINT column turns "12" into a number when it is
      // stored.
      const int status = params[i] ? sqlite3_bind_text(statement, index, params[i]->data(),
                                                       static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                                   : sqlite3_bind_null(statement, index);
      if (status != SQLITE_OK) fail("binding a parameter");
    }
    Rows rows;
    for (;;) {
      const int status = sqlite3_step(statement);
      if (status == SQLITE_DONE) break;
      if (status != SQLITE_ROW) {
        // A statement left half-run could stand in the way of the rollback that follows.
        sqlite3_reset(statement);
        fail("running a statement");
      }
      Row row;
      const int columns = sqlite3_column_count(statement);
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
          row.emplace_back();
        } else {
          // The text is asked for before its length, since the call may convert the value: a
          // stored 42 becomes "42" with length 2. The pointer holds only until the next step,
          // hence the copy.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          row.emplace_back(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    // Ends the statement's hold on the database now, not at its next use, which may be much later.
    sqlite3_reset(statement);
    return rows;
  }

  void run(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string reason = message ? message : "unknown error";
      sqlite3_free(message);
      throw DatabaseError(std::string("SQLite: ") + reason);
    }
  }

 private:
  // Statements are kept under the SQL as the caller wrote it, for as long as the connection lives.
  // Values belong in params: written into the SQL, each new value would add another entry.
  sqlite3_stmt* prepared(std::string_view sql) {
    auto found = _statements.find(std::string(sql));
    if (found != _statements.end()) return found->second;
    const std::string text = sqlite_placeholders(sql);
    sqlite3_stmt* statement = nullptr;
    // Only the first statement of a text is compiled, so each query holds just one.
    if (sqlite3_prepare_v2(_db, text.c_str(), static_cast<int>(text.size()), &statement, nullptr) != SQLITE_OK) {
      fail("preparing a statement");
    }
    _statements.emplace(std::string(sql), statement);
    return statement;
  }

  // sqlite3_errmsg tells of the latest failed call on this handle, so call this before using the
  // handle for anything else.
  [[noreturn]] void fail(const char* doing) const {
    throw DatabaseError(std::string("SQLite, ") + doing + ": " + sqlite3_errmsg(_db));
  }

  sqlite3* _db;
  std::map<std::string, sqlite3_stmt*, std::less<>> _statements;
};

class SqliteDatabase : public Database {
 public:
  explicit SqliteDatabase(const std::string& path) : _path(path) {
    // NOMUTEX turns off SQLite's own locking of the connection; _mutex in transaction() keeps the
    // threads apart instead.
    if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      const std::string reason = _db ? sqlite3_errmsg(_db) : "out of memory";
      // A failed open usually still leaves a handle to close. The destructor doesn't run after a
      // throw here, and the reason is copied first because its text belongs to the handle.
      sqlite3_close(_db);
      throw DatabaseError("can't open " + path + ": " + reason);
    }
    // A command run beside the serving hub waits for its turn instead of failing.
    sqlite3_busy_timeout(_db, 10000);
    _connection = std::make_unique<SqliteConnection>(_db);
    // FULL: a batch answered "taken" must survive a power cut, since the
    // device then stops sending it. secure_delete: a deleted player's rows
    // are overwritten in the file, not left in free pages.
    _connection->run("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
                     "PRAGMA secure_delete=ON;");
  }
  ~SqliteDatabase() override {
    // The statements must be finalized first: sqlite3_close refuses to close a handle that still
    // has some.
    _connection.reset();
    sqlite3_close(_db);
  }

  Dialect dialect() const override { return Dialect::Sqlite; }
  std::string describe() const override { return "SQLite " + _path; }

  // The lock is held for the whole of the work, which must not start another transaction on this
  // database: the mutex can't be taken twice by one thread.
  void transaction(const std::function<void(Connection&)>& work) override {
    std::lock_guard lock(_mutex);
    // IMMEDIATE takes the write lock at once, so waiting for another process happens here and not
    // halfway through the work. It stands outside the try because a failed BEGIN leaves nothing to
    // roll back.
    _connection->run("BEGIN IMMEDIATE");
    try {
      work(*_connection);
      _connection->run("COMMIT");
    } catch (...) {
      // The result is ignored: SQLite may have rolled back by itself already, and the caller
      // should see the first error.
      sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

 private:
  std::string _path;
  sqlite3* _db = nullptr;
  std::unique_ptr<SqliteConnection> _connection;
  std::mutex _mutex;
};

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path) { return std::make_unique<SqliteDatabase>(path); }

}  // namespace tellavo::hub

// PostgreSQL through libpq: a small pool of connections, so that one hub
// serves several requests at once and several hubs can share one server.
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>

#include "database.hpp"

namespace tellavo::hub {
namespace {

// PQclear frees the rows along with the result, so what PQgetvalue points to must be copied out
// before the PgResult goes.
struct PgResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

// PQfinish is needed even for a connection that failed to open, as libpq still hands out an object
// that holds memory and the error message.
struct PgConnDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using PgConn = std::unique_ptr<PGconn, PgConnDeleter>;

// libpq's messages may run over several lines and end in a line break; "a\nb" gives "a", and a
// null pointer gives an empty text.
std::string first_line(const char* message) {
  std::string text = message ? message : "";
  const auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(PgConn conn) : _conn(std::move(conn)) {}

  // Runs one statement with its parameters sent apart from the SQL, and copies the answer into
  // Rows as text. A failure of any kind becomes a DatabaseError, which transaction() relies on to
  // decide about a second try.
  Rows query(std::string_view sql, const Params& params) override {
    std::vector<const char*> values;
    std::vector<int> lengths;
    values.reserve(params.size());
    for (const Value& value : params) {
      // A null pointer is libpq's way of saying SQL NULL, while an empty text has a real pointer
      // and stays an empty text. The pointers lead into params, so params must stay unchanged
      // until the call returns.
      values.push_back(value ? value->c_str() : nullptr);
      lengths.push_back(value ? static_cast<int>(value->size()) : 0);
    }
    // A string_view need not end in a zero byte, which PQexecParams expects of its SQL.
    const std::string text(sql);
    PgResult result(PQexecParams(_conn.get(), text.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                 lengths.data(), nullptr, 0));
    // libpq may return no result at all, for example when memory runs out; that counts as a failed
    // statement.
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      throw DatabaseError("PostgreSQL: " + first_line(PQerrorMessage(_conn.get())));
    }
    Rows rows;
    // A statement that returns no rows, such as BEGIN or an INSERT, has a count of 0 here and
    // gives empty Rows.
    const int count = PQntuples(result.get());
    const int columns = PQnfields(result.get());
    rows.reserve(static_cast<std::size_t>(count));
    for (int r = 0; r < count; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        // PQgetvalue gives an empty text for NULL too, so NULL has to be asked for separately.
        if (PQgetisnull(result.get(), r, c)) {
          row.emplace_back();
        } else {
          row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                       static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // Reads the state libpq last noted and sends nothing: a server that has gone away shows only
  // after a query has failed. That is why transaction() asks both before the work and after an
  // error.
  bool healthy() const { return PQstatus(_conn.get()) == CONNECTION_OK; }
  // Reopens the same connection with its first parameters and reports nothing itself; ask
  // healthy() afterwards.
  void reset() { PQreset(_conn.get()); }

 private:
  PgConn _conn;
};

class PostgresDatabase : public Database {
 public:
  PostgresDatabase(std::string url, int pool_size) : _url(std::move(url)), _pool_size(pool_size) {
    // Fail at start, not at the first request, when the server can't be reached.
    _idle.push_back(connect());
    // The connection just opened counts towards the pool's limit, like those take() opens later.
    _opened = 1;
  }

  Dialect dialect() const override { return Dialect::Postgres; }

  // Names the server from the parsed URL, leaving out any password.
  std::string describe() const override {
    // An address that can't be parsed gives null: the loop is skipped and the text becomes
    // "PostgreSQL ?:5432/?".
    PQconninfoOption* options = PQconninfoParse(_url.c_str(), nullptr);
    std::string host = "?", port = "5432", name = "?";
    for (PQconninfoOption* option = options; option && option->keyword; ++option) {
      // The list holds the keywords libpq knows, with a null value for those the address leaves
      // unset.
      if (!option->val) continue;
      const std::string keyword = option->keyword;
      if (keyword == "host") host = option->val;
      if (keyword == "port") port = option->val;
      if (keyword == "dbname") name = option->val;
    }
    PQconninfoFree(options);
    return "PostgreSQL " + host + ":" + port + "/" + name;
  }

  // A connection found dead before COMMIT was sent (the server restarted
  // since its last use) is opened again and the work run once more: nothing
  // of the first try was kept.
  void transaction(const std::function<void(Connection&)>& work) override {
    // At most two rounds. When BEGIN fails on a dead connection, round 1 ends without a throw, and
    // round 2 takes a connection and resets it if it is dead. So the work may run twice and must
    // set any captured variables afresh, as run_migrations does with its version.
    for (int attempt = 1;; ++attempt) {
      std::unique_ptr<PostgresConnection> connection = take();
      if (!connection->healthy()) connection->reset();
      if (!connection->healthy()) {
        // The broken connection goes back as well, or its place in the pool would be lost; whoever
        // takes it next tries the reset again.
        give_back(std::move(connection));
        throw DatabaseError("PostgreSQL: the server can't be reached");
      }
      bool committing = false;
      try {
        connection->query("BEGIN", {});
        work(*connection);
        // Set before COMMIT is sent: if the connection breaks from here on, the server may or may
        // not have committed, and running the work again could store it twice.
        committing = true;
        connection->query("COMMIT", {});
        give_back(std::move(connection));
        return;
      } catch (const DatabaseError&) {
        // Asked before the rollback, which may itself find the connection broken.
        const bool lost = !connection->healthy();
        roll_back(*connection);
        give_back(std::move(connection));
        // Without a throw the loop goes round again, which happens only for a connection lost
        // before COMMIT in the first round.
        if (!lost || committing || attempt > 1) throw;
      } catch (...) {
        // Errors of other types come from the work rather than the database, so they are passed on
        // without another try.
        roll_back(*connection);
        give_back(std::move(connection));
        throw;
      }
    }
  }

 private:
  static void roll_back(PostgresConnection& connection) {
    if (!connection.healthy()) return;  // reset before its next use
    try {
      connection.query("ROLLBACK", {});
    } catch (const DatabaseError&) {
      // the connection is reset before its next use
    }
  }

  std::unique_ptr<PostgresConnection> connect() const {
    PgConn conn(PQconnectdb(_url.c_str()));
    // A null pointer means there was no memory even for the connection object; otherwise the
    // object carries the reason.
    if (!conn || PQstatus(conn.get()) != CONNECTION_OK) {
      throw DatabaseError("PostgreSQL: can't connect: " + first_line(conn ? PQerrorMessage(conn.get()) : "out of memory"));
    }
    // Notices ("already exists, skipping") are not the hub's to print.
    PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
    return std::make_unique<PostgresConnection>(std::move(conn));
  }

  // Prefers an idle connection, opens a new one while the pool has room, and else waits for
  // give_back().
  std::unique_ptr<PostgresConnection> take() {
    std::unique_lock lock(_mutex);
    for (;;) {
      if (!_idle.empty()) {
        auto connection = std::move(_idle.back());
        _idle.pop_back();
        return connection;
      }
      if (_opened < _pool_size) {
        // Counted before the lock is let go, so that threads connecting at the same time can't
        // exceed the pool's size together. The slow connect then runs unlocked, and others can
        // still take and return connections.
        ++_opened;
        lock.unlock();
        try {
          return connect();
        } catch (...) {
          lock.lock();
          --_opened;
          // The place is free again, so one waiting thread is woken to try opening a connection
          // itself; otherwise it could sleep on with room in the pool.
          _available.notify_one();
          throw;
        }
      }
      // The loop checks again after waking, since another thread may have been quicker or the
      // wake-up may have had no cause.
      _available.wait(lock);
    }
  }

  void give_back(std::unique_ptr<PostgresConnection> connection) {
    std::lock_guard lock(_mutex);
    _idle.push_back(std::move(connection));
    _available.notify_one();
  }

  std::string _url;
  int _pool_size;
  std::mutex _mutex;
  std::condition_variable _available;
  std::vector<std::unique_ptr<PostgresConnection>> _idle;
  // Connections idle, lent out or being opened. After construction it is changed only under
  // _mutex.
  int _opened = 0;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& url, int pool_size) {
  return std::make_unique<PostgresDatabase>(url, pool_size < 1 ? 1 : pool_size);
}

}  // namespace tellavo::hub

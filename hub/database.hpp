// The hub's one way into a database: statements with parameters, run in a
// transaction. SQLite and PostgreSQL each implement it; everything above it
// writes its SQL once, with $1, $2, ... placeholders, for both.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tellavo::hub {

// Every value crosses as text (or NULL); the column's type in the schema
// decides how it is stored.
using Value = std::optional<std::string>;
using Params = std::vector<Value>;
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

enum class Dialect { Sqlite, Postgres };

// What went wrong stays in `what()` for the hub's own log; a client is told
// only that the database could not answer.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(const std::string& message) : std::runtime_error(message) {}
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Runs one statement with its parameters bound, never spliced into the text;
  // returns the rows it yields (those of RETURNING too).
  virtual Rows query(std::string_view sql, const Params& params = {}) = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  virtual Dialect dialect() const = 0;
  // Runs `work` in one transaction: committed when it returns, rolled back
  // when it throws, and the exception passed on.
  virtual void transaction(const std::function<void(Connection&)>& work) = 0;
  // A line for the start-up banner, without any password.
  virtual std::string describe() const = 0;
};

std::unique_ptr<Database> open_sqlite(const std::string& path);
// `pool_size` connections, opened as they are needed and opened again after
// the server goes away.
std::unique_ptr<Database> open_postgres(const std::string& url, int pool_size);

// Runs `work` in one transaction and hands back what it returns.
template <class Work>
auto in_transaction(Database& database, Work&& work) {
  using Result = decltype(work(std::declval<Connection&>()));
  if constexpr (std::is_void_v<Result>) {
    database.transaction(work);
  } else {
    std::optional<Result> result;
    database.transaction([&](Connection& connection) { result.emplace(work(connection)); });
    return std::move(*result);
  }
}

// The first value of the first row, or nothing when there is no row.
Value first_value(const Rows& rows);

}  // namespace tellavo::hub

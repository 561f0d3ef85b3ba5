// A thin RAII layer over SQLite's C API: connections, prepared statements and
// a fixed pool whose checkout waits under a Context.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace lanto::sql {

class Stmt;

class Db {
 public:
  // Opens (creating) a database file, in multi-thread mode with a busy time-out.
  // How a database file is opened.
  enum class Access {
    read_write,  // created when missing
    read_only,   // never written: a folder that cannot be written
    memory,      // not a file: `path` names a database shared by the pool alone
  };
  static Result<std::unique_ptr<Db>> open(const std::string& path,
                                          Access access = Access::read_write);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs statements separated by ";", without results.
  Outcome exec(std::string_view script);
  Result<Stmt> prepare(std::string_view sql);
  // The rowid of the last row this connection inserted.
  int64_t last_insert_rowid() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

class Stmt {
 public:
  Stmt(Stmt&&) noexcept;
  Stmt& operator=(Stmt&&) = delete;
  ~Stmt();

  // Parameters are numbered from 1.
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind_null(int i);
  Stmt& bind_blob(int i, std::string_view bytes);
  // A row (true), the end (false), or the error.
  Result<bool> step();
  // Runs a statement that returns no rows.
  Outcome run();
  Outcome reset();

  // Columns are numbered from 0.
  std::string text(int col) const;
  std::string blob(int col) const;
  int64_t integer(int col) const;
  double real(int col) const;
  bool is_null(int col) const;

 private:
  friend class Db;
  Stmt(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  sqlite3* db_;
  sqlite3_stmt* st_;
};

// Runs fn() (returning Outcome) inside a savepoint: released when fn
// succeeds, rolled back on its error, which is returned.
template <typename F>
Outcome savepoint(Db& db, F&& fn) {
  if (auto s = db.exec("SAVEPOINT tx"); !s) return s;
  Outcome r = fn();
  if (!r) {
    (void)db.exec("ROLLBACK TO tx; RELEASE tx");
    return r;
  }
  if (auto s = db.exec("RELEASE tx"); !s) {
    (void)db.exec("ROLLBACK TO tx; RELEASE tx");
    return s;
  }
  return r;
}

// A fixed set of connections; one caller at a time per connection.
class Pool {
 public:
  // Opens n connections to the file.
  static Result<std::unique_ptr<Pool>> open(const std::string& path, int n,
                                            Db::Access access = Db::Access::read_write);

  class Lease {
   public:
    Lease(Lease&& o) noexcept : pool_(o.pool_), db_(o.db_) { o.db_ = nullptr; }
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    Db& operator*() const { return *db_; }
    Db* operator->() const { return db_; }

   private:
    friend class Pool;
    Lease(Pool* p, Db* d) : pool_(p), db_(d) {}
    Pool* pool_;
    Db* db_;
  };
  // Waits for a free connection; the context's error when it has ended or ends first.
  Result<Lease> get(const Context& ctx);

 private:
  Pool() = default;
  std::vector<std::unique_ptr<Db>> all_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<Db*> free_;
};

}  // namespace lanto::sql

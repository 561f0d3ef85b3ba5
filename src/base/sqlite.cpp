#include "base/sqlite.hpp"

#include <sqlite3.h>

namespace lanto::sql {

namespace {
Error db_error(sqlite3* db, const std::string& what) {
  return Error(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"), Kind::io);
}
}  // namespace

Result<std::unique_ptr<Db>> Db::open(const std::string& path, Access access) {
  sqlite3* db = nullptr;
  std::string name = path;
  int flags = SQLITE_OPEN_NOMUTEX;
  switch (access) {
    case Access::read_write:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
      break;
    case Access::read_only:
      // immutable: no -shm or -wal is made beside a file we may not write.
      flags |= SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
      name = "file:" + path + "?immutable=1";
      break;
    case Access::memory:
      flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI;
      name = "file:" + path + "?mode=memory&cache=shared";
      break;
  }
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error e = db_error(db, "opening " + path);
    sqlite3_close(db);
    return fail(e);
  }
  sqlite3_busy_timeout(db, 5000);
  return std::unique_ptr<Db>(new Db(db));
}

Db::~Db() {
  sqlite3_close(db_);
}

int64_t Db::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(db_);
}

Outcome Db::exec(std::string_view script) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, std::string(script).c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    return fail(msg, Kind::io);
  }
  return {};
}

Result<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) return fail(db_error(db_, "prepare"));
  return Stmt(db_, st);
}

Stmt::Stmt(Stmt&& o) noexcept : db_(o.db_), st_(o.st_) {
  o.st_ = nullptr;
}
Stmt::~Stmt() {
  sqlite3_finalize(st_);
}

Stmt& Stmt::bind(int i, std::string_view v) {
  sqlite3_bind_text(st_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind_blob(int i, std::string_view bytes) {
  sqlite3_bind_blob64(st_, i, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
  return *this;
}
Stmt& Stmt::bind(int i, int64_t v) {
  sqlite3_bind_int64(st_, i, v);
  return *this;
}
Stmt& Stmt::bind(int i, double v) {
  sqlite3_bind_double(st_, i, v);
  return *this;
}
Stmt& Stmt::bind_null(int i) {
  sqlite3_bind_null(st_, i);
  return *this;
}

Result<bool> Stmt::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(db_error(db_, "step"));
}

Outcome Stmt::run() {
  auto r = step();
  if (!r) return fail(r.error());
  return {};
}

Outcome Stmt::reset() {
  if (sqlite3_reset(st_) != SQLITE_OK) return fail(db_error(db_, "reset"));
  sqlite3_clear_bindings(st_);
  return {};
}

std::string Stmt::text(int col) const {
  const unsigned char* t = sqlite3_column_text(st_, col);
  return t ? std::string(reinterpret_cast<const char*>(t),
                         static_cast<size_t>(sqlite3_column_bytes(st_, col)))
           : "";
}
std::string Stmt::blob(int col) const {
  const void* b = sqlite3_column_blob(st_, col);
  return b ? std::string(static_cast<const char*>(b),
                         static_cast<size_t>(sqlite3_column_bytes(st_, col)))
           : "";
}
int64_t Stmt::integer(int col) const {
  return sqlite3_column_int64(st_, col);
}
double Stmt::real(int col) const {
  return sqlite3_column_double(st_, col);
}
bool Stmt::is_null(int col) const {
  return sqlite3_column_type(st_, col) == SQLITE_NULL;
}

Result<std::unique_ptr<Pool>> Pool::open(const std::string& path, int n, Db::Access access) {
  std::unique_ptr<Pool> p(new Pool());
  for (int i = 0; i < n; ++i) {
    auto db = Db::open(path, access);
    if (!db) return fail(db.error());
    p->free_.push_back(db->get());
    p->all_.push_back(std::move(*db));
  }
  return p;
}

Result<Pool::Lease> Pool::get(const Context& ctx) {
  // A caller whose context has ended gets nothing, even from a free pool.
  if (auto e = ctx.err()) return fail(*e);
  std::unique_lock lk(mu_);
  if (!ctx.wait(cv_, lk, [&] { return !free_.empty(); }))
    return fail(ctx.err().value_or(canceled_error()));
  Db* d = free_.back();
  free_.pop_back();
  return Lease(this, d);
}

Pool::Lease::~Lease() {
  if (!db_) return;
  {
    std::lock_guard g(pool_->mu_);
    pool_->free_.push_back(db_);
  }
  pool_->cv_.notify_one();
}

}  // namespace lanto::sql
